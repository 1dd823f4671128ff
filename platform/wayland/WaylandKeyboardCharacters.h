#pragma once

#include <optional>

#include "platform/KeyboardCharacters.h"
#include "platform/wayland/WaylandConnection.h"

namespace glintkey {

/// Characters of the compositor's keymap, as our Wayland connection last
/// received it, in the keyboard's active layout (or the first that types
/// ASCII letters when it does not). A keymap without key positions (a
/// virtual keyboard's) or none at all (no keyboard yet) reads as a US
/// keyboard. Main thread only.
class WaylandKeyboardCharacters final : public KeyboardCharacters {
 public:
  explicit WaylandKeyboardCharacters(WaylandConnection& connection);
  ~WaylandKeyboardCharacters() override;
  WaylandKeyboardCharacters(const WaylandKeyboardCharacters&) = delete;
  WaylandKeyboardCharacters& operator=(const WaylandKeyboardCharacters&) = delete;

  std::optional<char32_t> character(uint16_t keyCode) override;

 private:
  WaylandConnection& connection_;
  xkb_keymap* reference_ = nullptr;
};

}  // namespace glintkey
