// Accessible applications that misbehave on purpose (hostile_accessible_app),
// next to gtk3-widget-factory on the headless desktop: whatever one of them
// does, a scan ends within its deadline and one messaging timeout, the
// factory keeps every label, and the program gives the keyboard back.
#include <gtest/gtest.h>
#include <sys/resource.h>
#include <sys/socket.h>
#include <sys/un.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <csignal>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <optional>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

#include "app/scan/AppProbe.h"
#include "app/scan/Desktop.h"
#include "app/scan/Lanes.h"
#include "app/scan/Scanner.h"
#include "automation/AutomationJson.h"
#include "platform/MainLoop.h"
#include "platform/atspi/AtspiAccessibility.h"
#include "platform/atspi/AtspiRegistryWatch.h"
#include "platform/x11/X11Desktop.h"
#include "tests/support/ChildProcess.h"
#include "tests/support/DesktopScan.h"
#include "tests/support/TracedProgram.h"
// Last: Xlib's macros (None, Bool, ...) clash with names in the headers above.
#include "tests/support/KeyboardProbe.h"

namespace glintkey {
namespace {

using namespace std::chrono_literals;
using testsupport::Child;
using testsupport::Diagnostics;
using testsupport::display;
using testsupport::insideHeadlessDesktop;
using testsupport::keyboardIsFree;
using testsupport::listedWindowOf;
using testsupport::scanOnce;
using testsupport::spawn;
using testsupport::waitUntil;

/// The running program's automation socket, as it names it.
std::string socketPath() {
  const char* runtime = std::getenv("XDG_RUNTIME_DIR");
  std::string name;
  for (const char c : display()) name += std::isalnum(static_cast<unsigned char>(c)) ? c : '_';
  return std::string(runtime != nullptr ? runtime : "") + "/glintkey-" + name + ".socket";
}

/// A connection to the program's socket, held open; -1 when none was made.
int connectTo(const std::string& path) {
  const int fd = ::socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0);
  sockaddr_un address{};
  address.sun_family = AF_UNIX;
  std::strncpy(address.sun_path, path.c_str(), sizeof address.sun_path - 1);
  if (fd >= 0 && ::connect(fd, reinterpret_cast<const sockaddr*>(&address), sizeof address) == 0) return fd;
  if (fd >= 0) ::close(fd);
  return -1;
}

/// The program's reply to `glintkey --send request`, with its exit status.
std::pair<int, AutomationReply> send(const std::string& request) {
  const std::string command = std::string(GLINTKEY_PROGRAM) + " --send '" + request + "' 2>/dev/null";
  FILE* pipe = ::popen(command.c_str(), "r");
  if (pipe == nullptr) return {-1, {}};
  std::string out;
  char buffer[65536];
  for (size_t n; (n = std::fread(buffer, 1, sizeof buffer, pipe)) > 0;) out.append(buffer, n);
  const int status = ::pclose(pipe);
  if (!out.empty() && out.back() == '\n') out.pop_back();
  auto reply = decode<AutomationReply>(out);
  return {WIFEXITED(status) ? WEXITSTATUS(status) : -1, reply.hasValue() ? reply.value() : AutomationReply{}};
}

int candidatesOf(const ScanReport& report, PID pid) {
  return static_cast<int>(std::count_if(report.candidates.begin(), report.candidates.end(),
                                        [&](const auto& c) { return c.pid == pid; }));
}

/// The longest a scan may take: its budget, one messaging timeout for a
/// request already sent when the deadline came, and a little for a loaded
/// machine to hand the result over.
std::chrono::milliseconds scanLimit() {
  const HintConfig& config = HintConfig::standard();
  return std::chrono::duration_cast<std::chrono::milliseconds>(config.scanBudget +
                                                               config.axMessagingTimeout) +
         50ms;
}

/// What one session of the running program showed.
struct Session {
  std::optional<double> scanMilliseconds;
  /// Labels inside the factory's window, and inside another one.
  int factoryLabels = 0;
  int otherLabels = 0;
  bool keyboardFreeAfterwards = false;
};

class HostileDesktop : public ::testing::Test {
 protected:
  static void SetUpTestSuite() {
    if (!insideHeadlessDesktop()) return;
    auto opened = X11Desktop::open();
    if (!opened) return;
    desktop_ = opened->release();
    windowSystem_.clientWindows = [](PID pid) { return desktop_->clientWindows(pid); };
    windowSystem_.activePID = [] { return desktop_->runningApps().frontmost; };
    ax_ = new AtspiAccessibility(windowSystem_);
    lanes_ = new Lanes([] { return std::make_unique<AtspiAccessibility>(windowSystem_); }, mainThread_);

    factory_ = new Child(spawn({"gtk3-widget-factory"}, display(), -1, Diagnostics::discarded));
    waitUntil([] { return listedWindowOf(*desktop_, factory_->processID()).has_value(); }, 20s);
    // The factory builds its accessible objects on first demand: scan until
    // two scans agree.
    int last = -1;
    waitUntil(
        [&] {
          const int now = candidatesOf(scanOnce(*desktop_, *lanes_, mainThread_), factory_->processID());
          const bool settled = now > 0 && now == last;
          last = now;
          return settled;
        },
        20s);
    factoryLabels_ = last;
    if (auto listed = listedWindowOf(*desktop_, factory_->processID())) factoryBounds_ = listed->bounds;

    // The program itself, with a settings folder of its own (setup done).
    configHome_ = std::filesystem::temp_directory_path() / ("glintkey-hostile-" + std::to_string(::getpid()));
    std::filesystem::create_directories(configHome_ / "glintkey");
    std::ofstream(configHome_ / "glintkey" / "defaults.json") << R"({"setupComplete": true})";
    ::setenv("XDG_CONFIG_HOME", configHome_.c_str(), 1);
    ::setenv("GLINTKEY_TRACE", "1", 1);
    program_ = new Child(spawn({GLINTKEY_PROGRAM}, display(), -1, Diagnostics::discarded));
    for (std::string line = program_->readLine(20s); !line.empty(); line = program_->readLine(20s)) {
      if (line == "ready") break;
    }
    programFactoryLabels_ = session().factoryLabels;
  }

