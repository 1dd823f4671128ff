/*
 * Keeps the settings window's state current by measuring the services afresh, and turns the
 * window's clicks into service calls. The common path is refresh: it re-reads chord, shortcut,
 * login item and tray icon, then sends fresh facts to the setup guide through sendGuide, whose
 * effects come back as window calls or a stored flag. Recording needs its steps in order: the live
 * chord is freed, the monitor takes the keys, and stopRecording undoes both.
 */
#include "app/settings/SettingsModel.h"

#include <QPointer>

#include "app/settings/SettingsStore.h"
#include "core/Keys.h"

namespace glintkey {

namespace {

constexpr uint16_t kEscapeKeyCode = 53;

}  // namespace

SettingsModel::SettingsModel(Services services, std::optional<std::string> shortVersion, QObject* parent)
    : QObject(parent), services_(services), layout_(services.characters) {
  version_ = "Version " + shortVersion.value_or("?");
  // The guide must be in place before refresh below sends it an event. It starts from the
  // permission and shortcut as measured now; only the completed flag comes from the defaults.
  guide_ = SetupGuide(
      SetupFacts{.trusted = services_.trust.isTrusted(), .shortcutWorks = measureShortcut().works()},
      SettingsStore::setupComplete(services_.defaults));
  trustWatch_.setInterval(trustPollInterval);
  connect(&trustWatch_, &QTimer::timeout, this, &SettingsModel::pollTrust);
  readLetters();
  refresh();
}

void SettingsModel::readLetters() {
  const UserSettings stored = SettingsStore::load(services_.defaults);
  // Tells whether letters are stored, not whether they are in use: stored letters that the layout
  // cannot type leave this false while letters_ holds the layout's own.
  assign(lettersFollowLayout_, !stored.letters.has_value());
  assign(letters_, layout_.lettersFor(stored.letters).characters());
}

void SettingsModel::chooseLetters(const std::string& text) {
  const auto letters = layout_.validatedLetters(text);
  if (!letters) {
    assign(lettersError_, std::string(lettersErrorMessage(letters.error())));
    return;
  }
  assign(lettersError_, std::string());
  // A failed write is told by the reporting defaults; the letters hold for
  // this session all the same.
  (void)SettingsStore::saveLetters(services_.defaults, letters.value());
  services_.controller.chooseLetters(letters.value());
  readLetters();
}

void SettingsModel::followLayoutLetters() {
  assign(lettersError_, std::string());
  (void)SettingsStore::saveLetters(services_.defaults, std::nullopt);
  services_.controller.chooseLetters(std::nullopt);
  readLetters();
}

template <typename T>
void SettingsModel::assign(T& field, const T& value) {
  if (field == value) return;
  field = value;
  // The view renders inside this emit, so a caller that sets several fields must leave each state
  // in between fit to show.
  emit changed();
}

bool SettingsModel::launchAtLogin() const {
  return loginItem_ == LoginItemStatus::enabled || loginItem_ == LoginItemStatus::requiresApproval;
}

ShortcutStatus SettingsModel::measureShortcut() const {
  auto& controller = services_.controller;
  return ShortcutStatus(controller.triggerRegistration(), controller.configuredTrigger(),
                        controller.symbolicHotKeys());
}

MenuBarIcon SettingsModel::judgeMenuBarIcon() const {
  const auto geometry = services_.statusItem.geometry();
  if (!geometry) return MenuBarIcon::hidden;
  return MenuBarIcon::judge(geometry->minX, geometry->width, geometry->notchGap, geometry->windowVisible);
}

void SettingsModel::refresh() {
  const HotKey trigger = services_.controller.configuredTrigger();
  assign(chord_, trigger.displayName(layout_.name(trigger.keyCode)));
  assign(shortcut_, measureShortcut());
  assign(loginItem_, services_.loginItems.status());
  refreshMenuBarIcon();
  // Measured afresh rather than read back, as the guide must see the chord's
  // state at this moment.
  sendGuide(SetupEvent::refreshed(
      SetupFacts{.trusted = services_.trust.isTrusted(), .shortcutWorks = measureShortcut().works()}));
}

void SettingsModel::refreshMenuBarIcon() {
  if (!services_.controller.isIdle()) return;
  assign(menuBarIcon_, judgeMenuBarIcon());
}

void SettingsModel::sendGuide(const SetupEvent& event) {
  SetupGuide next = guide_;
  const auto effects = next.send(event);
  // Stored before the effects run: bringing the window forward can activate it, and its
  // changeEvent then calls refresh and enters sendGuide again. That inner call must start from the
  // new guide.
  assign(guide_, next);
  for (const SetupEffect effect : effects) {
    switch (effect) {
      case SetupEffect::comeForward:
        onComeForward();
        break;
      case SetupEffect::persistComplete:
        // A failed write is the defaults' to tell (ReportingDefaults).
        (void)services_.defaults.setBool(true, SettingsStore::setupCompleteKey);
        break;
    }
  }
}

void SettingsModel::startRecording() {
  if (!isApplicationActive()) {
    onComeForward();
    return;
  }
  services_.controller.unregisterHotKey();
  assign(triggerError_, std::string());
  assign(isRecording_, true);
  QPointer<SettingsModel> self(this);
  // The monitor may hold this handler longer than the model lives, hence the guarded pointer. With
  // the model gone the key passes on; otherwise it is swallowed, even when the chord is refused.
  services_.monitor.install([self](uint16_t keyCode, Modifiers modifiers) {
    if (!self) return false;
    self->acceptRecordedKey(keyCode, modifiers);
    return true;
  });
  monitorInstalled_ = true;
  refresh();
}

void SettingsModel::acceptRecordedKey(uint16_t keyCode, Modifiers modifiers) {
  if (keyCode == kEscapeKeyCode && modifiers.isEmpty()) {
    stopRecording();
    return;
  }
  const auto chord = HotKey::validated(keyCode, modifiers);
  // A refused chord leaves the monitor installed, so the user can press another one straight away.
  if (!chord) {
    assign(triggerError_, std::string(chord.error().message()));
    return;
  }
  // Ends the recording first, which registers the old trigger again for a moment; configure below
  // then hands over the new chord.
  stopRecording();
  // The chord holds for this session either way; a failed write is the
  // defaults' to tell (ReportingDefaults).
  (void)SettingsStore::save(services_.defaults, chord.value());
  services_.controller.configure(UserSettings{chord.value()});
}

void SettingsModel::stopRecording() {
  // Closing, losing focus and restoring defaults all call this, so it must do nothing when no
  // recording runs, or each of them would register the trigger anew.
  if (!monitorInstalled_) return;
  services_.monitor.remove();
  monitorInstalled_ = false;
  assign(isRecording_, false);
  assign(triggerError_, std::string());
  auto& controller = services_.controller;
  controller.setTriggerRegistration(controller.registerHotKey(controller.configuredTrigger()));
  refresh();
}

void SettingsModel::restoreDefaults() {
  stopRecording();
  const UserSettings standard = UserSettings::standard();
  (void)SettingsStore::save(services_.defaults, standard.trigger);
  services_.controller.configure(standard);
}

void SettingsModel::setLaunchAtLogin(bool on) {
  const auto done = on ? services_.loginItems.registerItem() : services_.loginItems.unregisterItem();
  assign(loginItemError_, done ? std::string() : done.error());
  refresh();
}

void SettingsModel::askForAccess() {
  // Read before prompting: only a repeated request also opens the settings.
  const bool promptedBefore = SettingsStore::accessibilityPrompted(services_.defaults);
  services_.trust.prompt();
  if (promptedBefore) services_.trust.openSettings();
  (void)services_.defaults.setBool(true, SettingsStore::accessibilityPromptedKey);
  sendGuide(SetupEvent::askedForAccess());
}

void SettingsModel::showStatusMenu() {
  if (!services_.statusItem.hasButton()) return;
  // The model is the timer's context object, so a click still pending when the model is destroyed
  // is dropped.
  QTimer::singleShot(0, this, [this] { services_.statusItem.performClick(); });
}

void SettingsModel::startTrustWatch() {
  if (trustWatch_.isActive() || guide_.facts.trusted) return;
  trustWatch_.start();
}

void SettingsModel::stopTrustWatch() { trustWatch_.stop(); }

void SettingsModel::pollTrust() {
  // A changed answer goes through refresh, whose event carries the new trust to the guide. The
  // next check reads the guide after that, so the poll that first sees the grant can also end the
  // timer.
  if (services_.trust.isTrusted() != guide_.facts.trusted) refresh();
  if (guide_.facts.trusted) trustWatch_.stop();
}

}  // namespace glintkey
