/*
 * Checks in one table how `decidePlatform` picks X11 or Wayland from the displays present, the
 * kind of windows seen and a name forced by the user. A row expects either a platform or the exact
 * text of the refusal.
 */
#include <gtest/gtest.h>

#include "app/shell/PlatformChoice.h"

namespace glintkey {
namespace {

TEST(PlatformChoice, FromTheDisplaysTheWindowsAndTheForcedName) {
  struct Case {
    const char* name;
    // A field left out differs from `false`: with both displays, `nativeWindows = false` picks
    // X11, while leaving it out picks Wayland.
    PlatformEnvironment environment;
    std::optional<PlatformKind> chosen;
    // Read for rows without a platform, so the others can leave it out.
    std::string error = {};
  };
  // A forced name wins over what the windows suggest, but its display must exist; there is no
  // falling back to the other one. Without a forced name Wayland is taken when present, except
  // when there are only Xwayland windows and an X display to reach them through.
  const Case cases[] = {
      {"X11 only", {.x11Display = true}, PlatformKind::x11},
      {"Wayland only", {.waylandDisplay = true}, PlatformKind::wayland},
      {"Wayland with native windows",
       {.waylandDisplay = true, .x11Display = true, .nativeWindows = true},
       PlatformKind::wayland},
      {"Wayland showing only Xwayland windows",
       {.waylandDisplay = true, .x11Display = true, .nativeWindows = false},
       PlatformKind::x11},
      {"Wayland, windows unknown", {.waylandDisplay = true, .x11Display = true}, PlatformKind::wayland},
      {"only Xwayland windows and no X display",
       {.waylandDisplay = true, .nativeWindows = false},
       PlatformKind::wayland},
      {"forced x11 on Wayland",
       {.waylandDisplay = true, .x11Display = true, .forced = "x11", .nativeWindows = true},
       PlatformKind::x11},
      {"forced wayland",
       {.waylandDisplay = true, .x11Display = true, .forced = "wayland", .nativeWindows = false},
       PlatformKind::wayland},
      {"forced x11 without X",
       {.waylandDisplay = true, .forced = "x11"},
       std::nullopt,
       "--platform x11: no X display (DISPLAY is not set)"},
      {"forced wayland without Wayland",
       {.x11Display = true, .forced = "wayland"},
       std::nullopt,
       "--platform wayland: no Wayland display (WAYLAND_DISPLAY is not set)"},
      {"forced nonsense",
       {.x11Display = true, .forced = "mir"},
       std::nullopt,
       "unknown platform \"mir\" (x11 or wayland)"},
      {"nothing", {}, std::nullopt,
       "no display (neither WAYLAND_DISPLAY nor DISPLAY is set); `glintkey --demo` runs a headless demo"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    const auto chosen = decidePlatform(c.environment);
    // The ASSERT in either branch guards the `value()` or `error()` read after it.
    if (c.chosen) {
      ASSERT_TRUE(chosen) << chosen.error();
      EXPECT_EQ(chosen.value(), *c.chosen);
    } else {
      ASSERT_FALSE(chosen);
      EXPECT_EQ(chosen.error(), c.error);
    }
  }
}

}  // namespace
}  // namespace glintkey
