/*
 * Tests how loosely typed window descriptions become a WindowSnapshot, which of its windows count
 * as exposed, and when a window occludes. The parsing tests start from one complete description,
 * change a single key and compare the result with a WindowInfo changed to match. The exposure
 * tests skip parsing: they build windows directly, listed front to back, and compare the ids that
 * remain, in order. The table tests name the failing row through SCOPED_TRACE.
 */
#include <gtest/gtest.h>

#include <cstdint>
#include <optional>
#include <string_view>
#include <vector>

#include "core/WindowSnapshot.h"

namespace glintkey {
namespace {

// Takes LooseValue rather than numbers so that a case can put an integer, a floating-point number
// or a string in a single field.
LooseMap bounds(LooseValue x, LooseValue y, LooseValue width, LooseValue height) {
  return {{"X", x}, {"Y", y}, {"Width", width}, {"Height", height}};
}

/// A complete description; tests take keys away or replace them.
WindowDescription description() {
  return {
      {"kCGWindowNumber", 42},
      {"kCGWindowOwnerPID", 501},
      {"kCGWindowLayer", 0},
      {"kCGWindowBounds", bounds(10, 20.5, 300, 200)},
      {"kCGWindowOwnerName", "Editor"},
      {"kCGWindowAlpha", 0.5},
  };
}

// `key` must be one that description() contains: find() would otherwise give the end iterator,
// which must not be erased.
WindowDescription without(std::string_view key) {
  WindowDescription d = description();
  d.erase(d.find(key));
  return d;
}

// Replaces a key that description() has, or adds one it lacks, such as glintkeyWindowModal.
WindowDescription with(std::string_view key, LooseValue value) {
  WindowDescription d = description();
  d.insert_or_assign(std::string(key), std::move(value));
  return d;
}

// The expected result for description(), after `change` has been applied. The values here must
// stay in step with description(), or the parsing cases fail together. `change` is a plain
// function pointer, so the lambdas passed in cannot capture.
WindowInfo parsed(void (*change)(WindowInfo&)) {
  WindowInfo w{.id = WindowID(42),
               .owner = PID(501),
               .ownerName = "Editor",
               .layer = 0,
               .alpha = 0.5,
               .bounds = {10, 20.5, 300, 200}};
  change(w);
  return w;
}

TEST(WindowSnapshotParsing, ReadsEachDescriptionOrDropsIt) {
  struct Case {
    std::string_view name;
    WindowDescription input;
    // Empty when the description must be dropped from the snapshot.
    std::optional<WindowInfo> expected;
  };
  const auto same = [](WindowInfo&) {};
  // A missing or wrongly typed number, owner, layer or bounds drops the window, while a bad name
  // falls back to empty and a bad alpha to 1. Ids keep their low 32 bits: 4294967297 is 2^32 + 1
  // and becomes 1, and the owner 0xFFFFFFFF is read as signed, giving -1. The layer is not
  // narrowed.
  const Case cases[] = {
      {"complete description", description(), parsed(same)},
      {"no window number", without("kCGWindowNumber"), std::nullopt},
      {"no owner", without("kCGWindowOwnerPID"), std::nullopt},
      {"no layer", without("kCGWindowLayer"), std::nullopt},
      {"no bounds", without("kCGWindowBounds"), std::nullopt},
      {"bounds without Height", with("kCGWindowBounds", LooseMap{{"X", 0}, {"Y", 0}, {"Width", 5}}),
       std::nullopt},
      {"bounds not a map", with("kCGWindowBounds", "0 0 5 5"), std::nullopt},
      {"bounds with a string value", with("kCGWindowBounds", bounds(0, "0", 5, 5)), std::nullopt},
      {"floating-point window number", with("kCGWindowNumber", 42.0), std::nullopt},
      {"string owner", with("kCGWindowOwnerPID", "501"), std::nullopt},
      {"floating-point layer", with("kCGWindowLayer", 0.0), std::nullopt},
      {"map as layer", with("kCGWindowLayer", LooseMap{}), std::nullopt},
      {"window number truncated to 32 bits", with("kCGWindowNumber", int64_t{4294967297}),
       parsed([](WindowInfo& w) { w.id = WindowID(1); })},
      {"owner truncated to 32 bits", with("kCGWindowOwnerPID", int64_t{0x1'0000'0000} + 77),
       parsed([](WindowInfo& w) { w.owner = PID(77); })},
      {"owner with the top bit set is negative", with("kCGWindowOwnerPID", int64_t{0xFFFF'FFFF}),
       parsed([](WindowInfo& w) { w.owner = PID(-1); })},
      {"a modal dialog", with("glintkeyWindowModal", 1), parsed([](WindowInfo& w) { w.isModal = true; })},
      {"an open menu", with("glintkeyWindowMenu", 1), parsed([](WindowInfo& w) { w.isMenu = true; })},
      {"modal written as a string is absent", with("glintkeyWindowModal", "1"), parsed(same)},
      {"layer keeps 64 bits", with("kCGWindowLayer", int64_t{-2147483624}),
       parsed([](WindowInfo& w) { w.layer = -2147483624; })},
      {"integer bounds are numbers", with("kCGWindowBounds", bounds(-5, 7, 11, 13)),
       parsed([](WindowInfo& w) {
         // Integers are accepted for coordinates, unlike the string "0" above, which drops the
         // whole window.
         w.bounds = {-5, 7, 11, 13};
       })},
      {"negative size kept as reported", with("kCGWindowBounds", bounds(5, 5, -10, 0)),
       parsed([](WindowInfo& w) {
         // The rectangle is not normalised: x stays 5 with width -10 instead of becoming -5 with
         // width 10. Such a window is still parsed; exposed() and occludes() are what treat it as
         // empty.
         w.bounds = {5, 5, -10, 0};
       })},
      {"no owner name", without("kCGWindowOwnerName"), parsed([](WindowInfo& w) { w.ownerName = ""; })},
      {"owner name not a string", with("kCGWindowOwnerName", 7),
       parsed([](WindowInfo& w) { w.ownerName = ""; })},
      {"no alpha", without("kCGWindowAlpha"), parsed([](WindowInfo& w) { w.alpha = 1; })},
      {"integer alpha is a number", with("kCGWindowAlpha", 0), parsed([](WindowInfo& w) { w.alpha = 0; })},
      {"alpha not a number", with("kCGWindowAlpha", "0.5"), parsed([](WindowInfo& w) { w.alpha = 1; })},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    const std::vector<WindowDescription> list{c.input};
    const WindowSnapshot snapshot = WindowSnapshot::fromWindowList(list);
    // A dropped window leaves nothing to compare, and reading the empty optional below would be
    // undefined.
    if (!c.expected) {
      EXPECT_TRUE(snapshot.windows.empty());
      continue;
    }
    // Fatal, because the next line indexes the first element. A failure here ends the test, so
    // later cases do not run.
    ASSERT_EQ(snapshot.windows.size(), 1u);
    EXPECT_EQ(snapshot.windows[0], *c.expected);
  }
}

// Position in the list means front to back for exposed(), so dropping entries must not reorder the
// others. The second and fourth entries go, and the ids 1, 3, 2 are deliberately unsorted so that
// sorting by id would fail.
TEST(WindowSnapshotParsing, DroppingKeepsTheOrderOfTheRest) {
  const std::vector<WindowDescription> list{with("kCGWindowNumber", 1), without("kCGWindowLayer"),
                                            with("kCGWindowNumber", 3), WindowDescription{},
                                            with("kCGWindowNumber", 2)};
  const WindowSnapshot snapshot = WindowSnapshot::fromWindowList(list);
  std::vector<uint32_t> ids;
  for (const WindowInfo& w : snapshot.windows) ids.push_back(w.id.raw());
  EXPECT_EQ(ids, (std::vector<uint32_t>{1, 3, 2}));
}

// Differs from the default owner in window(), so a window belongs to another process unless a case
// passes self.raw().
constexpr PID self{99};

// The defaults give an opaque window of another process on layer 0, which hides what it covers as
// long as its size is positive.
WindowInfo window(uint32_t id, GlobalRect bounds, int32_t owner = 10, int64_t layer = 0, double alpha = 1) {
  return {.id = WindowID(id),
          .owner = PID(owner),
          .ownerName = {},
          .layer = layer,
          .alpha = alpha,
          .bounds = bounds};
}

Display display(uint32_t id, GlobalRect bounds) { return {.id = DisplayID(id), .bounds = bounds}; }

// A window is left out when one window in front contains the whole of its on-desktop part;
// coverage is not added up across several windows.
TEST(WindowSnapshotExposed, KeepsWindowsOnTheDesktopNotHiddenBySingleWindowsInFront) {
  const std::vector<Display> oneDisplay{display(1, {0, 0, 1440, 900})};
  const std::vector<Display> sideBySide{display(1, {0, 0, 1440, 900}), display(2, {1440, 0, 1920, 1080})};
  struct Case {
    std::string_view name;
    std::vector<Display> displays;
    std::vector<WindowInfo> windows;  // front to back
    std::vector<uint32_t> exposed;
  };
  // Side by side, the displays span (0,0) to (3360,1080). Window 1 at y 950 lies below the first
  // display yet inside that box, while windows 3 and 4 start exactly on its right and bottom edges
  // and are off it. In the two-window case, window 3 spans x 100 to 300 and the front windows meet
  // at 150, so neither contains it alone. In the on-desktop case, window 2 runs from x -300 to
  // 200; clipped to 0 to 200, it fits inside window 1.
  const Case cases[] = {
      {"no displays expose nothing", {}, {window(1, {0, 0, 100, 100})}, {}},
      {"desktop is the bounding box of the displays",
       sideBySide,
       {window(1, {100, 950, 50, 50}), window(2, {3300, 1000, 100, 100}), window(3, {3360, 0, 10, 10}),
        window(4, {0, 1080, 10, 10})},
       {1, 2}},
      {"an empty display is ignored",
       {display(1, {0, 0, 1440, 900}), display(2, {5000, 5000, 0, 100})},
       {window(1, {4000, 4000, 10, 10})},
       {}},
      {"wholly inside a larger front window",
       oneDisplay,
       {window(1, {0, 0, 800, 600}), window(2, {100, 100, 200, 200})},
       {1}},
      {"same bounds as the front window",
       oneDisplay,
       {window(1, {100, 100, 200, 200}), window(2, {100, 100, 200, 200})},
       {1}},
      {"covered only by two windows together",
       oneDisplay,
       {window(1, {0, 0, 150, 400}), window(2, {150, 0, 300, 400}), window(3, {100, 100, 200, 200})},
       {1, 2, 3}},
      {"only the on-desktop part has to be covered",
       oneDisplay,
       {window(1, {0, 0, 400, 400}), window(2, {-300, 100, 500, 100})},
       {1}},
      {"our overlay panel hides nothing and is not exposed",
       oneDisplay,
       {window(1, {0, 0, 1440, 900}, self.raw(), 1000), window(2, {10, 10, 10, 10})},
       {2}},
      {"our settings window hides what it covers",
       oneDisplay,
       {window(1, {0, 0, 500, 500}, self.raw(), 0), window(2, {10, 10, 10, 10})},
       {1}},
      {"another process's overlay-layer window hides",
       oneDisplay,
       {window(1, {0, 0, 500, 500}, 10, 1000), window(2, {10, 10, 10, 10})},
       {1}},
      {"a transparent window hides nothing and is not exposed",
       oneDisplay,
       {window(1, {0, 0, 500, 500}, 10, 0, 0), window(2, {10, 10, 10, 10})},
       {2}},
      {"a faint window still hides",
       oneDisplay,
       {window(1, {0, 0, 500, 500}, 10, 0, 0.01), window(2, {10, 10, 10, 10})},
       {1}},
      {"empty windows are not exposed and hide nothing",
       oneDisplay,
       {window(1, {0, 0, 0, 500}), window(2, {0, 0, 500, -500}), window(3, {0, 0, 10, 10})},
       {3}},
      {"touching the desktop edge is not being on it",
       oneDisplay,
       {window(1, {1440, 0, 100, 100}), window(2, {-100, 0, 100, 100}), window(3, {1439, 899, 10, 10})},
       {3}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    const WindowSnapshot snapshot(c.windows);
    std::vector<uint32_t> ids;
    for (const WindowInfo& w : snapshot.exposed(c.displays, self)) ids.push_back(w.id.raw());
    // Compares order as well as membership, so exposed() must keep the front-to-back order.
    EXPECT_EQ(ids, c.exposed);
  }
}

TEST(WindowInfo, OccludesOnlyWhenVisibleSizedAndNotOurOverlay) {
  struct Case {
    std::string_view name;
    WindowInfo window;
    bool occludes;
  };
  // The overlay exception needs both our process and a high layer; the last two rows each drop one
  // of those conditions and occlude again. The negative-width row would cover x 0 to 10 if it were
  // normalised, but it counts as having no size.
  const Case cases[] = {
      {"ordinary window", window(1, {0, 0, 10, 10}), true},
      {"transparent", window(1, {0, 0, 10, 10}, 10, 0, 0), false},
      {"zero height", window(1, {0, 0, 10, 0}), false},
      {"negative width", window(1, {10, 0, -10, 10}), false},
      {"our overlay panel", window(1, {0, 0, 10, 10}, self.raw(), 1000), false},
      {"our ordinary window", window(1, {0, 0, 10, 10}, self.raw(), 0), true},
      {"someone else's overlay-layer window", window(1, {0, 0, 10, 10}, 10, 1000), true},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    EXPECT_EQ(c.window.occludes(self), c.occludes);
  }
}

}  // namespace
}  // namespace glintkey
