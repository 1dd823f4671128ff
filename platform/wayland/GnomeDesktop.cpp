/*
 * Answers window, display and focus queries for a GNOME Shell session by calling the Shell
 * extension over the session bus. The window queries go through report(), which calls the
 * extension or hands out a copy of a report less than 100 ms old. mutex_ guards the connection,
 * the kept report and the window numbers; it is not recursive, so queries call report() first and
 * lock afterwards. activate goes the other way, turning a window number back into the Shell's id
 * for the raise.
 */
#include "platform/wayland/GnomeDesktop.h"

#include <unistd.h>

#include <algorithm>

namespace glintkey {

namespace {

constexpr const char* kInterface = "com.orvello.Glintkey.Shell";
// Microseconds, so half a second for one call. report() and activate hold mutex_ during the call,
// so another thread's query can wait that long too.
constexpr std::uint64_t kCallTimeoutUs = 500'000;

// Copies the text, so the caller may free the error afterwards. A failure while reading a reply
// fills neither field, and the errno is used: r = -110 gives "error 110".
std::string errorText(const sd_bus_error& e, int r) {
  if (e.message != nullptr) return e.message;
  if (e.name != nullptr) return e.name;
  return std::string("error ") + std::to_string(-r);
}

}  // namespace

bool GnomeDesktop::present() {
  sd_bus* bus = nullptr;
  if (sd_bus_open_user(&bus) < 0) return false;
  sd_bus_error error = SD_BUS_ERROR_NULL;
  sd_bus_message* reply = nullptr;
  // The bus daemon itself answers this, so asking does not start the extension or wait for it.
  int r = sd_bus_call_method(bus, "org.freedesktop.DBus", "/org/freedesktop/DBus", "org.freedesktop.DBus",
                             "NameHasOwner", &error, &reply, "s", kService);
  // sd-bus writes a boolean as an int; a bool here would be too small.
  int has = 0;
  if (r >= 0) r = sd_bus_message_read(reply, "b", &has);
  sd_bus_message_unref(reply);
  sd_bus_error_free(&error);
  sd_bus_flush_close_unref(bus);
  return r >= 0 && has != 0;
}

Result<std::shared_ptr<GnomeDesktop>, std::string> GnomeDesktop::open() {
  std::shared_ptr<GnomeDesktop> d(new GnomeDesktop());
  if (sd_bus_open_user(&d->bus_) < 0) return fail(std::string("no session bus to reach GNOME Shell over"));
  sd_bus_set_method_call_timeout(d->bus_, kCallTimeoutUs);
  auto first = d->report();
  if (!first) return fail(first.error());
  return d;
}

GnomeDesktop::~GnomeDesktop() {
  if (bus_ != nullptr) sd_bus_flush_close_unref(bus_);
}

Result<kwin::Report, std::string> GnomeDesktop::report() {
  std::lock_guard lock(mutex_);
  const auto now = std::chrono::steady_clock::now();
  // The age counts from before the bus call: a call of 30 ms leaves 70 ms of the 100 for reuse.
  // Failures are not kept, so the next query asks again.
  if (kept_ && now - keptAt_ < kKeptReportLife) return *kept_;
  sd_bus_error error = SD_BUS_ERROR_NULL;
  sd_bus_message* reply = nullptr;
  int r = sd_bus_call_method(bus_, kService, kPath, kInterface, "Windows", &error, &reply, "");
  const char* json = nullptr;
  if (r >= 0) r = sd_bus_message_read(reply, "s", &json);
  // json points into reply, so the text is copied before the message is released.
  std::string text = r >= 0 && json != nullptr ? json : "";
  sd_bus_message_unref(reply);
  if (r < 0) {
    const std::string why = errorText(error, r);
    sd_bus_error_free(&error);
    return fail("Glintkey's GNOME Shell extension does not answer: " + why);
  }
  auto parsed = kwin::parseReport(text);
  if (!parsed) return fail(parsed.error());
  kwin::Report got = std::move(parsed).value();
  // Our own untitled surfaces are not windows to label.
  const PID self = selfPID();
  std::erase_if(got.windows, [self](const kwin::Window& w) { return w.pid == self && w.caption.empty(); });
  for (const auto& w : got.windows) (void)numbers_.numberOf(w.id);
  kept_ = got;
  keptAt_ = now;
  return got;
}

std::vector<WindowDescription> GnomeDesktop::windowList() {
  const auto r = report();
  if (!r) return {};
  // Taken only now because report() locks the same mutex. r is a copy, so another thread replacing
  // kept_ in between does not disturb the loop.
  std::lock_guard lock(mutex_);
  std::vector<WindowDescription> out;
  for (const auto& w : r->windows) out.push_back(kwin::describe(w, numbers_.numberOf(w.id)));
  return out;
}

std::vector<Display> GnomeDesktop::displays() {
  const auto r = report();
  return r ? kwin::displaysOf(r.value()) : std::vector<Display>{};
}

RunningAppFacts GnomeDesktop::runningApps() {
  RunningAppFacts facts;
  const auto r = report();
  if (!r) return facts;
  if (const kwin::Window* w = r->find(r->active)) facts.frontmost = w->pid;
  const auto dock = std::ranges::find_if(r->windows, &kwin::Window::dock);
  if (dock != r->windows.end()) facts.dock = dock->pid;
  return facts;
}

std::vector<ClientWindow> GnomeDesktop::clientWindows(PID pid) {
  const auto r = report();
  if (!r) return {};
  std::lock_guard lock(mutex_);
  return kwin::clientWindowsOf(r.value(), pid, numbers_);
}

PID GnomeDesktop::selfPID() const { return PID(static_cast<std::int32_t>(::getpid())); }

bool GnomeDesktop::hasNativeWindow(PID pid) {
  const auto r = report();
  return r && std::ranges::any_of(r->windows, [pid](const kwin::Window& w) { return w.pid == pid && !w.x11; });
}

std::optional<WindowOrigin> GnomeDesktop::pairRelativeWindow(PID pid, const GlobalRect& frame,
                                                             std::string_view name) {
  const auto r = report();
  if (!r) return std::nullopt;
  std::lock_guard lock(mutex_);
  // The lambda uses numbers_ without locking, since mutex_ is already held here; locking again
  // would deadlock.
  return kwin::pairRelativeWindow(pid, frame, name, r->windows,
                                  [this](const std::string& id) { return numbers_.numberOf(id); });
}

bool GnomeDesktop::activate(WindowID window) {
  std::lock_guard lock(mutex_);
  const auto id = numbers_.idOf(window.raw());
  if (!id) return false;
  sd_bus_error error = SD_BUS_ERROR_NULL;
  sd_bus_message* reply = nullptr;
  int r = sd_bus_call_method(bus_, kService, kPath, kInterface, "Raise", &error, &reply, "s", id->c_str());
  int raised = 0;
  if (r >= 0) r = sd_bus_message_read(reply, "b", &raised);
  sd_bus_message_unref(reply);
  sd_bus_error_free(&error);
  return r >= 0 && raised != 0;
}

AXWindowSystem GnomeDesktop::windowSystemOf(const std::shared_ptr<GnomeDesktop>& queries) {
  // The querying callbacks share ownership, so the desktop and its connection live as long as the
  // returned system or a copy of it.
  AXWindowSystem system;
  system.clientWindows = [queries](PID pid) { return queries->clientWindows(pid); };
  system.activePID = [queries] { return queries->runningApps().frontmost; };
  system.activate = [queries](WindowID window) { return queries->activate(window); };
  system.extentsRelativeToWindow = [queries](PID pid) { return queries->hasNativeWindow(pid); };
  system.pairRelativeWindow = [queries](PID pid, const GlobalRect& frame, std::string_view name) {
    return queries->pairRelativeWindow(pid, frame, name);
  };
  system.publishBusAddress = [](const std::string&) {};
  return system;
}

}  // namespace glintkey
