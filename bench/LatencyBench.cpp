// Chord to labels, timed from outside the program as a user meets it: the
// trigger chord is typed through XTest, and the clock runs until the label
// panel is mapped (its MapNotify) and until its first frame reaches the X
// server (the first damage on the panel after it was mapped). The program's
// trace (GLINTKEY_TRACE) gives the scan's own duration, per application too.
// Each session is closed with Escape.
//
// Runs inside the headless desktop; bench/latency.sh starts it there with
// the applications to read:
//
//   latency_bench [--program PATH] [--sessions N] [--pause MS] [--name TEXT] [--before COMMAND]
//
// The program is started first, with a settings folder of its own; then
// COMMAND (a shell command that starts the applications and returns once
// they are up); then one cold session, the first chord after the
// applications started, and N warm ones.
#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <functional>
#include <map>
#include <optional>
#include <set>
#include <sstream>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

// Last: Xlib's macros (None, Bool, Status ...) clash with names in other headers.
#include <X11/Xatom.h>
#include <X11/Xlib.h>
#include <X11/extensions/XTest.h>
#include <X11/extensions/Xdamage.h>
#include <X11/keysym.h>

extern char** environ;

namespace {

using Clock = std::chrono::steady_clock;
using namespace std::chrono_literals;

double msBetween(Clock::time_point from, Clock::time_point to) {
  return std::chrono::duration<double, std::milli>(to - from).count();
}

struct Options {
  std::string program;
  int sessions = 20;
  std::chrono::milliseconds pause{700};
  std::string name = "desktop";
  std::string before;
};

/// One application's part of a scan, as the trace gives it.
struct AppPart {
  int pid = 0;
  double ms = 0;
  int nodes = 0;
  int hints = 0;
  std::string end;
};

/// What one session showed, in the harness's clock.
struct Session {
  Clock::time_point chord;
  std::optional<Clock::time_point> mapped;
  std::optional<Clock::time_point> firstFrame;
  /// When the scan's log line arrived, and the duration it states.
  std::optional<Clock::time_point> scanLogged;
  double scanMs = 0;
  std::optional<Clock::time_point> labelsShown;
  int labels = 0;
  std::vector<AppPart> apps;
  std::optional<Clock::time_point> unmapped;
  std::optional<Clock::time_point> closed;
  std::string alert;

  bool shown() const { return mapped && firstFrame && scanLogged && labelsShown; }
  std::optional<double> since(const std::optional<Clock::time_point>& t) const {
    if (!t) return std::nullopt;
    return msBetween(chord, *t);
  }
  std::optional<double> scanStart() const {
    if (!scanLogged) return std::nullopt;
    return msBetween(chord, *scanLogged) - scanMs;
  }
  std::optional<double> scanEndToMap() const {
    if (!scanLogged || !mapped) return std::nullopt;
    return msBetween(*scanLogged, *mapped);
  }
  std::optional<double> mapToFrame() const {
    if (!mapped || !firstFrame) return std::nullopt;
    return msBetween(*mapped, *firstFrame);
  }
};

std::string processName(int pid) {
  std::string name;
  std::getline(std::ifstream("/proc/" + std::to_string(pid) + "/comm"), name);
  return name.empty() ? std::to_string(pid) : name;
}

/// A child process with its standard output on a pipe.
struct Child {
  pid_t pid = -1;
  int output = -1;
};

/// Starts `argv` with this process's environment plus `extraEnvironment`
/// ("NAME=value", replacing any of the same name).
Child spawnProgram(const std::vector<std::string>& argv, bool captureOutput,
                   const std::vector<std::string>& extraEnvironment = {}) {
  int out[2] = {-1, -1};
  if (captureOutput && pipe2(out, O_CLOEXEC) != 0) return {};
  posix_spawn_file_actions_t actions;
  posix_spawn_file_actions_init(&actions);
  if (captureOutput) posix_spawn_file_actions_adddup2(&actions, out[1], STDOUT_FILENO);
  std::vector<std::string> copy = argv;
  std::vector<char*> args;
  for (std::string& a : copy) args.push_back(a.data());
  args.push_back(nullptr);
  std::vector<std::string> environment = extraEnvironment;
  for (char** e = environ; *e != nullptr; ++e) {
    const std::string_view entry(*e);
    const bool replaced =
        std::any_of(extraEnvironment.begin(), extraEnvironment.end(), [&](const std::string& extra) {
          return entry.substr(0, entry.find('=') + 1) == extra.substr(0, extra.find('=') + 1);
        });
    if (!replaced) environment.emplace_back(entry);
  }
  std::vector<char*> envp;
  for (std::string& e : environment) envp.push_back(e.data());
  envp.push_back(nullptr);
  Child child;
  const int spawned = posix_spawnp(&child.pid, args[0], &actions, nullptr, args.data(), envp.data());
  posix_spawn_file_actions_destroy(&actions);
  if (captureOutput) close(out[1]);
  if (spawned != 0) {
    if (captureOutput) close(out[0]);
    return {};
  }
  if (captureOutput) {
    child.output = out[0];
    fcntl(child.output, F_SETFL, O_NONBLOCK);
  }
  return child;
}

int ignoreXErrors(Display*, XErrorEvent*) {
  // Windows of other programs come and go while they are looked at.
  return 0;
}

class Harness {
 public:
  explicit Harness(Options options) : options_(std::move(options)) {}
  ~Harness() { stop(); }

