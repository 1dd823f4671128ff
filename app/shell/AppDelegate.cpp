/*
 * Runs the tray side of the program: launch, the tray icon and its status menu, and the upkeep of
 * the trigger chord. applicationDidFinishLaunching() must run first, since it creates the
 * controller, the adapters and the tray icon that the other steps rely on; before it, the menu,
 * settings and label commands do nothing. Status is worked out afresh from the controller and the
 * session gate at each use, so the tooltip, the menu and the retry timer share no cached copy.
 * User commands leave through the controller as events or open the settings window.
 */
#include "app/shell/AppDelegate.h"

#include <QAction>
#include <QApplication>
#include <QCursor>
#include <QPointer>
#include <QTimer>
#include <utility>

#include "app/look/StatusItemIcon.h"
#include "app/settings/SettingsStore.h"
#include "core/Keys.h"
#include "core/SetupGuide.h"
#include "core/ShortcutStatus.h"

namespace glintkey {

namespace {

// The length is passed along because a string_view need not end in a null character.
QString qt(std::string_view text) {
  return QString::fromUtf8(text.data(), static_cast<qsizetype>(text.size()));
}

/// An item without an action: always disabled.
void addLine(QMenu& menu, std::string_view text) { menu.addAction(qt(text))->setEnabled(false); }

// No shortcuts: a tray menu has no window whose keys they would be.
template <typename Target, typename Slot>
QAction* addCommand(QMenu& menu, std::string_view text, Target* target, Slot slot) {
  QAction* action = menu.addAction(qt(text));
  action->setEnabled(true);
  // The target is also the connection's context object, so the slot is no longer called once the
  // target is destroyed.
  QObject::connect(action, &QAction::triggered, target, slot);
  return action;
}

}  // namespace

std::string StatusMenuText::shortcutLine(std::string_view chord, std::string_view status) {
  std::string line = "Shortcut ";
  line += chord;
  line += ": ";
  line += status;
  return line;
}

std::string StatusMenuText::tooltip(const std::optional<std::string>& problem) {
  std::string text(StatusItemIcon::description);
  if (problem) text += "\n" + *problem;
  return text;
}

std::string StatusMenuText::chordWorksNow(std::string_view chord) {
  return std::string(chord) + " shows the labels now.";
}

bool TrayStatusItem::hasButton() const {
  return QSystemTrayIcon::isSystemTrayAvailable() && tray_.isVisible();
}

std::optional<StatusItemGeometry> TrayStatusItem::geometry() const {
  if (!hasButton()) return std::nullopt;
  // The icon counts as hidden only when no tray runs at all. A tray that
  // has not embedded the icon yet, or does not tell where it put it, reports
  // an empty rectangle: the icon still shows there, at the icon's own size.
  const QRect where = tray_.geometry();
  // Only the width has a fallback; the x position is passed on as reported, even from an empty
  // rectangle.
  const double width = where.isEmpty() ? StatusItemIcon::side : where.width();
  return StatusItemGeometry{
      .minX = static_cast<double>(where.x()),
      .width = width,
      .notchGap = std::nullopt,
      .windowVisible = true,
  };
}

void TrayStatusItem::performClick() {
  if (!hasButton()) return;
  const QRect where = tray_.geometry();
  // popup() emits aboutToShow first, so menuNeedsUpdate() has refilled the menu by the time it
  // appears. Without a known icon position the menu opens at the mouse pointer.
  menu_.popup(where.isEmpty() ? QCursor::pos() : where.bottomLeft());
}

void TrayStatusItem::observeVisibility(std::function<void()>) {}

AppDelegate::AppDelegate(Services services, QObject* parent)
    : QObject(parent), services_(std::move(services)), layout_(services_.characters) {
  // Sets the pace only; tellChordState() starts and stops the timer.
  chordRetry_.setInterval(chordRetryInterval);
  connect(&chordRetry_, &QTimer::timeout, this, [this] { retryTakenChord(); });
}

AppDelegate::~AppDelegate() {
  // The window points at the adapters and the controller: it goes first.
  settingsWindow_.reset();
  // The members left go in reverse order of declaration: trayView_ before the icon and menu it
  // refers to, controllerSettings_ before the controller.
  if (statusItem_) statusItem_->hide();
}

void AppDelegate::applicationDidFinishLaunching() {
  // An existing controller marks the launch as done, so a second call changes nothing.
  if (controller_) return;

  const UserSettings stored = SettingsStore::load(services_.defaults);
  HintConfig config = HintConfig::standard().applying(stored);
  config.chosenLetters = stored.letters;
  services_.accessibility.setSystemWideMessagingTimeout(HintConfig::seconds(config.axMessagingTimeout));
  launchConfig_ = config;

  std::shared_ptr<HintController> controller = services_.makeController(config);
  // The controller is shared and its callbacks could outlive this object; the QPointer turns null
  // then, and they do nothing.
  QPointer<AppDelegate> weak(this);
  controller->onSettingsApplied = [weak] {
    if (!weak) return;
    if (weak->settingsWindow_) weak->settingsWindow_->model().refresh();
    weak->tellChordState(false);
  };
  controller->onNeedsAccessibility = [weak] {
    if (weak) weak->openSettings();
  };
  controller_ = std::move(controller);
  // Both adapters are needed by openSettings(), and this one keeps a plain reference to the
  // controller, so the controller has to be stored first.
  controllerSettings_ = std::make_unique<ControllerSettings>(*controller_);
  trust_ = std::make_unique<BusTrust>(services_.gate, services_.accessibility, services_.busMissing);

  // The icon comes before the chord's state, which is written into its tooltip, and before
  // openSettings(), which returns early without an icon.
  createStatusItem();
  tellChordState(true);

  const SetupGuide guide(SetupFacts{.trusted = services_.gate.isProcessTrusted()},
                         SettingsStore::setupComplete(services_.defaults));
  if (guide.opensAtLaunch()) openSettings();
}

void AppDelegate::createStatusItem() {
  statusMenu_ = std::make_unique<QMenu>();
  connect(statusMenu_.get(), &QMenu::aboutToShow, this, &AppDelegate::menuNeedsUpdate);

  const std::optional<uint32_t> foreground =
      services_.trayForeground ? services_.trayForeground() : std::optional<uint32_t>{};
  // QColor(QRgb) ignores the alpha byte, so a plain 0xRRGGBB value gives an opaque colour:
  // 0x336699 becomes red 0x33, green 0x66, blue 0x99.
  statusItem_ = std::make_unique<QSystemTrayIcon>(
      foreground ? StatusItemIcon::symbolic(QColor(QRgb(*foreground))) : StatusItemIcon::shared());
  statusItem_->setToolTip(qt(StatusItemIcon::description));
  // The tray icon does not take ownership of the menu; statusMenu_ keeps it alive.
  statusItem_->setContextMenu(statusMenu_.get());
  // A status item opens its menu on a plain click too, not only on the
  // context-menu click the tray handles by itself.
  connect(statusItem_.get(), &QSystemTrayIcon::activated, this,
          [this](QSystemTrayIcon::ActivationReason reason) {
            // Only the plain click is handled here; acting on the context-menu reason as well
            // would open the menu a second time.
            if (reason == QSystemTrayIcon::Trigger) statusMenu_->popup(QCursor::pos());
          });
  statusItem_->show();
  trayView_ = std::make_unique<TrayStatusItem>(*statusItem_, *statusMenu_);
}

// Needs the controller to exist. The name follows the current trigger, not the one from launch.
std::string AppDelegate::chordName() const {
  const HotKey trigger = controller_->config().trigger;
  return trigger.displayName(layout_.name(trigger.keyCode));
}

void AppDelegate::tellChordState(bool atLaunch) {
  const ShortcutStatus status(controller_->triggerRegistration(), controller_->config().trigger,
                              controller_->hotKey().symbolicHotKeys());
  const std::optional<std::string> problem = status.problem(chordName());
  if (statusItem_) statusItem_->setToolTip(qt(StatusMenuText::tooltip(problem)));
  // Another program may let go of the chord; a desktop shortcut stays
  // until the user changes one of the two.
  const bool retry = std::holds_alternative<ShortcutStatus::NotRegistered>(status.value());
  // start() on a running timer would begin its interval anew, so repeated calls leave a running
  // one alone.
  if (retry && !chordRetry_.isActive()) chordRetry_.start();
  if (!retry) chordRetry_.stop();
  // Later calls pass false and change only the tooltip and the timer, so a chord that stays taken
  // does not raise a notice at every retry.
  if (atLaunch && problem) services_.notice.show(*problem);
}

// Runs on each timer tick. If the chord is let go 4 s after the timer starts, the tick at 3 s
// fails and the one at 6 s registers it, as long as the session is idle and nothing is being
// recorded.
bool AppDelegate::retryTakenChord() {
  if (!controller_) return false;
  const ShortcutStatus before(controller_->triggerRegistration(), controller_->config().trigger,
                              controller_->hotKey().symbolicHotKeys());
  // The chord may have been registered or changed since the last tick; then there is nothing to
  // retry.
  if (!std::holds_alternative<ShortcutStatus::NotRegistered>(before.value())) {
    chordRetry_.stop();
    return before.works();
  }
  // Not while labels show (the session owns the keyboard then), nor while
  // the settings window records a new chord with the old one let go.
  if (!controller_->machine().phase().isIdle()) return false;
  // Returning here leaves the timer running, so the next tick tries again.
  if (settingsWindow_ && settingsWindow_->model().isRecording()) return false;
  controller_->hotKey().unregister();
  // The result goes back into the controller, because the status below, the tooltip and the menu
  // all read it from there.
  controller_->setTriggerRegistration(controller_->hotKey().registerHotKey(controller_->config().trigger));
  const ShortcutStatus after(controller_->triggerRegistration(), controller_->config().trigger,
                             controller_->hotKey().symbolicHotKeys());
  // Stops the timer if the chord is no longer unregistered, and brings the tooltip up to date
  // either way.
  tellChordState(false);
  if (!after.works()) return false;
  services_.notice.show(StatusMenuText::chordWorksNow(chordName()));
  if (settingsWindow_) settingsWindow_->model().refresh();
  return true;
}

void AppDelegate::menuNeedsUpdate() {
  if (!statusMenu_) return;
  QMenu& menu = *statusMenu_;
  // Deletes the actions of the previous opening, which the menu owns, along with their
  // connections.
  menu.clear();
  if (!controller_) return;

  if (services_.gate.isProcessTrusted()) {
    addLine(menu, StatusMenuText::accessibilityAllowed);
  } else {
    addCommand(menu, StatusMenuText::allowAccessibility, this, &AppDelegate::openSettings);
  }

  const ShortcutStatus status(controller_->triggerRegistration(), controller_->config().trigger,
                              controller_->hotKey().symbolicHotKeys());
  addLine(menu, StatusMenuText::shortcutLine(chordName(), status.menuText()));

  // Show Labels stays enabled even then; showHints() checks again when it is chosen.
  if (services_.gate.isSecureInputActive()) addLine(menu, StatusMenuText::securePaused);

  addCommand(menu, StatusMenuText::showLabels, this, &AppDelegate::showHints);
  menu.addSeparator();
  addCommand(menu, StatusMenuText::settings, this, &AppDelegate::openSettings);
  addCommand(menu, StatusMenuText::quit, this, [this] { services_.quit(); });
}

void AppDelegate::openSettings() {
  // The adapters dereferenced below are created during launch, together with these two.
  if (!controller_ || !statusItem_) return;
  if (!settingsWindow_) {
    // The window keeps references to objects owned here, which is why it is made once, reused, and
    // destroyed first.
    settingsWindow_ = std::make_unique<SettingsWindow>(
        SettingsWindow::Services{
            .controller = *controllerSettings_,
            .trust = *trust_,
            .loginItems = services_.loginItems,
            .statusItem = *trayView_,
            .defaults = services_.defaults,
            .characters = services_.characters,
        },
        services_.version, services_.keyTranslator);
  }
  settingsWindow_->showSettings();
}

void AppDelegate::showHints() {
  if (!controller_) return;
  TriggerGate gate = TriggerGate::ready();
  // The missing permission outranks a held keyboard: when both apply, the alert is
  // needsAccessibility.
  if (!services_.gate.isProcessTrusted()) {
    gate = TriggerGate::blocked(Alert::needsAccessibility);
  } else if (services_.gate.isSecureInputActive()) {
    gate = TriggerGate::blocked(Alert::secureInputActive);
  }
  // A blocked trigger is sent too, carrying its alert, so the controller receives the reason
  // instead of the request being dropped here.
  controller_->send(HintController::SessionEvent::trigger(gate));
}

bool AppDelegate::applicationShouldHandleReopen() {
  openSettings();
  return false;
}

}  // namespace glintkey
