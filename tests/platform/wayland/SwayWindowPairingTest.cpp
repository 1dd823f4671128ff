/*
 * Runs a table of cases through pairRelativeWindow, which gets a process, a frame that a toolkit
 * reports, a title and the candidate windows. Each case expects either the matching window with
 * its surface origin, or nullopt where that origin can't be known. One more check after the table
 * covers a window flagged as Xwayland.
 */
#include <gtest/gtest.h>

#include "platform/wayland/SwayWindowPairing.h"

namespace glintkey::sway {
namespace {

// Content and frame get the same rectangle, so the expected origins involve no decoration offset.
Window window(std::int64_t id, int pid, GlobalRect content, bool floating, std::string title = "Window") {
  Window w;
  w.conId = id;
  w.pid = PID(pid);
  w.title = std::move(title);
  w.content = content;
  w.frame = content;
  w.floating = floating;
  return w;
}

TEST(SwayWindowPairing, PairsOnlyWhereTheSurfaceOriginIsKnown) {
  const GlobalRect tile{1282, 27, 1276, 771};
  const GlobalRect floatingContent{300, 327, 400, 300};
  struct Case {
    const char* name;
    GlobalRect frame;
    std::vector<Window> windows;
    // The content's position less the frame's: content at 1282,27 with a frame reported at 1280,0
    // gives 2,27.
    std::optional<WindowOrigin> paired;
  };
  // A frame wider than the content in one direction still pairs (1415 against 1276, heights
  // equal). Larger in both directions is refused, tiled or floating: 452x352 around 400x300 leaves
  // 52 each way.
  const Case cases[] = {
      {"same size, floating",
       {0, 0, 400, 300},
       {window(5, 10, floatingContent, true)},
       WindowOrigin{WindowID(5), {300, 327}}},
      {"same size, tiled",
       {0, 0, 1276, 771},
       {window(5, 10, tile, false)},
       WindowOrigin{WindowID(5), {1282, 27}}},
      {"larger than its tile",
       {0, 0, 1415, 771},
       {window(5, 10, tile, false)},
       WindowOrigin{WindowID(5), {1282, 27}}},
      {"reported where the toolkit believes it is",
       {1280, 0, 1276, 771},
       {window(5, 10, tile, false)},
       WindowOrigin{WindowID(5), {2, 27}}},
      {"larger than its tile both ways (a margin, tiled)",
       {0, 0, 1296, 791},
       {window(5, 10, tile, false)},
       std::nullopt},
      {"smaller than its tile", {0, 0, 1000, 700}, {window(5, 10, tile, false)}, std::nullopt},
      {"floating with a shadow margin",
       {0, 0, 452, 352},
       {window(5, 10, floatingContent, true)},
       std::nullopt},
      {"another process", {0, 0, 400, 300}, {window(5, 11, floatingContent, true)}, std::nullopt},
      {"two alike, the title decides",
       {0, 0, 400, 300},
       {window(5, 10, floatingContent, true, "One"), window(6, 10, {0, 0, 400, 300}, true, "Two")},
       WindowOrigin{WindowID(6), {0, 0}}},
      {"two alike, same title",
       {0, 0, 400, 300},
       {window(5, 10, floatingContent, true, "Two"), window(6, 10, {0, 0, 400, 300}, true, "Two")},
       std::nullopt},
      {"no frame", {0, 0, 0, 0}, {window(5, 10, floatingContent, true)}, std::nullopt},
  };
  // The title passed is "Two" throughout, yet single windows titled "Window" still pair: the title
  // only separates windows that fit equally well.
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    EXPECT_EQ(pairRelativeWindow(PID(10), c.frame, "Two", c.windows), c.paired);
  }
  // Same geometry and process as the first case, and the title matches too, so only the flag can
  // account for nullopt.
  Window xwayland = window(7, 10, floatingContent, true);
  xwayland.xwayland = true;
  EXPECT_EQ(pairRelativeWindow(PID(10), {0, 0, 400, 300}, "Window", std::vector{xwayland}), std::nullopt)
      << "Xwayland windows report global coordinates";
}

}  // namespace
}  // namespace glintkey::sway
