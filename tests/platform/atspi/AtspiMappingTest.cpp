/*
 * Checks the functions that turn accessibility data from the bus into the program's own terms:
 * roles into role strings, state words into flags, error names into result numbers, a toolkit's
 * name and version into its habits, and accessible windows into client windows. Most tests are
 * tables whose rows vary the input a little at a time, so a failing name points to the rule that
 * broke. The pairing tests go from equal frames through whole and fractional scales to windows
 * that report only their content, and doubtful matches are refused rather than guessed.
 */
#include <gtest/gtest.h>

#include <algorithm>
#include <array>
#include <cerrno>
#include <string>
#include <string_view>
#include <vector>

#include "core/RoleTable.h"
#include "platform/atspi/AtspiError.h"
#include "platform/atspi/AtspiRole.h"
#include "platform/atspi/AtspiRows.h"
#include "platform/atspi/AtspiToolkit.h"
#include "platform/atspi/AtspiWindowPairing.h"

namespace glintkey {
namespace {

// State numbers are bit positions up to 63, so the 1 is widened to 64 bits first: shifting a
// 32-bit value by 32 or more is undefined.
AtspiStates statesWith(std::initializer_list<uint32_t> states) {
  AtspiStates s;
  for (uint32_t state : states) s.bits |= uint64_t{1} << state;
  return s;
}

TEST(AtspiRole, MapsRolesToTheRoleTableStrings) {
  struct Case {
    std::string_view name;
    uint32_t role;
    // Empty braces leave out the parent's role and the states. A menu shows why they matter: under
    // a menu bar it is an AXMenuBarItem, under a menu an AXMenuItem, under a combo box an AXMenu.
    AtspiRoleContext context;
    std::string_view expected;
  };
  const Case cases[] = {
      {"push button", AtspiRole::pushButton, {}, "AXButton"},
      {"toggle button", AtspiRole::toggleButton, {}, "AXButton"},
      {"check menu item", AtspiRole::checkMenuItem, {}, "AXCheckBox"},
      {"page tab", AtspiRole::pageTab, {}, "AXRadioButton"},
      {"combo box", AtspiRole::comboBox, {}, "AXPopUpButton"},
      {"editable combo box",
       AtspiRole::comboBox,
       {.states = statesWith({AtspiState::editable})},
       "AXComboBox"},
      {"menu item in a menu bar",
       AtspiRole::menuItem,
       {.parentRole = AtspiRole::menuBar, .states = {}},
       "AXMenuBarItem"},
      {"menu in a menu bar",
       AtspiRole::menu,
       {.parentRole = AtspiRole::menuBar, .states = {}},
       "AXMenuBarItem"},
      {"menu item in a menu",
       AtspiRole::menuItem,
       {.parentRole = AtspiRole::menu, .states = {}},
       "AXMenuItem"},
      {"submenu opens from an item of its menu",
       AtspiRole::menu,
       {.parentRole = AtspiRole::menu, .states = {}},
       "AXMenuItem"},
      {"submenu of a popup menu",
       AtspiRole::menu,
       {.parentRole = AtspiRole::popupMenu, .states = {}},
       "AXMenuItem"},
      {"menu of a combo box or window",
       AtspiRole::menu,
       {.parentRole = AtspiRole::comboBox, .states = {}},
       "AXMenu"},
      {"entry", AtspiRole::entry, {}, "AXTextField"},
      {"multi-line entry", AtspiRole::entry, {.states = statesWith({AtspiState::multiLine})}, "AXTextArea"},
      {"spin button", AtspiRole::spinButton, {}, "AXTextField"},
      {"tree item", AtspiRole::treeItem, {}, "AXRow"},
      {"table cell", AtspiRole::tableCell, {}, "AXRow"},
      {"dialog", AtspiRole::dialog, {}, "AXWindow"},
      {"viewport", AtspiRole::viewport, {}, "AXScrollArea"},
      {"list box", AtspiRole::listBox, {}, "AXTable"},
      {"tree", AtspiRole::tree, {}, "AXOutline"},
      {"document web", AtspiRole::documentWeb, {}, "AXWebArea"},
      {"heading", AtspiRole::heading, {}, "AXStaticText"},
      {"level bar", AtspiRole::levelBar, {}, "AXLevelIndicator"},
      {"tool tip", AtspiRole::toolTip, {}, "AXHelpTag"},
      {"application", AtspiRole::application, {}, "AXApplication"},
      {"panel", 39, {}, "AXUnknown"},
      {"beyond the known roles", 100000, {}, "AXUnknown"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    EXPECT_EQ(axRoleString(c.role, c.context), c.expected);
  }
}

TEST(AtspiRole, RoleStringsGetTheRulesTheTableMeansForThem) {
  // The strings must be the table's own: a misspelt one would silently be
  // walked through instead of labelled or skipped.
  const auto& table = RoleTable::standard();
  struct Case {
    std::string_view name;
    uint32_t role;
    // With both hint and skip false, as for the frame, the element gets no label itself and the
    // walk goes on through it.
    bool hint;
    bool skip;
  };
  const Case cases[] = {
      {"button is a target", AtspiRole::pushButton, true, false},
      {"link is a target", AtspiRole::link, true, false},
      {"row is a target", AtspiRole::listItem, true, false},
      {"scroll bar is skipped", AtspiRole::scrollBar, false, true},
      {"image is skipped", AtspiRole::image, false, true},
      {"popup menu is skipped", AtspiRole::popupMenu, false, true},
      {"frame is walked", AtspiRole::frame, false, false},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    const auto& rule = table.rule(axRoleString(c.role, {}));
    EXPECT_EQ(rule.isHint(), c.hint);
    EXPECT_EQ(rule.isSkip(), c.skip);
  }
}

TEST(AtspiRole, EnabledNeedsBothEnabledAndSensitive) {
  struct Case {
    std::string_view name;
    AtspiStates states;
    bool enabled;
  };
  const Case cases[] = {
      {"both", statesWith({AtspiState::enabled, AtspiState::sensitive}), true},
      {"enabled but insensitive", statesWith({AtspiState::enabled}), false},
      {"sensitive only", statesWith({AtspiState::sensitive}), false},
      {"none", {}, false},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    EXPECT_EQ(c.states.isEnabled(), c.enabled);
  }
}

TEST(AtspiRole, StateWordsAreLowWordFirst) {
  // Bit 3 of the second word is state 32 + 3 = 35. Asking for 3 as well catches the two words
  // being swapped or merged.
  const std::array<uint32_t, 2> words = {1u << AtspiState::showing, 1u << 3};
  const auto states = AtspiStates::fromWords(words);
  EXPECT_TRUE(states.has(AtspiState::showing));
  EXPECT_TRUE(states.has(35));
  EXPECT_FALSE(states.has(3));
  // One past the last state the two words can hold. Shifting a 64-bit value by 64 is undefined in
  // C++, so has must deal with this number separately.
  EXPECT_FALSE(states.has(64));
  EXPECT_EQ(AtspiStates::fromWords({}), AtspiStates{});
}

TEST(AtspiRole, SearchKeysBecomeOneRoleUnionWithoutRepeats) {
  const auto roles = rolesForSearchKeys(RoleTable::webSearchKeys());
  for (uint32_t role : {AtspiRole::pushButton, AtspiRole::checkBox, AtspiRole::radioButton,
                        AtspiRole::comboBox, AtspiRole::link, AtspiRole::entry, AtspiRole::passwordText}) {
    SCOPED_TRACE(role);
    // A count of 1 shows both things at once: 0 would be a role missing from the union, 2 a role
    // repeated by another key.
    EXPECT_EQ(std::count(roles.begin(), roles.end(), role), 1);
  }
  const std::vector<std::string> unknown = {"AXHeadingSearchKey"};
  EXPECT_TRUE(rolesForSearchKeys(unknown).empty());
  const std::vector<std::string> linksOnly = {"AXLinkSearchKey"};
  EXPECT_EQ(rolesForSearchKeys(linksOnly), std::vector<uint32_t>{AtspiRole::link});
}

TEST(AtspiRows, OneChildStandsForEachShowingRow) {
  constexpr uint32_t cell = AtspiRole::tableCell;
  constexpr uint32_t row = AtspiRole::tableRow;
  constexpr uint32_t header = AtspiRole::tableColumnHeader;
  // All frames share x 0 and width 40, so those in the table differ only in top edge and height.
  auto at = [](double y, double height = 20) {
    return std::optional<GlobalRect>(GlobalRect(0, y, 40, height));
  };
  struct Case {
    std::string_view name;
    std::vector<AtspiTableChild> children;
    // Positions in children, not row numbers. In the second case the cells at 0 and 1 have no
    // name, so 2 stands for the row and 3 adds nothing.
    std::vector<std::size_t> expected;
  };
  // The frameless cells need a check of their own: two empty optionals compare equal in C++, so
  // comparing frames alone would merge them into one row. The headers at 0 and 1 are left out yet
  // keep their positions, so the row below them is given as 2.
  const Case cases[] = {
      {"rows are kept as they are, hidden ones dropped",
       {{row, true, at(0), "a"}, {row, false, at(20), "b"}, {row, true, at(40), "c"}},
       {0, 2}},
      {"cells of one row: the first named one stands for it",
       {{cell, true, at(0), ""},
        {cell, true, at(0), ""},
        {cell, true, at(0), "Andrea"},
        {cell, true, at(0), "Cimi"}},
       {2}},
      {"cells of two rows",
       {{cell, true, at(0), ""},
        {cell, true, at(0), "Otto"},
        {cell, true, at(20), ""},
        {cell, true, at(20), "Orville"}},
       {1, 3}},
      {"a row of unnamed cells: its first cell",
       {{cell, true, at(0), ""}, {cell, true, at(0), ""}, {cell, true, at(20), "x"}},
       {0, 2}},
      {"same top edge but another height is another row",
       {{cell, true, at(0), "a"}, {cell, true, at(0, 30), "b"}},
       {0, 1}},
      {"headers are not rows",
       {{header, true, at(0), "Name"},
        {header, true, at(0), "Nick"},
        {cell, true, at(20), "a"},
        {cell, true, at(20), "b"}},
       {2}},
      {"hidden cells are skipped without splitting a row",
       {{cell, true, at(0), ""}, {cell, false, at(0), "hidden"}, {cell, true, at(0), "shown"}},
       {2}},
      {"cells without a frame never share a row",
       {{cell, true, std::nullopt, "a"}, {cell, true, std::nullopt, "b"}},
       {0, 1}},
      {"nothing showing", {{cell, false, at(0), "a"}}, {}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    EXPECT_EQ(visibleRowIndexes(c.children), c.expected);
  }
}

TEST(AtspiError, BusErrorsBecomeResultNumbersByWhatWasAsked) {
  using Kind = AtspiRequestKind;
  struct Case {
    std::string_view name;
    std::string_view error;
    Kind kind;
    int32_t expected;
  };
  // The kind tells apart what is not offered: an unknown method gives -25205 for an attribute and
  // -25213 for a search, an unknown interface -25206 for an action. An unknown object is -25202
  // whether an attribute or a search asked for it. A name outside the standard prefix, or with
  // nothing after it, falls to -25200.
  const Case cases[] = {
      {"no reply", "org.freedesktop.DBus.Error.NoReply", Kind::attribute, -25204},
      {"timeout", "org.freedesktop.DBus.Error.Timeout", Kind::action, -25204},
      {"unknown method on an attribute", "org.freedesktop.DBus.Error.UnknownMethod", Kind::attribute, -25205},
      {"unknown interface on an action", "org.freedesktop.DBus.Error.UnknownInterface", Kind::action, -25206},
      {"unknown method on a search", "org.freedesktop.DBus.Error.UnknownMethod", Kind::searchPredicate,
       -25213},
      {"unknown property", "org.freedesktop.DBus.Error.UnknownProperty", Kind::attribute, -25205},
      {"unknown object", "org.freedesktop.DBus.Error.UnknownObject", Kind::attribute, -25202},
      {"unknown object on a search", "org.freedesktop.DBus.Error.UnknownObject", Kind::searchPredicate,
       -25202},
      {"service gone", "org.freedesktop.DBus.Error.ServiceUnknown", Kind::action, -25202},
      {"disconnected", "org.freedesktop.DBus.Error.Disconnected", Kind::attribute, -25202},
      {"another standard error", "org.freedesktop.DBus.Error.AccessDenied", Kind::attribute, -25200},
      {"a toolkit's own error", "org.gtk.GDBus.UnmappedGError.Quark0", Kind::attribute, -25200},
      {"prefix only", "org.freedesktop.DBus.Error.", Kind::attribute, -25200},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    EXPECT_EQ(axErrorForBusError(c.error, c.kind), c.expected);
  }
}

TEST(AtspiError, TransportFailures) {
  // Takes negative errno values, as sd-bus returns them. A timeout here must give the same -25204
  // as a NoReply error, and a lost connection the same -25202 as Disconnected.
  EXPECT_EQ(axErrorForErrno(-ETIMEDOUT), -25204);
  EXPECT_EQ(axErrorForErrno(-ENOTCONN), -25202);
  EXPECT_EQ(axErrorForErrno(-ECONNRESET), -25202);
  EXPECT_EQ(axErrorForErrno(-ENOMEM), -25200);
}

TEST(AtspiToolkit, KnownFromItsNameAndVersion) {
  struct Case {
    std::string_view name, version;
    AtspiToolkit expected;
  };
  // GTK is matched in either case, while chromium without its capital sets no flag. For GTK, 4.8.3
  // and 4.12.0 turn on windowRelative and 3.24.38 turns on the object cache and slow child lists;
  // a version with no number to read, empty or spelled out, leaves the flags off.
  const Case cases[] = {
      {"GTK", "4.8.3", {.windowRelative = true}},
      {"gtk", "4.12.0", {.windowRelative = true}},
      {"gtk", "3.24.38", {.listsObjectCache = true, .listsChildrenSlowly = true}},
      {"GTK", "", {}},
      {"GTK", "four", {}},
      {"Chromium", "1.0", {.buildsWebTreeLazily = true}},
      {"chromium", "1.0", {}},
      {"Gecko", "115.0", {.listsObjectCache = true, .framesPageLazily = true}},
      {"VCL", "7.4", {}},
      {"Qt", "6.4.2", {}},
      {"", "", {}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(std::string(c.name) + " " + std::string(c.version));
    EXPECT_EQ(atspiToolkit(c.name, c.version), c.expected);
  }
}

TEST(AtspiToolkit, ShownAndEnabledByTheStatesTheToolkitSets) {
  const AtspiToolkit plain;
  const AtspiToolkit windowRelative{.windowRelative = true};
  struct Case {
    std::string_view name;
    AtspiToolkit toolkit;
    AtspiStates states;
    bool isApplication;
    bool shown, enabled;
  };
  using namespace AtspiState;
  // For a plain toolkit the showing bit alone decides shown, and enabled needs both enabled and
  // sensitive. The window-relative rows set neither showing nor enabled, so there shown must not
  // wait for the one, and sensitive has to stand in for the other. The application counts as shown
  // even with no state set.
  const Case cases[] = {
      {"showing and enabled", plain, statesWith({showing, visible, enabled, sensitive}), false, true, true},
      {"showing without visible", plain, statesWith({showing, enabled, sensitive}), false, true, true},
      {"visible without showing", plain, statesWith({visible, enabled, sensitive}), false, false, true},
      {"enabled but insensitive", plain, statesWith({showing, enabled}), false, true, false},
      {"sensitive but not enabled", plain, statesWith({showing, sensitive}), false, true, false},
      {"the application, no states", plain, statesWith({}), true, true, false},
      {"window-relative: no showing anywhere", windowRelative, statesWith({visible, sensitive}), false, true,
       true},
      {"window-relative: insensitive", windowRelative, statesWith({visible}), false, true, false},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    EXPECT_EQ(isShown(c.toolkit, c.states, c.isApplication), c.shown);
    EXPECT_EQ(isEnabled(c.toolkit, c.states), c.enabled);
  }
}

TEST(AtspiWindowPairing, PairsBySameProcessAndFrameWithTheNameBreakingTies) {
  const PID app(40);
  const GlobalRect frame(100, 50, 800, 600);
  const ClientWindow main{WindowID(7), app, frame, "Editor"};
  // Shares process and frame with main and differs in name only. Of the next two, otherProcess
  // differs in the process and moved in x, by one pixel.
  const ClientWindow twin{WindowID(8), app, frame, "Editor (2)"};
  const ClientWindow otherProcess{WindowID(9), PID(41), frame, "Editor"};
  const ClientWindow moved{WindowID(10), app, GlobalRect(101, 50, 800, 600), "Editor"};
  struct Case {
    std::string_view name;
    std::optional<GlobalRect> frame;
    std::string_view title;
    std::vector<ClientWindow> clients;
    uint32_t expected;
  };
  // The title is used only when more than one window fits: Untitled does not stop window 7 from
  // being chosen, since moved is already out. If the title matches both windows or neither, the
  // result is 0, no window.
  const Case cases[] = {
      {"one window of the same frame, name ignored", frame, "Untitled", {main, moved}, 7},
      {"two of the same frame, the name decides", frame, "Editor (2)", {main, twin}, 8},
      {"two of the same frame and no name match", frame, "Other", {main, twin}, 0},
      {"two of the same frame and the same name", frame, "Editor", {main, main}, 0},
      {"same frame in another process only", frame, "Editor", {otherProcess}, 0},
      {"a frame one pixel off", frame, "Editor", {moved}, 0},
      {"no accessible frame", std::nullopt, "Editor", {main}, 0},
      {"no client windows", frame, "Editor", {}, 0},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    EXPECT_EQ(pairAccessibleWindow(app, c.frame, c.title, c.clients).raw(), c.expected);
  }
}

// GTK 3 under GDK_SCALE=2 reports its window as (50, 25, 400, 300) for the X
// window (101, 50, 800, 600): sizes doubled exactly, positions divided down.
TEST(AtspiWindowPairing, AScaledApplicationPairsAtItsScale) {
  const PID app(40);
  const GlobalRect logical(50, 25, 400, 300);
  struct Case {
    std::string_view name;
    std::optional<GlobalRect> frame;
    std::vector<ClientWindow> clients;
    WindowPairing expected;
  };
  // Sizes must be exact multiples: 801 is not 2 * 400. A position may lose what integer division
  // drops: 101 / 2 and 51 / 2 give 50 and 25 and so fit, while 102 / 2 gives 51 and does not. An
  // equal frame at scale 1 wins though it is listed second, and five times the size, 2000 by 1500,
  // is over the limit.
  const Case cases[] = {
      {"unscaled pairs at 1",
       GlobalRect(100, 50, 800, 600),
       {{WindowID(7), app, GlobalRect(100, 50, 800, 600), ""}},
       {WindowID(7), 1}},
      {"twice the size pairs at 2",
       logical,
       {{WindowID(7), app, GlobalRect(100, 50, 800, 600), ""}},
       {WindowID(7), 2}},
      {"an odd position lost a pixel to the division",
       logical,
       {{WindowID(7), app, GlobalRect(101, 51, 800, 600), ""}},
       {WindowID(7), 2}},
      {"two pixels off is another window",
       logical,
       {{WindowID(7), app, GlobalRect(102, 50, 800, 600), ""}},
       {}},
      {"a size not an exact multiple", logical, {{WindowID(7), app, GlobalRect(100, 50, 801, 600), ""}}, {}},
      {"three times", logical, {{WindowID(7), app, GlobalRect(150, 75, 1200, 900), ""}}, {WindowID(7), 3}},
      {"the same frame unscaled wins over a scaled one",
       logical,
       {{WindowID(8), app, GlobalRect(100, 50, 800, 600), ""}, {WindowID(7), app, logical, ""}},
       {WindowID(7), 1}},
      {"beyond the largest scale", logical, {{WindowID(7), app, GlobalRect(250, 125, 2000, 1500), ""}}, {}},
      {"scaled, but another process",
       logical,
       {{WindowID(7), PID(41), GlobalRect(100, 50, 800, 600), ""}},
       {}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    EXPECT_EQ(pairAccessibleWindowAtAnyScale(app, c.frame, "", c.clients), c.expected);
  }
}

// Qt scales by fractions: QT_SCALE_FACTOR=1.25, or automatically by the
// screen's dots per inch over 96 (100 dpi: 1.0417). Its accessible frames
// are in its own units, each side and the position rounded.
TEST(AtspiWindowPairing, AFractionallyScaledApplicationPairsAtItsFactor) {
  const PID app(40);
  struct Case {
    std::string_view name;
    GlobalRect frame;
    std::vector<ClientWindow> clients;
    // 0 where nothing may pair. 801 / 400 is 2.0025, too near 2 to be taken as a fraction, and 512
    // / 640 is below 1. With widths of 800 and 704 against 640, both 1.25 and 1.1 fit, and the
    // empty title cannot choose.
    WindowID expected;
    double scale = 1;
  };
  // The factor is read off the longer side, where rounding shifts it least: 801 / 641 is about
  // 1.2496. The other side and the position must then agree: 481 * 1.2496 rounds to 601, and 80 *
  // 1.2496 to 100. Where they disagree, as with 640 / 480 against 800 / 640 or a window at x 140,
  // there is no pairing.
  const Case cases[] = {
      {"a quarter more",
       GlobalRect(80, 40, 640, 480),
       {{WindowID(7), app, GlobalRect(100, 50, 800, 600), ""}},
       WindowID(7),
       1.25},
      {"the other side rounded",
       GlobalRect(80, 40, 641, 481),
       {{WindowID(7), app, GlobalRect(100, 50, 801, 601), ""}},
       WindowID(7),
       801.0 / 641},
      {"a hundred dots per inch",
       GlobalRect(96, 48, 768, 576),
       {{WindowID(7), app, GlobalRect(100, 50, 800, 600), ""}},
       WindowID(7),
       800.0 / 768},
      {"a tall window reads the factor off its height",
       GlobalRect(40, 40, 200, 600),
       {{WindowID(7), app, GlobalRect(50, 50, 250, 750), ""}},
       WindowID(7),
       1.25},
      {"the sides disagree: another window",
       GlobalRect(80, 40, 640, 480),
       {{WindowID(7), app, GlobalRect(100, 50, 800, 640), ""}},
       WindowID(0)},
      {"the position disagrees: another window",
       GlobalRect(80, 40, 640, 480),
       {{WindowID(7), app, GlobalRect(140, 50, 800, 600), ""}},
       WindowID(0)},
      {"a nearly whole factor is left to the exact pass",
       GlobalRect(50, 25, 400, 300),
       {{WindowID(7), app, GlobalRect(100, 50, 801, 600), ""}},
       WindowID(0)},
      {"a smaller window is no scaled one",
       GlobalRect(80, 40, 640, 480),
       {{WindowID(7), app, GlobalRect(64, 32, 512, 384), ""}},
       WindowID(0)},
      {"another process",
       GlobalRect(80, 40, 640, 480),
       {{WindowID(7), PID(41), GlobalRect(100, 50, 800, 600), ""}},
       WindowID(0)},
      {"two that fit and no name to tell them apart",
       GlobalRect(0, 0, 640, 480),
       {{WindowID(7), app, GlobalRect(0, 0, 800, 600), "a"},
        {WindowID(8), app, GlobalRect(0, 0, 704, 528), "b"}},
       WindowID(0)},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    const WindowPairing paired = pairAccessibleWindowAtAnyScale(app, c.frame, "", c.clients);
    EXPECT_EQ(paired.window, c.expected);
    if (c.expected.raw() != 0) {
      // The tolerance is narrow enough to tell which side was used: 601 / 481 is about 0.0001 off
      // 801 / 641.
      EXPECT_NEAR(paired.scale, c.scale, 1e-9);
    }
  }
  // The name breaks the tie.
  const std::vector<ClientWindow> twins = {{WindowID(7), app, GlobalRect(0, 0, 800, 600), "Files"},
                                           {WindowID(8), app, GlobalRect(0, 0, 704, 528), "Open"}};
  // Both windows fit, and the title picks 8. 704 / 640 is 11/10, so the division gives the same
  // double as the literal 1.1.
  EXPECT_EQ(pairAccessibleWindowAtAnyScale(app, GlobalRect(0, 0, 640, 480), "Open", twins),
            (WindowPairing{WindowID(8), 1.1}));
}

TEST(AtspiWindowPairing, WindowRelativeWindowsPairByTheirMarginsAndGetTheirContentOrigin) {
  const PID app(40);
  // What such a toolkit reports for its window: (0, 0) and the content size.
  const GlobalRect reported(0, 0, 1666, 868);
  // Larger than the reported content by 10 in both directions, so 5 on each side: the content
  // starts at (122 + 5, 101 + 5) = (127, 106).
  const ClientWindow factory{WindowID(7), app, GlobalRect(122, 101, 1676, 878), "Widget Factory"};
  const ClientWindow dialog{WindowID(8), app, GlobalRect(300, 200, 404, 294), "About"};
  // Its declared extents, uneven as they are, must account for the whole difference: 1719 - 26 -
  // 27 = 1666 and 921 - 23 - 30 = 868. The content origin is (50 + 26, 60 + 23) = (76, 83).
  const ClientWindow declared{WindowID(9), app, GlobalRect(50, 60, 1666 + 26 + 27, 868 + 23 + 30), "Factory",
                              FrameExtents{.left = 26, .right = 27, .top = 23, .bottom = 30}};
  // Declares extents of zero, which is not the same as leaving them out as factory does: here the
  // content must fill the window exactly and starts at its corner.
  const ClientWindow declaredNone{WindowID(10), app, GlobalRect(122, 101, 1666, 868), "Plain",
                                  FrameExtents{}};
  const ClientWindow twin{WindowID(11), app, GlobalRect(500, 0, 1676, 878), "Widget Factory (2)"};
  const ClientWindow otherProcess{WindowID(12), PID(41), GlobalRect(122, 101, 1676, 878), "Widget Factory"};
  struct Case {
    std::string_view name;
    std::optional<GlobalRect> frame;
    std::string_view title;
    std::vector<ClientWindow> clients;
    std::optional<ContentWindow> expected;
  };
  // Without declared extents the two differences must be equal, even and small. Height 870 leaves
  // 10 and 8; 1667 by 869 leaves 9 and 9, which has no equal whole halves; 1000 by 202 leaves 676
  // both ways, or 338 a side. Declared extents must fit exactly, so 1656 by 858 is refused.
  const Case cases[] = {
      {"the same margin on every side",
       reported,
       "",
       {factory, dialog},
       ContentWindow{WindowID(7), {127, 106}}},
      {"declared margins, uneven", reported, "", {declared}, ContentWindow{WindowID(9), {76, 83}}},
      {"declared margins of zero", reported, "", {declaredNone}, ContentWindow{WindowID(10), {122, 101}}},
      {"declared margins that do not fit", GlobalRect(0, 0, 1656, 858), "", {declared}, std::nullopt},
      {"wider than high margins are no margins", GlobalRect(0, 0, 1666, 870), "", {factory}, std::nullopt},
      {"an odd margin", GlobalRect(0, 0, 1667, 869), "", {factory}, std::nullopt},
      {"larger than the client window", GlobalRect(0, 0, 1686, 888), "", {factory}, std::nullopt},
      {"a margin too wide to be a border", GlobalRect(0, 0, 1000, 202), "", {factory}, std::nullopt},
      {"two that fit, the name decides",
       reported,
       "Widget Factory (2)",
       {factory, twin},
       ContentWindow{WindowID(11), {505, 5}}},
      {"two that fit, no name matches", reported, "Other", {factory, twin}, std::nullopt},
      {"another process's window", reported, "Widget Factory", {otherProcess}, std::nullopt},
      {"no accessible frame", std::nullopt, "", {factory}, std::nullopt},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    EXPECT_EQ(pairWindowRelative(app, c.frame, c.title, c.clients), c.expected);
  }
}

TEST(AtspiWindowPairing, ContentInSurfaceIsWhereTheOutermostElementsBelowTheWrappersLie) {
  using Children = std::vector<SurfaceElement>;
  // Children that were not read are given as nullopt, which differs from an empty list: a
  // surface-sized element with an empty list adds nothing, one with nullopt makes the answer
  // unknown.
  auto leaf = [](GlobalRect r) { return SurfaceElement{r, std::nullopt}; };
  auto wrapper = [](GlobalRect r, Children children) { return SurfaceElement{r, std::move(children)}; };
  // GTK 3 floating: a header bar and the content below, inside a shadow of
  // 26/23/26/29.
  const GlobalRect gtkSurface(0, 0, 1467, 784);
  // Together they span x 26 to 1441 and y 23 to 755, so the content is 1415 by 732 and leaves
  // margins of 26 at the right and 29 at the bottom.
  const Children gtk{leaf({26, 23, 1415, 47}), leaf({26, 70, 1415, 685})};
  // Chromium: three layers of panels as large as the surface, one empty;
  // under them the content view and the window's own close button.
  const GlobalRect chromiumSurface(0, 0, 1050, 780);
  // The button, x 1002 to 1034 and y 10 to 50, lies within the content view, so the union is the
  // view's own frame.
  const Children chromiumTop{leaf({1002, 10, 32, 40}), leaf({16, 10, 1018, 738})};
  const Children chromium{
      wrapper(chromiumSurface, {wrapper(chromiumSurface, chromiumTop), wrapper(chromiumSurface, {})})};
  struct Case {
    std::string_view name;
    GlobalRect surface;
    Children children;
    std::optional<GlobalRect> expected;
  };
  // An element as large as the surface says nothing about the margin, so its children are looked
  // at instead. The result is the union of the first elements that are smaller; two halves that
  // fill 400 by 300 are an answer with no margin. An element reaching down to 70 + 800 = 870 in a
  // surface 784 high gives no value, since content cannot extend past its surface.
  const Case cases[] = {
      {"children of the window", gtkSurface, gtk, GlobalRect(26, 23, 1415, 732)},
      {"below wrappers that cover the surface", chromiumSurface, chromium, GlobalRect(16, 10, 1018, 738)},
      {"where the toolkit reports its window (not at (0, 0))",
       GlobalRect(1280, 0, 1467, 784),
       {leaf({1306, 23, 1415, 47}), leaf({1306, 70, 1415, 685})},
       GlobalRect(1306, 23, 1415, 732)},
      {"children that fill the surface",
       GlobalRect(0, 0, 400, 300),
       {leaf({0, 0, 200, 300}), leaf({200, 0, 200, 300})},
       GlobalRect(0, 0, 400, 300)},
      {"a wrapper whose children were not read",
       chromiumSurface,
       {wrapper(chromiumSurface, {leaf({16, 10, 1018, 738})}), leaf(chromiumSurface)},
       std::nullopt},
      {"only wrappers", chromiumSurface, {wrapper(chromiumSurface, {})}, std::nullopt},
      {"an element reaching outside the surface",
       gtkSurface,
       {leaf({26, 23, 1415, 47}), leaf({26, 70, 1415, 800})},
       std::nullopt},
      {"no children", gtkSurface, {}, std::nullopt},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    EXPECT_EQ(contentInSurface(c.surface, c.children), c.expected);
  }
}

}  // namespace
}  // namespace glintkey
