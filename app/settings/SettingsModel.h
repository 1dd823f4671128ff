#pragma once

#include <QObject>
#include <QTimer>
#include <chrono>
#include <cstdint>
#include <functional>
#include <optional>
#include <string>
#include <unordered_set>

#include "app/keys/KeyboardLayout.h"
#include "core/HotKeyRegistration.h"
#include "core/MenuBarIcon.h"
#include "core/Records.h"
#include "core/SetupGuide.h"
#include "core/ShortcutStatus.h"
#include "platform/Defaults.h"
#include "platform/KeyboardCharacters.h"
#include "platform/LoginItems.h"

namespace glintkey {

/// What the settings window needs of the hint controller and its hot-key
/// centre. Abstract so that the window can be tested without a session.
class SettingsController {
 public:
  virtual ~SettingsController() = default;
  /// The trigger of the running configuration.
  virtual HotKey configuredTrigger() const = 0;
  virtual HotKeyRegistration triggerRegistration() const = 0;
  virtual void setTriggerRegistration(HotKeyRegistration registration) = 0;
  /// No labels are on screen and no scan or action runs.
  virtual bool isIdle() const = 0;
  /// Frees the live chord, so that pressing it reaches the recorder.
  virtual void unregisterHotKey() = 0;
  /// Registers `chord` through the hot-key centre, replacing the live one.
  virtual HotKeyRegistration registerHotKey(HotKey chord) = 0;
  /// The desktop's own enabled shortcuts.
  virtual std::unordered_set<HotKey> symbolicHotKeys() const = 0;
  /// Hands the hint machine a `configure` event with `settings`.
  virtual void configure(const UserSettings& settings) = 0;
  /// Labels with `letters` from now on; none follows the keyboard layout.
  virtual void chooseLetters(const std::optional<Alphabet>& letters) = 0;
};

/// The accessibility permission of this process.
class AccessibilityTrust {
 public:
  virtual ~AccessibilityTrust() = default;
  virtual bool isTrusted() const = 0;
  /// Asks the system for the permission. On this desktop there is no
  /// per-program permission: this switches the accessibility bus on.
  virtual void prompt() = 0;
  /// Shows the user where the permission is granted.
  virtual void openSettings() = 0;
  /// Why there is no accessibility bus to switch on at all; empty while
  /// there is one.
  virtual std::string busMissing() const { return {}; }
};

/// Where the status item sits, measured in one screen coordinate space.
struct StatusItemGeometry {
  double minX = 0;
  double width = 0;
  /// The span the menu bar cannot show items in, if the display has one.
  std::optional<HalfOpenRange> notchGap;
  /// The item's window is at least partly visible.
  bool windowVisible = false;
  bool operator==(const StatusItemGeometry&) const = default;
};

/// The application's status item as the settings window sees it.
class StatusItemView {
 public:
  virtual ~StatusItemView() = default;
  virtual bool hasButton() const = 0;
  /// None when the item has no button or the button no window.
  virtual std::optional<StatusItemGeometry> geometry() const = 0;
  /// Drops the status menu down under the item.
  virtual void performClick() = 0;
  /// Calls `changed` whenever the item's window is covered or uncovered.
  virtual void observeVisibility(std::function<void()> changed) = 0;
};

/// Key-down events of this application, offered to a handler before any
/// window sees them.
class KeyDownMonitor {
 public:
  /// Returns true to swallow the event.
  using Handler = std::function<bool(uint16_t keyCode, Modifiers modifiers)>;
  virtual ~KeyDownMonitor() = default;
  virtual void install(Handler handler) = 0;
  virtual void remove() = 0;
};

/// The observable state behind the settings and setup window, and the
/// operations its controls call. `changed` is emitted after every field that
/// takes a new value; storing an equal value emits nothing. Main thread only.
class SettingsModel : public QObject {
  Q_OBJECT

