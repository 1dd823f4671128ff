/*
 * Checks which applications a scan visits, what it reads of each, and on which lane each one runs.
 * ScanPlan::make takes the windows front to back, the displays, the running applications and our
 * own pid, and gives one AppScan per process in order of signed pid. ScanLane::assign takes such
 * entries and answers with a lane for each, in the same order. The helpers build windows and
 * expected entries, and they take their argument by value, so they can be nested without changing
 * shared constants.
 */
#include <gtest/gtest.h>

#include <string_view>
#include <vector>

#include "core/ScanPlan.h"

namespace glintkey {
namespace {

constexpr PID self{99};
constexpr PID frontApp{300};
constexpr PID dockApp{50};
constexpr PID windowServer{88};

// The defaults give an ordinary window on layer 0, wholly inside the test screen. Bounds are x, y,
// width and height.
WindowInfo window(uint32_t id, int32_t owner, int64_t layer = 0, GlobalRect bounds = {100, 100, 200, 200}) {
  return {
      .id = WindowID(id), .owner = PID(owner), .ownerName = {}, .layer = layer, .alpha = 1, .bounds = bounds};
}

// The flags are positional, in the order menu bar, status items, Dock: scan(120, {}, false, true)
// expects status items alone.
AppScan scan(int32_t pid, std::vector<WindowInfo> windows = {}, bool menuBar = false,
             bool statusItems = false, bool dock = false) {
  // The braces matter: with PID(pid) in parentheses this line would declare a function instead of
  // a variable.
  AppScan a(PID{pid});
  a.windows = std::move(windows);
  a.menuBar = menuBar;
  a.statusItems = statusItems;
  a.dock = dock;
  return a;
}

AppScan withPopups(AppScan a, std::vector<WindowInfo> popups) {
  a.popups = std::move(popups);
  return a;
}

const std::vector<Display> screen{{.id = DisplayID(1), .bounds = {0, 0, 1440, 900}}};
// The window server owns this window, yet the plan must give the menu bar to the frontmost
// application, 300, and not to process 88.
const WindowInfo menuBarWindow = window(5, windowServer.raw(), 24, {0, 0, 1440, 24});
const WindowInfo statusWindow = window(6, 120, 25, {1200, 0, 30, 24});
const WindowInfo dockWindow = window(7, dockApp.raw(), 20, {0, 850, 1440, 50});

TEST(ScanPlanMake, PlansWindowsAndSurfacesFromExposedWindows) {
  const RunningApps running{
      .frontmost = frontApp, .dock = dockApp, .controlCenter = std::nullopt, .mayOwnStatusItems = {}};
  RunningApps statusOwners = running;
  // Deliberately unsorted and including our own pid: the plan must come out as 120, then 300,
  // without 99.
  statusOwners.mayOwnStatusItems = {PID(300), PID(120), self};
  RunningApps selfFront = running;
  selfFront.frontmost = self;
  RunningApps noFront = running;
  noFront.frontmost.reset();

  const WindowInfo a1 = window(11, 200), a2 = window(12, 200, 0, {500, 500, 100, 100});
  const WindowInfo b1 = window(21, 150, 3, {700, 100, 100, 100});
  // As a signed number -4 sorts before 150; compared as unsigned it would come last. Its layer of
  // -20 still counts as ordinary.
  const WindowInfo negative = window(31, -4, -20, {900, 100, 10, 10});
  const WindowInfo settings = window(41, self.raw(), 0, {1000, 500, 100, 100});
  // Lies inside a1, which spans 100 to 300 both ways, so it is dropped when a1 is listed before
  // it. a2 starts at 500 and stays exposed.
  const WindowInfo hidden = window(13, 200, 0, {120, 120, 10, 10});
  // Has the layer and bounds of dockWindow but another owner, so the layer alone must not be taken
  // for the Dock.
  const WindowInfo strangeDock = window(8, 400, 20, {0, 850, 1440, 50});
  // An open menu over its application's window, and a second one (a submenu)
  // beside it; popups are listed before the windows they cover.
  const WindowInfo menu = window(51, 200, 101, {120, 130, 100, 80});
  // The menu ends at x 220, where this begins, so neither popup covers the other, and together
  // they leave part of a1 exposed.
  const WindowInfo submenu = window(52, 200, 101, {220, 150, 100, 60});
  // Ends at -90 both ways, outside the display that starts at 0, so it must vanish from the plan
  // while the menus of the same process stay.
  const WindowInfo offScreenPopup = window(53, 200, 101, {-100, -100, 10, 10});
  const WindowInfo ownPopup = window(54, self.raw(), 101, {600, 600, 50, 50});
  const WindowInfo unknownPopup = window(55, 0, 101, {700, 700, 50, 50});

  struct Case {
    std::string_view name;
    std::vector<WindowInfo> windows;
    std::vector<Display> displays;
    RunningApps running;
    std::vector<AppScan> expected;
  };
  const Case cases[] = {
      {"no displays plan nothing", {a1, menuBarWindow, statusWindow, dockWindow}, {}, statusOwners, {}},
      {"ordinary windows go to their owners, front to back, sorted by signed pid",
       {a1, b1, negative, hidden, a2},
       screen,
       running,
       {scan(-4, {negative}), scan(150, {b1}), scan(200, {a1, a2})}},
      {"our own ordinary window is planned", {settings}, screen, running, {scan(self.raw(), {settings})}},
      {"the menu bar goes to the frontmost application",
       {menuBarWindow},
       screen,
       running,
       {scan(300, {}, true)}},
      {"no menu bar for us when we are frontmost", {menuBarWindow}, screen, selfFront, {}},
      {"no menu bar without a frontmost application", {menuBarWindow}, screen, noFront, {}},
      {"a hidden menu bar is not planned",
       {window(1, 200, 0, {0, 0, 1440, 900}), menuBarWindow},
       screen,
       running,
       {scan(200, {window(1, 200, 0, {0, 0, 1440, 900})})}},
      {"the Dock's window plans the Dock",
       {dockWindow},
       screen,
       running,
       {scan(dockApp.raw(), {}, false, false, true)}},
      {"another process's layer-20 window is ignored", {strangeDock}, screen, running, {}},
      {"an exposed status window plans every possible owner but us",
       {statusWindow},
       screen,
       statusOwners,
       {scan(120, {}, false, true), scan(300, {}, false, true)}},
      {"no status window, no status items", {a1}, screen, statusOwners, {scan(200, {a1})}},
      {"other layers are ignored", {window(1, 200, 21), window(3, 200, 1000)}, screen, statusOwners, {}},
      {"popups go to their owner, front to back, beside its windows",
       {submenu, menu, offScreenPopup, a1},
       screen,
       running,
       {withPopups(scan(200, {a1}), {submenu, menu})}},
      {"a popup alone still plans its owner", {menu}, screen, running, {withPopups(scan(200), {menu})}},
      {"our own popups and those of no known process are not planned",
       {ownPopup, unknownPopup},
       screen,
       running,
       {}},
      {"one entry collects every surface of a process",
       {statusWindow, menuBarWindow, window(9, 300, 0, {400, 400, 50, 50})},
       screen,
       statusOwners,
       {scan(120, {}, false, true), scan(300, {window(9, 300, 0, {400, 400, 50, 50})}, true, true)}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    // What covers what follows from the order of the list, not from the layer: a full-screen
    // window on layer 0 listed first hides the menu bar window on layer 24.
    const ScanPlan plan = ScanPlan::make(WindowSnapshot(c.windows), c.displays, c.running, self);
    EXPECT_EQ(plan.apps, c.expected);
  }
}

WindowInfo modal(WindowInfo w) {
  w.isModal = true;
  return w;
}

AppScan popupsOnly(AppScan a) {
  a.popupsOnly = true;
  return a;
}

WindowInfo menuOf(WindowInfo w) {
  w.isMenu = true;
  return w;
}

TEST(ScanPlanMake, PlansOnlyWhatAClickCanReach) {
  const RunningApps running{
      .frontmost = frontApp, .dock = dockApp, .controlCenter = std::nullopt, .mayOwnStatusItems = {PID(120)}};
  const WindowInfo main = window(11, 300, 0, {100, 100, 800, 600});
  // Covers only the middle of main, which spans 100 to 900 across, so main is still exposed. When
  // main is missing from a plan, the modal mark is the reason and not the covering.
  const WindowInfo dialog = modal(window(12, 300, 0, {300, 200, 300, 200}));
  const WindowInfo other = window(21, 200, 0, {1000, 100, 300, 300});
  const WindowInfo otherDialog = modal(window(22, 200, 0, {1050, 150, 100, 100}));
  // Reaches down to 460 while the dialog ends at 400, so a popup may extend beyond the window it
  // was opened from.
  const WindowInfo comboList = menuOf(window(51, 300, 101, {320, 260, 120, 200}));
  // On the same layer as the menus but without the menu mark, so the two kinds of popup cannot be
  // told apart by layer.
  const WindowInfo tooltip = window(52, 300, 101, {600, 500, 80, 20});
  const WindowInfo menu = menuOf(window(61, 200, 101, {1010, 120, 100, 80}));
  const WindowInfo submenu = menuOf(window(62, 200, 101, {1110, 140, 100, 60}));

  struct Case {
    std::string_view name;
    std::vector<WindowInfo> windows;
    std::vector<AppScan> expected;
  };
  const Case cases[] = {
      {"a modal dialog leaves its application only that dialog, menu bar included",
       {dialog, main, other, menuBarWindow},
       {scan(200, {other}), scan(300, {dialog})}},
      {"each application's modal dialog blocks only its own windows",
       {dialog, otherDialog, main, other},
       {scan(200, {otherDialog}), scan(300, {dialog})}},
      {"a modal dialog keeps its popups",
       {tooltip, dialog, main},
       {withPopups(scan(300, {dialog}), {tooltip})}},
      {"an open menu leaves only the open menus, its parents among them, reached through its windows",
       {submenu, menu, dialog, main, other, menuBarWindow, statusWindow, dockWindow, tooltip},
       {popupsOnly(withPopups(scan(200, {other}), {submenu, menu}))}},
      {"a popup that is not a menu blocks nothing",
       {tooltip, main, other},
       {scan(200, {other}), withPopups(scan(300, {main}), {tooltip})}},
      {"a list opened in a modal dialog is all a click reaches",
       {comboList, dialog, main, other},
       {popupsOnly(withPopups(scan(300, {dialog}), {comboList}))}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    // An open menu drops the other processes and the menu bar, status items and Dock, and the
    // tooltip of 300 goes as well. Its own application keeps its exposed window in the entry, with
    // popupsOnly set, because the menus are reached through that window. A modal dialog acts only
    // within its own application: 200 is still planned while the dialog of 300 is open.
    const ScanPlan plan = ScanPlan::make(WindowSnapshot(c.windows), screen, running, self);
    EXPECT_EQ(plan.apps, c.expected);
  }
}

TEST(AppScan, ExtrasOnlyMeansStatusItemsAndNothingElse) {
  struct Case {
    std::string_view name;
    AppScan app;
    bool extrasOnly;
  };
  const Case cases[] = {
      {"status items only", scan(1, {}, false, true), true},
      {"nothing at all", scan(1), false},
      {"with a window", scan(1, {window(1, 1)}, false, true), false},
      {"with the menu bar", scan(1, {}, true, true), false},
      {"with the Dock", scan(1, {}, false, true, true), false},
      {"with a popup", withPopups(scan(1, {}, false, true), {window(1, 1, 101)}), false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    // Each row from the third on adds one other surface to the status items, and one is enough to
    // turn the answer to false. An entry with nothing set is false too, which sends it to a heavy
    // lane in the next test.
    EXPECT_EQ(c.app.isExtrasOnly(), c.extrasOnly);
  }
}

TEST(ScanLaneAssign, RotatesExtrasOnlyOverLightAndOthersOverHeavyLanes) {
  // Has a window, so it would be heavy by its content; the own lane must be chosen by pid before
  // the content is looked at.
  const AppScan me = scan(self.raw(), {window(1, self.raw())});
  const auto extras = [](int32_t pid) { return scan(pid, {}, false, true); };
  const auto windowed = [](int32_t pid) { return scan(pid, {window(2, pid)}); };
  struct Case {
    std::string_view name;
    std::vector<AppScan> apps;
    int light, heavy;
    std::vector<ScanLane> expected;
  };
  const Case cases[] = {
      {"us, then both kinds alternating",
       {me, extras(1), windowed(2), extras(3), windowed(4)},
       2,
       6,
       {ScanLane::own(), ScanLane::light(0), ScanLane::heavy(0), ScanLane::light(1), ScanLane::heavy(1)}},
      {"light lanes wrap around, we do not advance the counters",
       {extras(1), extras(2), me, extras(3), windowed(4)},
       2,
       6,
       {ScanLane::light(0), ScanLane::light(1), ScanLane::own(), ScanLane::light(0), ScanLane::heavy(0)}},
      {"heavy lanes wrap around",
       {windowed(1), windowed(2), windowed(3)},
       2,
       2,
       {ScanLane::heavy(0), ScanLane::heavy(1), ScanLane::heavy(0)}},
      {"an app with nothing flagged is heavy", {scan(5)}, 2, 6, {ScanLane::heavy(0)}},
      {"a lane count below one acts as one",
       {extras(1), extras(2), windowed(3)},
       0,
       -3,
       {ScanLane::light(0), ScanLane::light(0), ScanLane::heavy(0)}},
      {"no apps", {}, 2, 6, {}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    // Light and heavy lanes have separate counters. With two light lanes, extras 1, 2 and 3 get
    // light 0, 1 and 0, and our own entry between them advances neither counter. Counts of 0 and
    // -3 are raised to one, since taking a remainder by zero is undefined.
    EXPECT_EQ(ScanLane::assign(c.apps, self, c.light, c.heavy), c.expected);
  }
}

}  // namespace
}  // namespace glintkey
