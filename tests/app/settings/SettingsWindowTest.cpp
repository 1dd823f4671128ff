/*
 * Tests the settings window as a user meets it: fake services stand behind a real SettingsWindow,
 * and Qt's test functions click its buttons and type keys. A test sets up the fakes, calls open to
 * build the window over them, and finds the widgets by object name. Input runs from the window
 * into its model and on to the fakes, and the tests check both ends, meaning the texts and colours
 * shown and the calls and writes noted. Showing the window starts the watch for the permission
 * while it is missing, and closing it ends a recording and completes the setup.
 */
#include <gtest/gtest.h>

#include <QAccessible>
#include <QAccessibleActionInterface>
#include <QAction>
#include <QApplication>
#include <QCheckBox>
#include <QLabel>
#include <QPushButton>
#include <QTest>
#include <functional>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

#include "app/look/BadgeStyle.h"
#include "app/settings/SettingsWindow.h"
#include "tests/support/FakeSettingsServices.h"
#include "tests/support/OffscreenApplication.h"

namespace glintkey {
namespace {

void ensureApplication() { ensureOffscreenApplication(); }

using Strings = std::vector<std::string>;

/// The keys the tests type, as virtual key codes; Qt's own modifiers.
std::optional<RecordedKey> testKeys(const QKeyEvent& event) {
  uint16_t code = 0;
  switch (event.key()) {
    case Qt::Key_K:
      code = 40;
      break;
    case Qt::Key_Escape:
      code = 53;
      break;
    case Qt::Key_Space:
      code = 49;
      break;
    case Qt::Key_Q:
      code = 12;
      break;
    default:
      // Other keys have no code here, which the F35 step of the recorder test relies on. A lone
      // Control key ends up here as well, so telling a bare modifier from an unusable key can't be
      // this function's work.
      return std::nullopt;
  }
  return RecordedKey{code, QtKeyMonitor::modifiersOf(event)};
}

class SettingsWindowTest : public ::testing::Test {
 protected:
  void SetUp() override { ensureApplication(); }
  // A test that never called open has no window to hide.
  void TearDown() override {
    if (window_) window_->hide();
  }

  // Replaces the window of an earlier call, so widget pointers found before are dead afterwards.
  // Changes to the fakes that the new window should start from must come first.
  SettingsWindow& open() {
    window_ = std::make_unique<SettingsWindow>(
        SettingsWindow::Services{fake_.controller, fake_.trust, fake_.loginItems, fake_.statusItem,
                                 fake_.defaults, fake_.characters},
        "1.0", &testKeys);
    // Recording is refused while the application is inactive, and an offscreen run can't count on
    // being active, so the answer is fixed to yes.
    window_->model().isApplicationActive = [] { return true; };
    return *window_;
  }

  template <typename T>
  T* find(const char* name) {
    // Matches both type and name. Asking for a QWidget finds a control of whatever kind under that
    // name, and a missing one is reported by name.
    auto* widget = window_->findChild<T*>(QString::fromLatin1(name));
    EXPECT_NE(widget, nullptr) << name;
    return widget;
  }
  QString text(const char* name) { return find<QLabel>(name)->text(); }
  // Asks whether the widget would show if the window did. This works after a bare open, when the
  // window itself isn't on screen and isVisible would be false throughout.
  bool shows(const char* name) { return find<QWidget>(name)->isVisibleTo(window_.get()); }
  QString buttonText(const char* name) { return find<QPushButton>(name)->text(); }
  QPushButton* returnButton() { return window_->view().returnButton(); }
  // The window marks less important text by its palette role, so the check holds in every colour
  // theme.
  bool isSecondary(QWidget* widget) { return widget->foregroundRole() == QPalette::PlaceholderText; }

