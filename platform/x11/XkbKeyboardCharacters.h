#pragma once

#include <cstdint>
#include <optional>

#include "platform/KeyboardCharacters.h"
#include "platform/x11/X11Connection.h"

struct xkb_context;
struct xkb_keymap;

namespace glintkey {

/// Characters of the X server's keyboard layout, read with xkbcommon. The
/// keymap is fetched on first use and again after the server announces a new
/// one; the active layout group is asked of the server on every lookup.
class XkbKeyboardCharacters final : public KeyboardCharacters {
 public:
  /// `connection` may be null (no display): every lookup then gives none.
  explicit XkbKeyboardCharacters(X11Connection* connection);
  ~XkbKeyboardCharacters() override;
  XkbKeyboardCharacters(const XkbKeyboardCharacters&) = delete;
  XkbKeyboardCharacters& operator=(const XkbKeyboardCharacters&) = delete;

  std::optional<char32_t> character(uint16_t keyCode) override;
  /// Asks the server for the active group once for all of them.
  std::vector<std::optional<char32_t>> characters(uint16_t count) override;

 private:
  xkb_keymap* keymap();
  /// The active group, or the first that types ASCII letters when it does not.
  std::optional<uint32_t> asciiCapableGroup(xkb_keymap* keymap);

  X11Connection* connection_;
  xkb_context* context_ = nullptr;
  xkb_keymap* keymap_ = nullptr;
  int32_t deviceId_ = -1;
  int listenerId_ = 0;
};

}  // namespace glintkey
