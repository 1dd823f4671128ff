/*
 * Keeps at most one chord grabbed through HotKeys and passes its presses to onPress, installing
 * the handler before the first grab and retrying that on the next registration if it failed.
 */
#include "app/keys/HotKeyCenter.h"

#include "core/Keys.h"

namespace glintkey {

HotKeyCenter::HotKeyCenter(HotKeys& hotKeys)
    : hotKeys_(hotKeys), self_(std::make_shared<HotKeyCenter*>(this)) {}

HotKeyCenter::~HotKeyCenter() = default;

HotKeyRegistration HotKeyCenter::registerHotKey(HotKey hotKey) {
  if (!handlerInstalled_) {
    // The handler holds only a weak reference, so a press after destruction finds nothing to call.
    std::weak_ptr<HotKeyCenter*> weak = self_;
    const int32_t status = hotKeys_.installHandler([weak] {
      if (auto self = weak.lock()) (*self)->onPress();
    });
    if (status != HotKeyStatus::noError) return HotKeyRegistration::failed(status);
    handlerInstalled_ = true;
  }
  // ungrab names no chord, so the old one is released before the new grab.
  unregister();
  const int32_t status = hotKeys_.grab(hotKey);
  if (status != HotKeyStatus::noError) return HotKeyRegistration::failed(status);
  hotKey_ = hotKey;
  return HotKeyRegistration::registered();
}

void HotKeyCenter::unregister() {
  if (!hotKey_) return;
  hotKeys_.ungrab();
  hotKey_.reset();
}

std::unordered_set<HotKey> HotKeyCenter::symbolicHotKeys() const {
  std::unordered_set<HotKey> chords;
  for (const HotKey& chord : hotKeys_.systemShortcuts()) {
    if (chord.keyCode <= kMaxTriggerKeyCode) chords.insert(chord);
  }
  return chords;
}

}  // namespace glintkey
