/*
 * Checks how the JSON report of a KWin script becomes windows, screens and an active window, and
 * how that data answers desktop queries. Several tests parse the one sample, kReport, and the
 * numbers they expect are worked out from its rectangles, so the two must change together. The
 * other tests cover malformed reports, window numbering, the generated scripts and Qt key codes.
 * The last test feeds reports in turn to a single desktop object, so its steps depend on their
 * order.
 */
#include <gtest/gtest.h>
#include <unistd.h>

#include "platform/wayland/KWinDesktop.h"
#include "platform/wayland/KWinHotKeys.h"
#include "platform/wayland/KWinReport.h"

namespace glintkey::kwin {
namespace {

// What the script sends for a floating GTK 3 window (shadow around its
// window geometry, no KWin decorations), a Qt 6 window under KWin's
// decorations, a panel and an Xwayland window; frontmost first.
constexpr const char* kReport = R"({
  "windows": [
    {"id": "{aa}", "pid": 10, "caption": "Factory", "frame": [100, 100, 400, 300],
     "buffer": [74, 77, 452, 352], "client": [100, 100, 400, 300], "dock": false, "x11": false},
    {"id": "{bb}", "pid": 20, "caption": "Qt", "frame": [600, 50, 300, 230],
     "buffer": [602, 80, 296, 198], "client": [602, 80, 296, 198], "dock": false, "x11": false},
    {"id": "{cc}", "pid": 30, "caption": "", "frame": [0, 760, 1280, 40],
     "buffer": [0, 760, 1280, 40], "client": [0, 760, 1280, 40], "dock": true, "x11": false},
    {"id": "{dd}", "pid": 40, "caption": "xterm", "frame": [10, 10, 200, 100],
     "buffer": [10, 10, 200, 100], "client": [10, 10, 200, 100], "dock": false, "x11": true}
  ],
  "screens": [[1280, 0, 1280, 800], [0, 0, 1280, 800]],
  "active": "{bb}"
})";

TEST(KWinReport, ReadsWindowsScreensAndTheActiveWindow) {
  const auto report = parseReport(kReport);
  ASSERT_TRUE(report) << report.error();
  ASSERT_EQ(report->windows.size(), 4u);
  // dock and x11 are left out of the expected window, so their defaults have to match the false
  // sent for {aa}.
  EXPECT_EQ(report->windows[0],
            (Window{.id = "{aa}", .pid = PID(10), .caption = "Factory", .frame = {100, 100, 400, 300},
                    .buffer = {74, 77, 452, 352}, .client = {100, 100, 400, 300}}));
  EXPECT_TRUE(report->windows[2].dock);
  EXPECT_TRUE(report->windows[3].x11);
  EXPECT_EQ(report->active, "{bb}");
  const auto displays = displaysOf(report.value());
  ASSERT_EQ(displays.size(), 2u);
  // Numbers count from one in the order the screens were sent, while the list has an order of its
  // own: the screen at (0, 0) was sent second, so it has number 2 although it comes first here.
  EXPECT_EQ(displays[0], (Display{DisplayID(2), {0, 0, 1280, 800}}));
  EXPECT_EQ(displays[1], (Display{DisplayID(1), {1280, 0, 1280, 800}}));
}

