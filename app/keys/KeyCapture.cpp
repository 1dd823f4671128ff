/*
 * Turns keyboard grab events into callbacks and decides for each one whether it is swallowed.
 * `setActive` creates the grab once, with a handler that leads into `handle`, and afterwards only
 * enables or disables it. `handle` sends key presses through the layout and the routing, reading
 * `trigger`, `alphabet` and `context` anew each time.
 */
#include "app/keys/KeyCapture.h"

#include <variant>

#include "core/KeyRouting.h"

namespace glintkey {

KeyCapture::KeyCapture(HotKey initialTrigger, Alphabet labelAlphabet, KeyboardLayout& layout,
                       KeyboardGrab& grab)
    : trigger(initialTrigger),
      alphabet(std::move(labelAlphabet)),
      layout_(layout),
      grab_(grab),
      self_(std::make_shared<KeyCapture*>(this)) {}

KeyCapture::~KeyCapture() = default;

bool KeyCapture::setActive(bool on) {
  if (on == isActive_) return true;
  if (on && !created_) {
    std::weak_ptr<KeyCapture*> weak = self_;
    const bool created = grab_.create([weak](const TapEvent& event) {
      auto self = weak.lock();
      return self && (*self)->handle(event);
    });
    // `created_` stays false here, so the next activation tries to create the grab again.
    if (!created) return false;
    created_ = true;
  }
  if (!created_) return true;
  if (!on) {
    grab_.disable();
    isActive_ = false;
    return true;
  }
  isActive_ = grab_.enable();
  return isActive_;
}

bool KeyCapture::handle(const TapEvent& event) {
  if (std::holds_alternative<TapEvent::MouseDown>(event.value)) {
    if (isActive_) onMouseDown();
    return false;
  }
  if (std::holds_alternative<TapEvent::TapDisabled>(event.value)) {
    if (isActive_ && created_ && !grab_.enable()) {
      // Cleared before `onLost`, so the callback sees an inactive capture and may call
      // `setActive(true)` to try again.
      isActive_ = false;
      onLost();
    }
    return false;
  }
  const auto* key = std::get_if<TapEvent::Key>(&event.value);
  if (key == nullptr || !isActive_) return false;
  const auto character = layout_.character(key->keyCode);
  const TapVerdict verdict =
      KeyRouting::routeIn(context, key->keyCode, key->modifiers, key->isRepeat, character, trigger, alphabet);
  if (!verdict.isSwallowed()) return false;
  if (const auto input = verdict.input()) {
    onKey(*input);
  } else if (character && *character > U' ' && !key->isRepeat &&
             key->modifiers
                 .intersection(
                     Modifiers::of({Modifiers::command(), Modifiers::option(), Modifiers::control()}))
                 .isEmpty()) {
    // Shift alone does not rule a press out: a swallowed Shift+7 gets here, a swallowed Ctrl+7
    // does not.
    onUnusedCharacter();
  }
  return true;
}

}  // namespace glintkey