  /// Opens the display and starts the program; an error message, or empty.
  std::string start() {
    display_ = XOpenDisplay(nullptr);
    if (display_ == nullptr) return "no X display: run inside scripts/headless-desktop.sh";
    XSetErrorHandler(ignoreXErrors);
    int event = 0, error = 0, major = 0, minor = 0;
    if (!XTestQueryExtension(display_, &event, &error, &major, &minor)) return "the X server has no XTest";
    if (!XDamageQueryExtension(display_, &damageEvent_, &error)) return "the X server has no DAMAGE";
    root_ = DefaultRootWindow(display_);
    screenWidth_ = DisplayWidth(display_, DefaultScreen(display_));
    screenHeight_ = DisplayHeight(display_, DefaultScreen(display_));
    XSelectInput(display_, root_, SubstructureNotifyMask);
    pidAtom_ = XInternAtom(display_, "_NET_WM_PID", False);
    XSync(display_, False);

    // A settings folder of its own (for the program only), with the setup
    // done, so that no settings window opens.
    configHome_ = std::filesystem::temp_directory_path() / ("glintkey-latency-" + std::to_string(getpid()));
    std::filesystem::create_directories(configHome_ / "glintkey");
    std::ofstream(configHome_ / "glintkey" / "defaults.json") << R"({"setupComplete": true})";
    program_ = spawnProgram({options_.program}, true,
                            {"XDG_CONFIG_HOME=" + configHome_.string(), "GLINTKEY_TRACE=1"});
    if (program_.pid < 0) return "cannot start " + options_.program;
    bool ready = false;
    pump(
        30s, [&] { return ready; }, [&](const std::string& line) { ready = ready || line == "ready"; });
    if (!ready) return "the program did not get ready";
    return {};
  }

  /// Runs the command that brings up the applications, watching the display
  /// meanwhile; false when it failed.
  bool runBefore() {
    if (options_.before.empty()) return true;
    const Child command = spawnProgram({"/bin/sh", "-c", options_.before}, false);
    if (command.pid < 0) return false;
    int status = 0;
    bool finished = false;
    pump(600s, [&] {
      if (!finished && waitpid(command.pid, &status, WNOHANG) == command.pid) finished = true;
      return finished;
    });
    if (!finished) {
      kill(command.pid, SIGTERM);
      waitpid(command.pid, &status, 0);
      return false;
    }
    return WIFEXITED(status) && WEXITSTATUS(status) == 0;
  }

  /// One session: the chord, the labels, Escape.
  Session session() {
    Session s;
    current_ = &s;
    for (const auto& [window, damage] : damages_) XDamageSubtract(display_, damage, 0, 0);
    const KeyCode super = XKeysymToKeycode(display_, XK_Super_L);
    const KeyCode shift = XKeysymToKeycode(display_, XK_Shift_L);
    const KeyCode space = XKeysymToKeycode(display_, XK_space);
    XTestFakeKeyEvent(display_, super, True, CurrentTime);
    XTestFakeKeyEvent(display_, shift, True, CurrentTime);
    XSync(display_, False);
    s.chord = Clock::now();
    XTestFakeKeyEvent(display_, space, True, CurrentTime);
    XFlush(display_);
    XTestFakeKeyEvent(display_, space, False, CurrentTime);
    XTestFakeKeyEvent(display_, shift, False, CurrentTime);
    XTestFakeKeyEvent(display_, super, False, CurrentTime);
    XFlush(display_);
    pump(10s, [&] { return s.shown() || !s.alert.empty(); });

    // A session that ended by itself (an alert) leaves Escape to the
    // application in front, so none is sent.
    if (s.alert.empty()) {
      const KeyCode escape = XKeysymToKeycode(display_, XK_Escape);
      XTestFakeKeyEvent(display_, escape, True, CurrentTime);
      XTestFakeKeyEvent(display_, escape, False, CurrentTime);
      XFlush(display_);
      pump(5s, [&] { return (s.unmapped || !s.mapped) && (s.closed || !s.labelsShown); });
    }
    // Let the applications redraw what the labels covered before the next chord.
    pump(options_.pause, [] { return false; });
    current_ = nullptr;
    return s;
  }

