#pragma once

// A session's scan and press on the real headless desktop, for the desktop
// tests with real applications: the X11 desktop queries, the reading lanes
// with their AT-SPI contexts, window activation and the pointer, and the
// labels a session gives. The test's thread stands in for the main thread.
// Checks read the applications straight from the accessibility bus, without
// the layer under test.

#include <systemd/sd-bus.h>

#include <algorithm>
#include <atomic>
#include <cstdlib>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <thread>
#include <vector>

#include "app/press/Perform.h"
#include "app/scan/AppProbe.h"
#include "app/scan/Desktop.h"
#include "app/scan/Lanes.h"
#include "app/scan/Scanner.h"
#include "app/scan/WarmUps.h"
#include "core/HintMachine.h"
#include "platform/atspi/AtspiAccessibility.h"
#include "platform/atspi/AtspiBus.h"
#include "platform/atspi/AtspiRole.h"
#include "platform/x11/X11Desktop.h"
#include "platform/x11/X11Pointer.h"
#include "platform/x11/X11WindowActivation.h"

namespace glintkey::testsupport {

/// One element as the accessibility bus itself reports it.
struct BusElement {
  AtspiStates states;
  uint32_t role = AtspiRole::invalid;
  std::string name;
  /// GetExtents in screen coordinates, as the toolkit answers it (window-
  /// relative in GTK 4).
  std::optional<GlobalRect> extents;
};

class DesktopSession {
 public:
  /// Null outside a desktop with an X display and an accessibility bus.
  static std::unique_ptr<DesktopSession> open() {
    if (!std::getenv("DISPLAY") || !std::getenv("DBUS_SESSION_BUS_ADDRESS")) return nullptr;
    auto desktop = X11Desktop::open();
    auto bus = AtspiBus::accessibility();
    auto pointer = X11Pointer::open();
    if (!desktop || !bus || !pointer) return nullptr;
    std::unique_ptr<DesktopSession> session(new DesktopSession);
    session->desktop_ = std::move(*desktop);
    session->bus_ = std::move(bus).value();
    session->pointer_ = std::move(pointer);
    session->activation_ = X11WindowActivation::open();
    DesktopSession* self = session.get();
    session->lanes_ = std::make_unique<Lanes>(
        [self] { return std::make_unique<AtspiAccessibility>(self->windowSystem()); }, self->mainThread_);
    return session;
  }

  X11Desktop& desktop() { return *desktop_; }
  Pointer& pointer() { return *pointer_; }

  AXWindowSystem windowSystem() {
    return AXWindowSystem{
        .clientWindows = [this](PID pid) { return desktop_->clientWindows(pid); },
        .activePID = [this] { return desktop_->runningApps().frontmost; },
        .activate = [this](WindowID window) { return activation_ && activation_->activate(window); },
    };
  }

  /// One scan, as the chord starts it.
  ScanReport scan(HintConfig config = HintConfig::standard()) {
    Scanner scanner(std::move(config), *desktop_, *lanes_);
    const RunningApps running = Desktop::runningApps(*desktop_, {});
    std::optional<ScanReport> report;
    std::atomic<bool> done{false};
    std::jthread job([&](std::stop_token stop) {
      report = scanner.scan(running, stop);
      done = true;
    });
    mainThread_.runUntil([&] { return done.load(); });
    job.join();
    return std::move(*report);
  }

  /// What the program does when an application is there before a chord:
  /// first contact, on the lane that will read it. Returns once done; false
  /// when the application is not on the bus.
  bool warmUp(PID pid) {
    const PID self = desktop_->selfPID();
    Lane& lane = lanes_->lane(lanes_->heavyLaneOf(pid, self));
    // Runs `job` on the lane after whatever it was given before.
    auto onLane = [&](const std::function<void(Accessibility&)>& job) {
      std::atomic<bool> done{false};
      lane.post([&](Accessibility& ax) {
        job(ax);
        done = true;
      });
      mainThread_.runUntil([&] { return done.load(); });
    };
    AXElement application;
    onLane([&](Accessibility& ax) { application = ax.applicationElement(pid); });
    if (application.isNull()) return false;
    WarmUps(*lanes_, self).appeared(application, pid);
    onLane([](Accessibility&) {});
    return true;
  }

