#pragma once

#include <cstdint>
#include <memory>
#include <optional>
#include <string>

#include "platform/KeyboardCharacters.h"

struct xkb_context;
struct xkb_keymap;

namespace glintkey {

/// Lookups in one xkbcommon keymap, shared by the server's layout and by
/// layouts compiled from their names.
namespace XkbLookup {

/// What `keyCode` (a virtual key code) types in `group` with no modifier
/// held; none for a key that types nothing there.
std::optional<char32_t> character(xkb_keymap* keymap, uint32_t group, uint16_t keyCode);

/// Whether `group` types ASCII characters on all 26 letter keys.
bool typesAsciiLetters(xkb_keymap* keymap, uint32_t group);

/// `active` when it types ASCII letters, else the first group that does,
/// else `active`.
uint32_t asciiCapableGroup(xkb_keymap* keymap, uint32_t active);

}  // namespace XkbLookup

/// The characters of a layout compiled by name from the system's keyboard
/// descriptions ("fr", or "us" with the variant "dvorak"), in its first
/// ASCII-capable group. Needs no display: tests and tools see what a user
/// of that layout would type.
class XkbKeymapCharacters final : public KeyboardCharacters {
 public:
  /// Null when the layout cannot be compiled.
  static std::unique_ptr<XkbKeymapCharacters> compile(const std::string& layout,
                                                      const std::string& variant = "");
  ~XkbKeymapCharacters() override;
  XkbKeymapCharacters(const XkbKeymapCharacters&) = delete;
  XkbKeymapCharacters& operator=(const XkbKeymapCharacters&) = delete;

  std::optional<char32_t> character(uint16_t keyCode) override;

 private:
  XkbKeymapCharacters(xkb_context* context, xkb_keymap* keymap) : context_(context), keymap_(keymap) {}

  xkb_context* context_;
  xkb_keymap* keymap_;
};

}  // namespace glintkey
