#include "platform/wayland/SwayHotKeys.h"

#include <xkbcommon/xkbcommon.h>

#include <algorithm>
#include <nlohmann/json.hpp>

#include "platform/wayland/SwayBindings.h"

namespace glintkey {

namespace {

/// Where a US keyboard has the key symbol `name`: the X key code. sway
/// matches `bindsym` against the keymap in use; the US keyboard stands in
/// for it when the question is only whether a chord is already bound.
std::optional<unsigned> usPosition(std::string_view name) {
  static xkb_keymap* const reference = [] {
    xkb_context* context = xkb_context_new(XKB_CONTEXT_NO_FLAGS);
    if (context == nullptr) return static_cast<xkb_keymap*>(nullptr);
    const xkb_rule_names us{"evdev", "pc105", "us", "", ""};
    xkb_keymap* keymap = xkb_keymap_new_from_names(context, &us, XKB_KEYMAP_COMPILE_NO_FLAGS);
    xkb_context_unref(context);
    return keymap;
  }();
  if (reference == nullptr) return std::nullopt;
  const xkb_keysym_t wanted =
      xkb_keysym_to_lower(xkb_keysym_from_name(std::string(name).c_str(), XKB_KEYSYM_CASE_INSENSITIVE));
  if (wanted == XKB_KEY_NoSymbol) return std::nullopt;
  for (xkb_keycode_t k = xkb_keymap_min_keycode(reference); k <= xkb_keymap_max_keycode(reference); ++k) {
    const xkb_keysym_t* symbols = nullptr;
    if (xkb_keymap_key_get_syms_by_level(reference, k, 0, 0, &symbols) > 0 && symbols[0] == wanted) return k;
  }
  return std::nullopt;
}

}  // namespace

int32_t SwayHotKeys::installHandler(std::function<void()> onPressed) {
  onPressed_ = std::move(onPressed);
  return HotKeyStatus::noError;
}

std::vector<HotKey> SwayHotKeys::systemShortcuts() {
  auto reply = desktop_.request(sway::MessageType::getConfig, "");
  if (!reply) return {};
  const auto config = nlohmann::json::parse(reply.value(), nullptr, false);
  if (!config.is_object() || !config.contains("config") || !config["config"].is_string()) return {};
  return sway::configuredChords(config["config"].get<std::string>(), usPosition);
}

int32_t SwayHotKeys::grab(HotKey chord) {
  ungrab();
  const auto binding = sway::bindingOf(chord);
  if (!binding) return HotKeyStatus::invalidKey;
  const auto taken = systemShortcuts();
  if (std::ranges::find(taken, chord) != taken.end()) return HotKeyStatus::alreadyTaken;
  if (!desktop_.runCommand(binding->verb + " " + binding->combo + " " + std::string(sway::kShowCommand)))
    return HotKeyStatus::internalError;
  bound_ = binding;
  return HotKeyStatus::noError;
}

void SwayHotKeys::ungrab() {
  if (!bound_) return;
  // Fails only when the compositor is gone, and the binding with it.
  (void)desktop_.runCommand("un" + bound_->verb + " " + bound_->combo);
  bound_.reset();
}

void SwayHotKeys::bindingRan(const std::string& command) {
  if (bound_ && command == sway::kShowCommand && onPressed_) onPressed_();
}

}  // namespace glintkey