  static void TearDownTestSuite() {
    delete program_;
    delete factory_;
    delete lanes_;
    delete ax_;
    delete desktop_;
    if (!configHome_.empty()) std::filesystem::remove_all(configHome_);
  }

  void SetUp() override {
    ASSERT_TRUE(insideHeadlessDesktop()) << "run inside scripts/headless-desktop.sh";
    ASSERT_GT(factoryLabels_, 0) << "gtk3-widget-factory did not show its labels";
    ASSERT_GT(programFactoryLabels_, 0) << "the program did not show the factory's labels";
  }

  /// Reads trace lines until one starts with `prefix`; that line, or empty.
  static std::string waitFor(std::string_view prefix) {
    for (std::string line = program_->readLine(10s); !line.empty(); line = program_->readLine(10s)) {
      if (std::getenv("DEBUGTRACE")) fprintf(stderr, "TRACE %s\n", line.c_str());
      if (line.starts_with(prefix)) return line;
    }
    return {};
  }

  /// The chord, the labels, Escape: what the program showed and whether it
  /// gave the keyboard back.
  static Session session(const GlobalRect& other = {}) {
    Session s;
    if (std::system("xdotool key super+shift+space") != 0) return s;
    // "log scan N: H hints from A apps, X nodes, D ms"
    const std::string scan = waitFor("log scan ");
    if (const auto comma = scan.rfind(", "); comma != std::string::npos && scan.ends_with(" ms"))
      s.scanMilliseconds = std::atof(scan.c_str() + comma + 2);
    const std::string labels = waitFor("labels ");
    const int count = labels.starts_with("labels ") ? std::atoi(labels.c_str() + 7) : 0;
    for (int i = 0; i < count; ++i) {
      std::istringstream in(program_->readLine(5s));
      std::string word, label, role;
      GlobalRect frame;
      in >> word >> label >> role >> frame.x >> frame.y >> frame.width >> frame.height;
      if (word != "hint") continue;
      if (factoryBounds_.contains(frame)) ++s.factoryLabels;
      if (other.contains(frame)) ++s.otherLabels;
    }
    if (std::system("xdotool key Escape") != 0) return s;
    waitFor("labels 0");
    s.keyboardFreeAfterwards = waitUntil([] { return keyboardIsFree(); }, 3s);
    return s;
  }

