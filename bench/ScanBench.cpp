// Our scan against naive walks and against the floor, run inside the
// headless desktop:
//
//   scripts/headless-desktop.sh run -- build/scan_bench
//
// BM_Scan, BM_NaiveWalk and BM_Floor start gtk3-widget-factory and read it:
// our scan; a naive full walk (role, extents, states and children of every
// node, one request at a time) through the bus daemon and over the
// application's own socket; and the floor, the least any scan of it must
// ask: one query for its visible elements, then their extents.
// BM_DesktopScan scans the desktop as it is, every application on it, and
// starts nothing.
//
// bench/scan_comparison.sh runs them next to plain pyatspi walks.
#include <benchmark/benchmark.h>
#include <systemd/sd-bus.h>

#include <atomic>
#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <memory>
#include <string>
#include <thread>
#include <vector>

#include "app/scan/Desktop.h"
#include "app/scan/Lanes.h"
#include "app/scan/Scanner.h"
#include "platform/atspi/AtspiAccessibility.h"
#include "platform/atspi/AtspiBus.h"
#include "platform/atspi/AtspiRole.h"
#include "platform/x11/X11Desktop.h"
#include "tests/support/ChildProcess.h"

namespace glintkey {
namespace {

using namespace std::chrono_literals;

/// The desktop and the lanes, made once for all runs.
struct Desk {
  std::unique_ptr<X11Desktop> desktop;
  AXWindowSystem windowSystem;
  std::unique_ptr<AtspiAccessibility> ax;
  /// Every call through the bus daemon, as a client that ignores the
  /// applications' own sockets makes them.
  std::unique_ptr<AtspiAccessibility> axThroughBus;
  ManualExecutor mainThread;
  std::unique_ptr<Lanes> lanes;
  std::unique_ptr<Lanes> lanesThroughBus;
  std::string problem;

  Desk() {
    if (!std::getenv("DISPLAY") || !std::getenv("DBUS_SESSION_BUS_ADDRESS")) {
      problem = "run inside scripts/headless-desktop.sh";
      return;
    }
    auto opened = X11Desktop::open();
    if (!opened) {
      problem = "no X display";
      return;
    }
    desktop = std::move(opened).value();
    windowSystem.clientWindows = [d = desktop.get()](PID pid) { return d->clientWindows(pid); };
    ax = std::make_unique<AtspiAccessibility>(windowSystem);
    axThroughBus = std::make_unique<AtspiAccessibility>(windowSystem, false);
    lanes = std::make_unique<Lanes>([ws = windowSystem] { return std::make_unique<AtspiAccessibility>(ws); },
                                    mainThread);
    lanesThroughBus = std::make_unique<Lanes>(
        [ws = windowSystem] { return std::make_unique<AtspiAccessibility>(ws, false); }, mainThread);
  }

  static Desk& shared() {
    static Desk desk;
    return desk;
  }

  /// One whole scan of the desktop, from a scanning thread as the program
  /// runs it.
  ScanReport scan(Lanes& on) {
    Scanner scanner(HintConfig::standard(), *desktop, on);
    // As the program does: the scan starts before the running applications
    // are asked.
    scanner.startAhead();
    return scanWhileServing(scanner, Desktop::runningApps(*desktop, {}), mainThread);
  }
};

/// gtk3-widget-factory, started once and settled before anything is timed.
struct Factory {
  testsupport::Child process;
  AXElement app;
  std::string problem;

  Factory() {
    Desk& desk = Desk::shared();
    if (!desk.problem.empty()) {
      problem = desk.problem;
      return;
    }
    process = testsupport::spawn({"gtk3-widget-factory"}, std::getenv("DISPLAY"), -1,
                                 testsupport::Diagnostics::discarded);
    const bool ready = testsupport::waitUntil(
        [&] {
          app = desk.ax->applicationElement(process.processID());
          if (app.isNull()) return false;
          auto windows = desk.ax->copyAttributeValue(app, AXAttribute::windows);
          return windows && windows->elements() && !windows->elements()->empty() &&
                 !Desktop::windowSnapshot(*desk.desktop).windows.empty();
        },
        20s);
    if (!ready) {
      problem = "gtk3-widget-factory did not show its window";
      return;
    }
    // Let it finish drawing and settle before anything is measured.
    std::this_thread::sleep_for(500ms);
  }

