/*
 * Reduces text to a plain lower-case form and matches query words against it byte by byte. Folding
 * decodes one character at a time, looks up accented Latin letters in tables indexed by code
 * point, shifts Greek and Cyrillic capitals by a fixed offset, and encodes the result again. The
 * word tests do no folding themselves, so text and query must both be folded first.
 */
#include "core/TextFold.h"

#include <cstdint>
#include <optional>

#include "core/Utf8.h"

namespace glintkey {
namespace {

using namespace std::string_view_literals;

// Base letters of U+00C0 to U+00FF; '\0' keeps the character, '1' is "ae",
// '2' is "ss".
constexpr std::string_view kLatin1 =
    "aaaaaa1ceeeeiiiidnooooo\0ouuuuy\0"
    "2aaaaaa1ceeeeiiiidnooooo\0ouuuuy\0y"sv;
// Lookups use c - 0xC0, so every code point needs its entry. The sv suffix keeps the embedded
// NULs, and splitting the literal before '2' stops "\02" from being read as one octal escape.
static_assert(kLatin1.size() == 64);

// Base letters of U+0100 to U+017F; '3' is "ij", '4' is "oe".
constexpr std::string_view kLatinExtendedA =
    "aaaaaaccccccccddddeeeeeeeeeegggggggghhhhiiiiiiiiii33jjkkkllllllllllnnnnnnnnnoooooo44rrrrrrsssssssstttttt"
    "uuuuuuuuuuuuwwyyyzzzzzzs";
static_assert(kLatinExtendedA.size() == 128);

/// Decodes one UTF-8 character at `pos`, moving past it; none (and one byte
/// skipped) for a malformed sequence.
std::optional<char32_t> decode(std::string_view s, std::size_t& pos) {
  const auto byte = [&](std::size_t i) { return static_cast<unsigned char>(s[i]); };
  const unsigned char lead = byte(pos);
  int length = 0;
  char32_t c = 0;
  if (lead < 0x80) {
    ++pos;
    return lead;
  }
  if ((lead & 0xE0) == 0xC0) {
    length = 2;
    c = lead & 0x1F;
  } else if ((lead & 0xF0) == 0xE0) {
    length = 3;
    c = lead & 0x0F;
  } else if ((lead & 0xF8) == 0xF0) {
    length = 4;
    c = lead & 0x07;
  } else {
    ++pos;
    return std::nullopt;
  }
  if (pos + length > s.size()) {
    ++pos;
    return std::nullopt;
  }
  for (int i = 1; i < length; ++i) {
    // Skipping only the lead lets the byte that broke the sequence be decoded afresh: E2 41 42
    // loses E2 but still folds to "ab".
    if ((byte(pos + i) & 0xC0) != 0x80) {
      ++pos;
      return std::nullopt;
    }
    // For C3 A9 this gives (0x03 << 6) | 0x29 = 0xE9, which the Latin-1 table turns into 'e'.
    c = (c << 6) | (byte(pos + i) & 0x3F);
  }
  pos += length;
  return c;
}

void appendBase(std::string& out, char base, char32_t original) {
  switch (base) {
    case '\0':
      (void)appendUtf8(out, original);
      return;
    case '1':
      out += "ae";
      return;
    case '2':
      out += "ss";
      return;
    case '3':
      out += "ij";
      return;
    case '4':
      out += "oe";
      return;
    default:
      out.push_back(base);
  }
}

bool isSpace(char c) { return c == ' ' || c == '\t' || c == '\n' || c == '\r' || c == '\f' || c == '\v'; }

}  // namespace

std::string TextFold::fold(std::string_view utf8) {
  std::string out;
  // Enough for the whole result, since no character folds to more bytes than it took: two-byte æ
  // becomes the two bytes of "ae".
  out.reserve(utf8.size());
  std::size_t pos = 0;
  while (pos < utf8.size()) {
    const std::optional<char32_t> decoded = decode(utf8, pos);
    if (!decoded) continue;
    char32_t c = *decoded;
    if (c < 0x80) {
      out.push_back(static_cast<char>(c >= 'A' && c <= 'Z' ? c - 'A' + 'a' : c));
    } else if (c >= 0x0300 && c <= 0x036F) {
      // A combining mark: the accent of a decomposed letter.
    } else if (c >= 0x00C0 && c <= 0x00FF) {
      appendBase(out, kLatin1[c - 0x00C0], c);
    } else if (c >= 0x0100 && c <= 0x017F) {
      appendBase(out, kLatinExtendedA[c - 0x0100], c);
    } else {
      // U+03A2 is unassigned; shifting it would produce U+03C2, the final sigma.
      if (c >= 0x0391 && c <= 0x03A9 && c != 0x03A2)
        c += 0x20;  // Greek capitals
      else if (c >= 0x0410 && c <= 0x042F)
        c += 0x20;  // Cyrillic А to Я
      else if (c >= 0x0400 && c <= 0x040F)
        c += 0x50;  // Cyrillic Ѐ to Џ
      else if (c == 0x00A0 || c == 0x2007 || c == 0x202F)
        c = U' ';  // no-break spaces
      (void)appendUtf8(out, c);
    }
  }
  return out;
}

// Words match as substrings in any order and may overlap: "ta new" is found in "news table".
bool TextFold::containsEveryWord(std::string_view foldedText, std::string_view foldedQuery) {
  std::size_t pos = 0;
  while (pos < foldedQuery.size()) {
    while (pos < foldedQuery.size() && isSpace(foldedQuery[pos])) ++pos;
    std::size_t end = pos;
    while (end < foldedQuery.size() && !isSpace(foldedQuery[end])) ++end;
    if (end > pos && foldedText.find(foldedQuery.substr(pos, end - pos)) == std::string_view::npos)
      return false;
    pos = end;
  }
  return true;
}

// Tells a blank query apart, which containsEveryWord accepts for any text.
bool TextFold::hasWords(std::string_view foldedQuery) {
  for (char c : foldedQuery) {
    if (!isSpace(c)) return true;
  }
  return false;
}

}  // namespace glintkey
