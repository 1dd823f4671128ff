/*
 * Answers questions about windows, displays and focus from sway's tree, fetched over its IPC
 * socket. tree is the one source: each query takes a copy from it and then converts or searches
 * that copy without the lock. When no tree can be had, the queries give an empty or negative
 * answer and not an error. mutex_ guards the connection and the kept tree, so requests from
 * several threads take turns.
 */
#include "platform/wayland/SwayDesktop.h"

#include <unistd.h>

#include <algorithm>

#include "platform/wayland/SwayWindowPairing.h"

namespace glintkey {

namespace sway {

WindowDescription describe(const Window& window) {
  WindowDescription d;
  d.emplace(WindowKey::number, window.conId);
  d.emplace(WindowKey::ownerPID, std::int64_t{window.pid.raw()});
  // Application windows all share the normal layer; layer-shell surfaces
  // (panels, our overlay) are not in the tree.
  d.emplace(WindowKey::layer, std::int64_t{0});
  d.emplace(WindowKey::bounds, LooseMap{{std::string(WindowKey::x), window.frame.x},
                                        {std::string(WindowKey::y), window.frame.y},
                                        {std::string(WindowKey::width), window.frame.width},
                                        {std::string(WindowKey::height), window.frame.height}});
  // A window without an appId gets no ownerName key at all, not an empty one.
  if (!window.appId.empty()) d.emplace(WindowKey::ownerName, window.appId);
  d.emplace(WindowKey::alpha, 1.0);
  return d;
}

std::vector<Display> displaysOf(const Tree& tree) {
  std::vector<Display> out;
  const auto atOrigin =
      std::ranges::find_if(tree.outputs, [](const Output& o) { return o.bounds.x == 0 && o.bounds.y == 0; });
  // Outputs have names, not numbers: number them by their place in the tree,
  // from 1, so that a display's id stays put while the outputs do.
  auto idOf = [&](auto it) { return DisplayID(static_cast<std::uint32_t>(it - tree.outputs.begin() + 1)); };
  // The output at the origin comes first but keeps its number: if it is second in the tree, it
  // leads the list with id 2.
  if (atOrigin != tree.outputs.end()) out.push_back(Display{idOf(atOrigin), atOrigin->bounds});
  for (auto it = tree.outputs.begin(); it != tree.outputs.end(); ++it) {
    if (it != atOrigin) out.push_back(Display{idOf(it), it->bounds});
  }
  return out;
}

std::vector<ClientWindow> clientWindowsOf(const Tree& tree, PID pid) {
  std::vector<ClientWindow> out;
  for (const Window& w : tree.windows) {
    if (w.pid != pid) continue;
    out.push_back(ClientWindow{.id = WindowID(static_cast<std::uint32_t>(w.conId)),
                               .pid = w.pid,
                               .frame = w.content,
                               .name = w.title,
                               // The content rectangle is the window geometry the
                               // application set: no declared margin. What it draws
                               // outside (GTK 3's and Chromium's shadows while
                               // floating) is its own, and such a window pairs with
                               // nothing rather than with a guessed margin.
                               .frameExtents = w.xwayland ? std::nullopt : std::optional(FrameExtents{})});
  }
  return out;
}

}  // namespace sway

Result<std::unique_ptr<SwayDesktop>, std::string> SwayDesktop::open(const std::string& socketPath) {
  auto connection = sway::IpcConnection::connect(socketPath);
  // An object is made only once the connection stands; otherwise the caller gets the connection's
  // error.
  if (!connection) return fail(connection.error());
  return std::make_unique<SwayDesktop>(std::move(connection).value());
}

SwayDesktop::SwayDesktop(std::unique_ptr<sway::IpcConnection> connection)
    : connection_(std::move(connection)) {}

Result<sway::Tree, std::string> SwayDesktop::tree() {
  std::lock_guard lock(mutex_);
  // Cleared before the request: an event that arrives while it runs marks
  // the answer stale again.
  const bool wasStale = stale_.exchange(false);
  const auto now = std::chrono::steady_clock::now();
  // The kept tree serves only while all of this holds: keeping is switched on, no stale mark was
  // set, there is a tree, and it is younger than kKeptTreeLife.
  if (keepTree_ && !wasStale && kept_ && now - keptAt_ < kKeptTreeLife) return *kept_;
  auto reply = connection_->request(sway::MessageType::getTree, "");
  if (!reply) {
    // The mark was cleared above and has to be set again; otherwise the next call could hand out
    // the older kept tree as current.
    stale_ = true;
    return fail(reply.error());
  }
  auto parsed = sway::parseTree(reply.value());
  if (!parsed) {
    stale_ = true;
    return parsed;
  }
  kept_ = parsed.value();
  // This is the time from before the request, so the tree's age counts from when it was asked for.
  keptAt_ = now;
  return parsed;
}

std::vector<WindowDescription> SwayDesktop::windowList() {
  const auto t = tree();
  // To the caller a failed fetch looks the same as a desktop without windows.
  if (!t) return {};
  std::vector<WindowDescription> out;
  out.reserve(t->windows.size());
  for (const auto& w : t->windows) out.push_back(sway::describe(w));
  return out;
}

std::vector<Display> SwayDesktop::displays() {
  const auto t = tree();
  return t ? sway::displaysOf(t.value()) : std::vector<Display>{};
}

RunningAppFacts SwayDesktop::runningApps() {
  RunningAppFacts facts;
  const auto t = tree();
  if (!t || !t->focused) return facts;
  // The focused id may belong to something that is not among the windows; find then gives null and
  // frontmost is not set.
  if (const sway::Window* w = t->find(*t->focused)) facts.frontmost = w->pid;
  return facts;
}

std::vector<ClientWindow> SwayDesktop::clientWindows(PID pid) {
  const auto t = tree();
  return t ? sway::clientWindowsOf(t.value(), pid) : std::vector<ClientWindow>{};
}

bool SwayDesktop::hasNativeWindow(PID pid) {
  const auto t = tree();
  // A process whose windows are all on Xwayland gives false, and so does a failed fetch.
  return t && std::ranges::any_of(t->windows,
                                  [pid](const sway::Window& w) { return w.pid == pid && !w.xwayland; });
}

std::optional<WindowOrigin> SwayDesktop::pairRelativeWindow(PID pid, const GlobalRect& frame,
                                                            std::string_view name) {
  const auto t = tree();
  if (!t) return std::nullopt;
  return sway::pairRelativeWindow(pid, frame, name, t->windows);
}

PID SwayDesktop::selfPID() const { return PID(static_cast<std::int32_t>(::getpid())); }

Result<std::monostate, std::string> SwayDesktop::runCommand(const std::string& command) {
  std::lock_guard lock(mutex_);
  auto reply = connection_->request(sway::MessageType::runCommand, command);
  if (!reply) return fail(reply.error());
  // A request that got through can still fail here, when the reply says that the command did not
  // work.
  return sway::parseCommandReply(reply.value());
}

Result<std::string, std::string> SwayDesktop::request(sway::MessageType type, const std::string& payload) {
  // Held until the reply is in, so that no other request comes between the two on the shared
  // connection.
  std::lock_guard lock(mutex_);
  return connection_->request(type, payload);
}

bool SwayDesktop::focus(std::int64_t conId) {
  // For conId 12 this sends "[con_id=12] focus"; true needs both the request and sway's reply to
  // succeed.
  return runCommand("[con_id=" + std::to_string(conId) + "] focus").hasValue();
}

}  // namespace glintkey