  static Factory& shared() {
    static Factory factory;
    return factory;
  }
};

/// Our scan of gtk3-widget-factory; argument 1 sends every call through the
/// bus daemon.
void BM_Scan(benchmark::State& state) {
  Factory& factory = Factory::shared();
  if (!factory.problem.empty()) {
    state.SkipWithError(factory.problem.c_str());
    return;
  }
  Desk& desk = Desk::shared();
  Lanes& lanes = state.range(0) != 0 ? *desk.lanesThroughBus : *desk.lanes;
  int candidates = 0;
  int nodes = 0;
  double appMs = 0;
  for (auto _ : state) {
    const ScanReport report = desk.scan(lanes);
    candidates = report.stats.candidates;
    nodes = 0;
    appMs = 0;
    for (const AppScanStats& app : report.stats.apps) {
      nodes += app.nodesRead;
      appMs = std::max(appMs, std::chrono::duration<double, std::milli>(app.duration).count());
    }
  }
  state.counters["candidates"] = candidates;
  state.counters["nodes"] = nodes;
  // The slowest application's own reading time, without the desktop queries.
  state.counters["appMs"] = appMs;
}

/// Every node of the application's tree, each fact its own request.
int naiveWalk(Accessibility& ax, const AXElement& root, int& clickable) {
  std::vector<AXElement> work{root};
  int nodes = 0;
  for (std::size_t i = 0; i < work.size(); ++i) {
    const AXElement element = work[i];
    ++nodes;
    auto role = ax.copyAttributeValue(element, AXAttribute::role);
    auto extents = ax.copyAttributeValue(element, AXAttribute::position);
    auto states = ax.copyAttributeValue(element, AXAttribute::enabled);
    if (role && extents && states && role->string() && RoleTable::standard().rule(*role->string()).isHint())
      ++clickable;
    auto children = ax.copyAttributeValue(element, AXAttribute::children);
    if (children && children->elements())
      work.insert(work.end(), children->elements()->begin(), children->elements()->end());
  }
  return nodes;
}

/// The naive walk; argument 1 sends it through the bus daemon, 0 over the
/// application's own socket where it offers one.
void BM_NaiveWalk(benchmark::State& state) {
  Factory& factory = Factory::shared();
  if (!factory.problem.empty()) {
    state.SkipWithError(factory.problem.c_str());
    return;
  }
  Desk& desk = Desk::shared();
  Accessibility& ax = state.range(0) != 0 ? *desk.axThroughBus : *desk.ax;
  int nodes = 0;
  int clickable = 0;
  for (auto _ : state) {
    clickable = 0;
    nodes = naiveWalk(ax, factory.app, clickable);
  }
  state.counters["nodes"] = nodes;
  state.counters["clickable"] = clickable;
}

constexpr const char* rootPath = "/org/a11y/atspi/accessible/root";
constexpr uint64_t callTimeout = 2'000'000;

/// The object references of an `a(so)` reply.
std::vector<std::pair<std::string, std::string>> readReferences(const AtspiBus::Reply& reply) {
  std::vector<std::pair<std::string, std::string>> out;
  if (!reply.ok() || sd_bus_message_enter_container(reply.message.get(), 'a', "(so)") < 0) return out;
  const char* name = nullptr;
  const char* path = nullptr;
  while (sd_bus_message_read(reply.message.get(), "(so)", &name, &path) > 0) out.emplace_back(name, path);
  sd_bus_message_exit_container(reply.message.get());
  return out;
}

/// A connection to the factory's own socket and its windows' paths.
struct FloorConnection {
  std::unique_ptr<AtspiBus> app;
  std::vector<std::string> windows;
  std::string problem;

