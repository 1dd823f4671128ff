// app/shell/: the running program: start-up, the tray menu, the main loop and the wiring of every Linux
// implementation.
#pragma once

#include <cstdio>
#include <memory>
#include <ostream>
#include <string>

#include "app/shell/PlatformChoice.h"
#include "core/Result.h"

namespace glintkey {

class AppDelegate;

/// The running program: builds the window system's platform bundle
/// (`openPlatform`: keyboard, pointer, desktop queries, ...) and every other
/// Linux implementation once (AT-SPI contexts and lanes, Qt panels, the
/// defaults file, the autostart entry, the system log),
/// hands them to the hint controller and the application delegate, and runs
/// the Qt event loop. A QApplication must exist before `create`.
class Application {
 public:
  struct Options {
    /// Where session steps are echoed, one line each (labels shown with every
    /// hint, scans, alerts, presses); null for none. For the demo and the
    /// end-to-end tests, which watch the program from outside.
    std::FILE* trace = nullptr;
    /// The window system whose bundle the program is wired from.
    PlatformKind platform = PlatformKind::x11;
  };

  /// Everything built, or why the desktop could not be reached.
  [[nodiscard]] static Result<std::unique_ptr<Application>, std::string> create(Options options);
  ~Application();
  Application(const Application&) = delete;
  Application& operator=(const Application&) = delete;

  /// Finishes launching once the event loop runs, then runs it until the
  /// user quits or the process is asked to stop. Returns the exit status.
  int run();
  /// Takes the shell down in order (labels, tray icon, keyboard and chord
  /// given back) while the connections it uses are still open. Scans and
  /// actions still running on other threads are not waited for: end the
  /// process right after.
  void shutdown();

  AppDelegate& delegate();

 private:
  struct Wiring;
  explicit Application(std::unique_ptr<Wiring> wiring);
  std::unique_ptr<Wiring> wiring_;
};

/// The program's run on the user's X display: makes the QApplication, builds
/// and runs everything, and returns the exit status (1, with a message on
/// stderr, when the desktop cannot be reached). A non-empty GLINTKEY_TRACE
/// environment variable echoes session steps on stdout.
int runProgram(int argc, char** argv);

/// `glintkey --scan`: scans the current desktop once and writes the report
/// as JSON to `out`. Returns the process exit status; a desktop or an
/// accessibility bus that cannot be reached is a message on `err` and 1.
int runScanCommand(std::ostream& out, std::ostream& err);

/// The headless demo: replaces this process with the demo script, which
/// runs this same program on a private headless desktop. The script is looked
/// for beside the program: `../share/glintkey/demo.sh` where it is installed,
/// `share/glintkey/demo.sh` in the build folder. Returns only when the script
/// cannot be started (1, with a message on stderr).
int runDemo();

}  // namespace glintkey
