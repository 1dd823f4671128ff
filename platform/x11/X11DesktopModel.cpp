#include "platform/x11/X11DesktopModel.h"

#include <algorithm>
#include <cstring>
#include <limits>

namespace glintkey::x11 {

namespace {

bool wellFormed(const RawProperty& p, std::uint8_t format) {
  return p.format == format && p.data.size() == std::size_t{p.length} * (format / 8);
}

}  // namespace

std::vector<std::uint32_t> words(const std::optional<RawProperty>& p, std::uint32_t type) {
  if (!p || p->type != type || !wellFormed(*p, 32)) return {};
  std::vector<std::uint32_t> out(p->length);
  // Copied rather than cast, since the string's bytes need not be aligned for 32-bit reads.
  if (!out.empty()) std::memcpy(out.data(), p->data.data(), out.size() * sizeof(std::uint32_t));
  return out;
}

std::optional<std::uint32_t> firstWord(const std::optional<RawProperty>& p, std::uint32_t type) {
  const auto all = words(p, type);
  if (all.empty()) return std::nullopt;
  return all.front();
}

std::optional<std::string> bytes(const std::optional<RawProperty>& p, std::uint32_t type) {
  if (!p || p->type != type || !wellFormed(*p, 8)) return std::nullopt;
  return p->data;
}

std::optional<FrameExtents> frameExtents(const std::optional<RawProperty>& p) {
  constexpr std::uint32_t cardinal = 6;  // XCB_ATOM_CARDINAL
  const auto items = words(p, cardinal);
  if (items.size() != 4) return std::nullopt;
  return FrameExtents{.left = static_cast<double>(items[0]),
                      .right = static_cast<double>(items[1]),
                      .top = static_cast<double>(items[2]),
                      .bottom = static_cast<double>(items[3])};
}

std::optional<PID> processID(std::optional<std::uint32_t> raw) {
  // Valid ids run from 1 to 2147483647; a larger value would not fit the signed type it is cast
  // to.
  if (!raw || *raw == 0 || *raw > static_cast<std::uint32_t>(std::numeric_limits<std::int32_t>::max())) {
    return std::nullopt;
  }
  return PID(static_cast<std::int32_t>(*raw));
}

std::optional<std::string> applicationClass(std::string_view wmClass) {
  // The bytes "xterm", NUL, "XTerm", NUL give XTerm. Without a first NUL, or with an empty second
  // part, the instance name serves instead.
  const auto end = wmClass.find('\0');
  const std::string_view instance = wmClass.substr(0, end);
  std::string_view klass;
  if (end != std::string_view::npos) {
    klass = wmClass.substr(end + 1);
    klass = klass.substr(0, klass.find('\0'));
  }
  if (!klass.empty()) return std::string(klass);
  if (!instance.empty()) return std::string(instance);
  return std::nullopt;
}

std::string latin1ToUtf8(std::string_view text) {
  std::string out;
  out.reserve(text.size());
  for (const char ch : text) {
    const auto c = static_cast<unsigned char>(ch);
    if (c < 0x80) {
      out.push_back(static_cast<char>(c));
      continue;
    }
    // A Latin-1 byte is its own code point, so two bytes suffice: 0xE9 becomes 0xC3 (0xC0 | 3) and
    // 0xA9 (0x80 | 0x29).
    out.push_back(static_cast<char>(0xC0 | (c >> 6)));
    out.push_back(static_cast<char>(0x80 | (c & 0x3F)));
  }
  return out;
}

int layerOf(const WindowFacts& w, PID self) {
  // The order decides: an override-redirect window of this process is an overlay even if it is
  // also a dock. An unknown process id does not equal `self`.
  if (w.overrideRedirect && w.pid == self) return Layer::overlay;
  if (w.isDock) return Layer::dock;
  if (w.overrideRedirect) return Layer::popup;
  return Layer::normal;
}

std::optional<WindowDescription> describe(const WindowFacts& w, PID self) {
  if (w.isDesktop) return std::nullopt;
  WindowDescription d;
  d.emplace(WindowKey::number, std::int64_t{w.client});
  d.emplace(WindowKey::ownerPID, std::int64_t{w.pid.value_or(PID(0)).raw()});
  d.emplace(WindowKey::layer, layerOf(w, self));
  d.emplace(WindowKey::bounds, LooseMap{{std::string(WindowKey::x), w.frame.x},
                                        {std::string(WindowKey::y), w.frame.y},
                                        {std::string(WindowKey::width), w.frame.width},
                                        {std::string(WindowKey::height), w.frame.height}});
  if (w.className) d.emplace(WindowKey::ownerName, *w.className);
  const double alpha = w.opacity ? static_cast<double>(*w.opacity) / 0xffffffffu : 1.0;
  d.emplace(WindowKey::alpha, alpha);
  if (w.isModal) d.emplace(WindowKey::modal, 1);
  if (w.isMenu) d.emplace(WindowKey::menu, 1);
  return d;
}

std::vector<WindowDescription> describeAll(const std::vector<WindowFacts>& windows, PID self) {
  std::vector<WindowDescription> out;
  out.reserve(windows.size());
  for (const auto& w : windows) {
    if (auto d = describe(w, self)) out.push_back(std::move(*d));
  }
  return out;
}

RunningAppFacts appFacts(std::optional<PID> activeOwner, const std::vector<WindowFacts>& windows) {
  RunningAppFacts facts;
  facts.frontmost = activeOwner;
  // A dock without a process id is passed over in favour of a later one that has it.
  const auto dock = std::ranges::find_if(windows, [](const WindowFacts& w) { return w.isDock && w.pid; });
  if (dock != windows.end()) facts.dock = dock->pid;
  return facts;
}

std::vector<Display> displaysFrom(const std::vector<Monitor>& monitors, std::optional<GlobalRect> root) {
  std::vector<Display> out;
  if (monitors.empty()) {
    if (root) out.push_back(Display{DisplayID(0), *root});
    return out;
  }
  out.reserve(monitors.size());
  const auto primary = std::ranges::find_if(monitors, &Monitor::primary);
  // Only the first monitor marked primary moves to the front; without one, `primary` is the end
  // iterator, matches nothing in the loop, and the order stays.
  if (primary != monitors.end()) out.push_back(Display{DisplayID(primary->name), primary->bounds});
  for (auto it = monitors.begin(); it != monitors.end(); ++it) {
    if (it != primary) out.push_back(Display{DisplayID(it->name), it->bounds});
  }
  return out;
}

}  // namespace glintkey::x11
