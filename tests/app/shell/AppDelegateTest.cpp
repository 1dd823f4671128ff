/*
 * Drives an AppDelegate through launch, its status menu, its settings window and its tray icon,
 * with doubles standing in for the keyboard, the permission gate, stored defaults and notices. The
 * fixture builds the delegate, each test sets the doubles' state, and launch or a menu action then
 * makes the delegate read it. Results are read back from the Qt menu, window and icon, and from
 * what the doubles recorded. State that launch depends on must be set before
 * applicationDidFinishLaunching, and the menu must be refreshed before its items are read or
 * triggered.
 */
#include <gtest/gtest.h>

#include <QAction>
#include <QApplication>
#include <QMenu>
#include <QShortcut>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

#include "app/look/StatusItemIcon.h"
#include "app/settings/SettingsStore.h"
#include "app/shell/AppDelegate.h"
#include "core/ShortcutStatus.h"
#include "tests/support/FakeAccessibility.h"
#include "tests/support/FakeDefaults.h"
#include "tests/support/FakeLoginItems.h"
#include "tests/support/OffscreenApplication.h"
#include "tests/support/SessionDoubles.h"

namespace glintkey {
namespace {

/// One menu item as the user sees it: its text (empty for a separator) and
/// whether it can be chosen.
struct Item {
  std::string text;
  bool enabled = false;
  bool operator==(const Item&) const = default;
};

// Lets GoogleTest print readable items when a comparison fails; it sits in Item's namespace so
// argument-dependent lookup finds it.
std::ostream& operator<<(std::ostream& os, const Item& item) {
  return os << '"' << item.text << '"' << (item.enabled ? " enabled" : " disabled");
}

// A separator becomes an empty, disabled item whatever Qt reports for it, so expected menus can
// write it as {"", false}.
std::vector<Item> itemsOf(const QMenu& menu) {
  std::vector<Item> items;
  for (const QAction* action : menu.actions()) {
    items.push_back({action->isSeparator() ? "" : action->text().toStdString(),
                     !action->isSeparator() && action->isEnabled()});
  }
  return items;
}

// Gives the first action with exactly this text, or null. Callers trigger the result directly, so
// the menu has to be in a state that shows the item.
QAction* actionNamed(const QMenu& menu, std::string_view text) {
  for (QAction* action : menu.actions()) {
    if (action->text().toStdString() == text) return action;
  }
  return nullptr;
}

class AppDelegateTest : public ::testing::Test, protected SessionDoubles {
 protected:
  // The delegate is built but not launched, so a test can still change the doubles first. Quitting
  // is replaced by a counter, which keeps the test process alive.
  void SetUp() override {
    ensureOffscreenApplication();
    desktop.screens = {Display{DisplayID(1), GlobalRect{0, 0, 1920, 1080}}};
    delegate = std::make_unique<AppDelegate>(AppDelegate::Services{
        .defaults = defaults,
        .accessibility = accessibility,
        .gate = gate,
        .characters = characters,
        .loginItems = loginItems,
        .notice = notice,
        .makeController = [this](const HintConfig& config) { return makeController(config); },
        .quit = [this] { ++quits; },
        .version = "1.2.3",
    });
  }

  std::shared_ptr<HintController> makeController(const HintConfig& config) {
    return HintController::create(config, services());
  }

  /// Launches with the permission and the setup done, so no window opens.
  void launchQuietly() {
    gate.trusted = true;
    (void)defaults.setBool(true, SettingsStore::setupCompleteKey);
    delegate->applicationDidFinishLaunching();
  }

  // Refreshes the menu as opening it would, then copies it. The status menu exists after launch,
  // so this needs a launched delegate.
  std::vector<Item> openStatusMenu() {
    delegate->menuNeedsUpdate();
    return itemsOf(*delegate->statusMenu());
  }