  static const AppProbe::Slot& slotOf(const Candidate<ElementRef>& c) {
    return c.target.probe->slots()[static_cast<std::size_t>(c.target.slot)];
  }

  /// The candidates of one application.
  static std::vector<Candidate<ElementRef>> candidatesOf(const ScanReport& report, PID pid) {
    std::vector<Candidate<ElementRef>> found;
    for (const auto& c : report.candidates) {
      if (c.pid == pid) found.push_back(c);
    }
    return found;
  }

  /// Shows the report's labels as a session does, types the label of
  /// `chosen` letter by letter and performs the element the letters name.
  /// The label typed goes to `typed`; none when the letters named nothing.
  std::optional<PerformReport> typeLabelOf(const ScanReport& report, const Candidate<ElementRef>& chosen,
                                           std::string* typed = nullptr) {
    HintMachine<ElementRef> machine(Alphabet::standard());
    std::optional<ScanID> scanID;
    for (auto& effect : machine.send(Event<ElementRef>::trigger(TriggerGate::ready()))) {
      if (auto* start = std::get_if<Effect<ElementRef>::StartScan>(&effect.value)) scanID = start->id;
    }
    if (!scanID) return std::nullopt;
    std::optional<Board<ElementRef>> board;
    for (auto& effect : machine.send(Event<ElementRef>::scanned(*scanID, report.candidates))) {
      if (auto* render = std::get_if<Effect<ElementRef>::Render>(&effect.value)) board = render->board;
    }
    if (!board) return std::nullopt;
    const auto hint =
        std::ranges::find_if(board->hints, [&](const auto& h) { return h.candidate == chosen; });
    if (hint == board->hints.end()) return std::nullopt;
    if (typed) *typed = hint->label;
    std::optional<ElementRef> target;
    for (char letter : hint->label) {
      for (auto& effect :
           machine.send(Event<ElementRef>::key(KeyInput::letter(static_cast<char32_t>(letter))))) {
        if (auto* perform = std::get_if<Effect<ElementRef>::Perform>(&effect.value)) target = perform->target;
      }
    }
    if (!target) return std::nullopt;
    LaneActionRunner runner(*pointer_);
    std::optional<PerformReport> performed;
    runner.perform(*target, [&](PerformReport r) {
      mainThread_.post([&performed, r = std::move(r)] { performed = r; });
    });
    mainThread_.runUntil([&] { return performed.has_value(); });
    return performed;
  }

  /// Role, states, name and raw extents of an element, asked of the bus.
  std::optional<BusElement> read(const AXElement& element) {
    constexpr uint64_t timeout = 2'000'000;
    std::vector<AtspiBus::Call> calls;
    calls.push_back(
        {bus_->newCall(element.bus, element.path, "org.a11y.atspi.Accessible", "GetState"), timeout});
    calls.push_back(
        {bus_->newCall(element.bus, element.path, "org.a11y.atspi.Accessible", "GetRole"), timeout});
    calls.push_back(
        {bus_->newCall(element.bus, element.path, "org.freedesktop.DBus.Properties", "Get"), timeout});
    if (calls.back().message)
      sd_bus_message_append(calls.back().message.get(), "ss", "org.a11y.atspi.Accessible", "Name");
    calls.push_back(
        {bus_->newCall(element.bus, element.path, "org.a11y.atspi.Component", "GetExtents"), timeout});
    if (calls.back().message) sd_bus_message_append(calls.back().message.get(), "u", 0u);
    auto replies = bus_->callAll(std::move(calls));
    if (!replies[0].ok() || !replies[1].ok()) return std::nullopt;
    BusElement out;
    const void* data = nullptr;
    size_t size = 0;
    if (sd_bus_message_read_array(replies[0].message.get(), 'u', &data, &size) < 0 || size < 8)
      return std::nullopt;
    out.states = AtspiStates::fromWords(std::span<const uint32_t>(static_cast<const uint32_t*>(data), 2));
    sd_bus_message_read(replies[1].message.get(), "u", &out.role);
    const char* name = nullptr;
    if (replies[2].ok() && sd_bus_message_enter_container(replies[2].message.get(), 'v', "s") >= 0 &&
        sd_bus_message_read(replies[2].message.get(), "s", &name) >= 0 && name) {
      out.name = name;
    }
    int32_t x = 0, y = 0, w = 0, h = 0;
    if (replies[3].ok() && sd_bus_message_read(replies[3].message.get(), "(iiii)", &x, &y, &w, &h) >= 0)
      out.extents = GlobalRect(x, y, w, h);
    return out;
  }

