/*
 * Works on values handed in by the caller. `ChordStrokes` keeps state between calls: raw presses
 * and releases update `downSince_`, and both press methods compare with and then set `firedAt_`,
 * so the two events of one stroke fire once in either order. The other functions keep nothing.
 */
#include "platform/x11/X11KeyboardModel.h"

#include <algorithm>

#include "platform/x11/X11KeyCodes.h"

namespace glintkey::x11 {

KeySet keysOf(const std::array<char, 32>& keymap) {
  KeySet keys;
  for (std::size_t code = 0; code < keys.size(); ++code) {
    // Byte code / 8 holds eight keys, lowest bit first: key code 37 is bit 5 of byte 4.
    if ((static_cast<unsigned char>(keymap[code / 8]) >> (code % 8)) & 1u) keys.set(code);
  }
  return keys;
}

bool ChordStrokes::matches(unsigned keyCode, unsigned state) const {
  // Only the chord's own modifiers count; locks and other modifiers do not.
  return chord_ && keyCode == chord_->keyCode && (state & X11KeyCodes::chordModifierMask) == chord_->mask;
}

bool ChordStrokes::rawPress(unsigned keyCode, std::uint64_t time, bool flaggedRepeat) {
  if (keyCode >= downSince_.size()) return false;
  std::uint64_t& since = downSince_[keyCode];
  // With a window of 860, a press at 1000 makes one at 1500 held; the next at 2400 is 900 later
  // and counts as new. The order test keeps the unsigned subtraction from wrapping.
  const bool held = since != 0 && time >= since && time - since <= repeatWindow_;
  // Stored before the checks below, so a press that does not fire still marks the key as held; 0
  // means up, hence the 1.
  since = time == 0 ? 1 : time;
  if (flaggedRepeat || held || !matches(keyCode, mods_)) return false;
  if (firedAt_ == time) return false;
  firedAt_ = time;
  return true;
}

void ChordStrokes::rawRelease(unsigned keyCode) {
  if (keyCode < downSince_.size()) downSince_[keyCode] = 0;
}

bool ChordStrokes::deliveredPress(std::uint64_t time, bool isRepeat) {
  if (isRepeat || firedAt_ == time) return false;
  firedAt_ = time;
  return true;
}

namespace {

bool coversDisplay(const GlobalRect& r, const Display& d) {
  return d.bounds.width > 0 && d.bounds.height > 0 && r.contains(d.bounds);
}

}  // namespace

bool menuHoldsKeyboard(const std::vector<WindowFacts>& windows, std::span<const Display> displays,
                       std::optional<PID> activeOwner, PID self) {
  bool menuOfActive = false;
  for (const WindowFacts& w : windows) {
    if (!w.overrideRedirect || w.pid == self) continue;
    const bool coversAny = std::any_of(displays.begin(), displays.end(),
                                       [&w](const Display& d) { return coversDisplay(w.frame, d); });
    // Something drawn over a whole display (a locker's curtain) may be what
    // holds the keyboard.
    if (coversAny) return false;
    const bool onDisplay = std::any_of(displays.begin(), displays.end(),
                                       [&w](const Display& d) { return d.bounds.intersects(w.frame); });
    // The loop runs on after a match, since a window further back may still cover a display and
    // make the answer false.
    if (onDisplay && activeOwner && w.pid == *activeOwner) menuOfActive = true;
  }
  return menuOfActive;
}

std::vector<unsigned> keysToRelease(const KeySet& downAtStart, const KeySet& releasedDuring,
                                    const KeySet& downNow) {
  // With keys 37 and 50 down at the start and now, but only 37 released, 37 alone is returned.
  const KeySet stuck = downAtStart & releasedDuring & downNow;
  std::vector<unsigned> keys;
  for (std::size_t code = 0; code < stuck.size(); ++code) {
    if (stuck.test(code)) keys.push_back(static_cast<unsigned>(code));
  }
  return keys;
}

}  // namespace glintkey::x11