  /// Whether the program still runs (its trace is still open).
  bool programRuns() const { return program_.output >= 0; }

  void stop() {
    if (program_.pid > 0) {
      kill(program_.pid, SIGTERM);
      waitpid(program_.pid, nullptr, 0);
      program_.pid = -1;
    }
    if (program_.output >= 0) close(std::exchange(program_.output, -1));
    if (display_ != nullptr) XCloseDisplay(std::exchange(display_, nullptr));
    if (!configHome_.empty()) std::filesystem::remove_all(std::exchange(configHome_, {}));
  }

 private:
  /// Handles X events and trace lines until `done` or `patience` runs out.
  void pump(std::chrono::milliseconds patience, const std::function<bool()>& done,
            const std::function<void(const std::string&)>& onLine = {}) {
    const auto deadline = Clock::now() + patience;
    while (!done()) {
      const auto now = Clock::now();
      if (now >= deadline) return;
      while (XPending(display_) > 0) {
        XEvent event;
        XNextEvent(display_, &event);
        onEvent(event, Clock::now());
      }
      if (done()) return;
      pollfd fds[2] = {{ConnectionNumber(display_), POLLIN, 0}, {program_.output, POLLIN, 0}};
      const auto wait =
          std::min<long>(50, std::chrono::duration_cast<std::chrono::milliseconds>(deadline - now).count());
      if (poll(fds, 2, static_cast<int>(std::max(1L, wait))) <= 0) continue;
      if (fds[1].revents != 0) readTrace(onLine);
    }
  }

  void readTrace(const std::function<void(const std::string&)>& onLine) {
    char buffer[4096];
    for (;;) {
      const ssize_t n = read(program_.output, buffer, sizeof buffer);
      if (n == 0) {
        // The program has gone: nothing more will come.
        close(std::exchange(program_.output, -1));
        return;
      }
      if (n < 0) return;
      const auto at = Clock::now();
      pending_.append(buffer, static_cast<std::size_t>(n));
      for (std::size_t end = pending_.find('\n'); end != std::string::npos; end = pending_.find('\n')) {
        const std::string line = pending_.substr(0, end);
        pending_.erase(0, end + 1);
        if (onLine) onLine(line);
        onTrace(line, at);
      }
    }
  }

  void onTrace(const std::string& line, Clock::time_point at) {
    if (current_ == nullptr) return;
    Session& s = *current_;
    std::istringstream in(line);
    std::string word;
    in >> word;
    if (word == "labels") {
      int count = 0;
      in >> count;
      if (count > 0 && !s.labelsShown) {
        s.labelsShown = at;
        s.labels = count;
      } else if (count == 0 && s.labelsShown) {
        s.closed = at;
      }
    } else if (word == "scan") {
      AppPart app;
      std::string kind, unit;
      in >> kind >> app.pid >> app.ms >> unit >> app.nodes >> unit >> app.hints >> unit >> app.end;
      if (kind == "app" && !s.labelsShown) s.apps.push_back(app);
    } else if (line.starts_with("log scan ") && !s.scanLogged) {
      // "log scan <id>: <hints> hints from <apps> apps, <nodes> nodes, <ms> ms"
      const std::size_t comma = line.rfind(", ");
      if (comma != std::string::npos) s.scanMs = std::atof(line.c_str() + comma + 2);
      s.scanLogged = at;
    } else if (line.starts_with("log alert ")) {
      s.alert = line.substr(10);
      if (s.scanLogged && !s.labelsShown) s.closed = at;
    }
  }

