// Feeds the readers of accessibility replies with every kind of well-formed
// message another process could send: the input is a type signature, a NUL,
// and the bytes its values are made from. The message is built in memory,
// sealed as a received one would be, and given to each reader from the
// start. A reader must take what it expects or answer none, never crash,
// and what it hands on must hold what the rest of the program relies on.
#include <sys/socket.h>
#include <systemd/sd-bus.h>

#include <cmath>
#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <cstring>
#include <string>
#include <string_view>

#include "platform/atspi/AtspiBus.h"
#include "platform/atspi/AtspiItemCache.h"
#include "platform/atspi/AtspiReplies.h"
#include "platform/atspi/AtspiRole.h"

namespace {

/// The fuzzer's bytes, taken from the front.
struct Input {
  const uint8_t* data;
  std::size_t size;

  bool take(void* out, std::size_t n) {
    if (size < n) return false;
    std::memcpy(out, data, n);
    data += n;
    size -= n;
    return true;
  }
  /// A short string: a length byte, then that many bytes.
  bool takeString(std::string& out) {
    uint8_t length = 0;
    if (!take(&length, 1) || size < length) return false;
    out.assign(reinterpret_cast<const char*>(data), length);
    data += length;
    size -= length;
    return true;
  }
};

/// The length of the complete type at the front of `signature`; 0 when it
/// is not one.
std::size_t completeType(std::string_view signature, int depth = 0) {
  if (signature.empty() || depth > 32) return 0;
  switch (signature.front()) {
    case 'y':
    case 'b':
    case 'n':
    case 'q':
    case 'i':
    case 'u':
    case 'x':
    case 't':
    case 'd':
    case 's':
    case 'o':
    case 'g':
    case 'v':
      return 1;
    case 'a': {
      const std::size_t element = completeType(signature.substr(1), depth + 1);
      return element == 0 ? 0 : element + 1;
    }
    case '(':
    case '{': {
      const char close = signature.front() == '(' ? ')' : '}';
      std::size_t at = 1;
      while (at < signature.size() && signature[at] != close) {
        const std::size_t member = completeType(signature.substr(at), depth + 1);
        if (member == 0) return 0;
        at += member;
      }
      return at < signature.size() && at > 1 ? at + 1 : 0;
    }
    default:
      return 0;
  }
}

/// Appends one value of the complete type `type`, made from `in`; false when
/// the bytes run out or sd-bus refuses the value.
bool append(sd_bus_message* m, std::string_view type, Input& in, int depth = 0) {
  if (depth > 32) return false;
  const char kind = type.front();
  switch (kind) {
    case 'y':
    case 'b':
    case 'n':
    case 'q':
    case 'i':
    case 'u':
    case 'x':
    case 't':
    case 'd': {
      uint64_t raw = 0;
      const std::size_t width = kind == 'y'                                 ? 1
                                : kind == 'n' || kind == 'q'                ? 2
                                : kind == 'x' || kind == 't' || kind == 'd' ? 8
                                                                            : 4;
      if (!in.take(&raw, width)) return false;
      if (kind == 'b') raw &= 1;
      if (kind == 'd') {
        double d = 0;
        std::memcpy(&d, &raw, sizeof d);
        return sd_bus_message_append_basic(m, kind, &d) >= 0;
      }
      uint8_t y = static_cast<uint8_t>(raw);
      uint16_t q = static_cast<uint16_t>(raw);
      uint32_t u = static_cast<uint32_t>(raw);
      const void* p = width == 1   ? static_cast<const void*>(&y)
                      : width == 2 ? static_cast<const void*>(&q)
                      : width == 4 ? static_cast<const void*>(&u)
                                   : static_cast<const void*>(&raw);
      if (kind == 'b') {
        int b = static_cast<int>(raw);
        return sd_bus_message_append_basic(m, kind, &b) >= 0;
      }
      return sd_bus_message_append_basic(m, kind, p) >= 0;
    }
    case 's':
    case 'o':
    case 'g': {
      std::string text;
      if (!in.takeString(text)) return false;
      return sd_bus_message_append_basic(m, kind, text.c_str()) >= 0;
    }
    case 'v': {
      std::string contents;
      if (!in.takeString(contents) || completeType(contents) != contents.size()) return false;
      if (sd_bus_message_open_container(m, 'v', contents.c_str()) < 0) return false;
      return append(m, contents, in, depth + 1) && sd_bus_message_close_container(m) >= 0;
    }
    case 'a': {
      const std::string element(type.substr(1, completeType(type.substr(1))));
      uint8_t count = 0;
      if (!in.take(&count, 1)) return false;
      if (sd_bus_message_open_container(m, 'a', element.c_str()) < 0) return false;
      for (uint8_t i = 0; i < count % 16; ++i) {
        if (!append(m, element, in, depth + 1)) return false;
      }
      return sd_bus_message_close_container(m) >= 0;
    }
    case '(':
    case '{': {
      const std::string contents(type.substr(1, type.size() - 2));
      if (sd_bus_message_open_container(m, kind == '(' ? 'r' : 'e', contents.c_str()) < 0) return false;
      for (std::string_view rest = contents; !rest.empty();) {
        const std::size_t member = completeType(rest);
        if (!append(m, rest.substr(0, member), in, depth + 1)) return false;
        rest.remove_prefix(member);
      }
      return sd_bus_message_close_container(m) >= 0;
    }
    default:
      return false;
  }
}

/// A connection to make messages on: never connected to anything that
/// answers, it only has to exist.
sd_bus* messageMaker() {
  static sd_bus* bus = [] {
    int fds[2];
    sd_bus* b = nullptr;
    if (socketpair(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0, fds) != 0 || sd_bus_new(&b) < 0 ||
        sd_bus_set_fd(b, fds[0], fds[0]) < 0 || sd_bus_start(b) < 0) {
      std::fputs("cannot make a message connection\n", stderr);
      __builtin_trap();
    }
    return b;
  }();
  return bus;
}

void check(bool holds, const char* what) {
  if (holds) return;
  std::fprintf(stderr, "broken: %s\n", what);
  __builtin_trap();
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, std::size_t size) {
  const auto* end = static_cast<const uint8_t*>(std::memchr(data, 0, size));
  if (end == nullptr) return 0;
  const std::string signature(reinterpret_cast<const char*>(data), static_cast<std::size_t>(end - data));
  Input in{end + 1, size - static_cast<std::size_t>(end - data) - 1};

  sd_bus_message* m = nullptr;
  if (sd_bus_message_new_method_call(messageMaker(), &m, ":1.1", "/org/a11y/atspi/accessible/root",
                                     "org.a11y.atspi.Accessible", "GetRole") < 0) {
    return 0;
  }
  for (std::string_view rest = signature; !rest.empty();) {
    const std::size_t type = completeType(rest);
    if (type == 0 || !append(m, rest.substr(0, type), in)) break;
    rest.remove_prefix(type);
  }
  static uint64_t cookie = 0;
  if (sd_bus_message_seal(m, ++cookie, 0) < 0) {
    sd_bus_message_unref(m);
    return 0;
  }

  auto fromStart = [m] { check(sd_bus_message_rewind(m, 1) >= 0, "rewind"); };
  fromStart();
  if (const auto role = glintkey::readUint(m)) {
    const glintkey::AtspiRoleContext context;
    check(!glintkey::axRoleString(*role, context).empty(), "every role has a name");
  }
  fromStart();
  if (const auto states = glintkey::readStates(m)) {
    // The first two words are the 64 states the protocol has; any more are
    // ignored, missing ones are empty.
    fromStart();
    const void* words = nullptr;
    size_t bytes = 0;
    check(sd_bus_message_read_array(m, 'u', &words, &bytes) >= 0, "states are an array of words");
    uint32_t first[2] = {0, 0};
    std::memcpy(first, words, bytes < sizeof first ? bytes / 4 * 4 : sizeof first);
    check(states->bits == (uint64_t{first[1]} << 32 | first[0]), "states are the first two words");
  }
  fromStart();
  if (const auto extents = glintkey::readExtents(m)) {
    const auto frame = glintkey::frameOf(*extents);
    const bool offscreen = extents->x == INT32_MIN || extents->y == INT32_MIN;
    check(frame.has_value() != offscreen, "only cells scrolled away have no frame");
    check(!frame || (frame->x == extents->x && frame->y == extents->y && frame->width == extents->width &&
                     frame->height == extents->height),
          "a frame is the extents as given");
  }
  fromStart();
  if (const auto refs = glintkey::readObjectRefs(m)) {
    for (const auto& ref : *refs) check(sd_bus_object_path_is_valid(ref.path.c_str()) > 0, "paths are paths");
  }
  fromStart();
  if (const auto ref = glintkey::readVariantObjectRef(m)) {
    check(sd_bus_object_path_is_valid(ref->path.c_str()) > 0, "a parent's path is a path");
  }
  fromStart();
  glintkey::readVariantString(m);
  fromStart();
  if (const auto names = glintkey::readActionNames(m)) {
    for (const auto& name : *names) check(name.find('\0') == std::string::npos, "names are text");
  }
  fromStart();
  if (const auto address = glintkey::readSocketAddress(m)) {
    check(glintkey::AtspiBus::isLocalSocketAddress(*address), "only local sockets are connected to");
    check(address->find(';') == std::string::npos, "a single address");
  }
  fromStart();
  if (auto items = glintkey::readCacheItems(m)) {
    for (const auto& item : *items) {
      check(sd_bus_object_path_is_valid(item.object.path.c_str()) > 0, "an item's path is a path");
      check(sd_bus_object_path_is_valid(item.parent.path.c_str()) > 0, "an item's parent is a path");
    }
    // Whatever the items claim, the children served are ones listed, each
    // once, under the parent asked for.
    const glintkey::AtspiItemCache cache(*items);
    for (const auto& item : *items) {
      const auto children = cache.children(item.object.path);
      if (!children) continue;
      check(children->size() == static_cast<std::size_t>(item.childCount), "as many children as counted");
      for (const auto& child : *children) {
        const auto* listed = cache.find(child.path);
        check(listed != nullptr && listed->parent.path == item.object.path, "children are listed under it");
      }
    }
  }
  sd_bus_message_unref(m);
  return 0;
}