 public:
  // Public for the table of lambdas below: a test is a derived class and can't reach protected
  // members through a reference to the base. Declared before the window, so it is destroyed after
  // it and the services outlive their user.
  FakeSettingsServices fake_;
  std::unique_ptr<SettingsWindow> window_;
};

TEST_F(SettingsWindowTest, BeforeThePermissionTheAccessStepLeads) {
  // Neither step done: a working chord would already show its check mark.
  fake_.controller.registration = HotKeyRegistration::failed(-9878);
  auto& window = open();
  window.showSettings();
  EXPECT_EQ(window.windowTitle(), "Welcome to Glintkey");

  auto* accessMark = find<StepMark>("accessMark");
  EXPECT_FALSE(accessMark->isDone());
  // The step to do now has the colour of the label badges, and the one after it the dim
  // placeholder colour.
  EXPECT_EQ(accessMark->colour(), BadgeStyle::fillBottom());
  EXPECT_EQ(accessMark->accessibleName(), "Step 1");
  auto* shortcutMark = find<StepMark>("shortcutMark");
  EXPECT_EQ(shortcutMark->accessibleName(), "Step 2");
  EXPECT_EQ(shortcutMark->colour(), shortcutMark->palette().color(QPalette::PlaceholderText));

  EXPECT_EQ(text("accessStatus"), "Off");
  EXPECT_EQ(text("accessExplanation"),
            "Glintkey needs the accessibility bus to see buttons and click them for you. Nothing leaves "
            "your computer.");
  EXPECT_EQ(buttonText("openSystemSettings"), "Turn On Accessibility");
  EXPECT_EQ(returnButton(), find<QPushButton>("openSystemSettings"));
  EXPECT_TRUE(find<QPushButton>("openSystemSettings")->isDefault());
  EXPECT_FALSE(shows("nextAction"));
  EXPECT_EQ(buttonText("bottomButton"), "Skip Setup");
  EXPECT_EQ(text("version"), "Version 1.0");
  // Showing the window without the permission starts the watch, so the access step can move on
  // without a click.
  EXPECT_TRUE(window.model().isTrustWatchRunning());

  // The first request prompts and doesn't open the system settings. The step then switches from
  // "Off" to waiting, with another explanation.
  QTest::mouseClick(find<QPushButton>("openSystemSettings"), Qt::LeftButton);
  EXPECT_EQ(fake_.trust.calls, Strings{"prompt"});
  EXPECT_EQ(text("accessStatus"), "Waiting…");
  EXPECT_EQ(text("accessExplanation"),
            "Switching the accessibility bus on. This window moves on by itself. Programs that were already "
            "running may need to be started again to show labels.");
}

TEST_F(SettingsWindowTest, WithNoBusTheAccessStepSaysHowToGetOne) {
  // A reason here means that no bus exists at all, which is a state of its own and not the same as
  // a bus that is off.
  fake_.trust.missing = "no a11y bus address";
  auto& window = open();
  window.showSettings();
  EXPECT_EQ(text("accessStatus"), "No bus");
  EXPECT_EQ(text("accessExplanation"),
            "This session has no accessibility bus, so Glintkey cannot see other programs. Install it (sudo apt "
            "install at-spi2-core) and log out and back in. This window moves on by itself once the bus runs.");
  // With no bus there is nothing to turn on, so the button goes, but the watch keeps running to
  // notice a bus that appears later.
  EXPECT_FALSE(shows("openSystemSettings"));
  EXPECT_TRUE(window.model().isTrustWatchRunning());

  // The bus comes up: the step moves on at the next poll.
  fake_.trust.missing.clear();
  fake_.trust.trusted = true;
  window.model().pollTrust();
  EXPECT_EQ(text("accessStatus"), "On");
}

// What a screen reader, or Glintkey's own label on a control, does: the
// control's accessibility action, not a mouse click.
TEST_F(SettingsWindowTest, EveryControlActsOnItsAccessibilityAction) {
  struct Case {
    std::string_view name;
    const char* control;
    QString action;
    // Asked again and again until it is true or the time is up, so it must only look and change
    // nothing.
    std::function<bool(SettingsWindowTest&)> done;
  };
  const Case cases[] = {
      {"turn on accessibility", "openSystemSettings", QAccessibleActionInterface::pressAction(),
       [](SettingsWindowTest& t) { return t.fake_.trust.calls == Strings{"prompt"}; }},
      {"record a shortcut", "recorder", QAccessibleActionInterface::pressAction(),
       [](SettingsWindowTest& t) { return t.window_->model().isRecording(); }},
      {"launch at login, toggled", "launchAtLogin", QAccessibleActionInterface::toggleAction(),
       [](SettingsWindowTest& t) { return t.fake_.loginItems.calls == Strings{"register"}; }},
      {"show the tray menu", "showMe", QAccessibleActionInterface::pressAction(),
       [](SettingsWindowTest& t) { return t.fake_.statusItem.clicks == 1; }},
      {"skip the setup", "bottomButton", QAccessibleActionInterface::pressAction(),
       [](SettingsWindowTest& t) { return !t.window_->isVisible(); }},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    fake_ = {};
    // Starts switched off, so that the toggle leads to a "register" call.
    fake_.loginItems.current = LoginItemStatus::notRegistered;
    // The window has to be on screen here, or the skip case, which waits for it to disappear,
    // would pass without any action.
    open().showSettings();
    // Qt owns the interface and keeps it in a cache, so the test must not delete it.
    QAccessibleInterface* control = QAccessible::queryAccessibleInterface(find<QWidget>(c.control));
    ASSERT_NE(control, nullptr);
    ASSERT_NE(control->actionInterface(), nullptr);
    // Checked first, so that a control lacking the action fails here at once and not after a wait
    // of two seconds.
    ASSERT_TRUE(control->actionInterface()->actionNames().contains(c.action));
    control->actionInterface()->doAction(c.action);
    // A press is an animated click: it lands a moment later.
    EXPECT_TRUE(QTest::qWaitFor([&] { return c.done(*this); }, 2000));
  }
}

TEST_F(SettingsWindowTest, TheBottomButtonAndTheReturnKeyFollowTheSetup) {
  struct Case {
    std::string_view name;
    bool trusted;
    bool shortcutWorks;
    bool complete;
    QString bottom;
    const char* returnButton;  // none: no button answers to Return
  };
  // The label of the bottom button depends on both facts until the setup is complete, and from
  // then on stays "Restore Defaults". Return goes to the step that is broken, even after
  // completion. With everything in order before completion it finishes the setup. After completion
  // no button has it, so a stray Return can't restore the defaults.
  const Case cases[] = {
      {"permission missing", false, true, false, "Skip Setup", "openSystemSettings"},
      {"shortcut broken", true, false, false, "Skip Setup", "recorder"},
      {"both done", true, true, false, "Done", "bottomButton"},
      {"complete", true, true, true, "Restore Defaults", nullptr},
      {"complete, permission lost", false, true, true, "Restore Defaults", "openSystemSettings"},
      {"complete, shortcut broken", true, false, true, "Restore Defaults", "recorder"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    fake_ = {};
    fake_.trust.trusted = c.trusted;
    if (!c.shortcutWorks) fake_.controller.registration = HotKeyRegistration::failed(-9878);
    if (c.complete) (void)fake_.defaults.setBool(true, "setupComplete");
    open();
    EXPECT_EQ(buttonText("bottomButton"), c.bottom);
    // Depends on the two facts alone, and not on whether the setup was completed.
    EXPECT_EQ(shows("nextAction"), c.trusted && c.shortcutWorks);
    EXPECT_EQ(returnButton(), c.returnButton ? find<QPushButton>(c.returnButton) : nullptr);
    // Counts the default buttons in the whole window, since a second one left over from an earlier
    // state would not show in returnButton.
    int defaults = 0;
    for (auto* button : window_->findChildren<QPushButton*>()) defaults += button->isDefault() ? 1 : 0;
    EXPECT_EQ(defaults, c.returnButton ? 1 : 0);
  }
}

TEST_F(SettingsWindowTest, BothStepsDoneShowsTheNextActionAndReturnFinishes) {
  fake_.trust.trusted = true;
  auto& window = open();
  // The fake's hot key is registered from the start, so granting the permission is enough to have
  // both steps done.
  window.showSettings();
  EXPECT_TRUE(find<StepMark>("accessMark")->isDone());
  EXPECT_EQ(find<StepMark>("accessMark")->accessibleName(), "Done");
  EXPECT_TRUE(find<StepMark>("shortcutMark")->isDone());
  EXPECT_EQ(text("accessStatus"), "On");
  EXPECT_FALSE(shows("accessExplanation"));
  EXPECT_EQ(
      text("nextText"),
      "Press Shift+Super+Space in any app. Then type the letters on a yellow label to click that item.");

  // Sent to the window and not to a button, so it takes the way a real Return takes to the default
  // button, here the bottom one.
  QTest::keyClick(&window, Qt::Key_Return);
  EXPECT_FALSE(window.isVisible());
  EXPECT_TRUE(window.model().guide().isComplete);
  EXPECT_EQ(fake_.defaults.writes, Strings{"bool setupComplete=true"});

  // Completion changes what the same window shows when it is opened again: a settings title, and a
  // bottom button that restores.
  window.showSettings();
  EXPECT_EQ(window.windowTitle(), "Glintkey Settings");
  EXPECT_EQ(buttonText("bottomButton"), "Restore Defaults");
}

TEST_F(SettingsWindowTest, TheRecorderTakesAChordFromTheKeyboard) {
  fake_.trust.trusted = true;
  auto& window = open();
  window.showSettings();
  auto* recorder = find<QPushButton>("recorder");
  EXPECT_EQ(recorder->text(), "Shift+Super+Space");
  EXPECT_FALSE(shows("recordingHint"));

  // Recording paints the button in the badge colour and unregisters the hot key, so the current
  // chord can be typed without setting it off.
  QTest::mouseClick(recorder, Qt::LeftButton);
  EXPECT_EQ(recorder->text(), "Type a shortcut…");
  EXPECT_EQ(recorder->palette().color(QPalette::Button), BadgeStyle::fillBottom());
  EXPECT_TRUE(shows("recordingHint"));
  EXPECT_EQ(fake_.controller.calls, Strings{"unregister"});

  // A modifier going down alone is not a chord.
  QTest::keyClick(&window, Qt::Key_Control, Qt::ControlModifier);
  EXPECT_FALSE(shows("triggerError"));

  // A refused key leaves the recorder running, so the next keys are still part of the same
  // recording.
  QTest::keyClick(&window, Qt::Key_K);
  EXPECT_TRUE(shows("triggerError"));
  EXPECT_EQ(text("triggerError"), "Hold Ctrl, Alt or Super with the key.");
  EXPECT_EQ(find<QLabel>("triggerError")->palette().color(QPalette::WindowText), QColor(Qt::red));

  // A key without a virtual key code cannot become the trigger.
  QTest::keyClick(&window, Qt::Key_F35, Qt::ControlModifier);
  EXPECT_EQ(text("triggerError"), "That key can't be the shortcut. Pick another one.");

  // Qt's K becomes code 40 through testKeys, and Ctrl with Alt becomes 12. Accepting the chord
  // ends the recording, hides the old error, and registers 49/3 before it configures 40/12.
  QTest::keyClick(&window, Qt::Key_K, Qt::ControlModifier | Qt::AltModifier);
  EXPECT_FALSE(window.model().isRecording());
  EXPECT_FALSE(shows("triggerError"));
  EXPECT_NE(recorder->palette().color(QPalette::Button), BadgeStyle::fillBottom());
  EXPECT_EQ(fake_.defaults.writes, (Strings{"integer triggerKeyCode=40", "integer triggerModifiers=12"}));
  EXPECT_EQ(fake_.controller.calls, (Strings{"unregister", "register 49/3", "configure 40/12"}));

  // With the recorder idle, keys reach the window again.
  QTest::keyClick(&window, Qt::Key_K, Qt::ControlModifier | Qt::AltModifier);
  // Still the three calls from before: the same chord typed again was not recorded.
  EXPECT_EQ(fake_.controller.calls.size(), 3u);
}

TEST_F(SettingsWindowTest, TheWindowsShortcutsWaitWhileAChordIsRecorded) {
  fake_.trust.trusted = true;
  auto& window = open();
  window.showSettings();
  // A window's shortcuts fire only while that window is active.
  QApplication::setActiveWindow(&window);
  int quits = 0;
  // Lives on the stack although the window is its parent. It is destroyed at the end of the test,
  // before the window, and takes itself off the parent's list, so it isn't deleted twice.
  QAction quit(&window);
  quit.setShortcut(QKeySequence(Qt::CTRL | Qt::Key_Q));
  QObject::connect(&quit, &QAction::triggered, [&] { ++quits; });
  window.addAction(&quit);

  QTest::keyClick(&window, Qt::Key_Q, Qt::ControlModifier);
  // Proves that the shortcut works without the recorder. Otherwise the unchanged count below would
  // prove nothing.
  ASSERT_EQ(quits, 1);

  window.model().startRecording();
  // The same keys now go to the recorder: the action stays quiet, and Ctrl+Q is stored as code 12
  // with modifiers 8.
  QTest::keyClick(&window, Qt::Key_Q, Qt::ControlModifier);
  EXPECT_EQ(quits, 1);
  EXPECT_EQ(fake_.defaults.writes, (Strings{"integer triggerKeyCode=12", "integer triggerModifiers=8"}));
}

TEST_F(SettingsWindowTest, ReturnStartsTheRecorderWhileTheShortcutStepIsCurrent) {
  fake_.trust.trusted = true;
  // With the permission given and the registration failed, the shortcut step is the current one
  // and Return belongs to the recorder.
  fake_.controller.registration = HotKeyRegistration::failed(-9878);
  auto& window = open();
  window.showSettings();
  EXPECT_TRUE(shows("shortcutProblem"));
  EXPECT_EQ(text("shortcutProblemText"),
            "Another app already registered Shift+Super+Space. Pick another one.");

  QTest::keyClick(&window, Qt::Key_Return);
  EXPECT_TRUE(window.model().isRecording());
  // The complaint about the old chord is hidden while a new one is being typed.
  EXPECT_FALSE(shows("shortcutProblem"));
  // Escape alone cancels and the old chord is registered again.
  QTest::keyClick(&window, Qt::Key_Escape);
  EXPECT_FALSE(window.model().isRecording());
  EXPECT_EQ(fake_.controller.calls, (Strings{"unregister", "register 49/3"}));
}

TEST_F(SettingsWindowTest, LosingFocusOrClosingEndsTheRecording) {
  fake_.trust.trusted = true;
  auto& window = open();
  window.showSettings();
  QApplication::setActiveWindow(&window);
  window.model().startRecording();
  ASSERT_TRUE(window.model().isRecording());

  QWidget other;
  other.show();
  QApplication::setActiveWindow(&other);
  // The loss of focus may arrive only once events run, so the test waits for it.
  QTRY_VERIFY(!window.model().isRecording());
  EXPECT_EQ(fake_.controller.calls, (Strings{"unregister", "register 49/3"}));

  QApplication::setActiveWindow(&window);
  window.model().startRecording();
  // Closing during a recording stores no trigger: the single write below is the completed setup.
  window.close();
  EXPECT_FALSE(window.model().isRecording());
  EXPECT_FALSE(window.model().isTrustWatchRunning());
  EXPECT_EQ(fake_.defaults.writes, Strings{"bool setupComplete=true"});
}

TEST_F(SettingsWindowTest, LaunchAtLoginNeverTalksOfApproval) {
  // Even an item that reports waiting for approval shows no approval step:
  // autostart entries have none.
  fake_.loginItems.current = LoginItemStatus::requiresApproval;
  open();
  auto* toggle = find<QCheckBox>("launchAtLogin");
  EXPECT_TRUE(toggle->isChecked());
  // Looks at every label and button, not at named ones, so the wording can't slip in through a new
  // widget.
  for (const QLabel* label : window_->findChildren<QLabel*>()) {
    EXPECT_FALSE(label->text().contains("approval")) << label->text().toStdString();
  }
  for (const QPushButton* button : window_->findChildren<QPushButton*>()) {
    EXPECT_FALSE(button->text().contains("Login Items")) << button->text().toStdString();
  }

  fake_.loginItems.unregisterError = "Permission denied";
  // The click unticks the box at once. When unregistering fails, the window has to tick it again
  // to match the login item, which is still registered.
  toggle->click();
  EXPECT_TRUE(shows("loginItemError"));
  EXPECT_EQ(text("loginItemError"), "Permission denied");
  EXPECT_TRUE(toggle->isChecked());  // still registered
  EXPECT_EQ(fake_.loginItems.calls, (Strings{"unregister"}));

  fake_.loginItems.unregisterError.reset();
  // The second try succeeds, so the box stays unticked and the old error goes.
  toggle->click();
  EXPECT_FALSE(toggle->isChecked());
  EXPECT_FALSE(shows("loginItemError"));
}

TEST_F(SettingsWindowTest, TheTrayRowTellsWhetherTheIconShows) {
  open();
  EXPECT_TRUE(shows("showMe"));
  EXPECT_FALSE(shows("menuBarHidden"));
  EXPECT_TRUE(text("menuBarText").startsWith("Glintkey lives in the system tray as <img"));
  EXPECT_TRUE(text("menuBarText").endsWith(". Opening the app again also brings you here."));
  QTest::mouseClick(find<QPushButton>("showMe"), Qt::LeftButton);
  QTRY_COMPARE(fake_.statusItem.clicks, 1);

  // The item's window gets covered: the window hears of it and says so.
  fake_.statusItem.where->windowVisible = false;
  // The window sets this callback on the status item. Calling an empty std::function would throw,
  // so the test stops here if it is missing.
  ASSERT_TRUE(fake_.statusItem.visibilityChanged);
  // Called by hand in place of a real change of visibility. The row must follow from this alone,
  // without a refresh by the test.
  fake_.statusItem.visibilityChanged();
  EXPECT_FALSE(shows("showMe"));
  EXPECT_TRUE(shows("menuBarHidden"));
  EXPECT_TRUE(isSecondary(find<QLabel>("menuBarHidden")));
  EXPECT_EQ(text("menuBarText"),
            "No system tray is running, so the icon can't show. Start Glintkey again, from your applications "
            "menu for example, to come back here.");
}

}  // namespace
}  // namespace glintkey