  // The window pointer is null until something first opens it, so it is tested before visibility.
  bool windowShows() const { return delegate->settingsWindow() && delegate->settingsWindow()->isVisible(); }

  FakeDefaults defaults;
  testing::FakeAccessibility accessibility;
  FakeLoginItems loginItems;
  int quits = 0;
  // Read through the trayForeground callback, which the icon test alone passes; the delegate made
  // in SetUp has no such callback.
  std::optional<uint32_t> trayColour;
  // Declared last so that it is destroyed first: its callbacks capture the fixture and use the
  // counter, the tray colour and the base class's doubles.
  std::unique_ptr<AppDelegate> delegate;
};

TEST_F(AppDelegateTest, BeforeLaunchNothingExistsAndCommandsDoNothing) {
  delegate->openSettings();
  delegate->showHints();
  EXPECT_FALSE(delegate->applicationShouldHandleReopen());
  EXPECT_EQ(delegate->controller(), nullptr);
  EXPECT_EQ(delegate->statusItem(), nullptr);
  EXPECT_EQ(delegate->settingsWindow(), nullptr);
  EXPECT_TRUE(hotKeys.calls.empty());
}

// The window stays closed only when both conditions hold. The title depends on the setup flag
// alone: a finished setup with the permission withdrawn gets the settings title, not the welcome
// one. An integer 1 doesn't count as a finished setup, because the flag must be a boolean.
TEST_F(AppDelegateTest, LaunchOpensTheSettingsWindowUnlessTrustedAndSetUp) {
  struct Case {
    std::string_view name;
    bool trusted;
    std::optional<DefaultsValue> setupComplete;
    bool opens;
    std::string_view title = "";
  };
  const Case cases[] = {
      {"first launch without permission", false, std::nullopt, true, "Welcome to Glintkey"},
      {"set up but permission withdrawn", false, DefaultsValue::boolean(true), true, "Glintkey Settings"},
      {"permission but setup never finished", true, std::nullopt, true, "Welcome to Glintkey"},
      {"setup flag of another type", true, DefaultsValue::integer(1), true, "Welcome to Glintkey"},
      {"permission and setup finished", true, DefaultsValue::boolean(true), false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    // Clears what the previous row stored, so a row without a setup flag really starts without
    // one.
    defaults = {};
    if (c.setupComplete) defaults.values[std::string(SettingsStore::setupCompleteKey)] = *c.setupComplete;
    gate.trusted = c.trusted;
    hotKeys = {};
    // GoogleTest has already run this once; calling it again replaces the delegate, giving each
    // row its own launch.
    SetUp();
    delegate->applicationDidFinishLaunching();
    ASSERT_NE(delegate->controller(), nullptr);
    ASSERT_NE(delegate->statusItem(), nullptr);
    EXPECT_EQ(windowShows(), c.opens);
    if (c.opens) {
      EXPECT_EQ(delegate->settingsWindow()->windowTitle().toStdString(), c.title);
    }
  }
}

TEST_F(AppDelegateTest, LaunchConfiguresFromTheStoredTriggerAndSetsTheMessagingTimeout) {
  ASSERT_TRUE(
      SettingsStore::save(defaults, HotKey{40, Modifiers::of({Modifiers::control(), Modifiers::option()})}));
  launchQuietly();
  EXPECT_EQ(delegate->controller()->config().trigger.keyCode, 40);
  // Control and option together make 12, the same number that follows the key code in "grab 40/12"
  // below.
  EXPECT_EQ(delegate->controller()->config().trigger.modifiers.rawValue, 12);
  ASSERT_TRUE(delegate->launchConfig());
  EXPECT_EQ(delegate->launchConfig()->trigger, delegate->controller()->config().trigger);
  // Saving stored a trigger and nothing else, so the rest of the launch configuration keeps its
  // standard values.
  EXPECT_EQ(delegate->launchConfig()->scanBudget, HintConfig::standard().scanBudget);
  // Comparing the whole list fixes the order, install before grab, and rules out a second grab
  // during launch.
  EXPECT_EQ(hotKeys.calls, (std::vector<std::string>{"install", "grab 40/12"}));
  EXPECT_FLOAT_EQ(accessibility.systemWideTimeout, 0.15f);
}

TEST_F(AppDelegateTest, LaunchWithAnInvalidStoredTriggerUsesTheStandardOne) {
  // The key code has the wrong type, a string instead of a number. Launch must fall back to the
  // standard chord rather than convert it to 40.
  defaults.values[std::string(SettingsStore::triggerKeyCodeKey)] = DefaultsValue::string("40");
  launchQuietly();
  EXPECT_EQ(delegate->controller()->config().trigger, HotKey::commandShiftSpace());
}

TEST_F(AppDelegateTest, StatusMenuShowsPermissionShortcutAndSecureInputState) {
  launchQuietly();
  struct Case {
    std::string_view name;
    bool trusted;
    bool secureInput;
    std::vector<Item> expected;
  };
  const std::vector<Item> tail = {
      {"Show Labels", true}, {"", false}, {"Settings…", true}, {"Quit Glintkey", true}};
  // Takes the head by value, so appending the shared tail leaves the row's own items alone.
  auto with = [&](std::vector<Item> head) {
    head.insert(head.end(), tail.begin(), tail.end());
    return head;
  };
  const Item shortcut{"Shortcut Shift+Super+Space: registered", false};
  const Case cases[] = {
      {"trusted", true, false, with({{"Accessibility bus: on", false}, shortcut})},
      {"not trusted", false, false, with({{"Turn On Accessibility…", true}, shortcut})},
      {"secure input on", true, true,
       with({{"Accessibility bus: on", false}, shortcut, {"Labels paused: another program holds the keyboard", false}})},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    // The gate changes after launch, so the expected lines appear only if opening the menu asks it
    // afresh.
    gate.trusted = c.trusted;
    gate.secureInput = c.secureInput;
    // Opening twice must not pile items up.
    openStatusMenu();
    EXPECT_EQ(openStatusMenu(), c.expected);
  }
}

TEST_F(AppDelegateTest, StatusMenuReportsAFailedRegistration) {
  // 49 is the key code of the standard chord, used here because no trigger is stored. The failure
  // must be in place before launch, which is when the chord is registered.
  hotKeys.failingKeys[49] = HotKeyStatus::alreadyTaken;
  launchQuietly();
  const std::vector<Item> items = openStatusMenu();
  ASSERT_GE(items.size(), 2u);
  const ShortcutStatus failed(HotKeyRegistration::failed(HotKeyStatus::alreadyTaken),
                              HotKey::commandShiftSpace(), {});
  EXPECT_EQ(items[1].text, StatusMenuText::shortcutLine(HotKey::commandShiftSpace().displayName("Space"),
                                                        failed.menuText()));
  // Without this, the comparison above would prove little: if both states had the same text, a
  // menu that wrongly said "registered" would pass too.
  EXPECT_NE(failed.menuText(), ShortcutStatus::registered().menuText());
}

TEST_F(AppDelegateTest, ShowLabelsAsksTheGateNow) {
  launchQuietly();
  struct Case {
    std::string_view name;
    bool trusted;
    bool secureInput;
    bool scans;
    std::vector<std::string> notices;
    bool windowOpens;
  };
  // The last row also has secure input on, yet expects no notice: the missing permission is dealt
  // with first and opens the window. It must stay last, since the window is left open and the
  // other rows expect none showing.
  const Case cases[] = {
      {"ready", true, false, true, {}, false},
      {"secure input", true, true, false, {std::string(kSecureInputMessage)}, false},
      {"no permission", false, true, false, {}, true},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    gate.trusted = c.trusted;
    gate.secureInput = c.secureInput;
    notice.messages.clear();
    // Started jobs add up over the rows, so a scan shows as growth from this count, not as a fixed
    // number.
    const std::size_t jobsBefore = jobs.started.size();
    openStatusMenu();
    actionNamed(*delegate->statusMenu(), StatusMenuText::showLabels)->trigger();
    EXPECT_EQ(jobs.started.size() > jobsBefore, c.scans);
    EXPECT_EQ(grab.grabbed, c.scans);
    EXPECT_EQ(notice.messages, c.notices);
    EXPECT_EQ(windowShows(), c.windowOpens);
    // Close any labels again so the next row starts idle.
    if (c.scans) delegate->showHints();
    EXPECT_TRUE(delegate->controller()->machine().phase().isIdle());
  }
}

TEST_F(AppDelegateTest, SettingsWindowIsMadeOnceAndBroughtBackByEveryRoute) {
  launchQuietly();
  EXPECT_EQ(delegate->settingsWindow(), nullptr);

  // The menu offers the item that turns accessibility on only while the permission is missing.
  gate.trusted = false;
  openStatusMenu();
  actionNamed(*delegate->statusMenu(), StatusMenuText::allowAccessibility)->trigger();
  SettingsWindow* first = delegate->settingsWindow();
  ASSERT_NE(first, nullptr);
  EXPECT_TRUE(first->isVisible());

  first->close();
  EXPECT_FALSE(first->isVisible());
  // The return value is false even though the call shows the window again; the same window object
  // comes back, not a new one.
  EXPECT_FALSE(delegate->applicationShouldHandleReopen());
  EXPECT_EQ(delegate->settingsWindow(), first);
  EXPECT_TRUE(first->isVisible());

  first->close();
  delegate->controller()->trigger();  // refused for the permission
  EXPECT_EQ(delegate->settingsWindow(), first);
  EXPECT_TRUE(first->isVisible());
}

TEST_F(AppDelegateTest, AppliedSettingsRefreshAnOpenWindow) {
  launchQuietly();
  delegate->openSettings();
  SettingsModel& model = delegate->settingsWindow()->model();
  const HotKey chord{40, Modifiers::of({Modifiers::control(), Modifiers::option()})};
  // The new settings go through the controller, not the window, so the model can show the chord
  // only if the delegate passes the change on.
  delegate->controller()->send(HintController::SessionEvent::configure(UserSettings{chord}));
  EXPECT_EQ(model.chord(), chord.displayName("K"));
}

TEST_F(AppDelegateTest, TrayMenuHasNoShortcutsAndQuits) {
  launchQuietly();
  openStatusMenu();
  for (const QAction* action : delegate->statusMenu()->actions()) {
    EXPECT_TRUE(action->shortcut().isEmpty()) << action->text().toStdString();
  }
  actionNamed(*delegate->statusMenu(), StatusMenuText::quit)->trigger();
  EXPECT_EQ(quits, 1);
}

// Nothing in the settings window ends the program; its own keys close it.
TEST_F(AppDelegateTest, SettingsWindowKeysCloseItOnly) {
  launchQuietly();
  for (const char* key : {"Ctrl+W", "Escape"}) {
    SCOPED_TRACE(key);
    delegate->openSettings();
    ASSERT_TRUE(windowShows());
    bool closes = false;
    for (const QObject* child : delegate->settingsWindow()->children()) {
      // Shortcuts are child objects of the window; the cast gives null for its other children,
      // which are skipped.
      if (const auto* shortcut = qobject_cast<const QShortcut*>(child)) {
        closes = closes || shortcut->key() == QKeySequence(QString::fromLatin1(key));
      }
    }
    EXPECT_TRUE(closes);
  }
  for (const QAction* action : delegate->settingsWindow()->actions()) {
    EXPECT_NE(action->shortcut(), QKeySequence(QStringLiteral("Ctrl+Q")));
  }
  EXPECT_EQ(quits, 0);
}

TEST_F(AppDelegateTest, AChordTakenAtLaunchIsToldAndTriedUntilItIsFree) {
  hotKeys.failingKeys[49] = HotKeyStatus::alreadyTaken;
  launchQuietly();
  const std::string chord = HotKey::commandShiftSpace().displayName("Space");
  // The expected wording is taken from ShortcutStatus itself, so the notice and the tooltip are
  // held to the same text.
  const auto problem = ShortcutStatus(HotKeyRegistration::failed(HotKeyStatus::alreadyTaken),
                                      HotKey::commandShiftSpace(), {})
                           .problem(chord);
  ASSERT_TRUE(problem.has_value());
  EXPECT_EQ(notice.messages, std::vector<std::string>{*problem});
  EXPECT_EQ(delegate->statusItem()->toolTip().toStdString(), "Glintkey\n" + *problem);
  EXPECT_TRUE(delegate->retriesChord());

  // Still taken: tried again, nothing new said.
  EXPECT_FALSE(delegate->retryTakenChord());
  EXPECT_EQ(notice.messages.size(), 1u);
  EXPECT_TRUE(delegate->retriesChord());

  hotKeys.failingKeys.clear();
  // Success returns true, announces the chord once more, clears the problem from the tooltip and
  // ends the retrying.
  EXPECT_TRUE(delegate->retryTakenChord());
  EXPECT_EQ(notice.messages.back(), StatusMenuText::chordWorksNow(chord));
  EXPECT_EQ(delegate->statusItem()->toolTip().toStdString(), "Glintkey");
  EXPECT_FALSE(delegate->retriesChord());
  EXPECT_EQ(openStatusMenu()[1].text, StatusMenuText::shortcutLine(chord, "registered"));
}

// A tray that publishes its text colour gets the symbolic icon in it; any
// other gets the coloured icon.
TEST_F(AppDelegateTest, TheTrayIconFollowsWhatTheTrayAsksFor) {
  struct Case {
    std::string_view name;
    std::optional<uint32_t> foreground;
    QRgb plate;  // the plate's middle, above the letters
  };
  const Case cases[] = {
      {"no colour asked", std::nullopt, StatusItemIcon::colouredImage(1).pixel(9, 4)},
      {"a white text colour", 0xFFFFFF, qRgb(255, 255, 255)},
      {"a dark text colour", 0x202020, qRgb(0x20, 0x20, 0x20)},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    trayColour = c.foreground;
    // Replaces the fixture's delegate with one that can ask for the tray's text colour; the colour
    // is set beforehand so that launch finds it.
    delegate = std::make_unique<AppDelegate>(AppDelegate::Services{
        .defaults = defaults,
        .accessibility = accessibility,
        .gate = gate,
        .characters = characters,
        .loginItems = loginItems,
        .notice = notice,
        .makeController = [this](const HintConfig& config) { return makeController(config); },
        .trayForeground = [this] { return trayColour; },
    });
    launchQuietly();
    const QImage shown = delegate->statusItem()->icon().pixmap(18, 18).toImage();
    // Rebuilding both sides from red, green and blue drops the alpha, so only the colour is
    // compared.
    EXPECT_EQ(qRgb(qRed(shown.pixel(9, 4)), qGreen(shown.pixel(9, 4)), qBlue(shown.pixel(9, 4))),
              qRgb(qRed(c.plate), qGreen(c.plate), qBlue(c.plate)));
  }
}

// The counterpart to the taken chord: a first registration that succeeds gives no notice, leaves
// the tooltip plain and starts no retrying.
TEST_F(AppDelegateTest, AChordThatWorksAtLaunchIsNotAnnounced) {
  launchQuietly();
  EXPECT_TRUE(notice.messages.empty());
  EXPECT_FALSE(delegate->retriesChord());
  EXPECT_EQ(delegate->statusItem()->toolTip().toStdString(), "Glintkey");
}

}  // namespace
}  // namespace glintkey
