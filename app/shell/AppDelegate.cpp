#include "app/shell/AppDelegate.h"

#include <QAction>
#include <QApplication>
#include <QCursor>
#include <QKeySequence>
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

QString qt(std::string_view text) {
  return QString::fromUtf8(text.data(), static_cast<qsizetype>(text.size()));
}

// Menu shortcuts use Qt's Ctrl, the usual modifier for application commands
// on this desktop (Super is left to the desktop and to our trigger chord).
const QKeySequence kSettingsKey("Ctrl+,");
const QKeySequence kQuitKey("Ctrl+Q");
const QKeySequence kHideKey("Ctrl+H");
const QKeySequence kCloseKey("Ctrl+W");

/// An item without an action: always disabled.
void addLine(QMenu& menu, std::string_view text) { menu.addAction(qt(text))->setEnabled(false); }

template <typename Target, typename Slot>
QAction* addCommand(QMenu& menu, std::string_view text, Target* target, Slot slot,
                    const QKeySequence& key = {}) {
  QAction* action = menu.addAction(qt(text));
  action->setShortcut(key);
  action->setEnabled(true);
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

bool TrayStatusItem::hasButton() const {
  return QSystemTrayIcon::isSystemTrayAvailable() && tray_.isVisible();
}

std::optional<StatusItemGeometry> TrayStatusItem::geometry() const {
  if (!hasButton()) return std::nullopt;
  // The icon counts as hidden only when no tray runs at all. A tray that
  // has not embedded the icon yet, or does not tell where it put it, reports
  // an empty rectangle: the icon still shows there, at the icon's own size.
  const QRect where = tray_.geometry();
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
  menu_.popup(where.isEmpty() ? QCursor::pos() : where.bottomLeft());
}

void TrayStatusItem::observeVisibility(std::function<void()>) {}

AppDelegate::AppDelegate(Services services, QObject* parent)
    : QObject(parent), services_(std::move(services)), layout_(services_.characters) {}

AppDelegate::~AppDelegate() {
  // The window points at the adapters and the controller: it goes first.
  settingsWindow_.reset();
  if (statusItem_) statusItem_->hide();
}

void AppDelegate::applicationDidFinishLaunching() {
  if (controller_) return;

  HintConfig config = HintConfig::standard();
  config.trigger = SettingsStore::load(services_.defaults).trigger;
  services_.accessibility.setSystemWideMessagingTimeout(HintConfig::seconds(config.axMessagingTimeout));
  launchConfig_ = config;

  std::shared_ptr<HintController> controller = services_.makeController(config);
  QPointer<AppDelegate> weak(this);
  controller->onSettingsApplied = [weak] {
    if (weak && weak->settingsWindow_) weak->settingsWindow_->model().refresh();
  };
  controller->onNeedsAccessibility = [weak] {
    if (weak) weak->openSettings();
  };
  controller_ = std::move(controller);
  controllerSettings_ = std::make_unique<ControllerSettings>(*controller_);
  trust_ = std::make_unique<BusTrust>(services_.gate, services_.accessibility);

  createStatusItem();
  buildMainMenu();

  const SetupGuide guide(SetupFacts{.trusted = services_.gate.isProcessTrusted()},
                         SettingsStore::setupComplete(services_.defaults));
  if (guide.opensAtLaunch()) openSettings();
}

void AppDelegate::createStatusItem() {
  statusMenu_ = std::make_unique<QMenu>();
  connect(statusMenu_.get(), &QMenu::aboutToShow, this, &AppDelegate::menuNeedsUpdate);

  statusItem_ = std::make_unique<QSystemTrayIcon>(StatusItemIcon::shared());
  statusItem_->setToolTip(qt(StatusItemIcon::description));
  statusItem_->setContextMenu(statusMenu_.get());
  // A status item opens its menu on a plain click too, not only on the
  // context-menu click the tray handles by itself.
  connect(statusItem_.get(), &QSystemTrayIcon::activated, this,
          [this](QSystemTrayIcon::ActivationReason reason) {
            if (reason == QSystemTrayIcon::Trigger) statusMenu_->popup(QCursor::pos());
          });
  statusItem_->show();
  trayView_ = std::make_unique<TrayStatusItem>(*statusItem_, *statusMenu_);
}

void AppDelegate::buildMainMenu() {
  applicationMenu_ = std::make_unique<QMenu>(QStringLiteral("Glintkey"));
  addCommand(*applicationMenu_, StatusMenuText::settings, this, &AppDelegate::openSettings, kSettingsKey);
  applicationMenu_->addSeparator();
  addCommand(*applicationMenu_, "Hide Glintkey", this, &AppDelegate::hideApplication, kHideKey);
  applicationMenu_->addSeparator();
  addCommand(
      *applicationMenu_, StatusMenuText::quit, this, [this] { services_.quit(); }, kQuitKey);

  windowMenu_ = std::make_unique<QMenu>(QStringLiteral("Window"));
  addCommand(*windowMenu_, "Close", this, &AppDelegate::closeKeyWindow, kCloseKey);
}

void AppDelegate::menuNeedsUpdate() {
  if (!statusMenu_) return;
  QMenu& menu = *statusMenu_;
  menu.clear();
  if (!controller_) return;

  if (services_.gate.isProcessTrusted()) {
    addLine(menu, StatusMenuText::accessibilityAllowed);
  } else {
    addCommand(menu, StatusMenuText::allowAccessibility, this, &AppDelegate::openSettings);
  }

  const HotKey trigger = controller_->config().trigger;
  const std::string chord = trigger.displayName(layout_.name(trigger.keyCode));
  const ShortcutStatus status(controller_->triggerRegistration(), trigger,
                              controller_->hotKey().symbolicHotKeys());
  addLine(menu, StatusMenuText::shortcutLine(chord, status.menuText()));

  if (services_.gate.isSecureInputActive()) addLine(menu, StatusMenuText::securePaused);

  addCommand(menu, StatusMenuText::showLabels, this, &AppDelegate::showHints);
  menu.addSeparator();
  addCommand(menu, StatusMenuText::settings, this, &AppDelegate::openSettings, kSettingsKey);
  addCommand(
      menu, StatusMenuText::quit, this, [this] { services_.quit(); }, kQuitKey);
}

void AppDelegate::openSettings() {
  if (!controller_ || !statusItem_) return;
  if (!settingsWindow_) {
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
    // The main menu's commands, reachable by their keys while the window is
    // the active one.
    settingsWindow_->addActions(applicationMenu_->actions());
    settingsWindow_->addActions(windowMenu_->actions());
  }
  settingsWindow_->showSettings();
}

void AppDelegate::showHints() {
  if (!controller_) return;
  TriggerGate gate = TriggerGate::ready();
  if (!services_.gate.isProcessTrusted()) {
    gate = TriggerGate::blocked(Alert::needsAccessibility);
  } else if (services_.gate.isSecureInputActive()) {
    gate = TriggerGate::blocked(Alert::secureInputActive);
  }
  controller_->send(HintController::SessionEvent::trigger(gate));
}

bool AppDelegate::applicationShouldHandleReopen() {
  openSettings();
  return false;
}

void AppDelegate::hideApplication() {
  if (settingsWindow_) settingsWindow_->hide();
}

void AppDelegate::closeKeyWindow() {
  if (QWidget* window = QApplication::activeWindow()) window->close();
}

}  // namespace glintkey