  void onEvent(const XEvent& event, Clock::time_point at) {
    if (event.type == CreateNotify) {
      // Every override-redirect window is watched from birth: the label
      // panel may draw its first frame moments after it is mapped.
      const XCreateWindowEvent& created = event.xcreatewindow;
      if (created.override_redirect && !damages_.contains(created.window))
        damages_[created.window] = XDamageCreate(display_, created.window, XDamageReportNonEmpty);
    } else if (event.type == DestroyNotify) {
      // The server dropped the damage record with the window.
      damages_.erase(event.xdestroywindow.window);
      panels_.erase(event.xdestroywindow.window);
      others_.erase(event.xdestroywindow.window);
    } else if (event.type == MapNotify) {
      const Window window = event.xmap.window;
      if (!event.xmap.override_redirect || !isPanel(window)) return;
      if (!damages_.contains(window))
        damages_[window] = XDamageCreate(display_, window, XDamageReportNonEmpty);
      if (current_ != nullptr && !current_->mapped) current_->mapped = at;
    } else if (event.type == UnmapNotify) {
      if (current_ != nullptr && panels_.contains(event.xunmap.window) && current_->mapped)
        current_->unmapped = at;
    } else if (event.type == damageEvent_ + XDamageNotify) {
      const auto& damaged = reinterpret_cast<const XDamageNotifyEvent&>(event);
      XDamageSubtract(display_, damaged.damage, 0, 0);
      if (current_ != nullptr && panels_.contains(damaged.drawable) && current_->mapped &&
          !current_->firstFrame)
        current_->firstFrame = at;
    }
  }

  /// Whether `window` is one of the program's label panels: its own window,
  /// covering the screen.
  bool isPanel(Window window) {
    if (panels_.contains(window)) return true;
    if (others_.contains(window)) return false;
    bool ours = false;
    Atom type = 0;
    int format = 0;
    unsigned long count = 0, after = 0;
    unsigned char* data = nullptr;
    if (XGetWindowProperty(display_, window, pidAtom_, 0, 1, False, XA_CARDINAL, &type, &format, &count,
                           &after, &data) == Success &&
        data != nullptr && format == 32 && count == 1) {
      ours = static_cast<pid_t>(*reinterpret_cast<unsigned long*>(data)) == program_.pid;
    }
    if (data != nullptr) XFree(data);
    XWindowAttributes attributes;
    if (ours && XGetWindowAttributes(display_, window, &attributes) != 0)
      ours = attributes.width >= screenWidth_ && attributes.height >= screenHeight_;
    (ours ? panels_ : others_).insert(window);
    return ours;
  }