  /// The text of an element's Text interface.
  std::optional<std::string> text(const AXElement& element) {
    AtspiBus::Call call{bus_->newCall(element.bus, element.path, "org.a11y.atspi.Text", "GetText"),
                        2'000'000};
    if (!call.message) return std::nullopt;
    sd_bus_message_append(call.message.get(), "ii", 0, -1);
    auto reply = bus_->call(std::move(call));
    const char* text = nullptr;
    if (!reply.ok() || sd_bus_message_read(reply.message.get(), "s", &text) < 0 || !text) return std::nullopt;
    return std::string(text);
  }

  /// Whether the application of `pid` is on the accessibility registry.
  /// Asks the registry and the bus only, never the application, so that an
  /// application that builds its tree when first asked stays unwoken.
  bool isRegistered(PID pid) {
    AtspiBus::Call call{bus_->newCall("org.a11y.atspi.Registry", "/org/a11y/atspi/accessible/root",
                                      "org.a11y.atspi.Accessible", "GetChildren"),
                        2'000'000};
    auto reply = bus_->call(std::move(call));
    if (!reply.ok()) return false;
    sd_bus_message* m = reply.message.get();
    if (sd_bus_message_enter_container(m, 'a', "(so)") < 0) return false;
    std::vector<std::string> names;
    const char* name = nullptr;
    const char* path = nullptr;
    while (sd_bus_message_read(m, "(so)", &name, &path) > 0) names.emplace_back(name);
    for (const auto& n : names) {
      AtspiBus::Call ask{bus_->newCall("org.freedesktop.DBus", "/org/freedesktop/DBus",
                                       "org.freedesktop.DBus", "GetConnectionUnixProcessID"),
                         2'000'000};
      if (!ask.message) continue;
      sd_bus_message_append(ask.message.get(), "s", n.c_str());
      auto answer = bus_->call(std::move(ask));
      uint32_t owner = 0;
      if (answer.ok() && sd_bus_message_read(answer.message.get(), "u", &owner) >= 0 &&
          owner == static_cast<uint32_t>(pid.raw()))
        return true;
    }
    return false;
  }

  /// Waits until the first window of `pid` is listed and keeps its place and
  /// size for a while: a starting application may still move or resize it.
  bool waitForSteadyWindow(PID pid, std::chrono::milliseconds patience) {
    std::optional<GlobalRect> last;
    int steady = 0;
    const auto deadline = std::chrono::steady_clock::now() + patience;
    while (std::chrono::steady_clock::now() < deadline) {
      const auto window = windowOf(pid);
      const std::optional<GlobalRect> now = window ? std::optional(window->bounds) : std::nullopt;
      steady = now && now == last ? steady + 1 : 0;
      if (steady == 3) return true;
      last = now;
      std::this_thread::sleep_for(std::chrono::milliseconds(150));
    }
    return false;
  }

  /// The window list's first entry of `pid`.
  std::optional<WindowInfo> windowOf(PID pid) {
    for (const WindowInfo& w : Desktop::windowSnapshot(*desktop_).windows) {
      if (w.owner == pid) return w;
    }
    return std::nullopt;
  }

 private:
  DesktopSession() = default;

  std::unique_ptr<X11Desktop> desktop_;
  std::unique_ptr<AtspiBus> bus_;
  std::unique_ptr<X11Pointer> pointer_;
  std::unique_ptr<X11WindowActivation> activation_;
  ManualExecutor mainThread_;
  // Last: its lanes use everything above until they are gone.
  std::unique_ptr<Lanes> lanes_;
};

}  // namespace glintkey::testsupport
