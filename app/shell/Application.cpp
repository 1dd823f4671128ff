#include "app/shell/Application.h"

#include <unistd.h>

#include <QApplication>
#include <QGuiApplication>
#include <QIcon>
#include <QKeyEvent>
#include <QPixmap>
#include <QScreen>
#include <QSocketNotifier>
#include <QTimer>
#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <iostream>
#include <mutex>
#include <string>
#include <utility>

#include "app/keys/KeyboardLayout.h"
#include "app/look/AppIcon.h"
#include "app/overlay/NoticeImages.h"
#include "app/overlay/NoticeQt.h"
#include "app/overlay/OverlayImages.h"
#include "app/overlay/OverlayQt.h"
#include "app/overlay/QtGeometry.h"
#include "app/press/Perform.h"
#include "app/press/PointerActions.h"
#include "app/scan/Desktop.h"
#include "app/scan/Lanes.h"
#include "app/scan/ScanCommand.h"
#include "app/scan/Scanner.h"
#include "app/scan/WarmUps.h"
#include "app/session/HintController.h"
#include "app/session/SessionServices.h"
#include "app/settings/SettingsStore.h"
#include "app/shell/AppDelegate.h"
#include "app/shell/AutomationClient.h"
#include "app/shell/AutomationServer.h"
#include "app/shell/InstanceLock.h"
#include "app/shell/PlatformChoice.h"
#include "app/shell/QtClipboard.h"
#include "app/shell/QtMainLoop.h"
#include "app/shell/SessionAutomation.h"
#include "app/shell/SessionTrace.h"
#include "automation/AutomationDispatcher.h"
#include "automation/AutomationJson.h"
#include "platform/atspi/AtspiAccessibility.h"
#include "platform/atspi/AtspiRegistryWatch.h"
#include "platform/syslog/SyslogLog.h"
#include "platform/xdg/JsonDefaults.h"
#include "platform/xdg/XdgAutostart.h"

#ifndef GLINTKEY_VERSION
#define GLINTKEY_VERSION "0.0.0"
#endif

