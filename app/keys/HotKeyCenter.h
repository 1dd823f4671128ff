#pragma once

#include <functional>
#include <memory>
#include <optional>
#include <unordered_set>

#include "core/HotKeyRegistration.h"
#include "core/Records.h"
#include "platform/HotKeys.h"

namespace glintkey {

/// The trigger chord as a system-wide hot key. Created once and kept for the
/// life of the process; the press handler is installed on the first
/// registration and never removed. Main thread only.
class HotKeyCenter {
 public:
  explicit HotKeyCenter(HotKeys& hotKeys);
  ~HotKeyCenter();
  HotKeyCenter(const HotKeyCenter&) = delete;
  HotKeyCenter& operator=(const HotKeyCenter&) = delete;

  /// Called on every press of the registered chord; a no-op until set.
  std::function<void()> onPress = [] {};

  /// Registers `hotKey`, replacing the chord registered before. On failure the
  /// old chord is already gone and none is registered.
  HotKeyRegistration registerHotKey(HotKey hotKey);
  /// Drops the registered chord, if any, so that pressing it reaches whatever
  /// else listens (the chord recorder); the handler stays installed.
  void unregister();
  /// The chord registered now, if any.
  std::optional<HotKey> registered() const { return hotKey_; }

  /// The chords the desktop itself uses as enabled shortcuts, for warning
  /// about a trigger that collides with one. Only key codes below 128 count.
  std::unordered_set<HotKey> symbolicHotKeys() const;

 private:
  HotKeys& hotKeys_;
  bool handlerInstalled_ = false;
  std::optional<HotKey> hotKey_;
  /// The installed handler outlives nothing it points at: once this object is
  /// gone, presses reach no one.
  std::shared_ptr<HotKeyCenter*> self_;
};

}  // namespace glintkey
