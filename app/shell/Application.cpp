#include "app/shell/Application.h"

#include <unistd.h>
#include <xcb/xcb.h>

#include <QApplication>
#include <QGuiApplication>
#include <QIcon>
#include <QPixmap>
#include <QScreen>
#include <QSocketNotifier>
#include <QTimer>
#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <mutex>
#include <string>
#include <utility>

#include "app/look/AppIcon.h"
#include "app/overlay/NoticeQt.h"
#include "app/overlay/OverlayQt.h"
#include "app/overlay/QtGeometry.h"
#include "app/press/Perform.h"
#include "app/press/PointerActions.h"
#include "app/scan/Desktop.h"
#include "app/scan/Lanes.h"
#include "app/scan/Scanner.h"
#include "app/scan/WarmUps.h"
#include "app/session/HintController.h"
#include "app/session/SessionServices.h"
#include "app/settings/SettingsStore.h"
#include "app/shell/AppDelegate.h"
#include "app/shell/AutomationClient.h"
#include "app/shell/AutomationServer.h"
#include "app/shell/QtClipboard.h"
#include "app/shell/QtMainLoop.h"
#include "app/shell/SessionAutomation.h"
#include "app/shell/SessionTrace.h"
#include "automation/AutomationDispatcher.h"
#include "automation/AutomationJson.h"
#include "platform/atspi/AtspiAccessibility.h"
#include "platform/atspi/AtspiRegistryWatch.h"
#include "platform/canberra/CanberraBell.h"
#include "platform/syslog/SyslogLog.h"
#include "platform/xdg/JsonDefaults.h"
#include "platform/xdg/XdgAutostart.h"

// Xlib's macros (None, Bool, Status, ...) clash with Qt's names: the X11
// implementations, which include Xlib, come after every Qt header.
#include "platform/x11/X11BusAddress.h"
#include "platform/x11/X11Connection.h"
#include "platform/x11/X11Desktop.h"
#include "platform/x11/X11HotKeys.h"
#include "platform/x11/X11KeyboardGrab.h"
#include "platform/x11/X11Pointer.h"
#include "platform/x11/X11WindowActivation.h"
#include "platform/x11/XkbKeyboardCharacters.h"

#ifndef GLINTKEY_VERSION
#define GLINTKEY_VERSION "0.0.0"
#endif

namespace glintkey {

namespace {

/// Sends whatever Qt's own X connection still holds back, such as the
/// release of the tray menu's grab right after the menu was used, so that the
/// server does not take our own menu for another client's.
void flushQtConnection() {
  if (auto* x11 = qApp->nativeInterface<QNativeInterface::QX11Application>()) {
    if (xcb_connection_t* qtConnection = x11->connection()) xcb_flush(qtConnection);
  }
}

/// One program per user and display. A later start asks the running one,
/// over its automation socket, to bring its settings window forward (what
/// reopening a running application does), and ends. True when the running
/// program answered.
bool askRunningToOpenItsWindow() {
  const auto path = AutomationClient::socketPath();
  if (!path) return false;
  auto request = encode(AutomationRequest{"reopen", AutomationCommand::openWindow(), ""});
  return request && AutomationClient::exchange(*path, *request).hasValue();
}

/// The application icon, drawn at the sizes window lists and task bars use.
QIcon applicationIcon() {
  QIcon icon;
  for (const double side : {16.0, 24.0, 32.0, 48.0, 64.0, 128.0})
    icon.addPixmap(QPixmap::fromImage(AppIcon{side}.image()));
  return icon;
}

/// The settings window's frame in global X pixels while it shows.
std::optional<GlobalRect> shownWindowFrame(const QWidget* window) {
  if (window == nullptr || !window->isVisible() || window->screen() == nullptr) return std::nullopt;
  const QScreen* screen = window->screen();
  return Desktop::pixelRect(window->frameGeometry(), screen->geometry().topLeft(),
                            screen->devicePixelRatio());
}

/// SIGTERM and SIGINT end the event loop like "Quit Glintkey" does, so the
/// keyboard and the hot key are given back in order.
class StopSignals {
 public:
  StopSignals() {
    if (::pipe(fds_) != 0) return;
    writeEnd_ = fds_[1];
    std::signal(SIGTERM, &StopSignals::onSignal);
    std::signal(SIGINT, &StopSignals::onSignal);
    notifier_ = std::make_unique<QSocketNotifier>(fds_[0], QSocketNotifier::Read);
    QObject::connect(notifier_.get(), &QSocketNotifier::activated, [] { QCoreApplication::quit(); });
  }
  ~StopSignals() {
    std::signal(SIGTERM, SIG_DFL);
    std::signal(SIGINT, SIG_DFL);
    notifier_.reset();
    if (fds_[0] >= 0) {
      ::close(fds_[0]);
      ::close(fds_[1]);
    }
    writeEnd_ = -1;
  }

