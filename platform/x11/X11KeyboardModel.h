#pragma once

#include <array>
#include <bitset>
#include <cstdint>
#include <optional>
#include <span>
#include <vector>

#include "core/Geometry.h"
#include "core/Identifiers.h"
#include "platform/x11/X11DesktopModel.h"

// The decisions of the keyboard layer that need no server: which key events
// fire the trigger chord, whether the keyboard is held by an open menu, and
// which keys a capture beside a menu must give back. Pure, so that each can
// be tested without a display.
namespace glintkey::x11 {

/// A set of X key codes.
using KeySet = std::bitset<256>;

/// The key codes set in a keymap vector as XQueryKeymap fills it.
KeySet keysOf(const std::array<char, 32>& keymap);

/// Tells which presses of the trigger chord fire it. A stroke is seen up to
/// twice: as a raw event, which reaches us whatever client holds the keyboard
/// (an open menu does), and as the core press of our passive grab, which
/// only fires when nobody holds the keyboard. Both carry the same server
/// time; whichever comes first fires, the other is only swallowed. Raw events
/// carry no modifier state, so it is followed from the keyboard extension's
/// state changes, which arrive in order with the raw events.
class ChordStrokes {
 public:
  /// The chord: an X key code and its core modifier mask; none when no chord
  /// is grabbed.
  struct Chord {
    unsigned keyCode = 0;
    unsigned mask = 0;
    bool operator==(const Chord&) const = default;
  };
  void setChord(std::optional<Chord> chord) { chord_ = chord; }

  /// The effective modifier state (core mask bits) as of the latest event.
  void setModifiers(unsigned mods) { mods_ = mods; }
  unsigned modifiers() const { return mods_; }
  /// How long a key counts as held without a repeat: a release we never saw
  /// (it went to a grab of ours) must not turn the next press into a repeat.
  void setRepeatWindow(std::uint64_t milliseconds) { repeatWindow_ = milliseconds; }

  /// A raw key press at server time `time`; true when it fires the chord.
  /// `flaggedRepeat` is the event's own repeat flag.
  bool rawPress(unsigned keyCode, std::uint64_t time, bool flaggedRepeat);
  void rawRelease(unsigned keyCode);
  /// A press of the chord delivered to us (by the passive grab, or by a
  /// capture of ours); true when it fires, false when its raw event already
  /// fired it or it repeats.
  bool deliveredPress(std::uint64_t time, bool isRepeat);

  /// Whether `keyCode` with core `state` is the chord.
  bool matches(unsigned keyCode, unsigned state) const;

 private:
  std::optional<Chord> chord_;
  unsigned mods_ = 0;
  std::uint64_t repeatWindow_ = 860;
  /// Server time of the last raw press of each key still held; 0 when up.
  std::array<std::uint64_t, 256> downSince_{};
  /// Server time of the stroke that fired last.
  std::optional<std::uint64_t> firedAt_;
};

/// Whether the keyboard, which another client holds, is evidently held by
/// an open menu of the active application, so that a capture beside it
/// (grabbing the keyboard devices themselves) may take the typed letters.
/// Such a capture would also get past a screen locker or a password prompt,
/// so this asks for positive signs: a viewable override-redirect window of
/// the active window's process (not ours), on a display and smaller than
/// it, and no override-redirect window of anyone else covering a whole
/// display. `windows` are front to back; `activeOwner` is the process of
/// the active window.
bool menuHoldsKeyboard(const std::vector<WindowFacts>& windows, std::span<const Display> displays,
                       std::optional<PID> activeOwner, PID self);

/// The keys a capture beside a menu must release again once it ends: those
/// that were down on the shared keyboard when the capture began, were
/// released while it held the devices (the release went to the capture, not
/// to the shared keyboard), and are still down on the shared keyboard now.
/// Left alone they would stay pressed for the application (a Ctrl held into
/// the menu's next key).
std::vector<unsigned> keysToRelease(const KeySet& downAtStart, const KeySet& releasedDuring,
                                    const KeySet& downNow);

}  // namespace glintkey::x11
