#pragma once

#include <cstddef>
#include <string>
#include <string_view>
#include <variant>
#include <vector>

namespace glintkey {

/// Cuts a byte stream into newline-ended lines of at most `maxLine` bytes
/// (the newline not counted). A longer line is never kept whole: once it
/// passes the limit its bytes are dropped up to its newline and it comes out
/// as one `Oversized`, so a peer cannot make the buffer grow without bound.
/// A carriage return ending a line is dropped (it counts towards the limit).
class LineFramer {
 public:
  /// A line longer than the limit, reported when the limit is passed.
  struct Oversized {
    bool operator==(const Oversized&) const = default;
  };
  using Piece = std::variant<std::string, Oversized>;

  explicit LineFramer(std::size_t maxLine) : maxLine_(maxLine) {}

  /// The lines that `bytes` completes, in order.
  std::vector<Piece> push(std::string_view bytes);
  /// Bytes of an unfinished line held back.
  std::size_t pending() const { return partial_.size(); }

 private:
  std::size_t maxLine_;
  std::string partial_;
  /// Inside a line already reported as oversized: dropping to its newline.
  bool skipping_ = false;
};

}  // namespace glintkey
