/*
 * Feeds byte chunks to a line framer and compares the pieces it hands back. A piece is either the
 * text of a finished line or a marker for a line that was too long. State carries over between
 * pushes, so the chunks of a row must go through one framer in order.
 */
#include <gtest/gtest.h>

#include <string>
#include <string_view>
#include <vector>

#include "automation/LineFramer.h"

namespace glintkey {
namespace {

using Pieces = std::vector<LineFramer::Piece>;
const LineFramer::Piece kOversized = LineFramer::Oversized{};

Pieces line(std::string text) { return {LineFramer::Piece(std::move(text))}; }

TEST(LineFramer, CutsLinesWhereverTheBytesArriveSplit) {
  struct Case {
    std::string_view name;
    std::vector<std::string_view> chunks;
    Pieces expected;
    // Bytes held back after the last chunk: "ab\ncd" leaves "cd", so 2. Rows that end in a newline
    // leave none.
    std::size_t pending = 0;
  };
  const Case cases[] = {
      {"one line", {"abc\n"}, line("abc")},
      {"two lines in one chunk", {"a\nb\n"}, {std::string("a"), std::string("b")}},
      {"a line in three chunks", {"a", "b", "c\n"}, line("abc")},
      {"an unfinished line waits", {"ab\ncd"}, line("ab"), 2},
      {"an empty line is a line", {"\n"}, line("")},
      {"a carriage return before the newline goes", {"ab\r\n"}, line("ab")},
      {"a carriage return inside stays", {"a\rb\n"}, line("a\rb")},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    // Each row gets its own framer with a limit of 8 bytes, so leftovers cannot leak into the next
    // row.
    LineFramer framer(8);
    Pieces all;
    for (std::string_view chunk : c.chunks) {
      for (auto& piece : framer.push(chunk)) all.push_back(std::move(piece));
    }
    EXPECT_EQ(all, c.expected);
    EXPECT_EQ(framer.pending(), c.pending);
  }
}

TEST(LineFramer, ALineOverTheLimitIsReportedOnceAndDroppedToItsNewline) {
  struct Case {
    std::string_view name;
    std::vector<std::string_view> chunks;
    Pieces expected;
  };
  // The newline is not counted, so eight bytes still pass. In "12345", "6789", "0\n" the ninth
  // byte brings the one report; the rest is dropped up to the newline without a second one.
  const Case cases[] = {
      {"exactly the limit", {"12345678\n"}, line("12345678")},
      {"one byte over", {"123456789\n"}, {kOversized}},
      {"over the limit across chunks", {"12345", "6789", "0\n"}, {kOversized}},
      {"the next line is read again", {"123456789abc\nok\n"}, {kOversized, std::string("ok")}},
      {"reported before its newline comes", {"123456789"}, {kOversized}},
      {"dropping ends at the newline in a later chunk",
       {"123456789", "xyz", "\nok\n"},
       {kOversized, std::string("ok")}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    LineFramer framer(8);
    Pieces all;
    for (std::string_view chunk : c.chunks) {
      for (auto& piece : framer.push(chunk)) all.push_back(std::move(piece));
      // Checked after each chunk, because an endless line must not make the buffer grow while its
      // newline is awaited.
      EXPECT_LE(framer.pending(), 8u) << "held back more than a line's worth";
    }
    EXPECT_EQ(all, c.expected);
  }
}

}  // namespace
}  // namespace glintkey