 public:
  struct Services {
    SettingsController& controller;
    AccessibilityTrust& trust;
    LoginItems& loginItems;
    StatusItemView& statusItem;
    Defaults& defaults;
    KeyboardCharacters& characters;
    KeyDownMonitor& monitor;
  };

  /// How often the permission is checked while the window waits for it.
  static constexpr std::chrono::milliseconds trustPollInterval{500};

  /// `shortVersion`: the program's short version string, if known.
  SettingsModel(Services services, std::optional<std::string> shortVersion, QObject* parent = nullptr);

  const std::string& chord() const { return chord_; }
  const ShortcutStatus& shortcut() const { return shortcut_; }
  const std::string& triggerError() const { return triggerError_; }
  bool isRecording() const { return isRecording_; }
  LoginItemStatus loginItem() const { return loginItem_; }
  const std::string& loginItemError() const { return loginItemError_; }
  const SetupGuide& guide() const { return guide_; }
  /// Why the session has no accessibility bus; empty while it has one.
  std::string busMissing() const { return services_.trust.busMissing(); }
  MenuBarIcon menuBarIcon() const { return menuBarIcon_; }
  const std::string& version() const { return version_; }
  /// The label letters in use: the chosen ones while the keyboard layout
  /// types them, else the layout's own.
  const std::string& letters() const { return letters_; }
  /// No letters are chosen: labels use the layout's own.
  bool lettersFollowLayout() const { return lettersFollowLayout_; }
  /// Why the letters last entered were refused; empty when they were not.
  const std::string& lettersError() const { return lettersError_; }
  /// On while the login item is enabled or waits for approval.
  bool launchAtLogin() const;

  /// Brings the window to the front; set by the window.
  std::function<void()> onComeForward = [] {};
  /// Closes the window; set by the window.
  std::function<void()> onClose = [] {};
  /// Whether this application is the active one; set by the window.
  std::function<bool()> isApplicationActive = [] { return true; };

  void refresh();
  /// Judged only while the hint machine is idle: labels on screen cover the
  /// menu bar and would make the item look hidden.
  void refreshMenuBarIcon();
  /// Starts recording a new chord; while another application is active it
  /// only brings the window forward.
  void startRecording();
  void stopRecording();
  void acceptRecordedKey(uint16_t keyCode, Modifiers modifiers);
  void restoreDefaults();
  /// Takes `text` as the label letters when they validate against the
  /// keyboard layout: stores them and hands them to the session; otherwise
  /// only tells why not.
  void chooseLetters(const std::string& text);
  /// Forgets chosen letters: labels follow the keyboard layout again.
  void followLayoutLetters();
  void setLaunchAtLogin(bool on);
  void askForAccess();
  void sendGuide(const SetupEvent& event);
  /// Drops the status menu down on the next turn of the event loop.
  void showStatusMenu();

  /// Polls the permission every `trustPollInterval` until it is granted;
  /// nothing when already polling or already trusted.
  void startTrustWatch();
  void stopTrustWatch();
  bool isTrustWatchRunning() const { return trustWatch_.isActive(); }
  /// One poll of the trust watch.
  void pollTrust();

 signals:
  void changed();

 private:
  ShortcutStatus measureShortcut() const;
  MenuBarIcon judgeMenuBarIcon() const;
  /// Reads the stored letters and what the layout makes of them.
  void readLetters();
  template <typename T>
  void assign(T& field, const T& value);

  Services services_;
  KeyboardLayout layout_;
  std::string chord_;
  ShortcutStatus shortcut_ = ShortcutStatus::registered();
  std::string triggerError_;
  bool isRecording_ = false;
  LoginItemStatus loginItem_ = LoginItemStatus::notRegistered;
  std::string loginItemError_;
  SetupGuide guide_;
  MenuBarIcon menuBarIcon_ = MenuBarIcon::hidden;
  std::string version_;
  std::string letters_;
  bool lettersFollowLayout_ = true;
  std::string lettersError_;
  bool monitorInstalled_ = false;
  QTimer trustWatch_;
};

}  // namespace glintkey
