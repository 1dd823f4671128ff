/*
 * Keeps a copy of KWin's window state, fed by a script running inside KWin, and answers desktop
 * queries from it. open serves a bus object, starts the script and pumps the bus until the first
 * report arrives; after attach, the main loop does the pumping. A report travels through
 * sd_bus_process to onWindows and then receive, which replaces report_ under mutex_, and the
 * queries read it under the same lock. activate stands apart: it opens its own connection and runs
 * a one-shot script under raiseMutex_.
 */
#include "platform/wayland/KWinDesktop.h"

#include <poll.h>
#include <unistd.h>

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <fstream>

namespace glintkey {

namespace {

constexpr const char* kKWin = "org.kde.KWin";
constexpr const char* kScripting = "/Scripting";
constexpr const char* kScriptingInterface = "org.kde.kwin.Scripting";
// Two seconds, in microseconds, for one call. If KWin never answers, runScript gives up after
// about 4 s: the timeout of the unload is ignored, and that of the load ends it.
constexpr std::uint64_t kCallTimeoutUs = 2'000'000;

// An empty XDG_RUNTIME_DIR counts as unset. Both runScript and unloadScript derive the path here,
// so the plugin name alone is enough to find the file again.
std::string runtimeFile(const std::string& pluginName) {
  const char* dir = std::getenv("XDG_RUNTIME_DIR");
  return std::string(dir != nullptr && *dir != '\0' ? dir : "/tmp") + "/" + pluginName + ".js";
}

std::string errorText(const sd_bus_error& e, int r) {
  if (e.message != nullptr) return e.message;
  if (e.name != nullptr) return e.name;
  return std::string("error ") + std::to_string(-r);
}

struct BusCloser {
  void operator()(sd_bus* b) const { sd_bus_flush_close_unref(b); }
};

sd_bus* openSessionBus() {
  sd_bus* bus = nullptr;
  if (sd_bus_open_user(&bus) < 0) return nullptr;
  sd_bus_set_method_call_timeout(bus, kCallTimeoutUs);
  return bus;
}

}  // namespace

namespace kwin {

// Best effort: a script that is not loaded is a normal case, so the answer is dropped. The file is
// removed whatever KWin said.
void unloadScript(sd_bus* bus, const std::string& pluginName) {
  sd_bus_error error = SD_BUS_ERROR_NULL;
  sd_bus_message* reply = nullptr;
  (void)sd_bus_call_method(bus, kKWin, kScripting, kScriptingInterface, "unloadScript", &error, &reply, "s",
                           pluginName.c_str());
  sd_bus_message_unref(reply);
  sd_bus_error_free(&error);
  std::remove(runtimeFile(pluginName).c_str());
}

Result<void, std::string> runScript(sd_bus* bus, const std::string& pluginName, const std::string& source) {
  unloadScript(bus, pluginName);
  const std::string file = runtimeFile(pluginName);
  {
    std::ofstream out(file, std::ios::trunc);
    out << source;
    // Flushing brings out a failed open or a full disk here; the end of the block then closes the
    // file before KWin is told to read it.
    if (!out.flush()) return fail("cannot write " + file);
  }
  sd_bus_error error = SD_BUS_ERROR_NULL;
  sd_bus_message* reply = nullptr;
  int r = sd_bus_call_method(bus, kKWin, kScripting, kScriptingInterface, "loadScript", &error, &reply, "ss",
                             file.c_str(), pluginName.c_str());
  std::int32_t id = -1;
  if (r >= 0) r = sd_bus_message_read(reply, "i", &id);
  sd_bus_message_unref(reply);
  // The variable is used again for start; it is cleared so that the unref after a failed call
  // cannot release the first message twice.
  reply = nullptr;
  // The call can succeed and still carry a negative id. error is empty then, hence the fixed text.
  if (r < 0 || id < 0) {
    const std::string why = r < 0 ? errorText(error, r) : std::string("KWin refused the script");
    sd_bus_error_free(&error);
    return fail("cannot load a KWin script: " + why);
  }
  r = sd_bus_call_method(bus, kKWin, kScripting, kScriptingInterface, "start", &error, &reply, "");
  sd_bus_message_unref(reply);
  if (r < 0) {
    const std::string why = errorText(error, r);
    sd_bus_error_free(&error);
    return fail("cannot start a KWin script: " + why);
  }
  return ok();
}

}  // namespace kwin

bool KWinDesktop::present() {
  std::unique_ptr<sd_bus, BusCloser> bus(openSessionBus());
  if (!bus) return false;
  sd_bus_error error = SD_BUS_ERROR_NULL;
  sd_bus_message* reply = nullptr;
  int r = sd_bus_call_method(bus.get(), "org.freedesktop.DBus", "/org/freedesktop/DBus", "org.freedesktop.DBus",
                             "NameHasOwner", &error, &reply, "s", kKWin);
  int has = 0;
  if (r >= 0) r = sd_bus_message_read(reply, "b", &has);
  sd_bus_message_unref(reply);
  sd_bus_error_free(&error);
  return r >= 0 && has != 0;
}

Result<std::shared_ptr<KWinDesktop>, std::string> KWinDesktop::open() {
  std::shared_ptr<KWinDesktop> d(new KWinDesktop());
  d->bus_ = openSessionBus();
  if (d->bus_ == nullptr) return fail(std::string("no session bus to reach KWin over"));
  // Static because sd-bus keeps a pointer to the table for as long as the object is served.
  static const sd_bus_vtable vtable[] = {
      SD_BUS_VTABLE_START(0),
      SD_BUS_METHOD("Windows", "s", "", &KWinDesktop::onWindows, SD_BUS_VTABLE_UNPRIVILEGED),
      SD_BUS_VTABLE_END,
  };
  if (sd_bus_add_object_vtable(d->bus_, &d->object_, kwin::kReportPath, kwin::kReportInterface, vtable, d.get()) < 0)
    return fail(std::string("cannot serve the KWin script's reports"));
  const char* unique = nullptr;
  if (sd_bus_get_unique_name(d->bus_, &unique) < 0 || unique == nullptr)
    return fail(std::string("no name on the session bus"));
  // Set before the script runs, so that the destructor unloads it and removes its file when a
  // later step fails.
  d->scriptName_ = "glintkey-windows-" + std::to_string(::getpid());
  if (auto ran = kwin::runScript(d->bus_, d->scriptName_, kwin::reportScript(unique)); !ran) return fail(ran.error());
  const auto until = std::chrono::steady_clock::now() + kFirstReport;
  while (true) {
    {
      // Held only for the check: sd_bus_process below reaches receive on this same thread, and
      // receive takes this mutex.
      std::lock_guard lock(d->mutex_);
      if (d->reported_) break;
    }
    const auto now = std::chrono::steady_clock::now();
    if (now >= until) return fail(std::string("the KWin script sent no report"));
    const int r = sd_bus_process(d->bus_, nullptr);
    if (r < 0) return fail(std::string("the session bus connection failed"));
    // Nothing was queued, so sleep until there is traffic or the deadline comes: 300 ms into the
    // 2000 ms, the wait is at most 1,700,000 µs.
    if (r == 0)
      sd_bus_wait(d->bus_, static_cast<std::uint64_t>(
                               std::chrono::duration_cast<std::chrono::microseconds>(until - now).count()));
  }
  if (const auto error = d->lastError()) return fail(*error);
  // KWin has read it.
  std::remove(runtimeFile(d->scriptName_).c_str());
  return d;
}

// The order matters. The loop stops watching first, as its callback uses this object; the scripts
// are unloaded while the bus still works; the object's slot, which holds a plain pointer to this
// desktop, goes before the connection.
KWinDesktop::~KWinDesktop() {
  if (loop_ != nullptr && bus_ != nullptr) loop_->unwatch(sd_bus_get_fd(bus_));
  if (bus_ != nullptr) {
    if (!scriptName_.empty()) kwin::unloadScript(bus_, scriptName_);
    std::lock_guard lock(raiseMutex_);
    if (!raiseName_.empty()) kwin::unloadScript(bus_, raiseName_);
  }
  sd_bus_slot_unref(object_);
  if (bus_ != nullptr) sd_bus_flush_close_unref(bus_);
}

// `loop` must outlive this desktop, whose destructor calls unwatch on it. Polling the descriptor
// does not wake for messages sd-bus has already read into memory, which is why processing is also
// posted once.
void KWinDesktop::attach(MainLoop& loop) {
  loop_ = &loop;
  loop.watch(sd_bus_get_fd(bus_), [this] { onReadable(); });
  // What arrived while nobody watched.
  loop.post([this] { processQueued(); });
}

void KWinDesktop::onReadable() { processQueued(); }

void KWinDesktop::processQueued() {
  // Bounded: a stream of messages must not hold the main thread.
  for (int i = 0; i < 256; ++i) {
    if (sd_bus_process(bus_, nullptr) <= 0) break;
  }
}

// Runs inside sd_bus_process, on the thread that calls it. json belongs to m and is valid only
// during this call. With error filled in, the negative return becomes an error reply to the
// sender.
int KWinDesktop::onWindows(sd_bus_message* m, void* data, sd_bus_error* error) {
  auto* self = static_cast<KWinDesktop*>(data);
  const char* json = nullptr;
  if (sd_bus_message_read(m, "s", &json) < 0 || json == nullptr) {
    sd_bus_error_set_const(error, SD_BUS_ERROR_INVALID_ARGS, "a report is one string");
    return -EINVAL;
  }
  const auto taken = self->receive(json);
  if (!taken) {
    sd_bus_error_set(error, SD_BUS_ERROR_INVALID_ARGS, taken.error().c_str());
    return -EINVAL;
  }
  return sd_bus_reply_method_return(m, "");
}

Result<void, std::string> KWinDesktop::receive(std::string_view json) {
  auto parsed = kwin::parseReport(json);
  std::lock_guard lock(mutex_);
  // Set even for a bad report, so that open stops waiting and returns the parse error; report_
  // keeps its former value then.
  reported_ = true;
  if (!parsed) {
    lastError_ = parsed.error();
    return fail(parsed.error());
  }
  lastError_.reset();
  report_ = std::move(parsed).value();
  // KWin lists layer-shell surfaces among the windows, as normal windows on
  // every desktop: our own overlay and notice would cover everything. They
  // are the windows of ours without a title (our settings window has one).
  const PID self = selfPID();
  std::erase_if(report_.windows, [self](const kwin::Window& w) { return w.pid == self && w.caption.empty(); });
  for (const auto& w : report_.windows) (void)numbers_.numberOf(w.id);
  return ok();
}

kwin::Report KWinDesktop::report() const {
  std::lock_guard lock(mutex_);
  return report_;
}

std::optional<std::string> KWinDesktop::lastError() const {
  std::lock_guard lock(mutex_);
  return lastError_;
}

std::vector<WindowDescription> KWinDesktop::windowList() {
  std::lock_guard lock(mutex_);
  std::vector<WindowDescription> out;
  out.reserve(report_.windows.size());
  for (const auto& w : report_.windows) out.push_back(kwin::describe(w, numbers_.numberOf(w.id)));
  return out;
}

std::vector<Display> KWinDesktop::displays() {
  std::lock_guard lock(mutex_);
  return kwin::displaysOf(report_);
}

RunningAppFacts KWinDesktop::runningApps() {
  std::lock_guard lock(mutex_);
  RunningAppFacts facts;
  if (const kwin::Window* w = report_.find(report_.active)) facts.frontmost = w->pid;
  const auto dock = std::ranges::find_if(report_.windows, &kwin::Window::dock);
  if (dock != report_.windows.end()) facts.dock = dock->pid;
  return facts;
}

std::vector<ClientWindow> KWinDesktop::clientWindows(PID pid) {
  std::lock_guard lock(mutex_);
  return kwin::clientWindowsOf(report_, pid, numbers_);
}

PID KWinDesktop::selfPID() const { return PID(static_cast<std::int32_t>(::getpid())); }

bool KWinDesktop::hasNativeWindow(PID pid) const {
  std::lock_guard lock(mutex_);
  return std::ranges::any_of(report_.windows, [pid](const kwin::Window& w) { return w.pid == pid && !w.x11; });
}

std::optional<WindowOrigin> KWinDesktop::pairRelativeWindow(PID pid, const GlobalRect& frame,
                                                            std::string_view name) {
  std::lock_guard lock(mutex_);
  return kwin::pairRelativeWindow(pid, frame, name, report_.windows,
                                  [this](const std::string& id) { return numbers_.numberOf(id); });
}

bool KWinDesktop::activate(WindowID window) {
  std::optional<std::string> id;
  {
    // The lock covers only the lookup, so queries go on while the bus calls below wait for KWin.
    std::lock_guard lock(mutex_);
    id = numbers_.idOf(window.raw());
  }
  if (!id) return false;
  // Raises share one script name and one file, so they must run one at a time.
  std::lock_guard lock(raiseMutex_);
  std::unique_ptr<sd_bus, BusCloser> bus(openSessionBus());
  if (!bus) return false;
  raiseName_ = "glintkey-raise-" + std::to_string(::getpid());
  // True means that KWin loaded and started the script, not that the window came to the front.
  return kwin::runScript(bus.get(), raiseName_, kwin::raiseScript(*id)).hasValue();
}

AXWindowSystem KWinDesktop::windowSystemOf(const std::shared_ptr<KWinDesktop>& queries) {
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
