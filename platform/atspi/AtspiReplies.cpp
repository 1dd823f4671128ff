/*
 * Decodes replies from other processes into plain values, one function for each reply shape. Every
 * reader moves the message's read position forward, and a failed read becomes none. Lists are all
 * or nothing: one bad entry discards those read before it.
 */
#include "platform/atspi/AtspiReplies.h"

#include <systemd/sd-bus.h>

#include <algorithm>
#include <array>
#include <cstring>
#include <span>

#include "platform/atspi/AtspiBus.h"

namespace glintkey {

std::optional<uint32_t> readUint(sd_bus_message* m) {
  uint32_t value = 0;
  if (sd_bus_message_read(m, "u", &value) < 0) return std::nullopt;
  return value;
}

std::optional<AtspiStates> readStates(sd_bus_message* m) {
  const void* data = nullptr;
  size_t size = 0;
  if (sd_bus_message_read_array(m, 'u', &data, &size) < 0) return std::nullopt;
  // Both the copy and the span are bounded by two words, whatever length the sender chose: a
  // 12-byte array copies 8 bytes and its third word is ignored.
  std::array<uint32_t, 2> words{};
  std::memcpy(words.data(), data, std::min(size, sizeof words));
  return AtspiStates::fromWords(std::span<const uint32_t>(words.data(), std::min<size_t>(size / 4, 2)));
}

std::optional<AtspiExtents> readExtents(sd_bus_message* m) {
  AtspiExtents e;
  if (sd_bus_message_read(m, "(iiii)", &e.x, &e.y, &e.width, &e.height) < 0) return std::nullopt;
  return e;
}

std::optional<GlobalRect> frameOf(const AtspiExtents& e) {
  // Either coordinate alone is enough to rule the frame out.
  if (e.x == offscreenCoordinate || e.y == offscreenCoordinate) return std::nullopt;
  return GlobalRect(e.x, e.y, e.width, e.height);
}

// An empty array gives an empty vector, so a caller can tell an object without children from a
// reply that could not be read.
std::optional<std::vector<AXElement>> readObjectRefs(sd_bus_message* m) {
  if (sd_bus_message_enter_container(m, SD_BUS_TYPE_ARRAY, "(so)") < 0) return std::nullopt;
  std::vector<AXElement> elements;
  for (;;) {
    const char* name = nullptr;
    const char* path = nullptr;
    // A result of 0 is the end of the array, which is the normal way out; only a negative one is
    // an error.
    const int r = sd_bus_message_read(m, "(so)", &name, &path);
    if (r < 0) return std::nullopt;
    if (r == 0) break;
    elements.push_back({name, path});
  }
  sd_bus_message_exit_container(m);
  return elements;
}

std::optional<AXElement> readVariantObjectRef(sd_bus_message* m) {
  const char* name = nullptr;
  const char* path = nullptr;
  // Naming the contents makes a variant of another type fail here. The variant is not exited, so
  // the read position stays inside it.
  if (sd_bus_message_enter_container(m, SD_BUS_TYPE_VARIANT, "(so)") < 0) return std::nullopt;
  if (sd_bus_message_read(m, "(so)", &name, &path) < 0) return std::nullopt;
  return AXElement{name, path};
}

std::optional<std::string> readVariantString(sd_bus_message* m) {
  const char* value = nullptr;
  if (sd_bus_message_enter_container(m, SD_BUS_TYPE_VARIANT, "s") < 0) return std::nullopt;
  if (sd_bus_message_read(m, "s", &value) < 0) return std::nullopt;
  return std::string(value);
}

std::optional<std::vector<std::string>> readActionNames(sd_bus_message* m) {
  if (sd_bus_message_enter_container(m, SD_BUS_TYPE_ARRAY, "(sss)") < 0) return std::nullopt;
  std::vector<std::string> names;
  for (;;) {
    const char* name = nullptr;
    const char* description = nullptr;
    const char* keyBinding = nullptr;
    // All three strings are read to reach the next entry, though only the name is kept. Names stay
    // in reply order, so a position in the result is the action's position in the list.
    const int r = sd_bus_message_read(m, "(sss)", &name, &description, &keyBinding);
    if (r < 0) return std::nullopt;
    if (r == 0) break;
    names.emplace_back(name);
  }
  sd_bus_message_exit_container(m);
  return names;
}

std::optional<std::string> readSocketAddress(sd_bus_message* m) {
  const char* address = nullptr;
  if (sd_bus_message_read(m, "s", &address) < 0 || address == nullptr) return std::nullopt;
  // Another process chose this text, so it is checked before any caller sees it; a refused address
  // and an unreadable reply both give none.
  if (!AtspiBus::isLocalSocketAddress(address)) return std::nullopt;
  return std::string(address);
}

}  // namespace glintkey