TEST(KWinReport, MalformedReportsFailWithWhatIsWrong) {
  struct Case {
    const char* json;
    const char* says;
  };
  // Each text is looked for as a substring, so a message may say more around it. A pid sent as a
  // string counts as lacking, and a missing rectangle is told apart from one with too few numbers.
  // In the rectangle cases the other rectangles given are valid, so only the one under test can
  // fail.
  const Case cases[] = {
      {"not json", "not JSON"},
      {"[]", "no window list"},
      {R"({"windows": 3})", "no window list"},
      {R"({"windows": [7]})", "not an object"},
      {R"({"windows": [{"id": "{a}", "caption": "t"}]})", "lacks its id, pid or caption"},
      {R"({"windows": [{"id": "{a}", "pid": "10", "caption": "t"}]})", "lacks its id, pid or caption"},
      {R"({"windows": [{"id": "{a}", "pid": 10, "caption": "t", "frame": [0, 0, 1, 1],
          "buffer": [0, 0, 1], "client": [0, 0, 1, 1]}]})",
       "window {a}: buffer is not [x, y, width, height]"},
      {R"({"windows": [{"id": "{a}", "pid": 10, "caption": "t", "frame": [0, 0, 1, 1],
          "buffer": [0, 0, 1, 1]}]})",
       "window {a} has no client"},
      {R"({"windows": [], "screens": [[0, 0, "w", 1]]})", "a screen is not"},
  };
  for (const Case& c : cases) {
    const auto report = parseReport(c.json);
    ASSERT_FALSE(report) << c.json;
    EXPECT_NE(report.error().find(c.says), std::string::npos) << c.json << " -> " << report.error();
  }
}

TEST(KWinReport, PairsBySurfaceOrWindowGeometryExactly) {
  const auto report = parseReport(kReport);
  ASSERT_TRUE(report);
  WindowNumbers numbers;
  // The client's rectangle is relative to an origin it may not know. Pairing looks for a window of
  // that pid with the same width and height; the origin is that window's corner minus the position
  // the client gave.
  auto pair = [&](int pid, GlobalRect frame, std::string_view name = "") {
    return pairRelativeWindow(PID(pid), frame, name, report->windows,
                              [&](const std::string& id) { return numbers.numberOf(id); });
  };
  // The callback uses the same WindowNumbers, so the ids numbered here get the same numbers when
  // the pairing asks.
  const auto gtk3 = numbers.numberOf("{aa}");
  const auto qt = numbers.numberOf("{bb}");
  // GTK 3 reports its whole surface at (0, 0): the buffer's corner.
  EXPECT_EQ(pair(10, {0, 0, 452, 352}), (WindowOrigin{WindowID(gtk3), {74, 77}}));
  // GTK 4 reports its window geometry without the shadow: the client's corner.
  EXPECT_EQ(pair(10, {0, 0, 400, 300}), (WindowOrigin{WindowID(gtk3), {100, 100}}));
  // Qt 6 reports where it believes it is.
  EXPECT_EQ(pair(20, {0, 0, 296, 198}), (WindowOrigin{WindowID(qt), {602, 80}}));
  // 602 - 1280 = -678 and 80 - 0 = 80: the client's own position added to this origin leads back
  // to (602, 80).
  EXPECT_EQ(pair(20, {1280, 0, 296, 198}), (WindowOrigin{WindowID(qt), {-678, 80}}));
  // One pixel less than the buffer's width of 452 is enough to fail.
  EXPECT_EQ(pair(10, {0, 0, 451, 352}), std::nullopt) << "no rectangle of that size";
  EXPECT_EQ(pair(40, {0, 0, 200, 100}), std::nullopt) << "Xwayland keeps its own coordinates";
  EXPECT_EQ(pair(10, {}), std::nullopt);
}

TEST(KWinReport, WindowNumbersStayWithTheirWindows) {
  WindowNumbers numbers;
  // Numbers are handed out from one at first sight and a repeated id gets its old one, so 0 and
  // the still unused 3 have no id.
  EXPECT_EQ(numbers.numberOf("{a}"), 1u);
  EXPECT_EQ(numbers.numberOf("{b}"), 2u);
  EXPECT_EQ(numbers.numberOf("{a}"), 1u);
  EXPECT_EQ(numbers.idOf(2), "{b}");
  EXPECT_EQ(numbers.idOf(0), std::nullopt);
  EXPECT_EQ(numbers.idOf(3), std::nullopt);
}

