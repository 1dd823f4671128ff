/*
 * Asks the X server which window owns a screen's tray selection, reads the colour property from
 * that window and packs its first colour into 24 bits. Each request waits for its reply before the
 * next, since the later ones need the earlier answers. A missing atom, owner or property ends the
 * lookup with no colour.
 */
#include "platform/x11/X11TrayColours.h"

#include <cstdlib>
#include <memory>
#include <string>

namespace glintkey::x11 {

namespace {

template <typename T>
using Reply = std::unique_ptr<T, decltype(&std::free)>;

xcb_atom_t atom(xcb_connection_t* connection, const std::string& name) {
  Reply<xcb_intern_atom_reply_t> reply(
      xcb_intern_atom_reply(connection,
                            xcb_intern_atom(connection, 1, static_cast<uint16_t>(name.size()), name.c_str()),
                            nullptr),
      &std::free);
  return reply ? reply->atom : static_cast<xcb_atom_t>(XCB_ATOM_NONE);
}

}  // namespace

std::optional<uint32_t> decodeTrayForeground(std::span<const uint32_t> words) {
  if (words.size() < 3) return std::nullopt;
  uint32_t colour = 0;
  for (std::size_t i = 0; i < 3; ++i) {
    if (words[i] > 0xFFFF) return std::nullopt;
    // Keeps the high byte of each 16-bit channel: 0xFFFF, 0x8000, 0x0000 become 0xFF8000.
    colour = (colour << 8) | (words[i] >> 8);
  }
  return colour;
}

std::optional<uint32_t> trayForeground(xcb_connection_t* connection, int screen) {
  if (connection == nullptr) return std::nullopt;
  const xcb_atom_t selection = atom(connection, "_NET_SYSTEM_TRAY_S" + std::to_string(screen));
  const xcb_atom_t colours = atom(connection, "_NET_SYSTEM_TRAY_COLORS");
  if (selection == XCB_ATOM_NONE || colours == XCB_ATOM_NONE) return std::nullopt;
  Reply<xcb_get_selection_owner_reply_t> owner(
      xcb_get_selection_owner_reply(connection, xcb_get_selection_owner(connection, selection), nullptr),
      &std::free);
  if (!owner || owner->owner == XCB_WINDOW_NONE) return std::nullopt;
  Reply<xcb_get_property_reply_t> property(
      xcb_get_property_reply(connection,
                             xcb_get_property(connection, 0, owner->owner, colours, XCB_ATOM_CARDINAL, 0, 12),
                             nullptr),
      &std::free);
  // A missing property arrives as a reply with format 0, not as an error.
  if (!property || property->format != 32) return std::nullopt;
  const auto* words = static_cast<const uint32_t*>(xcb_get_property_value(property.get()));
  const auto count = static_cast<std::size_t>(xcb_get_property_value_length(property.get())) / 4;
  return decodeTrayForeground(std::span<const uint32_t>(words, count));
}

}  // namespace glintkey::x11