  Options options_;
  Display* display_ = nullptr;
  Window root_ = 0;
  int screenWidth_ = 0;
  int screenHeight_ = 0;
  int damageEvent_ = 0;
  Atom pidAtom_ = 0;
  std::filesystem::path configHome_;
  Child program_;
  std::string pending_;
  Session* current_ = nullptr;
  std::map<Window, Damage> damages_;
  std::set<Window> panels_;
  std::set<Window> others_;
};

std::string cell(const std::optional<double>& value) {
  char text[32];
  if (!value) return "         -";
  std::snprintf(text, sizeof text, " %9.1f", *value);
  return text;
}

/// `text` padded with spaces to `width` characters (not bytes).
std::string padded(const std::string& text, std::size_t width) {
  std::size_t characters = 0;
  for (const char c : text) characters += (static_cast<unsigned char>(c) & 0xC0) != 0x80 ? 1 : 0;
  return text + std::string(width > characters ? width - characters : 0, ' ');
}

void printHeader() {
  // Ten characters a column, as `cell` writes them.
  std::printf("session   scan at      scan   end→map    mapped map→frame     frame    labels   count\n");
}

void printSession(const std::string& name, const Session& s) {
  std::printf("%s%s%s%s%s%s%s%s   %5d%s%s\n", padded(name, 7).c_str(), cell(s.scanStart()).c_str(),
              cell(s.scanLogged ? std::optional<double>(s.scanMs) : std::nullopt).c_str(),
              cell(s.scanEndToMap()).c_str(), cell(s.since(s.mapped)).c_str(), cell(s.mapToFrame()).c_str(),
              cell(s.since(s.firstFrame)).c_str(), cell(s.since(s.labelsShown)).c_str(), s.labels,
              s.alert.empty() ? "" : "  alert ", s.alert.c_str());
}

std::string summary(std::vector<double> values) {
  if (values.empty()) return "no values";
  std::sort(values.begin(), values.end());
  const std::size_t n = values.size();
  const double median = n % 2 ? values[n / 2] : (values[n / 2 - 1] + values[n / 2]) / 2;
  char text[96];
  std::snprintf(text, sizeof text, "median %7.1f ms  range %7.1f – %7.1f ms  (n=%zu)", median, values.front(),
                values.back(), n);
  return text;
}

void printSummary(const std::vector<Session>& warm) {
  const std::vector<std::pair<std::string, std::function<std::optional<double>(const Session&)>>> phases = {
      {"chord → mapped", [](const Session& s) { return s.since(s.mapped); }},
      {"chord → first frame", [](const Session& s) { return s.since(s.firstFrame); }},
      {"scan (program's own)",
       [](const Session& s) { return s.scanLogged ? std::optional<double>(s.scanMs) : std::nullopt; }},
      {"chord → scan start", [](const Session& s) { return s.scanStart(); }},
      {"scan end → mapped", [](const Session& s) { return s.scanEndToMap(); }},
      {"mapped → first frame", [](const Session& s) { return s.mapToFrame(); }},
  };
  for (const auto& [label, value] : phases) {
    std::vector<double> values;
    for (const Session& s : warm) {
      if (const auto v = value(s)) values.push_back(*v);
    }
    std::printf("  %s %s\n", padded(label, 22).c_str(), summary(values).c_str());
  }
}

/// Each application's own reading time: the cold scan's next to the warm
/// median and range.
void printApplications(const Session& cold, const std::vector<Session>& warm) {
  std::map<int, std::vector<double>> warmMs;
  std::map<int, int> warmCut;
  for (const Session& s : warm) {
    for (const AppPart& app : s.apps) {
      warmMs[app.pid].push_back(app.ms);
      if (app.end != "complete") ++warmCut[app.pid];
    }
  }
  std::printf("per application (its own reading time; cold first scan, then the warm ones):\n");
  std::set<int> pids;
  for (const AppPart& app : cold.apps) pids.insert(app.pid);
  for (const auto& [pid, values] : warmMs) pids.insert(pid);
  for (const int pid : pids) {
    std::string coldText = "   not read";
    for (const AppPart& app : cold.apps) {
      if (app.pid != pid) continue;
      char text[96];
      std::snprintf(text, sizeof text, "%7.1f ms %4d nodes %3d hints %s", app.ms, app.nodes, app.hints,
                    app.end.c_str());
      coldText = text;
    }
    std::printf("  %-16s cold %-44s\n  %-16s warm %s, cut short %d\n", processName(pid).c_str(),
                coldText.c_str(), "", summary(warmMs[pid]).c_str(), warmCut[pid]);
  }
}

int run(const Options& options) {
  Harness harness(options);
  if (const std::string problem = harness.start(); !problem.empty()) {
    std::fprintf(stderr, "latency_bench: %s\n", problem.c_str());
    return 1;
  }
  if (!harness.runBefore()) {
    std::fprintf(stderr, "latency_bench: the command before the sessions failed: %s\n",
                 options.before.c_str());
    return 1;
  }
  std::printf(
      "latency: %s, one cold session and %d warm ones. Per session, in ms: when the scan started (from the\n"
      "chord), how long it took (the program's own log), scan end to the panel mapped, chord to the panel\n"
      "mapped, mapped to its first frame, chord to the first frame, chord to the program's labels trace\n"
      "line, and how many labels.\n",
      options.name.c_str(), options.sessions);
  printHeader();
  const Session cold = harness.session();
  printSession("cold", cold);
  std::fflush(stdout);
  std::vector<Session> warm;
  for (int i = 1; i <= options.sessions && harness.programRuns(); ++i) {
    warm.push_back(harness.session());
    printSession(std::to_string(i), warm.back());
    std::fflush(stdout);
  }
  if (!harness.programRuns()) std::printf("the program ended during the sessions\n");
  harness.stop();

  int failed = 0;
  for (const Session& s : warm) failed += s.shown() ? 0 : 1;
  std::printf("\n%s, cold first session:\n", options.name.c_str());
  printSummary({cold});
  std::printf("%s, %d warm sessions%s:\n", options.name.c_str(), static_cast<int>(warm.size()),
              failed ? (", " + std::to_string(failed) + " without labels or frame").c_str() : "");
  printSummary(warm);
  printApplications(cold, warm);
  return cold.shown() && failed == 0 ? 0 : 2;
}

}  // namespace

int main(int argc, char** argv) {
  Options options;
  options.program = GLINTKEY_PROGRAM;
  for (int i = 1; i < argc; ++i) {
    const std::string_view arg = argv[i];
    const bool hasValue = i + 1 < argc;
    if (arg == "--program" && hasValue) {
      options.program = argv[++i];
    } else if (arg == "--sessions" && hasValue) {
      options.sessions = std::max(1, std::atoi(argv[++i]));
    } else if (arg == "--pause" && hasValue) {
      options.pause = std::chrono::milliseconds(std::max(0, std::atoi(argv[++i])));
    } else if (arg == "--name" && hasValue) {
      options.name = argv[++i];
    } else if (arg == "--before" && hasValue) {
      options.before = argv[++i];
    } else {
      std::fprintf(stderr,
                   "usage: latency_bench [--program PATH] [--sessions N] [--pause MS] [--name TEXT] "
                   "[--before COMMAND]\n");
      return 2;
    }
  }
  return run(options);
}
