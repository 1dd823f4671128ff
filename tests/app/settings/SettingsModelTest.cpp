/*
 * Drives SettingsModel without a window, with fakes for the permission, the login item, the status
 * item, the stored defaults, the key monitor and the hot key controller. A test arranges the
 * fakes, makes a model that reads them on creation, calls the model, and then compares its state
 * with the calls and writes the fakes have noted. Those notes are compared in order, so a test
 * fixes the sequence of effects as well as the result. Recording is the longest path: it
 * unregisters the hot key, takes keys from the monitor, and ends by registering the old chord
 * again, with a new one configured after it.
 */
#include <gtest/gtest.h>

#include <QApplication>
#include <QSignalSpy>
#include <QTest>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

#include "app/settings/SettingsModel.h"
#include "tests/support/FakeSettingsServices.h"
#include "tests/support/OffscreenApplication.h"

namespace glintkey {
namespace {

void ensureApplication() { ensureOffscreenApplication(); }

using Strings = std::vector<std::string>;

constexpr Modifiers kNone{};
const Modifiers kShift = Modifiers::shift();
// Shows up as 12 in the noted writes and calls, while the standard chord, Shift+Super+Space, is
// noted as 49/3.
const Modifiers kControlOption = Modifiers::of({Modifiers::control(), Modifiers::option()});

class SettingsModelTest : public ::testing::Test {
 protected:
  void SetUp() override { ensureApplication(); }

  // The callback holds the fixture, so a model must not outlive the test that made it.
  std::unique_ptr<SettingsModel> makeModel(std::optional<std::string> version = "1.0") {
    auto model = std::make_unique<SettingsModel>(fake_.services(), std::move(version));
    model->onComeForward = [this] { ++cameForward_; };
    return model;
  }

