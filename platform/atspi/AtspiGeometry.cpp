/*
 * Turns window-relative extents into screen coordinates. onScreen leads the path: it checks
 * whether the application reports relative extents, has windowOf find the element's window, and
 * adds the content origin that pairContentWindow gets by matching that window to a client window.
 * Both answers are remembered in the application's windows record, windowOf by element path and
 * originOf by window path. inheritWindow fills windowOf from parent to children, which spares
 * later climbs through Parent reads.
 */
#include "platform/atspi/AtspiGeometry.h"

#include <algorithm>

#include "platform/atspi/AtspiProtocol.h"

namespace glintkey {

using namespace atspi;

GlobalRect scaled(const GlobalRect& r, double scale) {
  return GlobalRect(r.x * scale, r.y * scale, r.width * scale, r.height * scale);
}

// The toolkit's flag decides first; the process is looked up only when the window system has a
// say. An unknown process counts as not relative.
bool AtspiGeometry::extentsRelative(const std::string& bus) {
  if (applications_.toolkitOf(bus).windowRelative) return true;
  if (!windowSystem_.extentsRelativeToWindow) return false;
  const auto pid = connections_.processOf(bus);
  return pid && windowSystem_.extentsRelativeToWindow(*pid);
}

void AtspiGeometry::inheritWindow(const AXElement& parent, const std::vector<AXElement>& children) {
  auto& known = applications_.at(parent.bus).windows;
  std::optional<std::string> window;
  if (parent.path != rootPath) {
    const auto found = known.windowOf.find(parent.path);
    // With the parent's window unknown the children are left unrecorded; windowOf can still climb
    // from them later.
    if (found == known.windowOf.end()) return;
    // Copied, because the clean-up below may erase the entry that found points to.
    window = found->second;
  }
  // Checked before inserting, and children already known count again: 49,990 entries plus 20
  // children trigger the clean-up.
  if (known.windowOf.size() + children.size() > maxRememberedElements) {
    // A window's entry maps its path to itself, so this keeps the windows and drops the elements
    // inside them. The parent, if dropped, is put back below.
    std::erase_if(known.windowOf, [](const auto& entry) { return entry.first != entry.second; });
    if (window) known.windowOf.insert_or_assign(parent.path, *window);
  }
  for (const auto& child : children) {
    // The record belongs to one bus name, and a path means nothing outside its own bus.
    if (child.bus != parent.bus) continue;
    known.windowOf.insert_or_assign(child.path, window.value_or(child.path));
  }
}

// Climbs until the parent is the application root or an element whose window is known. A failed
// read gives none and records nothing, so a later call tries again.
std::optional<std::string> AtspiGeometry::windowOf(const AXElement& element) {
  auto& known = applications_.at(element.bus).windows;
  if (const auto found = known.windowOf.find(element.path); found != known.windowOf.end())
    return found->second;
  std::vector<std::string> chain{element.path};
  AXElement at = element;
  for (int depth = 0; depth < maxTreeDepth; ++depth) {
    auto reply = connections_.sendOne(connections_.getProperty(at, accessibleInterface, "Parent"));
    if (!reply.ok()) return std::nullopt;
    auto parent = readVariantObjectRef(reply.message.get());
    if (!parent || parent->path.empty()) return std::nullopt;
    std::optional<std::string> window;
    if (parent->path == rootPath) {
      window = at.path;
    } else if (const auto found = known.windowOf.find(parent->path); found != known.windowOf.end()) {
      window = found->second;
    }
    if (window) {
      // Everything passed on the way learns the window too. For C inside B inside window A, with
      // none known, three reads reach the root and C, B and A are all recorded under A.
      for (const auto& path : chain) known.windowOf.insert_or_assign(path, *window);
      return window;
    }
    chain.push_back(parent->path);
    at = AXElement{element.bus, parent->path};
  }
  return std::nullopt;
}

std::optional<ContentWindow> AtspiGeometry::pairContentWindow(const AXElement& window,
                                                              const std::optional<AtspiExtents>& extents,
                                                              std::string_view name) {
  std::optional<ContentWindow> paired;
  const auto pid = connections_.processOf(window.bus);
  // Where the window system has its own pairing, its answer is final: the client window list is
  // not tried after it.
  if (pid && extents && windowSystem_.pairRelativeWindow) {
    if (const auto frame = frameOf(*extents)) {
      auto found = windowSystem_.pairRelativeWindow(*pid, *frame, name);
      if (!found && mayDrawWithMargin(*pid, *frame)) {
        // Paired by the content's own rectangle, in the same coordinates:
        // the origin found is then that of the frame too.
        if (const auto content = readContentInSurface(window, *frame))
          found = windowSystem_.pairRelativeWindow(*pid, *content, name);
      }
      if (found) paired = ContentWindow{found->id, found->origin};
    }
  } else if (pid && extents && windowSystem_.clientWindows) {
    const auto clients = windowSystem_.clientWindows(*pid);
    paired = pairWindowRelative(*pid, frameOf(*extents), name, clients);
  }
  auto& known = applications_.at(window.bus).windows;
  // The self-entry marks this path as a window, which inheritWindow's clean-up relies on.
  known.windowOf.insert_or_assign(window.path, window.path);
  // A failed pairing is stored as an empty origin, so contentOriginOf does not repeat the reads. A
  // later pairing of the same window overwrites it.
  known.originOf.insert_or_assign(window.path,
                                  paired ? std::optional<GlobalPoint>(paired->origin) : std::nullopt);
  return paired;
}

// For a 1052x752 surface, a 1000x700 or 1052x700 window qualifies; one of equal size or 1100x700
// does not. Without a window list nothing can be ruled out, so the answer is yes.
bool AtspiGeometry::mayDrawWithMargin(PID pid, const GlobalRect& surface) const {
  if (!windowSystem_.clientWindows) return true;
  return std::ranges::any_of(windowSystem_.clientWindows(pid), [&](const ClientWindow& w) {
    const GlobalRect& r = w.frame;
    return !r.isEmpty() && r.width <= surface.width && r.height <= surface.height &&
           (r.width < surface.width || r.height < surface.height);
  });
}

std::optional<GlobalRect> AtspiGeometry::readContentInSurface(const AXElement& window,
                                                              const GlobalRect& surface) {
  // The window covers its surface; below it each level's elements that
  // cover it too are looked into, in one round trip for their children and
  // one for those children's extents.
  SurfaceElement top{surface, std::nullopt};
  // Each open element is paired with the tree node that will receive its children.
  std::vector<std::pair<AXElement, SurfaceElement*>> open{{window, &top}};
  for (int depth = 0; depth < maxContentDepth && !open.empty(); ++depth) {
    std::vector<AtspiBus::Call> calls;
    for (const auto& entry : open)
      calls.push_back(connections_.call(entry.first, accessibleInterface, "GetChildren"));
    auto listed = connections_.send(std::move(calls));
    std::vector<std::vector<AXElement>> childrenOf;
    std::size_t count = 0;
    for (auto& reply : listed) {
      if (!reply.ok()) return std::nullopt;
      auto children = readObjectRefs(reply.message.get());
      if (!children) return std::nullopt;
      std::erase_if(*children, [&](const AXElement& c) { return c.bus != window.bus || c.path.empty(); });
      count += children->size();
      childrenOf.push_back(std::move(*children));
    }
    // The limit covers the whole level, not one parent: 65 children in all end the search before
    // their extents are asked.
    if (count > maxContentElements) return std::nullopt;
    calls.clear();
    for (const auto& children : childrenOf) {
      for (const auto& child : children) calls.push_back(connections_.extentsCall(child));
    }
    auto extents = connections_.send(std::move(calls));
    std::vector<std::pair<AXElement, SurfaceElement*>> next;
    // Runs on across all parents, matching the order the calls were queued in. If the first parent
    // has two children, the second parent's replies start at index 2. Hidden children use up their
    // reply as well.
    std::size_t k = 0;
    for (std::size_t i = 0; i < open.size(); ++i) {
      std::vector<SurfaceElement> elements;
      // Per element kept: itself where it covers the surface, else none.
      std::vector<std::optional<AXElement>> covering;
      for (const auto& child : childrenOf[i]) {
        auto& reply = extents[k++];
        // One unreadable child ends the search, since a partial tree could put the content in the
        // wrong place.
        if (!reply.ok()) return std::nullopt;
        const auto read = readExtents(reply.message.get());
        if (!read) return std::nullopt;
        // Hidden: offscreen, or empty.
        const auto frame = frameOf(*read);
        if (!frame || frame->isEmpty()) continue;
        elements.push_back(SurfaceElement{*frame, std::nullopt});
        covering.push_back(coversSurface(surface, *frame) ? std::optional(child) : std::nullopt);
      }
      SurfaceElement& parent = *open[i].second;
      // The list must be in its final place before the next loop takes addresses into it; it is
      // not resized afterwards, so those pointers hold for the next level.
      parent.children = std::move(elements);
      for (std::size_t j = 0; j < covering.size(); ++j) {
        if (covering[j]) next.emplace_back(*covering[j], &(*parent.children)[j]);
      }
    }
    open = std::move(next);
  }
  if (!top.children) return std::nullopt;
  return contentInSurface(surface, *top.children);
}

std::optional<GlobalPoint> AtspiGeometry::contentOriginOf(const AXElement& element) {
  const auto window = windowOf(element);
  if (!window) return std::nullopt;
  auto& known = applications_.at(element.bus).windows;
  // May return a remembered empty origin, from a pairing that failed before.
  if (const auto found = known.originOf.find(*window); found != known.originOf.end()) return found->second;
  const AXElement windowElement{element.bus, *window};
  std::vector<AtspiBus::Call> calls;
  calls.push_back(connections_.extentsCall(windowElement));
  calls.push_back(connections_.getProperty(windowElement, accessibleInterface, "Name"));
  // Either reply may fail. A missing name is passed on as empty, while missing extents make the
  // pairing fail, and that result is remembered.
  auto replies = connections_.send(std::move(calls));
  std::optional<AtspiExtents> extents;
  if (replies[0].ok()) extents = readExtents(replies[0].message.get());
  std::string name;
  if (replies[1].ok()) name = readVariantString(replies[1].message.get()).value_or("");
  const auto paired = pairContentWindow(windowElement, extents, name);
  if (!paired) return std::nullopt;
  return paired->origin;
}

std::optional<AtspiExtents> AtspiGeometry::onScreen(const AXElement& element, const AtspiExtents& extents) {
  if (element.path == rootPath || !extentsRelative(element.bus)) return extents;
  // This value is a marker, not a position; adding an origin would turn it into an ordinary
  // coordinate.
  if (extents.x == offscreenCoordinate || extents.y == offscreenCoordinate) return extents;
  const auto origin = contentOriginOf(element);
  if (!origin) return std::nullopt;
  AtspiExtents placed = extents;
  // The cast drops any fraction of the origin: x = 20 with an origin of 100.5 gives 120. Width and
  // height stay as they are.
  placed.x += static_cast<int32_t>(origin->x);
  placed.y += static_cast<int32_t>(origin->y);
  return placed;
}

}  // namespace glintkey
