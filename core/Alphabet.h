#pragma once

#include <cstddef>
#include <optional>
#include <string>
#include <string_view>

namespace glintkey {

/// The ordered letters labels are made of, in preference order. Always at
/// least two distinct ASCII lowercase letters: with a single letter the label
/// generator could never produce more labels than it uses up.
class Alphabet {
 public:
  /// The letters of `letters` in order; none when there are fewer than two,
  /// when one repeats, or when any is not an ASCII lowercase letter (so any
  /// non-ASCII byte of a UTF-8 string fails).
  static std::optional<Alphabet> make(std::string_view letters);

  /// "sadfjklewcmpgh", built once on first use.
  static const Alphabet& standard();

  /// The letters, one byte each.
  const std::string& characters() const { return characters_; }
  std::size_t size() const { return characters_.size(); }

  /// Exact equality with one of the letters; no case folding (callers
  /// lowercase typed characters first).
  bool contains(char32_t c) const;

  bool operator==(const Alphabet&) const = default;

 private:
  explicit Alphabet(std::string letters) : characters_(std::move(letters)) {}
  std::string characters_;
};

}  // namespace glintkey

template <>
struct std::hash<glintkey::Alphabet> {
  std::size_t operator()(const glintkey::Alphabet& a) const;
};