TEST(KWinReport, ScriptsCarryTheirValuesAsStringLiterals) {
  const std::string report = reportScript(":1.42");
  EXPECT_NE(report.find(R"(var service = ":1.42";)"), std::string::npos);
  EXPECT_EQ(report.find("%SERVICE%"), std::string::npos);
  // The value holds a quote and ends in a backslash. Unescaped, either would break the script's
  // string literal, so both have to arrive with a backslash before them.
  const std::string raise = raiseScript(R"({x"}\)");
  EXPECT_NE(raise.find(R"(var wanted = "{x\"}\\";)"), std::string::npos);
}

TEST(KWinReport, ChordsAsQtKeyCombinations) {
  constexpr std::int32_t shift = 0x02000000, control = 0x04000000, alt = 0x08000000, meta = 0x10000000;
  struct Case {
    HotKey chord;
    std::optional<std::int32_t> key;
  };
  // A combination is the key code with modifier bits above it: command, shift and space give
  // 0x10000000 | 0x02000000 | 0x20 = 0x12000020. Command becomes meta and option becomes alt; the
  // letter and the digit here use their character codes.
  const Case cases[] = {
      {HotKey::commandShiftSpace(), meta | shift | 0x20},
      {HotKey{0, Modifiers::of({Modifiers::control(), Modifiers::option()})}, control | alt | 'A'},
      {HotKey{36, Modifiers::command()}, meta | 0x01000004},  // Return
      {HotKey{122, Modifiers::command()}, meta | 0x01000030},  // F1
      {HotKey{18, Modifiers::command()}, meta | '1'},
  };
  for (const Case& c : cases) EXPECT_EQ(qtKeyOf(c.chord), c.key) << c.chord.displayName();
}

}  // namespace

TEST(KWinDesktop, QueriesAnswerFromTheLastGoodReport) {
  auto desktop = KWinDesktop::forReports();
  ASSERT_TRUE(desktop->receive(kReport));
  EXPECT_EQ(desktop->windowList().size(), 4u);
  // The frontmost app comes from the active id {bb}, not from the first window listed, which
  // belongs to pid 10.
  EXPECT_EQ(desktop->runningApps(), (RunningAppFacts{.frontmost = PID(20), .dock = PID(30)}));
  const auto gtk = desktop->clientWindows(PID(10));
  ASSERT_EQ(gtk.size(), 1u);
  EXPECT_EQ(gtk[0].frame, (GlobalRect{100, 100, 400, 300}));
  // How far the buffer reaches past the client rectangle on each side: 100 - 74 = 26 left, 526 -
  // 500 = 26 right, 100 - 77 = 23 above and 429 - 400 = 29 below.
  EXPECT_EQ(gtk[0].frameExtents, (FrameExtents{.left = 26, .right = 26, .top = 23, .bottom = 29}));
  EXPECT_TRUE(desktop->hasNativeWindow(PID(20)));
  EXPECT_FALSE(desktop->hasNativeWindow(PID(40)));

  // Our own untitled surfaces (the overlay, the notice) are left out.
  const std::string self = std::to_string(::getpid());
  // Both windows carry this process's pid and differ only in id and caption, so the caption
  // decides which one stays. The report has no screens and no active id and is still accepted.
  ASSERT_TRUE(desktop->receive(R"({"windows": [{"id": "{o}", "pid": )" + self +
                               R"(, "caption": "", "frame": [0, 0, 9, 9], "buffer": [0, 0, 9, 9],
      "client": [0, 0, 9, 9]}, {"id": "{s}", "pid": )" + self +
                               R"(, "caption": "Glintkey", "frame": [0, 0, 9, 9], "buffer": [0, 0, 9, 9],
      "client": [0, 0, 9, 9]}]})"));
  ASSERT_EQ(desktop->report().windows.size(), 1u);
  EXPECT_EQ(desktop->report().windows[0].id, "{s}");
  // Brings the four windows back, so that the count after the bad report shows which report was
  // kept.
  ASSERT_TRUE(desktop->receive(kReport));

  const auto bad = desktop->receive(R"({"windows": [{"id": 1}]})");
  ASSERT_FALSE(bad);
  EXPECT_EQ(desktop->lastError(), bad.error());
  EXPECT_EQ(desktop->windowList().size(), 4u) << "a bad report keeps the last good one";
}

}  // namespace glintkey::kwin
