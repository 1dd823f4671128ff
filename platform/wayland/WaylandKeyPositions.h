#pragma once

#include <cstdint>
#include <memory>
#include <optional>

struct xkb_context;
struct xkb_keymap;

namespace glintkey {

/// Turns the compositor's key codes into virtual key codes. Keys are taken
/// by position (the evdev code), as on X11, so a letter key keeps its
/// virtual key code whatever the layout. A keymap that puts no symbol where
/// the A key is has no positions to speak of: virtual keyboards (input
/// methods, remote desktops, typing tools) upload keymaps with only the
/// symbols they send, on codes of their own. Their keys are taken by
/// symbol instead, at the position a US keyboard has that symbol.
class WaylandKeyPositions {
 public:
  explicit WaylandKeyPositions(xkb_context* context);
  ~WaylandKeyPositions();
  WaylandKeyPositions(const WaylandKeyPositions&) = delete;
  WaylandKeyPositions& operator=(const WaylandKeyPositions&) = delete;

  /// The virtual key code of evdev key `evdevKey` under `keymap` (null: by
  /// position); none for keys the table does not know.
  std::optional<std::uint16_t> virtualKey(xkb_keymap* keymap, std::uint32_t evdevKey) const;

  /// Whether `keymap` keeps symbols at the standard positions.
  static bool hasPositions(xkb_keymap* keymap);

 private:
  /// The US reference keymap; null when xkeyboard-config is missing.
  xkb_keymap* reference_ = nullptr;
};

}  // namespace glintkey
