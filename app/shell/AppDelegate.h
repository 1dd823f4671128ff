#pragma once

#include <QMenu>
#include <QObject>
#include <QSystemTrayIcon>
#include <QTimer>
#include <chrono>
#include <functional>
#include <memory>
#include <optional>
#include <string>

#include "app/keys/KeyboardLayout.h"
#include "app/overlay/Notice.h"
#include "app/session/HintController.h"
#include "app/session/SessionServices.h"
#include "app/settings/SettingsModel.h"
#include "app/settings/SettingsWindow.h"
#include "core/HintConfig.h"
#include "platform/Accessibility.h"
#include "platform/Defaults.h"
#include "platform/KeyboardCharacters.h"
#include "platform/LoginItems.h"

namespace glintkey {

/// The hint controller and its hot-key centre as the settings window sees
/// them.
class ControllerSettings final : public SettingsController {
 public:
  explicit ControllerSettings(HintController& controller) : controller_(controller) {}

  HotKey configuredTrigger() const override { return controller_.config().trigger; }
  HotKeyRegistration triggerRegistration() const override { return controller_.triggerRegistration(); }
  void setTriggerRegistration(HotKeyRegistration registration) override {
    controller_.setTriggerRegistration(registration);
  }
  bool isIdle() const override { return controller_.machine().phase().isIdle(); }
  void unregisterHotKey() override { controller_.hotKey().unregister(); }
  HotKeyRegistration registerHotKey(HotKey chord) override {
    return controller_.hotKey().registerHotKey(chord);
  }
  std::unordered_set<HotKey> symbolicHotKeys() const override {
    return controller_.hotKey().symbolicHotKeys();
  }
  void configure(const UserSettings& settings) override {
    controller_.send(HintController::SessionEvent::configure(settings));
  }
  void chooseLetters(const std::optional<Alphabet>& letters) override { controller_.chooseLetters(letters); }

 private:
  HintController& controller_;
};

/// The accessibility permission on this desktop: the accessibility bus being
/// switched on. Asking for it switches the bus on; there is no system page
/// that grants it, so there is nothing to open.
class BusTrust final : public AccessibilityTrust {
 public:
  BusTrust(SessionGate& gate, Accessibility& accessibility, std::function<std::string()> busMissing)
      : gate_(gate), accessibility_(accessibility), busMissing_(std::move(busMissing)) {}

  bool isTrusted() const override { return gate_.isProcessTrusted(); }
  void prompt() override { accessibility_.requestTrust(); }
  void openSettings() override {}
  std::string busMissing() const override { return busMissing_ ? busMissing_() : std::string(); }

 private:
  SessionGate& gate_;
  Accessibility& accessibility_;
  std::function<std::string()> busMissing_;
};

/// The tray icon as the settings window sees it: it has a "button" while a
/// tray hosts it, and clicking it drops the status menu down under it.
class TrayStatusItem final : public StatusItemView {
 public:
  TrayStatusItem(QSystemTrayIcon& tray, QMenu& menu) : tray_(tray), menu_(menu) {}

  bool hasButton() const override;
  /// The icon's place in the tray; none while no tray runs.
  std::optional<StatusItemGeometry> geometry() const override;
  void performClick() override;
  /// Trays announce nothing when they cover or uncover an icon; the window
  /// measures again whenever it refreshes.
  void observeVisibility(std::function<void()> changed) override;

 private:
  QSystemTrayIcon& tray_;
  QMenu& menu_;
};

/// The shell around everything else: at launch it builds the configuration
/// and the hint controller, puts the tray icon with its status menu up, and
/// opens the settings window when the setup is not finished. It keeps the
/// controller, the tray icon and, once made, the settings window for the life
/// of the process. Main thread only.
class AppDelegate final : public QObject {
 public:
  struct Services {
    /// The user's stored settings and setup flags.
    Defaults& defaults;
    /// The main thread's accessibility context: the system-wide messaging
    /// timeout and the permission request.
    Accessibility& accessibility;
    /// Whether labels may open; the same facts the controller asks.
    SessionGate& gate;
    /// Names the trigger key in the status menu and the settings window.
    KeyboardCharacters& characters;
    LoginItems& loginItems;
    /// Tells at launch that the chord is taken, and later that it works.
    Notice& notice;
    /// The settings window's key recorder: the platform's native key codes
    /// of a key event; by default no key is recorded.
    QtKeyMonitor::Translator keyTranslator = [](const QKeyEvent&) { return std::optional<RecordedKey>{}; };
    /// Builds the one hint controller from the launch configuration.
    std::function<std::shared_ptr<HintController>(const HintConfig&)> makeController;
    /// Why the session has no accessibility bus at all; empty (or unset)
    /// while it has one.
    std::function<std::string()> busMissing;
    /// The colour (0xRRGGBB) the tray asks its icons to be drawn in: the
    /// tray icon is then the symbolic one in it. None (or unset): the
    /// coloured icon.
    std::function<std::optional<uint32_t>()> trayForeground;
    /// Ends the program ("Quit Glintkey").
    std::function<void()> quit;
    /// The program's short version, shown in the settings window.
    std::optional<std::string> version;
  };