  FakeSettingsServices fake_;
  // Counts the requests of every model made in one test, since they share the fixture.
  int cameForward_ = 0;
};

TEST_F(SettingsModelTest, CreationSeedsTheGuideAndTheFields) {
  // These facts must be in place before makeModel, because the test expects them from the new
  // model without a refresh.
  fake_.trust.trusted = true;
  (void)fake_.defaults.setBool(true, "setupComplete");
  fake_.loginItems.current = LoginItemStatus::requiresApproval;
  const auto model = makeModel("2.3");
  EXPECT_EQ(model->version(), "Version 2.3");
  EXPECT_EQ(model->chord(), "Shift+Super+Space");
  EXPECT_EQ(model->shortcut(), ShortcutStatus::registered());
  EXPECT_EQ(model->guide().facts, (SetupFacts{.trusted = true, .shortcutWorks = true}));
  EXPECT_TRUE(model->guide().isComplete);
  EXPECT_FALSE(model->guide().accessAsked);
  // A login item that still waits for approval already counts as switched on.
  EXPECT_TRUE(model->launchAtLogin());
  EXPECT_EQ(model->menuBarIcon(), MenuBarIcon::visible);

  EXPECT_EQ(makeModel(std::nullopt)->version(), "Version ?");
}

TEST_F(SettingsModelTest, RecordedKeysAreCancelledRefusedOrApplied) {
  struct Case {
    std::string_view name;
    // Pressed in order within one recording. The expected values below describe the state after
    // the last press.
    std::vector<std::pair<uint16_t, Modifiers>> keys;
    bool stillRecording;
    std::string triggerError;
    Strings writes;
    Strings calls;
  };
  // A refused key leaves the recording running with just the "unregister" noted. Escape alone ends
  // it by registering 49/3 again and stores nothing. A good chord such as 40/12 is stored as two
  // integers, then the old 49/3 is registered before 40/12 is configured. The last case shows that
  // a refusal doesn't spoil the next try, as its error is gone and its results equal those of the
  // good chord alone.
  const Case cases[] = {
      {"Escape alone cancels", {{53, kNone}}, false, "", {}, {"unregister", "register 49/3"}},
      {"Shift+Escape is reserved",
       {{53, kShift}},
       true,
       "Escape and Delete can't be the shortcut. Labels use them.",
       {},
       {"unregister"}},
      {"Delete with a modifier is reserved",
       {{51, Modifiers::command()}},
       true,
       "Escape and Delete can't be the shortcut. Labels use them.",
       {},
       {"unregister"}},
      {"a key alone needs a modifier",
       {{40, kNone}},
       true,
       "Hold Ctrl, Alt or Super with the key.",
       {},
       {"unregister"}},
      {"shift alone is not enough",
       {{40, kShift}},
       true,
       "Hold Ctrl, Alt or Super with the key.",
       {},
       {"unregister"}},
      {"a key beyond the virtual key range is refused",
       {{128, Modifiers::control()}},
       true,
       "That key can't be the shortcut. Pick another one.",
       {},
       {"unregister"}},
      {"Control+Option+K is stored and applied",
       {{40, kControlOption}},
       false,
       "",
       {"integer triggerKeyCode=40", "integer triggerModifiers=12"},
       {"unregister", "register 49/3", "configure 40/12"}},
      {"a refusal, then a good chord",
       {{40, kNone}, {40, kControlOption}},
       false,
       "",
       {"integer triggerKeyCode=40", "integer triggerModifiers=12"},
       {"unregister", "register 49/3", "configure 40/12"}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    // Each case starts with empty notes. The model of the round before is destroyed at the end of
    // the loop body, so none lives through this reset.
    fake_ = {};
    fake_.trust.trusted = true;
    const auto model = makeModel();
    model->startRecording();
    ASSERT_TRUE(model->isRecording());
    // True means the key was consumed. Refused keys are consumed too, so they don't go on to the
    // rest of the application.
    for (const auto& [code, modifiers] : c.keys) EXPECT_TRUE(fake_.monitor.press(code, modifiers));
    EXPECT_EQ(model->isRecording(), c.stillRecording);
    // The monitor has a handler exactly as long as the recording lasts.
    EXPECT_EQ(fake_.monitor.handler.has_value(), c.stillRecording);
    EXPECT_EQ(model->triggerError(), c.triggerError);
    EXPECT_EQ(fake_.defaults.writes, c.writes);
    EXPECT_EQ(fake_.controller.calls, c.calls);
  }
}

TEST_F(SettingsModelTest, RecordingStartsOnlyWhileTheApplicationIsActive) {
  const auto model = makeModel();
  bool active = false;
  // Captured by reference, so changing the variable below changes the answer the model gets.
  model->isApplicationActive = [&] { return active; };

  // In the background the request only asks for the application to come forward. The hot key stays
  // registered, since no recording exists that would register it again later.
  model->startRecording();
  EXPECT_EQ(cameForward_, 1);
  EXPECT_FALSE(model->isRecording());
  EXPECT_FALSE(fake_.monitor.handler.has_value());
  EXPECT_TRUE(fake_.controller.calls.empty());

  active = true;
  model->startRecording();
  EXPECT_TRUE(model->isRecording());
  EXPECT_EQ(fake_.controller.calls, Strings{"unregister"});
}

TEST_F(SettingsModelTest, StoppingReRegistersTheConfiguredChordAndShowsItsFate) {
  fake_.trust.trusted = true;
  const auto model = makeModel();
  model->startRecording();
  // A key without a modifier is refused and leaves an error text, which lets the check below prove
  // that stopping clears it.
  EXPECT_TRUE(fake_.monitor.press(40, kNone));
  // The chord is taken meanwhile by another client.
  fake_.controller.failingKeys[49] = ShortcutStatus::chordExistsError;
  // Stopping registers 49 again, which now fails. The failure must reach the controller's
  // registration, the shown status and the guide, or the guide would call a dead shortcut working.
  model->stopRecording();

  EXPECT_FALSE(model->isRecording());
  EXPECT_EQ(model->triggerError(), "");
  EXPECT_EQ(fake_.controller.registration, HotKeyRegistration::failed(ShortcutStatus::chordExistsError));
  EXPECT_EQ(model->shortcut(), ShortcutStatus::notRegistered(ShortcutStatus::chordExistsError));
  EXPECT_FALSE(model->guide().facts.shortcutWorks);

  // Stopping when not recording touches nothing.
  fake_.controller.calls.clear();
  model->stopRecording();
  EXPECT_TRUE(fake_.controller.calls.empty());
}

TEST_F(SettingsModelTest, KeysPassThroughOnceTheModelIsGone) {
  auto model = makeModel();
  model->startRecording();
  // Destroyed in the middle of a recording. A handler that still reached the model would use freed
  // memory, so the key has to be reported as not consumed.
  model.reset();
  EXPECT_FALSE(fake_.monitor.press(40, kControlOption));
  EXPECT_TRUE(fake_.defaults.writes.empty());
}

TEST_F(SettingsModelTest, RestoreDefaultsStopsRecordingAndAppliesTheStandardChord) {
  fake_.controller.trigger = HotKey{40, kControlOption};
  const auto model = makeModel();
  model->startRecording();
  // The order matters: ending the recording registers the current chord 40/12, and after that 49/3
  // is configured. The other way round, the old chord would be the last one set.
  model->restoreDefaults();
  EXPECT_FALSE(model->isRecording());
  EXPECT_EQ(fake_.defaults.writes, (Strings{"integer triggerKeyCode=49", "integer triggerModifiers=3"}));
  EXPECT_EQ(fake_.controller.calls, (Strings{"unregister", "register 40/12", "configure 49/3"}));
}

TEST_F(SettingsModelTest, OnlyARepeatedRequestForAccessOpensTheSettings) {
  const auto model = makeModel();
  // The first request prompts and stores that it did. A second one prompts again and also opens
  // the settings, for a user whom the prompt alone didn't help.
  model->askForAccess();
  EXPECT_EQ(fake_.trust.calls, Strings{"prompt"});
  EXPECT_TRUE(model->guide().accessAsked);
  EXPECT_EQ(fake_.defaults.writes, Strings{"bool accessibilityPrompted=true"});

  model->askForAccess();
  EXPECT_EQ(fake_.trust.calls, (Strings{"prompt", "prompt", "open settings"}));
}

TEST_F(SettingsModelTest, LaunchAtLoginShowsTheLastErrorUntilASuccess) {
  const auto model = makeModel();
  fake_.loginItems.registerError = "The folder is read-only.";
  model->setLaunchAtLogin(true);
  EXPECT_EQ(model->loginItemError(), "The folder is read-only.");
  // The switch shows the real state of the login item and not the wish, so a failed registration
  // leaves it off.
  EXPECT_FALSE(model->launchAtLogin());

  fake_.loginItems.registerError.reset();
  model->setLaunchAtLogin(true);
  EXPECT_EQ(model->loginItemError(), "");
  EXPECT_TRUE(model->launchAtLogin());

  model->setLaunchAtLogin(false);
  EXPECT_FALSE(model->launchAtLogin());
  // The failed try is noted as well, hence "register" twice.
  EXPECT_EQ(fake_.loginItems.calls, (Strings{"register", "register", "unregister"}));
}

TEST_F(SettingsModelTest, TheMenuBarIconIsJudgedOnlyWhileIdle) {
  struct Case {
    std::string_view name;
    bool button;
    std::optional<StatusItemGeometry> where;
    MenuBarIcon expected;
  };
  // Visible needs all three: a button, a known place and a visible window. The last case keeps a
  // good place, so the missing button alone decides it.
  const Case cases[] = {
      {"on screen", true,
       StatusItemGeometry{.minX = 1200, .width = 24, .notchGap = std::nullopt, .windowVisible = true},
       MenuBarIcon::visible},
      {"covered", true,
       StatusItemGeometry{.minX = 1200, .width = 24, .notchGap = std::nullopt, .windowVisible = false},
       MenuBarIcon::hidden},
      {"no window", true, std::nullopt, MenuBarIcon::hidden},
      {"no button", false,
       StatusItemGeometry{.minX = 1200, .width = 24, .notchGap = std::nullopt, .windowVisible = true},
       MenuBarIcon::hidden},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    fake_ = {};
    // Made before the fake status item changes, so it starts with the icon judged visible.
    const auto model = makeModel();
    fake_.statusItem.button = c.button;
    fake_.statusItem.where = c.where;
    // Labels on screen: the old judgement stands.
    fake_.controller.idle = false;
    model->refreshMenuBarIcon();
    EXPECT_EQ(model->menuBarIcon(), MenuBarIcon::visible);
    fake_.controller.idle = true;
    model->refreshMenuBarIcon();
    EXPECT_EQ(model->menuBarIcon(), c.expected);
  }
}

TEST_F(SettingsModelTest, TheTrustWatchRunsUntilThePermissionIsGranted) {
  const auto model = makeModel();
  model->startTrustWatch();
  EXPECT_TRUE(model->isTrustWatchRunning());

  // A poll without the permission changes nothing: the watch goes on and the window isn't brought
  // forward.
  model->pollTrust();
  EXPECT_TRUE(model->isTrustWatchRunning());
  EXPECT_EQ(cameForward_, 0);

  fake_.trust.trusted = true;
  // The poll that finds the permission does three things: it ends the watch, updates the guide and
  // asks once to come forward.
  model->pollTrust();
  EXPECT_FALSE(model->isTrustWatchRunning());
  EXPECT_TRUE(model->guide().facts.trusted);
  EXPECT_EQ(cameForward_, 1);

  // Nothing to watch once trusted.
  model->startTrustWatch();
  EXPECT_FALSE(model->isTrustWatchRunning());
}

TEST_F(SettingsModelTest, TheTrustWatchPollsOnItsOwn) {
  const auto model = makeModel();
  model->startTrustWatch();
  fake_.trust.trusted = true;
  // The macro runs the event loop while it waits, which the model's own polling needs to happen at
  // all. The first poll has to come within 5 seconds.
  QTRY_VERIFY_WITH_TIMEOUT(!model->isTrustWatchRunning(), 5000);
  EXPECT_TRUE(model->guide().facts.trusted);
}

TEST_F(SettingsModelTest, ClosingCompletesTheSetupOnce) {
  const auto model = makeModel();
  // The second event finds the setup complete already, so one write is noted and not two.
  model->sendGuide(SetupEvent::dismissed());
  model->sendGuide(SetupEvent::dismissed());
  EXPECT_TRUE(model->guide().isComplete);
  EXPECT_EQ(fake_.defaults.writes, Strings{"bool setupComplete=true"});
}

TEST_F(SettingsModelTest, OnlyRealChangesNotify) {
  const auto model = makeModel();
  QSignalSpy spy(model.get(), &SettingsModel::changed);
  model->refresh();
  EXPECT_TRUE(spy.isEmpty());
  // Changed behind the model's back, so nothing but the refresh can find it. The check below asks
  // for at least one signal and leaves the number open.
  fake_.controller.trigger = HotKey{40, kControlOption};
  model->refresh();
  EXPECT_FALSE(spy.isEmpty());
  EXPECT_EQ(model->chord(), "Ctrl+Alt+K");
}

TEST_F(SettingsModelTest, ShowMeClicksTheStatusItemOnTheNextTurn) {
  const auto model = makeModel();
  // The click must not happen inside the call, so the count is still 0 right after it and becomes
  // 1 once events run.
  model->showStatusMenu();
  EXPECT_EQ(fake_.statusItem.clicks, 0);
  QTRY_COMPARE(fake_.statusItem.clicks, 1);

  fake_.statusItem.button = false;
  model->showStatusMenu();
  // Gives a click that was queued by mistake the chance to land before the count is compared.
  QCoreApplication::processEvents();
  EXPECT_EQ(fake_.statusItem.clicks, 1);
}

}  // namespace
}  // namespace glintkey
