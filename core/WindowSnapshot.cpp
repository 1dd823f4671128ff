#include "core/WindowSnapshot.h"

#include <cstdint>
#include <optional>
#include <string_view>

namespace glintkey {
namespace {

const LooseValue* lookUp(const LooseMap& map, std::string_view key) {
  const auto it = map.find(key);
  return it == map.end() ? nullptr : &it->second;
}

/// Integer-kind values only: a floating-point window number is malformed.
std::optional<int64_t> integerAt(const LooseMap& map, std::string_view key) {
  const LooseValue* v = lookUp(map, key);
  if (v == nullptr) return std::nullopt;
  if (const auto* i = std::get_if<int64_t>(&v->value)) return *i;
  return std::nullopt;
}

/// Numbers of either kind.
std::optional<double> numberAt(const LooseMap& map, std::string_view key) {
  const LooseValue* v = lookUp(map, key);
  if (v == nullptr) return std::nullopt;
  if (const auto* i = std::get_if<int64_t>(&v->value)) return static_cast<double>(*i);
  if (const auto* d = std::get_if<double>(&v->value)) return *d;
  return std::nullopt;
}

std::optional<GlobalRect> boundsAt(const LooseMap& map, std::string_view key) {
  const LooseValue* v = lookUp(map, key);
  if (v == nullptr) return std::nullopt;
  const auto* bounds = std::get_if<LooseMap>(&v->value);
  if (bounds == nullptr) return std::nullopt;
  const auto x = numberAt(*bounds, "X");
  const auto y = numberAt(*bounds, "Y");
  const auto width = numberAt(*bounds, "Width");
  const auto height = numberAt(*bounds, "Height");
  if (!x || !y || !width || !height) return std::nullopt;
  return GlobalRect{*x, *y, *width, *height};
}

std::optional<WindowInfo> parse(const WindowDescription& description) {
  const auto number = integerAt(description, "kCGWindowNumber");
  if (!number) return std::nullopt;
  const auto owner = integerAt(description, "kCGWindowOwnerPID");
  if (!owner) return std::nullopt;
  const auto layer = integerAt(description, "kCGWindowLayer");
  if (!layer) return std::nullopt;
  const auto bounds = boundsAt(description, "kCGWindowBounds");
  if (!bounds) return std::nullopt;

  WindowInfo info;
  // Window numbers and process ids are 32-bit on the wire; wider values keep
  // their low 32 bits.
  info.id = WindowID(static_cast<uint32_t>(*number));
  info.owner = PID(static_cast<int32_t>(static_cast<uint32_t>(*owner)));
  info.layer = *layer;
  info.bounds = *bounds;
  if (const LooseValue* name = lookUp(description, "kCGWindowOwnerName")) {
    if (const auto* s = std::get_if<std::string>(&name->value)) info.ownerName = *s;
  }
  info.alpha = numberAt(description, "kCGWindowAlpha").value_or(1.0);
  info.isModal = integerAt(description, "glintkeyWindowModal").value_or(0) != 0;
  info.isMenu = integerAt(description, "glintkeyWindowMenu").value_or(0) != 0;
  return info;
}

/// The part of `window` on the desktop: empty unless both edges overlap with
/// a positive extent.
GlobalRect onDesktopPart(const GlobalRect& window, const GlobalRect& desktop) {
  return window.intersection(desktop);
}

bool coveredBySingle(const std::vector<GlobalRect>& covers, const GlobalRect& part) {
  for (const GlobalRect& cover : covers) {
    if (cover.contains(part)) return true;
  }
  return false;
}

}  // namespace

WindowSnapshot WindowSnapshot::fromWindowList(std::span<const WindowDescription> descriptions) {
  WindowSnapshot snapshot;
  snapshot.windows.reserve(descriptions.size());
  for (const WindowDescription& description : descriptions) {
    if (auto info = parse(description)) snapshot.windows.push_back(std::move(*info));
  }
  return snapshot;
}

std::vector<WindowInfo> WindowSnapshot::exposed(std::span<const Display> displays, PID selfPID) const {
  // The running union starts empty and an empty running rectangle takes the
  // next display's bounds as they are; after that empty displays are ignored.
  const GlobalRect desktop = Displays::unionBounds(displays);

  std::vector<WindowInfo> result;
  std::vector<GlobalRect> covers;
  for (const WindowInfo& window : windows) {
    if (window.isOverlayPanel(selfPID) || !(window.alpha > 0)) continue;
    const GlobalRect part = onDesktopPart(window.bounds, desktop);
    if (!part.isEmpty() && !coveredBySingle(covers, part)) result.push_back(window);
    // The full bounds cover, not only the on-desktop part, whether or not
    // the window itself was exposed.
    if (!window.bounds.isEmpty()) covers.push_back(window.bounds);
  }
  return result;
}

}  // namespace glintkey
