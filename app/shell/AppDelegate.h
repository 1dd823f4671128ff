#pragma once

#include <QMenu>
#include <QObject>
#include <QSystemTrayIcon>
#include <functional>
#include <memory>
#include <optional>
#include <string>

#include "app/keys/KeyboardLayout.h"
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

 private:
  HintController& controller_;
};

/// The accessibility permission on this desktop: the accessibility bus being
/// switched on. Asking for it switches the bus on; there is no system page
/// that grants it, so there is nothing to open.
class BusTrust final : public AccessibilityTrust {
 public:
  BusTrust(SessionGate& gate, Accessibility& accessibility) : gate_(gate), accessibility_(accessibility) {}

  bool isTrusted() const override { return gate_.isProcessTrusted(); }
  void prompt() override { accessibility_.requestTrust(); }
  void openSettings() override {}

 private:
  SessionGate& gate_;
  Accessibility& accessibility_;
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
    /// The settings window's key recorder: the platform's native key codes
    /// of a key event; by default no key is recorded.
    QtKeyMonitor::Translator keyTranslator = [](const QKeyEvent&) { return std::optional<RecordedKey>{}; };
    /// Builds the one hint controller from the launch configuration.
    std::function<std::shared_ptr<HintController>(const HintConfig&)> makeController;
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

  HintController* controller() const { return controller_.get(); }
  QSystemTrayIcon* statusItem() const { return statusItem_.get(); }
  /// The status menu; exists from launch on.
  QMenu* statusMenu() const { return statusMenu_.get(); }
  /// The application menu and the window menu, whose shortcuts work while the
  /// settings window is active; none before launch.
  QMenu* applicationMenu() const { return applicationMenu_.get(); }
  QMenu* windowMenu() const { return windowMenu_.get(); }
  SettingsWindow* settingsWindow() const { return settingsWindow_.get(); }
  /// The configuration the controller was created with.
  const std::optional<HintConfig>& launchConfig() const { return launchConfig_; }

 private:
  void createStatusItem();
  void buildMainMenu();
  void hideApplication();
  void closeKeyWindow();

  Services services_;
  KeyboardLayout layout_;
  std::optional<HintConfig> launchConfig_;
  std::shared_ptr<HintController> controller_;
  std::unique_ptr<ControllerSettings> controllerSettings_;
  std::unique_ptr<BusTrust> trust_;
  std::unique_ptr<QMenu> statusMenu_;
  std::unique_ptr<QSystemTrayIcon> statusItem_;
  std::unique_ptr<TrayStatusItem> trayView_;
  std::unique_ptr<QMenu> applicationMenu_;
  std::unique_ptr<QMenu> windowMenu_;
  std::unique_ptr<SettingsWindow> settingsWindow_;
};

/// The status menu's item texts.
namespace StatusMenuText {
inline constexpr std::string_view accessibilityAllowed = "Accessibility: allowed";
inline constexpr std::string_view allowAccessibility = "Allow Accessibility…";
inline constexpr std::string_view securePaused = "Labels paused: secure input is on";
inline constexpr std::string_view showLabels = "Show Labels";
inline constexpr std::string_view settings = "Settings…";
inline constexpr std::string_view quit = "Quit Glintkey";
/// "Shortcut " + chord + ": " + status.
std::string shortcutLine(std::string_view chord, std::string_view status);
}  // namespace StatusMenuText

}  // namespace glintkey