  static inline X11Desktop* desktop_ = nullptr;
  static inline AXWindowSystem windowSystem_;
  static inline AtspiAccessibility* ax_ = nullptr;
  static inline ManualExecutor mainThread_;
  static inline Lanes* lanes_ = nullptr;
  static inline Child* factory_ = nullptr;
  static inline Child* program_ = nullptr;
  static inline GlobalRect factoryBounds_;
  static inline int factoryLabels_ = 0;
  static inline int programFactoryLabels_ = 0;
  static inline std::filesystem::path configHome_;
};

TEST_F(HostileDesktop, NoApplicationOverrunsTheScanOrCostsAnotherItsLabels) {
  struct Case {
    std::string_view name;
    std::vector<std::string> mode;
    /// The labels the hostile application itself still gets, where that is
    /// certain.
    std::optional<int> ownLabels;
  };
  const Case cases[] = {
      {"answers well", {"good"}, 4},
      {"wrong types and made-up names", {"bad-data"}, std::nullopt},
      // Asked again, it answers in time.
      {"one reply just too late", {"late-once", "200"}, 4},
      {"every reply just too late", {"late", "200"}, 0},
      // Each in time, so only the deadline ends the wait.
      {"replies dripped one by one", {"drip", "140"}, std::nullopt},
      {"ten thousand windows", {"windows", "10000"}, std::nullopt},
      // Its four buttons are read before the silent names give out.
      {"a hundred silent bus names", {"names", "100"}, 4},
      // The bus serves it instead of its socket.
      {"a socket that never answers", {"half-open"}, 4},
      {"children that contain their ancestors", {"cycle"}, 4},
      {"exits in the middle of a scan", {"exit"}, std::nullopt},
      // Its object cache and ChildCount claim what no reply could hold; the
      // buttons are read live.
      {"a hundred million children claimed", {"huge", "100000000"}, 4},
      {"the largest child count there is", {"huge", "2147483647"}, 4},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    std::vector<std::string> argv = {GLINTKEY_HOSTILE_APP};
    argv.insert(argv.end(), c.mode.begin(), c.mode.end());
    // Away from the factory's window, so that it hides none of its labels.
    argv.insert(argv.end(), {"--geometry", "1640,940,240,120"});
    Child hostile = spawn(argv, display(), -1, Diagnostics::discarded);
    ASSERT_EQ(hostile.readLine(10s), "ready");
    ASSERT_TRUE(waitUntil([&] { return listedWindowOf(*desktop_, hostile.processID()).has_value(); }, 5s));
    ASSERT_TRUE(waitUntil([&] { return !ax_->applicationElement(hostile.processID()).isNull(); }, 5s));
    // The window manager may still move the window once after mapping it.
    GlobalRect placed;
    waitUntil(
        [&] {
          std::this_thread::sleep_for(50ms);
          const auto now = listedWindowOf(*desktop_, hostile.processID());
          const bool settled = now && now->bounds == placed;
          if (now) placed = now->bounds;
          return settled;
        },
        3s);
    ASSERT_FALSE(factoryBounds_.intersects(placed)) << "the hostile window landed on the factory's";

    // The program first: an application that exits mid-scan does so here.
    const Session program = session(placed);
    ASSERT_TRUE(program.scanMilliseconds) << "the program logged no scan";
    EXPECT_LT(*program.scanMilliseconds, scanLimit().count());
    EXPECT_EQ(program.factoryLabels, programFactoryLabels_);
    if (c.ownLabels) {
      EXPECT_EQ(program.otherLabels, *c.ownLabels);
    }
    EXPECT_TRUE(program.keyboardFreeAfterwards);

    const ScanReport report = scanOnce(*desktop_, *lanes_, mainThread_);
    EXPECT_LT(report.stats.duration, scanLimit());
    EXPECT_EQ(candidatesOf(report, factory_->processID()), factoryLabels_);
    if (c.ownLabels) {
      EXPECT_EQ(candidatesOf(report, hostile.processID()), *c.ownLabels);
    }
  }
}

}  // namespace
}  // namespace glintkey