  explicit FloorConnection(pid_t pid) {
    auto a11y = AtspiBus::accessibility();
    if (!a11y) {
      problem = a11y.error();
      return;
    }
    AtspiBus& bus = *a11y.value();
    const auto registered = readReferences(bus.call(
        {bus.newCall("org.a11y.atspi.Registry", rootPath, "org.a11y.atspi.Accessible", "GetChildren"),
         callTimeout}));
    for (const auto& [name, path] : registered) {
      AtspiBus::Message ask = bus.newCall("org.freedesktop.DBus", "/org/freedesktop/DBus",
                                          "org.freedesktop.DBus", "GetConnectionUnixProcessID");
      sd_bus_message_append(ask.get(), "s", name.c_str());
      const AtspiBus::Reply owner = bus.call({std::move(ask), callTimeout});
      uint32_t ownerPid = 0;
      if (!owner.ok() || sd_bus_message_read(owner.message.get(), "u", &ownerPid) < 0 ||
          static_cast<pid_t>(ownerPid) != pid)
        continue;
      const AtspiBus::Reply address =
          bus.call({bus.newCall(name, rootPath, "org.a11y.atspi.Application", "GetApplicationBusAddress"),
                    callTimeout});
      const char* text = nullptr;
      if (!address.ok() || sd_bus_message_read(address.message.get(), "s", &text) < 0 || text == nullptr)
        break;
      auto direct = AtspiBus::direct(text);
      if (!direct) {
        problem = direct.error();
        return;
      }
      app = std::move(direct).value();
      break;
    }
    if (!app) {
      problem = "gtk3-widget-factory offers no socket of its own";
      return;
    }
    for (const auto& [name, path] : readReferences(app->call(
             {app->newCall("", rootPath, "org.a11y.atspi.Accessible", "GetChildren"), callTimeout})))
      windows.push_back(path);
  }
};

/// `Collection.GetMatches` for the showing elements below `path`, of any of
/// `roles` (of every role when empty), in tree order.
AtspiBus::Message showingElementsQuery(AtspiBus& bus, const std::string& path,
                                       const std::vector<uint32_t>& roles) {
  AtspiBus::Message m = bus.newCall("", path, "org.a11y.atspi.Collection", "GetMatches");
  sd_bus_message* raw = m.get();
  const int32_t states[2] = {static_cast<int32_t>(1u << AtspiState::showing), 0};
  std::vector<int32_t> roleWords(5, 0);
  for (const uint32_t role : roles) roleWords[role / 32] |= static_cast<int32_t>(1u << (role % 32));
  // Match types: 1 all of the set, 2 any of the set.
  constexpr int32_t all = 1;
  constexpr int32_t any = 2;
  sd_bus_message_open_container(raw, 'r', "aiia{ss}iaiiasib");
  sd_bus_message_append_array(raw, 'i', states, sizeof states);
  sd_bus_message_append(raw, "i", all);
  sd_bus_message_append(raw, "a{ss}", 0);
  sd_bus_message_append(raw, "i", all);
  if (roles.empty()) {
    sd_bus_message_append(raw, "ai", 0);
    sd_bus_message_append(raw, "i", all);
  } else {
    sd_bus_message_append_array(raw, 'i', roleWords.data(), roleWords.size() * sizeof(int32_t));
    sd_bus_message_append(raw, "i", any);
  }
  sd_bus_message_append(raw, "as", 0);
  sd_bus_message_append(raw, "ib", all, 0);
  sd_bus_message_close_container(raw);
  // Canonical order, no limit, the whole subtree.
  sd_bus_message_append(raw, "uib", 1u, 0, 1);
  return m;
}

/// The assistive-technology roles whose elements get labels.
std::vector<uint32_t> clickableRoles() {
  std::vector<uint32_t> roles;
  for (uint32_t role = 1; role < 160; ++role) {
    if (RoleTable::standard().rule(axRoleString(role, {})).isHint()) roles.push_back(role);
  }
  return roles;
}

/// The floor for gtk3-widget-factory over its own socket: one query per
/// window for the showing elements (argument 0: all of them; 1: only those
/// of the roles that get labels), then the screen extents of each, all
/// pipelined.
void BM_Floor(benchmark::State& state) {
  Factory& factory = Factory::shared();
  if (!factory.problem.empty()) {
    state.SkipWithError(factory.problem.c_str());
    return;
  }
  static FloorConnection connection(factory.process.pid());
  if (!connection.problem.empty()) {
    state.SkipWithError(connection.problem.c_str());
    return;
  }
  AtspiBus& bus = *connection.app;
  const std::vector<uint32_t> roles = state.range(0) != 0 ? clickableRoles() : std::vector<uint32_t>{};
  std::size_t elements = 0;
  for (auto _ : state) {
    std::vector<AtspiBus::Call> queries;
    for (const std::string& window : connection.windows)
      queries.push_back({showingElementsQuery(bus, window, roles), callTimeout});
    std::vector<AtspiBus::Call> extents;
    for (const AtspiBus::Reply& reply : bus.callAll(std::move(queries))) {
      for (const auto& [name, path] : readReferences(reply)) {
        AtspiBus::Message ask = bus.newCall("", path, "org.a11y.atspi.Component", "GetExtents");
        sd_bus_message_append(ask.get(), "u", 0u);
        extents.push_back({std::move(ask), callTimeout});
      }
    }
    elements = extents.size();
    benchmark::DoNotOptimize(bus.callAll(std::move(extents)));
  }
  state.counters["elements"] = static_cast<double>(elements);
}

std::string processName(PID pid) {
  std::string name;
  std::getline(std::ifstream("/proc/" + std::to_string(pid.raw()) + "/comm"), name);
  return name.empty() ? std::to_string(pid.raw()) : name;
}

/// Our scan of every application on the desktop as it is. A first scan,
/// untimed, makes this process known to each application, as a running
/// program is long before its chord. Counters: each application's own
/// reading time ("ms:<process name>") and how many were cut short.
void BM_DesktopScan(benchmark::State& state) {
  Desk& desk = Desk::shared();
  if (!desk.problem.empty()) {
    state.SkipWithError(desk.problem.c_str());
    return;
  }
  static const bool warmedUp = (desk.scan(*desk.lanes), true);
  (void)warmedUp;
  ScanStats stats;
  for (auto _ : state) stats = desk.scan(*desk.lanes).stats;
  int nodes = 0;
  int cut = 0;
  for (const AppScanStats& app : stats.apps) {
    nodes += app.nodesRead;
    if (app.stop) ++cut;
    state.counters["ms:" + processName(app.pid)] =
        std::chrono::duration<double, std::milli>(app.duration).count();
  }
  state.counters["apps"] = static_cast<double>(stats.apps.size());
  state.counters["candidates"] = stats.candidates;
  state.counters["nodes"] = nodes;
  state.counters["cut"] = cut;
}

BENCHMARK(BM_Scan)
    ->ArgName("throughBus")
    ->Arg(1)
    ->Arg(0)
    ->Unit(benchmark::kMillisecond)
    ->Iterations(10)
    ->Repetitions(5)
    ->DisplayAggregatesOnly(true);
BENCHMARK(BM_NaiveWalk)
    ->ArgName("throughBus")
    ->Arg(1)
    ->Arg(0)
    ->Unit(benchmark::kMillisecond)
    ->Iterations(10)
    ->Repetitions(5)
    ->DisplayAggregatesOnly(true);
BENCHMARK(BM_Floor)
    ->ArgName("clickableOnly")
    ->Arg(0)
    ->Arg(1)
    ->Unit(benchmark::kMillisecond)
    ->Iterations(20)
    ->Repetitions(5)
    ->DisplayAggregatesOnly(true);
// One scan per repetition, so that each scan's time is reported.
BENCHMARK(BM_DesktopScan)->Unit(benchmark::kMillisecond)->Iterations(1)->Repetitions(5);

}  // namespace
}  // namespace glintkey
