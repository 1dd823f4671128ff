/*
 * Each pass takes the bytes up to the next newline, or all that remain, and adds them to a partial
 * line that lives on between calls.
 */
#include "automation/LineFramer.h"

namespace glintkey {

std::vector<LineFramer::Piece> LineFramer::push(std::string_view bytes) {
  std::vector<Piece> pieces;
  while (!bytes.empty()) {
    const std::size_t newline = bytes.find('\n');
    const std::string_view chunk = bytes.substr(0, newline);
    if (!skipping_) {
      if (partial_.size() + chunk.size() > maxLine_) {
        partial_.clear();
        skipping_ = true;
        pieces.emplace_back(Oversized{});
      } else {
        partial_.append(chunk);
      }
    }
    if (newline == std::string_view::npos) break;
    if (!skipping_) {
      if (!partial_.empty() && partial_.back() == '\r') partial_.pop_back();
      pieces.emplace_back(std::move(partial_));
    }
    // A moved-from string has an unspecified value, so it is emptied before the next line.
    partial_.clear();
    skipping_ = false;
    bytes.remove_prefix(newline + 1);
  }
  return pieces;
}

}  // namespace glintkey