namespace glintkey {
namespace {

TEST_F(HostileDesktop, AChordThatCannotBeSavedIsToldInTheReplyAndTheLog) {
  // A file where the settings folder should be: nothing can be written
  // there, whoever runs the program (root writes into a read-only folder).
  const auto folder = configHome_ / "glintkey";
  const auto kept = configHome_ / "glintkey.kept";
  std::filesystem::rename(folder, kept);
  std::ofstream(folder) << "in the way";
  const AutomationReply status = send(R"({"id":"s","command":{"status":{}},"replyPath":""})").second;
  const TriggerDump trigger = status.snapshot.trigger;
  ASSERT_NE(trigger.keyCode, 0);
  const auto [exitStatus, reply] = send(R"({"id":"ro","command":{"configure":{"triggerKeyCode":)" +
                                        std::to_string(trigger.keyCode) + R"(,"triggerModifiers":)" +
                                        std::to_string(trigger.modifiers) + R"(}},"replyPath":""})");
  const std::string logged = waitFor("log settings not saved: ");
  std::filesystem::remove(folder);
  std::filesystem::rename(kept, folder);
  EXPECT_EQ(exitStatus, 1);
  EXPECT_EQ(reply.id, "ro");
  ASSERT_TRUE(reply.error);
  EXPECT_TRUE(reply.error->starts_with("Settings couldn't be saved: ")) << *reply.error;
  EXPECT_FALSE(logged.empty()) << "the failed save was not logged";
  EXPECT_EQ(reply.snapshot.trigger, trigger);
}

TEST_F(HostileDesktop, AtTheDescriptorLimitTheSocketStaysAndServesAgain) {
  // As `ulimit -n 256` would have it, then more connections than that held.
  const pid_t pid = program_->processID().raw();
  rlimit saved{};
  ASSERT_EQ(::prlimit(pid, RLIMIT_NOFILE, nullptr, &saved), 0);
  rlimit low = saved;
  low.rlim_cur = 256;
  ASSERT_EQ(::prlimit(pid, RLIMIT_NOFILE, &low, nullptr), 0);
  const std::string path = socketPath();
  std::vector<int> held;
  for (int i = 0; i < 300; ++i) {
    const int fd = connectTo(path);
    if (fd >= 0) held.push_back(fd);
  }
  const std::string refused = waitFor("log automation socket: cannot accept");
  const bool kept = std::filesystem::exists(path);
  for (const int fd : held) ::close(fd);
  ASSERT_EQ(::prlimit(pid, RLIMIT_NOFILE, &saved, nullptr), 0);
  EXPECT_FALSE(refused.empty()) << "running out was not logged";
  EXPECT_TRUE(kept) << "the socket file went";
  EXPECT_TRUE(waitUntil([] { return send(R"({"id":"back","command":{"status":{}},"replyPath":""})").first == 0; },
                        10s));
}

TEST_F(HostileDesktop, TheLabelOfAnApplicationThatHasExitedOnlyBeeps) {
  Child hostile = spawn({GLINTKEY_HOSTILE_APP, "good", "--geometry", "1640,940,240,120"}, display(), -1,
                        Diagnostics::discarded);
  ASSERT_EQ(hostile.readLine(10s), "ready");
  ASSERT_TRUE(waitUntil([&] { return listedWindowOf(*desktop_, hostile.processID()).has_value(); }, 5s));
  ASSERT_TRUE(waitUntil([&] { return !ax_->applicationElement(hostile.processID()).isNull(); }, 5s));
  std::this_thread::sleep_for(300ms);
  const auto placed = listedWindowOf(*desktop_, hostile.processID());
  ASSERT_TRUE(placed);

  ASSERT_EQ(std::system("xdotool key super+shift+space"), 0);
  const std::string labels = waitFor("labels ");
  const int count = labels.starts_with("labels ") ? std::atoi(labels.c_str() + 7) : 0;
  std::string target;
  for (int i = 0; i < count; ++i) {
    std::istringstream in(program_->readLine(5s));
    std::string word, label, role;
    GlobalRect frame;
    in >> word >> label >> role >> frame.x >> frame.y >> frame.width >> frame.height;
    if (word == "hint" && target.empty() && placed->bounds.contains(frame)) target = label;
  }
  ASSERT_FALSE(target.empty()) << "no label on the hostile window";

  // It exits with its labels up; the spot where its button was is now the
  // desktop's, or another window's.
  const PID exited = hostile.processID();
  hostile = Child();
  ASSERT_TRUE(waitUntil([&] { return !listedWindowOf(*desktop_, exited).has_value(); }, 5s));
  ASSERT_EQ(std::system(("xdotool type " + target).c_str()), 0);
  const std::string performed = waitFor("log perform pid ");
  EXPECT_TRUE(performed.ends_with(", applicationGone")) << performed;
  EXPECT_TRUE(waitUntil([] { return keyboardIsFree(); }, 3s));
}

/// The accessibility bus's address as its launcher gives it; empty while
/// there is none.
std::string accessibilityBus() {
  const auto out = testsupport::capture(
      "dbus-send --session --print-reply=literal --dest=org.a11y.Bus /org/a11y/bus org.a11y.Bus.GetAddress "
      "2>/dev/null");
  std::string address;
  for (const char c : out.value_or("")) {
    if (!std::isspace(static_cast<unsigned char>(c))) address += c;
  }
  return address;
}

/// The process of the daemon serving the accessibility bus at `address`.
int busDaemon(const std::string& address) {
  const auto out = testsupport::capture("dbus-send --bus='" + address +
                                        "' --print-reply=literal --dest=org.freedesktop.DBus / "
                                        "org.freedesktop.DBus.GetConnectionUnixProcessID "
                                        "string:org.freedesktop.DBus 2>/dev/null");
  std::istringstream in(out.value_or(""));
  std::string type;
  int pid = 0;
  in >> type >> pid;
  return pid;
}

TEST_F(HostileDesktop, AfterTheAccessibilityBusRestartsTheNextChordIsComplete) {
  // A registry watch of this process, next to the program's.
  PolledMainLoop loop;
  std::vector<PID> appeared, gone;
  auto watch = AtspiRegistryWatch::start(
      loop, {.appeared = [&](const AXElement&, std::optional<PID> pid) { appeared.push_back(pid.value_or(PID(0))); },
             .gone = [&](const AXElement&, std::optional<PID> pid) { gone.push_back(pid.value_or(PID(0))); }});
  ASSERT_TRUE(watch.hasValue());
  ASSERT_TRUE(loop.pumpUntil([&] { return std::ranges::count(appeared, factory_->processID()) > 0; }, 5s));

  const std::string address = accessibilityBus();
  const int daemon = busDaemon(address);
  ASSERT_GT(daemon, 0);
  ASSERT_EQ(::kill(daemon, SIGTERM), 0);
  // The session bus starts a new launcher, and with it a new bus, on the
  // next request for the address; it is switched on again as the desktop
  // script switched the first one on.
  ASSERT_TRUE(waitUntil(
      [&] {
        const std::string now = accessibilityBus();
        return !now.empty() && busDaemon(now) > 0 && busDaemon(now) != daemon;
      },
      15s));
  ASSERT_EQ(std::system("dbus-send --session --print-reply --dest=org.a11y.Bus /org/a11y/bus "
                        "org.freedesktop.DBus.Properties.Set string:org.a11y.Status string:IsEnabled "
                        "variant:boolean:true >/dev/null"),
            0);
  // Qt 5 applications find the bus by its address on the display, which
  // names the old daemon's guid until it is written again.
  ASSERT_EQ(std::system(("xprop -root -f AT_SPI_BUS 8s -set AT_SPI_BUS '" + accessibilityBus() + "'").c_str()), 0);

  // An application that comes on the new bus.
  Child hostile = spawn({GLINTKEY_HOSTILE_APP, "good", "--geometry", "1640,940,240,120"}, display(), -1,
                        Diagnostics::discarded);
  ASSERT_EQ(hostile.readLine(10s), "ready");
  ASSERT_TRUE(waitUntil([&] { return listedWindowOf(*desktop_, hostile.processID()).has_value(); }, 5s));
  ASSERT_TRUE(waitUntil([&] { return !ax_->applicationElement(hostile.processID()).isNull(); }, 10s));
  std::this_thread::sleep_for(300ms);
  const auto placed = listedWindowOf(*desktop_, hostile.processID());
  ASSERT_TRUE(placed);

  const Session first = session(placed->bounds);
  EXPECT_EQ(first.otherLabels, 4) << "the first chord on the new bus";
  EXPECT_TRUE(first.keyboardFreeAfterwards);

  // The watch let the old bus's applications go and found the new one.
  EXPECT_TRUE(loop.pumpUntil([&] { return std::ranges::count(appeared, hostile.processID()) > 0; }, 5s));
  EXPECT_GT(std::ranges::count(gone, factory_->processID()), 0);
}

/// Whether `child` has ended, without reaping it; its exit status then.
std::optional<int> ended(const Child& child) {
  siginfo_t info{};
  if (::waitid(P_PID, static_cast<id_t>(child.processID().raw()), &info, WEXITED | WNOHANG | WNOWAIT) != 0 ||
      info.si_pid == 0)
    return std::nullopt;
  return info.si_code == CLD_EXITED ? info.si_status : -1;
}

TEST(SingleInstance, OfTwoStartsAtOnceOneRunsAndABusyOneIsHandedOverTo) {
  ASSERT_TRUE(insideHeadlessDesktop()) << "run inside scripts/headless-desktop.sh";
  // A runtime folder of its own: the lock and the socket are this test's.
  const auto root = std::filesystem::temp_directory_path() / ("glintkey-single-" + std::to_string(::getpid()));
  std::filesystem::create_directories(root / "run");
  std::filesystem::create_directories(root / "config" / "glintkey");
  std::ofstream(root / "config" / "glintkey" / "defaults.json") << R"({"setupComplete": true})";
  ::setenv("XDG_RUNTIME_DIR", (root / "run").c_str(), 1);
  ::setenv("XDG_CONFIG_HOME", (root / "config").c_str(), 1);
  ::setenv("GLINTKEY_TRACE", "1", 1);

  std::vector<Child> starts;
  starts.push_back(spawn({GLINTKEY_PROGRAM}, display(), -1, Diagnostics::discarded));
  starts.push_back(spawn({GLINTKEY_PROGRAM}, display(), -1, Diagnostics::discarded));
  ASSERT_TRUE(waitUntil([&] { return ended(starts[0]) || ended(starts[1]); }, 30s)) << "both run";
  const std::size_t runner = ended(starts[0]) ? 1 : 0;
  EXPECT_EQ(ended(starts[1 - runner]), 0);
  std::string line;
  while (!(line = starts[runner].readLine(20s)).empty() && line != "ready") {
  }
  ASSERT_EQ(line, "ready");
  EXPECT_FALSE(ended(starts[runner]));

  // Busy past a client's patience: a later start waits for it rather than
  // take its place.
  ::kill(starts[runner].processID().raw(), SIGSTOP);
  Child later = spawn({GLINTKEY_PROGRAM}, display(), -1, Diagnostics::discarded);
  std::this_thread::sleep_for(7s);
  ::kill(starts[runner].processID().raw(), SIGCONT);
  EXPECT_TRUE(waitUntil([&] { return ended(later).has_value(); }, 20s)) << "the later start took over";
  EXPECT_EQ(ended(later), 0);
  EXPECT_EQ(send(R"({"id":"after","command":{"status":{}},"replyPath":""})").second.id, "after");
  EXPECT_FALSE(ended(starts[runner]));

  starts.clear();
  later = Child();
  std::filesystem::remove_all(root);
}

}  // namespace
}  // namespace glintkey