 private:
  static void onSignal(int) {
    if (writeEnd_ >= 0) {
      const char byte = 1;
      [[maybe_unused]] const ssize_t written = ::write(writeEnd_, &byte, 1);
    }
  }
  static inline volatile std::sig_atomic_t writeEnd_ = -1;
  int fds_[2] = {-1, -1};
  std::unique_ptr<QSocketNotifier> notifier_;
};

}  // namespace

struct Application::Wiring {
  Options options;
  QtMainLoop loop;
  std::unique_ptr<X11Connection> connection;
  std::unique_ptr<X11HotKeys> hotKeys;
  std::unique_ptr<X11KeyboardGrab> keyboardGrab;
  std::unique_ptr<XkbKeyboardCharacters> characters;
  std::unique_ptr<X11Pointer> pointer;
  /// The sound theme's bell, with the X bell when no sound can be played.
  std::unique_ptr<CanberraBell> bell;
  std::shared_ptr<X11Desktop> desktop;
  std::shared_ptr<X11WindowActivation> activator;
  AXWindowSystem windowSystem;
  std::unique_ptr<AtspiAccessibility> accessibility;
  // Our own process is read here instead of on the Qt main thread, which must
  // stay free to answer those very requests.
  WorkerThreadExecutor selfLane;
  std::unique_ptr<Lanes> lanes;
  std::unique_ptr<WarmUps> warmUps;
  /// Tells `warmUps` of each application that comes or goes; after it, so
  /// that it goes first.
  std::unique_ptr<AtspiRegistryWatch> registryWatch;
  std::unique_ptr<OverlayQt> overlay;
  std::unique_ptr<NoticeQt> notice;
  std::unique_ptr<JsonDefaults> defaults;
  /// The defaults as the shell uses them: failed writes are told.
  std::unique_ptr<ReportingDefaults> reportedDefaults;
  std::unique_ptr<XdgAutostart> loginItems;
  SyslogLog syslog;
  std::unique_ptr<TracingLog> log;
  std::unique_ptr<TracingOverlay> tracingOverlay;
  std::unique_ptr<AccessibilityGate> gate;
  ThreadJobs jobs;
  std::unique_ptr<LaneActionsRunner> laneActions;
  QtClipboard clipboard;
  std::unique_ptr<TracingActions> actions;
  std::unique_ptr<StopSignals> stopSignals;
  std::unique_ptr<AppDelegate> delegate;
  std::unique_ptr<SessionAutomation> automation;
  std::unique_ptr<AutomationDispatcher> dispatcher;
  /// Window managers' commands and later starts of the program.
  std::unique_ptr<AutomationServer> server;