  explicit AppDelegate(Services services, QObject* parent = nullptr);
  ~AppDelegate() override;
  AppDelegate(const AppDelegate&) = delete;
  AppDelegate& operator=(const AppDelegate&) = delete;

  /// The launch sequence; call once, with the event loop about to run.
  void applicationDidFinishLaunching();
  /// Creates the settings window on first need and brings it forward.
  /// Nothing before launch has finished.
  void openSettings();
  /// "Show Labels": a trigger with the gate worked out now.
  void showHints();
  /// The program was started again while it runs: brings the settings window
  /// forward. Returns false, as there is nothing else to reopen.
  bool applicationShouldHandleReopen();
  /// Rebuilds the status menu; runs each time it is about to open.
  void menuNeedsUpdate();
  /// Registers the chord again while another program holds it; runs every
  /// `chordRetryInterval` from launch until the chord is ours. True when it
  /// is ours now.
  bool retryTakenChord();

  /// How often a taken chord is tried again.
  static constexpr std::chrono::milliseconds chordRetryInterval{3000};

  HintController* controller() const { return controller_.get(); }
  QSystemTrayIcon* statusItem() const { return statusItem_.get(); }
  /// The status menu; exists from launch on.
  QMenu* statusMenu() const { return statusMenu_.get(); }
  /// Whether a taken chord is being tried again.
  bool retriesChord() const { return chordRetry_.isActive(); }
  SettingsWindow* settingsWindow() const { return settingsWindow_.get(); }
  /// The configuration the controller was created with.
  const std::optional<HintConfig>& launchConfig() const { return launchConfig_; }

 private:
  void createStatusItem();
  /// The chord's state in the tray icon's tooltip, and at launch on screen
  /// when it does not work; starts retrying a chord another program holds.
  void tellChordState(bool atLaunch);
  std::string chordName() const;

  Services services_;
  KeyboardLayout layout_;
  std::optional<HintConfig> launchConfig_;
  std::shared_ptr<HintController> controller_;
  std::unique_ptr<ControllerSettings> controllerSettings_;
  std::unique_ptr<BusTrust> trust_;
  std::unique_ptr<QMenu> statusMenu_;
  std::unique_ptr<QSystemTrayIcon> statusItem_;
  std::unique_ptr<TrayStatusItem> trayView_;
  QTimer chordRetry_;
  std::unique_ptr<SettingsWindow> settingsWindow_;
};

/// The status menu's item texts.
namespace StatusMenuText {
inline constexpr std::string_view accessibilityAllowed = "Accessibility bus: on";
inline constexpr std::string_view allowAccessibility = "Turn On Accessibility…";
/// While another program holds the whole keyboard (a password prompt, a
/// screen locker, another program's menu).
inline constexpr std::string_view securePaused = "Labels paused: another program holds the keyboard";
inline constexpr std::string_view showLabels = "Show Labels";
inline constexpr std::string_view settings = "Settings…";
inline constexpr std::string_view quit = "Quit Glintkey";
/// "Shortcut " + chord + ": " + status.
std::string shortcutLine(std::string_view chord, std::string_view status);
/// The tray icon's tooltip: the name, then the chord's problem when it has one.
std::string tooltip(const std::optional<std::string>& problem);
/// On screen once a chord that was taken is ours.
std::string chordWorksNow(std::string_view chord);
}  // namespace StatusMenuText

}  // namespace glintkey
