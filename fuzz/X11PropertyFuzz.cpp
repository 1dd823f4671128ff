// Feeds the decoders of X window properties, which any client may set on its
// windows to anything: the input is one property as the server returns it
// (type atom, format, item count, then its bytes), read as the window list,
// a process id, a class name, frame extents and opacity; and the same bytes
// as the facts of a few windows, turned into window descriptions. Nothing
// may crash, and what comes out must hold what the scan relies on.
#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <cstring>
#include <string>
#include <vector>

#include "platform/x11/X11DesktopModel.h"

namespace {

using namespace glintkey;
using namespace glintkey::x11;

constexpr uint32_t atomWindow = 33;
constexpr uint32_t atomCardinal = 6;
constexpr uint32_t atomString = 31;

void check(bool holds, const char* what) {
  if (holds) return;
  std::fprintf(stderr, "broken: %s\n", what);
  __builtin_trap();
}

bool isUtf8(const std::string& text) {
  for (std::size_t i = 0; i < text.size();) {
    const auto c = static_cast<unsigned char>(text[i]);
    const std::size_t length = c < 0x80           ? 1
                               : (c >> 5) == 0x6  ? 2
                               : (c >> 4) == 0xE  ? 3
                               : (c >> 3) == 0x1E ? 4
                                                  : 0;
    if (length == 0 || i + length > text.size()) return false;
    for (std::size_t k = 1; k < length; ++k) {
      if ((static_cast<unsigned char>(text[i + k]) & 0xC0) != 0x80) return false;
    }
    i += length;
  }
  return true;
}

template <typename T>
T take(const uint8_t*& data, std::size_t& size) {
  T value{};
  const std::size_t n = size < sizeof value ? size : sizeof value;
  std::memcpy(&value, data, n);
  data += n;
  size -= n;
  return value;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, std::size_t size) {
  const uint8_t* at = data;
  std::size_t left = size;
  // Types from a small set, so that the decoders' own type is met often.
  constexpr uint32_t types[] = {atomWindow, atomCardinal, atomString, 0, 12345};
  RawProperty property;
  property.type = types[take<uint8_t>(at, left) % 5];
  property.format = take<uint8_t>(at, left);
  property.length = take<uint16_t>(at, left);
  property.data.assign(reinterpret_cast<const char*>(at), left);
  const std::optional<RawProperty> p = property;

  // The window list: whole items only, as many as the count says.
  const auto windows = words(p, atomWindow);
  check(windows.empty() || (windows.size() == property.length && property.format == 32), "window list shape");

  const auto pid = processID(firstWord(p, atomCardinal));
  check(!pid || pid->raw() > 0, "process ids are positive");

  if (const auto text = bytes(p, atomString)) {
    check(text->size() == property.length, "text is as long as its count");
    if (const auto name = applicationClass(*text)) {
      check(!name->empty() && name->find('\0') == std::string::npos, "a class name is one non-empty string");
      const std::string utf8 = latin1ToUtf8(*name);
      check(isUtf8(utf8) && utf8.size() <= 2 * name->size(), "Latin-1 becomes valid UTF-8");
    }
  }

  if (const auto margins = frameExtents(p)) {
    // Four whole pixel counts as the client gave them.
    for (const double m : {margins->left, margins->right, margins->top, margins->bottom})
      check(m >= 0 && m <= 4294967295.0 && m == static_cast<double>(static_cast<uint32_t>(m)),
            "margins are pixel counts");
  }

  // The same bytes as the facts of up to four windows.
  std::vector<WindowFacts> facts;
  const uint8_t* f = data;
  std::size_t fl = size;
  for (int i = 0; i < 4 && fl >= 16; ++i) {
    WindowFacts w;
    w.client = take<uint32_t>(f, fl);
    const auto flags = take<uint8_t>(f, fl);
    w.overrideRedirect = flags & 1;
    w.isDock = flags & 2;
    w.isDesktop = flags & 4;
    w.frame = GlobalRect{double(take<int16_t>(f, fl)), double(take<int16_t>(f, fl)),
                         double(take<uint16_t>(f, fl)), double(take<uint16_t>(f, fl))};
    if (flags & 8) w.pid = processID(take<uint32_t>(f, fl));
    if (flags & 16) w.opacity = take<uint32_t>(f, fl);
    if (flags & 32) w.className = applicationClass(std::string(reinterpret_cast<const char*>(f), fl % 8));
    facts.push_back(w);
  }
  const PID self(4242);
  const auto described = describeAll(facts, self);
  std::size_t shown = 0;
  for (const auto& w : facts) shown += w.isDesktop ? 0 : 1;
  check(described.size() == shown, "every window but the desktop is described");
  appFacts(std::nullopt, facts);
  return 0;
}