  std::shared_ptr<HintController> makeController(const HintConfig& config) {
    // The scanner is built once, with the launch configuration.
    auto scanner = std::make_shared<Scanner>(config, *desktop, *lanes);
    std::shared_ptr<X11Desktop> queries = desktop;
    return HintController::create(config,
                                  HintController::Services{
                                      .hotKeys = *hotKeys,
                                      .keyboardGrab = *keyboardGrab,
                                      .characters = *characters,
                                      .overlay = *tracingOverlay,
                                      .notice = *notice,
                                      .scanner = std::move(scanner),
                                      .desktop = *desktop,
                                      // This desktop has no status-item bar, so no application
                                      // is planned for status items.
                                      .runningApps = [queries] { return Desktop::runningApps(*queries, {}); },
                                      .gate = *gate,
                                      .bell = *bell,
                                      .log = *log,
                                      .mainThread = loop,
                                      .jobs = jobs,
                                      .actions = *actions,
                                      .clipboard = &clipboard,
                                      .pointer = pointer.get(),
                                  });
  }
};

std::expected<std::unique_ptr<Application>, std::string> Application::create(Options options) {
  auto wiring = std::make_unique<Wiring>();
  Wiring& p = *wiring;
  p.options = options;

  p.connection = X11Connection::open(p.loop);
  if (!p.connection) return std::unexpected("cannot connect to the X display (is DISPLAY set?)");
  auto desktop = X11Desktop::open();
  if (!desktop) return std::unexpected("cannot read the X display's windows");
  p.desktop = std::move(desktop).value();
  p.pointer = X11Pointer::open();
  if (!p.pointer) return std::unexpected("the X display cannot synthesize clicks (no XTest extension)");
  p.bell = std::make_unique<CanberraBell>(*p.pointer);
  p.hotKeys = std::make_unique<X11HotKeys>(p.connection.get());
  p.keyboardGrab = std::make_unique<X11KeyboardGrab>(p.connection.get(), p.desktop.get());
  p.characters = std::make_unique<XkbKeyboardCharacters>(p.connection.get());

  p.activator = X11WindowActivation::open();
  if (!p.activator) return std::unexpected("cannot raise windows on the X display");
  std::shared_ptr<X11Desktop> queries = p.desktop;
  std::shared_ptr<X11WindowActivation> activator = p.activator;
  p.windowSystem.clientWindows = [queries](PID pid) { return queries->clientWindows(pid); };
  p.windowSystem.activePID = [queries] { return queries->runningApps().frontmost; };
  p.windowSystem.activate = [activator](WindowID window) { return activator->activate(window); };
  p.windowSystem.publishBusAddress = [](const std::string& address) {
    publishAccessibilityBusAddress(address);
  };

  p.accessibility = std::make_unique<AtspiAccessibility>(p.windowSystem);
  if (const std::string problem = p.accessibility->connectionError(); !problem.empty()) {
    return std::unexpected("the accessibility bus is not reachable: " + problem);
  }
  // Qt 5 applications started from now on find the bus even where the
  // session left its address off the display.
  if (p.accessibility->isProcessTrusted()) p.accessibility->publishBusAddress();
  AXWindowSystem windowSystem = p.windowSystem;
  p.lanes = std::make_unique<Lanes>(
      [windowSystem] { return std::make_unique<AtspiAccessibility>(windowSystem); }, p.selfLane);
  // First contact with each application is made now and as applications
  // register, not in the chord's scan.
  p.warmUps = std::make_unique<WarmUps>(*p.lanes, p.desktop->selfPID());
  p.warmUps->connectLanes();
  WarmUps* warmUps = p.warmUps.get();
  auto watch = AtspiRegistryWatch::start(
      p.loop, AtspiRegistryWatch::Events{
                  .appeared = [warmUps](const AXElement& application,
                                        std::optional<PID> pid) { warmUps->appeared(application, pid); },
                  .gone = [warmUps](const AXElement& application,
                                    std::optional<PID> pid) { warmUps->gone(application, pid); },
              });
  // Without it each scan still finds the applications itself, only slower
  // the first time.
  if (watch) p.registryWatch = std::move(watch).value();

  p.overlay = std::make_unique<OverlayQt>();
  p.notice = std::make_unique<NoticeQt>();
  const auto defaultsPath = JsonDefaults::standardPath();
  if (!defaultsPath) return std::unexpected("no configuration folder (set HOME or XDG_CONFIG_HOME)");
  p.defaults = std::make_unique<JsonDefaults>(*defaultsPath);
  p.loginItems = std::make_unique<XdgAutostart>(XdgAutostart::forThisProgram());
  p.log = std::make_unique<TracingLog>(p.syslog, options.trace);
  p.reportedDefaults = std::make_unique<ReportingDefaults>(*p.defaults, *p.log, *p.notice);

  Wiring* self = &p;
  auto controller = [self]() -> const HintController* {
    return self->delegate ? self->delegate->controller() : nullptr;
  };
  p.tracingOverlay = std::make_unique<TracingOverlay>(*p.overlay, options.trace, controller);
  X11KeyboardGrab* keyboardGrab = p.keyboardGrab.get();
  p.gate = std::make_unique<AccessibilityGate>(*p.accessibility, [keyboardGrab, controller] {
    // While a session runs the keyboard is ours; only an idle press asks.
    const HintController* c = controller();
    if (c != nullptr && !c->machine().phase().isIdle()) return false;
    flushQtConnection();
    return keyboardGrab->isHeldElsewhere();
  });
  p.laneActions = std::make_unique<LaneActionsRunner>(*p.pointer);
  p.actions = std::make_unique<TracingActions>(*p.laneActions, options.trace);

  p.delegate = std::make_unique<AppDelegate>(AppDelegate::Services{
      .defaults = *p.reportedDefaults,
      .accessibility = *p.accessibility,
      .gate = *p.gate,
      .characters = *p.characters,
      .loginItems = *p.loginItems,
      .makeController = [self](const HintConfig& config) { return self->makeController(config); },
      .quit = [] { QCoreApplication::quit(); },
      .version = std::string(GLINTKEY_VERSION),
  });
  OverlayQt* overlay = p.overlay.get();
  AppDelegate* delegate = p.delegate.get();
  p.automation = std::make_unique<SessionAutomation>(SessionAutomation::Services{
      .controller = [delegate] { return delegate->controller(); },
      .gate = *p.gate,
      .defaults = *p.defaults,
      .overlayPanels = [overlay] { return overlay->shownFrames(); },
      .appWindow = [delegate] { return shownWindowFrame(delegate->settingsWindow()); },
      .openWindow = [delegate] { delegate->applicationShouldHandleReopen(); },
  });
  p.dispatcher = std::make_unique<AutomationDispatcher>(*p.automation);
  return std::unique_ptr<Application>(new Application(std::move(wiring)));
}

Application::Application(std::unique_ptr<Wiring> wiring) : wiring_(std::move(wiring)) {}

Application::~Application() { shutdown(); }

void Application::shutdown() {
  // The shell first: it gives back the keyboard and the chord while the
  // connection they live on is still open. Closing the automation socket
  // removes its file.
  wiring_->server.reset();
  wiring_->delegate.reset();
  wiring_->overlay.reset();
  wiring_->notice.reset();
  wiring_->stopSignals.reset();
}

AppDelegate& Application::delegate() { return *wiring_->delegate; }

int Application::run() {
  wiring_->stopSignals = std::make_unique<StopSignals>();
  if (const auto path = AutomationClient::socketPath()) {
    wiring_->server = std::make_unique<AutomationServer>(*wiring_->dispatcher);
    if (!wiring_->server->listen(QString::fromStdString(*path))) {
      std::fprintf(stderr,
                   "glintkey: cannot listen at %s; window-manager commands will not reach this program\n",
                   path->c_str());
    }
  }
  QTimer::singleShot(0, wiring_->delegate.get(), [this] {
    wiring_->delegate->applicationDidFinishLaunching();
    SessionTrace::writeLine(wiring_->options.trace, "ready");
  });
  const int status = QApplication::exec();
  SessionTrace::writeLine(wiring_->options.trace, "quit");
  return status;
}

int runProgram(int argc, char** argv) {
  if (std::getenv("DISPLAY") == nullptr || *std::getenv("DISPLAY") == '\0') {
    std::fputs("glintkey: no X display (DISPLAY is not set); `glintkey --demo` runs a headless demo\n",
               stderr);
    return 1;
  }
  // Qt picks the X11 platform: the panels, the tray icon and the hot keys
  // must all live on the same display.
  qputenv("QT_QPA_PLATFORM", "xcb");
  QApplication qtApp(argc, argv);
  QApplication::setApplicationName(QStringLiteral("Glintkey"));
  QApplication::setApplicationVersion(QStringLiteral(GLINTKEY_VERSION));
  // The installed desktop entry and icon are named after the program.
  QApplication::setDesktopFileName(QStringLiteral("glintkey"));
  QApplication::setWindowIcon(applicationIcon());
  // The tray icon and the settings window come and go; neither ends the program.
  QApplication::setQuitOnLastWindowClosed(false);

  if (askRunningToOpenItsWindow()) {
    std::fputs("glintkey: already running on this display; its settings window is brought forward\n", stderr);
    return 0;
  }

  const char* trace = std::getenv("GLINTKEY_TRACE");
  Application::Options options;
  if (trace != nullptr && *trace != '\0') options.trace = stdout;
  auto app = Application::create(options);
  if (!app) {
    std::fprintf(stderr, "glintkey: %s\n", app.error().c_str());
    return 1;
  }
  const int status = (*app)->run();
  (*app)->shutdown();
  std::fflush(stdout);
  std::fflush(stderr);
  // Scan and action threads may still be working against the lanes and the
  // desktop connections; the process ends here rather than tearing those down
  // under them.
  std::_Exit(status);
}

int runDemo(const char* demoScript) {
  std::string self(4096, '\0');
  const ssize_t length = ::readlink("/proc/self/exe", self.data(), self.size() - 1);
  if (length > 0) {
    self.resize(static_cast<std::size_t>(length));
    ::setenv("GLINTKEY_PROGRAM", self.c_str(), 1);
  }
  ::execl("/bin/bash", "bash", demoScript, static_cast<char*>(nullptr));
  std::fprintf(stderr, "glintkey: cannot start the demo script %s\n", demoScript);
  return 1;
}

}  // namespace glintkey