namespace glintkey {

namespace {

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

/// The settings window's key recorder over the platform's native key codes.
QtKeyMonitor::Translator keyTranslator(NativeKeys keys) {
  return [keys = std::move(keys)](const QKeyEvent& event) -> std::optional<RecordedKey> {
    if (event.nativeScanCode() == 0) return std::nullopt;
    const auto code = keys.virtualKey(event.nativeScanCode());
    if (!code) return std::nullopt;
    return RecordedKey{*code, keys.modifiers(event.nativeModifiers())};
  };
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
  /// The window system's services; everything below is built on them and
  /// goes first.
  Platform platform;
  std::unique_ptr<AtspiAccessibility> accessibility;
  // Our own process is read here instead of on the Qt main thread, which must
  // stay free to answer those very requests.
  WorkerThreadExecutor selfLane;
  std::unique_ptr<Lanes> lanes;
  std::unique_ptr<WarmUps> warmUps;
  /// Tells `warmUps` of each application that comes or goes; after it, so
  /// that it goes first.
  std::unique_ptr<AtspiRegistryWatch> registryWatch;
  /// Qt's own panels, or images on the platform's surfaces where those
  /// cannot float over everything.
  std::unique_ptr<Overlay> overlay;
  /// The displays whose labels show, for the automation's overlay query.
  std::function<std::vector<GlobalRect>()> overlayFrames;
  /// Qt's own pill, or an image on the platform's surfaces.
  std::unique_ptr<Notice> notice;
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

  /// The accessibility layer, its lanes, the first contacts made ahead
  /// and the registry watch that keeps them current.
  void startAccessibility();
  /// The label overlay and the notice, on the platform's own surfaces where
  /// it has them, else as Qt windows.
  void makePresentation();

  std::shared_ptr<HintController> makeController(const HintConfig& config) {
    // The scanner is built once, with the launch configuration.
    auto scanner = std::make_shared<Scanner>(config, *platform.desktop, *lanes);
    std::shared_ptr<DesktopQueries> queries = platform.desktop;
    return HintController::create(config,
                                  HintController::Services{
                                      .hotKeys = *platform.hotKeys,
                                      .keyboardGrab = *platform.keyboardGrab,
                                      .characters = *platform.characters,
                                      .overlay = *tracingOverlay,
                                      .notice = *notice,
                                      .scanner = std::move(scanner),
                                      .desktop = *platform.desktop,
                                      // This desktop has no status-item bar, so no application
                                      // is planned for status items.
                                      .runningApps = [queries] { return Desktop::runningApps(*queries, {}); },
                                      .gate = *gate,
                                      .bell = *platform.bell,
                                      .log = *log,
                                      .mainThread = loop,
                                      .jobs = jobs,
                                      .actions = *actions,
                                      .clipboard = &clipboard,
                                      .pointer = platform.pointer.get(),
                                  });
  }
};

void Application::Wiring::startAccessibility() {
  accessibility = std::make_unique<AtspiAccessibility>(platform.windowSystem);
  // Without a bus the program still runs: the setup window says how to get
  // one, and the bus is looked for again while it waits.
  if (const std::string problem = accessibility->connectionError(); !problem.empty()) {
    std::fprintf(stderr, "glintkey: the accessibility bus is not reachable: %s\n", problem.c_str());
  }
  // Qt 5 applications started from now on find the bus even where the
  // session left its address off the display.
  if (accessibility->isProcessTrusted()) accessibility->publishBusAddress();
  AXWindowSystem windowSystem = platform.windowSystem;
  lanes = std::make_unique<Lanes>(
      [windowSystem] { return std::make_unique<AtspiAccessibility>(windowSystem); }, selfLane);
  // First contact with each application is made now and as applications
  // register, not in the chord's scan.
  warmUps = std::make_unique<WarmUps>(*lanes, platform.desktop->selfPID());
  warmUps->connectLanes();
  WarmUps* ahead = warmUps.get();
  auto watch = AtspiRegistryWatch::start(
      loop, AtspiRegistryWatch::Events{
                .appeared = [ahead](const AXElement& application,
                                    std::optional<PID> pid) { ahead->appeared(application, pid); },
                .gone = [ahead](const AXElement& application,
                                std::optional<PID> pid) { ahead->gone(application, pid); },
            });
  // Without it each scan still finds the applications itself, only slower
  // the first time.
  if (watch) registryWatch = std::move(watch).value();
}

void Application::Wiring::makePresentation() {
  if (platform.overlaySurfaces) {
    auto images = std::make_unique<OverlayImages>(*platform.overlaySurfaces);
    overlayFrames = [raw = images.get()] { return raw->shownFrames(); };
    overlay = std::move(images);
  } else {
    auto panels = std::make_unique<OverlayQt>();
    overlayFrames = [raw = panels.get()] { return raw->shownFrames(); };
    overlay = std::move(panels);
  }
  if (platform.noticeSurfaces) {
    std::shared_ptr<DesktopQueries> queries = platform.desktop;
    // No client knows where the pointer is there: the first display.
    notice = std::make_unique<NoticeImages>(*platform.noticeSurfaces, [queries]() -> std::optional<Display> {
      const auto displays = queries->displays();
      if (displays.empty()) return std::nullopt;
      return displays.front();
    });
  } else {
    notice = std::make_unique<NoticeQt>();
  }
}

Result<std::unique_ptr<Application>, std::string> Application::create(Options options) {
  auto wiring = std::make_unique<Wiring>();
  Wiring& p = *wiring;
  p.options = options;

  auto platform = openPlatform(options.platform, p.loop);
  if (!platform) return fail(platform.error());
  p.platform = std::move(platform).value();

  p.startAccessibility();
  p.makePresentation();
  const auto defaultsPath = JsonDefaults::standardPath();
  if (!defaultsPath) return fail(std::string("no configuration folder (set HOME or XDG_CONFIG_HOME)"));
  p.defaults = std::make_unique<JsonDefaults>(*defaultsPath);
  p.loginItems = std::make_unique<XdgAutostart>(XdgAutostart::forThisProgram());
  p.log = std::make_unique<TracingLog>(p.syslog, options.trace);
  p.reportedDefaults = std::make_unique<ReportingDefaults>(*p.defaults, *p.log, *p.notice);

  Wiring* self = &p;
  auto controller = [self]() -> const HintController* {
    return self->delegate ? self->delegate->controller() : nullptr;
  };
  p.tracingOverlay = std::make_unique<TracingOverlay>(*p.overlay, options.trace, controller);
  KeyboardGrab* keyboardGrab = p.platform.keyboardGrab.get();
  std::function<void()> flushToolkit = p.platform.flushToolkit;
  p.gate = std::make_unique<AccessibilityGate>(*p.accessibility, [keyboardGrab, flushToolkit, controller] {
    // While a session runs the keyboard is ours; only an idle press asks.
    const HintController* c = controller();
    if (c != nullptr && !c->machine().phase().isIdle()) return false;
    // Our own popup (the tray menu opening or closing) holds the keyboard
    // on the toolkit's connection for a moment; that is not another
    // program's grab.
    if (QApplication::activePopupWidget() != nullptr) return false;
    flushToolkit();
    return keyboardGrab->isHeldElsewhere();
  });
  p.laneActions = std::make_unique<LaneActionsRunner>(*p.platform.pointer);
  p.actions = std::make_unique<TracingActions>(*p.laneActions, options.trace);

  p.delegate = std::make_unique<AppDelegate>(AppDelegate::Services{
      .defaults = *p.reportedDefaults,
      .accessibility = *p.accessibility,
      .gate = *p.gate,
      .characters = *p.platform.characters,
      .loginItems = *p.loginItems,
      .notice = *p.notice,
      .keyTranslator = keyTranslator(p.platform.nativeKeys),
      .makeController = [self](const HintConfig& config) { return self->makeController(config); },
      .busMissing = [self] { return self->accessibility->connectionError(); },
      .trayForeground = p.platform.trayForeground,
      .quit = [] { QCoreApplication::quit(); },
      .version = std::string(GLINTKEY_VERSION),
  });
  AppDelegate* delegate = p.delegate.get();
  p.automation = std::make_unique<SessionAutomation>(SessionAutomation::Services{
      .controller = [delegate] { return delegate->controller(); },
      .gate = *p.gate,
      .defaults = *p.reportedDefaults,
      .overlayPanels = p.overlayFrames,
      .appWindow = [delegate] { return shownWindowFrame(delegate->settingsWindow()); },
      .openWindow = [delegate] { delegate->applicationShouldHandleReopen(); },
      .keyNamed =
          [self](std::string_view name) {
            return KeyboardLayout(*self->platform.characters).keyCodeNamed(name);
          },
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
    TracingLog* log = wiring_->log.get();
    wiring_->server->setLog(
        [log](const std::string& message) { log->write(LogLevel::defaultLevel, message); });
    if (!wiring_->server->listen(QString::fromStdString(*path))) {
      const std::string& why = wiring_->server->error();
      log->write(LogLevel::defaultLevel, "automation socket: " + why);
      std::fprintf(stderr, "glintkey: %s; window-manager commands will not reach this program\n",
                   why.c_str());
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
  const auto chosen = choosePlatform();
  if (!chosen) {
    std::fprintf(stderr, "glintkey: %s\n", chosen.error().c_str());
    return 1;
  }
  const PlatformKind kind = chosen.value();
  if (auto prepared = preparePlatform(kind); !prepared) {
    std::fprintf(stderr, "glintkey: %s\n", prepared.error().c_str());
    return 1;
  }
  QApplication qtApp(argc, argv);
  QApplication::setApplicationName(QStringLiteral("Glintkey"));
  QApplication::setApplicationVersion(QStringLiteral(GLINTKEY_VERSION));
  // The installed desktop entry and icon are named after the program.
  QApplication::setDesktopFileName(QStringLiteral("glintkey"));
  QApplication::setWindowIcon(applicationIcon());
  // The tray icon and the settings window come and go; neither ends the program.
  QApplication::setQuitOnLastWindowClosed(false);

  // One program per user and display, held for the program's life.
  auto claimed = SingleInstance::claim();
  if (const auto* end = std::get_if<SingleInstance::End>(&claimed)) return end->exitStatus;

  const char* trace = std::getenv("GLINTKEY_TRACE");
  Application::Options options;
  options.platform = kind;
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

int runScanCommand(std::ostream& out, std::ostream& err) {
  const auto chosen = choosePlatform();
  if (!chosen) {
    err << "glintkey: cannot scan: " << chosen.error() << "\n";
    return 1;
  }
  auto opened = openScanPlatform(chosen.value());
  if (!opened) {
    err << "glintkey: cannot scan: " << opened.error() << "\n";
    return 1;
  }
  const ScanPlatform platform = std::move(opened).value();
  const AXWindowSystem windowSystem = platform.windowSystem;
  {
    // Asked on this thread with a context of its own; the lanes make theirs.
    AtspiAccessibility probe(windowSystem);
    if (const std::string problem = probe.connectionError(); !problem.empty()) {
      err << "glintkey: cannot scan: the accessibility bus is not reachable: " << problem << "\n";
      return 1;
    }
    probe.setSystemWideMessagingTimeout(HintConfig::seconds(HintConfig::standard().axMessagingTimeout));
  }
  return writeScan(
      *platform.desktop, [windowSystem] { return std::make_unique<AtspiAccessibility>(windowSystem); }, out,
      err);
}

int runDemo() {
  std::string self(4096, '\0');
  const ssize_t length = ::readlink("/proc/self/exe", self.data(), self.size() - 1);
  if (length <= 0) {
    std::fputs("glintkey: cannot tell where the program is, so the demo cannot be found\n", stderr);
    return 1;
  }
  self.resize(static_cast<std::size_t>(length));
  ::setenv("GLINTKEY_PROGRAM", self.c_str(), 1);
  const std::string folder = self.substr(0, self.rfind('/'));
  for (const std::string& script :
       {folder + "/../share/glintkey/demo.sh", folder + "/share/glintkey/demo.sh"}) {
    if (::access(script.c_str(), R_OK) != 0) continue;
    ::execl("/bin/bash", "bash", script.c_str(), static_cast<char*>(nullptr));
    std::fprintf(stderr, "glintkey: cannot start the demo script %s\n", script.c_str());
    return 1;
  }
  std::fprintf(stderr, "glintkey: the demo is not installed beside %s (share/glintkey/demo.sh)\n",
               self.c_str());
  return 1;
}

}  // namespace glintkey
