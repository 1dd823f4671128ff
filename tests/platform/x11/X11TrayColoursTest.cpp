/*
 * Checks how a list of 16-bit colour words becomes one foreground colour, or nothing.
 */
#include <gtest/gtest.h>

#include <optional>
#include <string_view>
#include <vector>

#include "platform/x11/X11TrayColours.h"

namespace glintkey::x11 {
namespace {

TEST(X11TrayColoursTest, TheForegroundIsTheFirstThreeWordsHighBytes) {
  struct Case {
    std::string_view name;
    std::vector<uint32_t> words;
    std::optional<uint32_t> foreground;
  };
  // The low bytes are dropped: 0xFFFF, 0x8000, 0x00FF give FF, 80, 00. Words after the third are
  // ignored, and 0x10000 is refused, not cut to 16 bits.
  const Case cases[] = {
      {"all twelve", {0xFFFF, 0x8000, 0x00FF, 1, 2, 3, 4, 5, 6, 7, 8, 9}, 0xFF8000},
      {"only the foreground", {0x1212, 0x3434, 0x5656}, 0x123456},
      {"white", {0xFFFF, 0xFFFF, 0xFFFF}, 0xFFFFFF},
      {"too few", {0xFFFF, 0xFFFF}, std::nullopt},
      {"none", {}, std::nullopt},
      {"a word beyond 16 bits", {0x10000, 0, 0}, std::nullopt},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    EXPECT_EQ(decodeTrayForeground(c.words), c.foreground);
  }
}

}  // namespace
}  // namespace glintkey::x11
