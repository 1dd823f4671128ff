#pragma once

#include <optional>

#include "platform/HotKeys.h"
#include "platform/x11/X11Connection.h"
#include "platform/x11/X11KeyboardModel.h"

namespace glintkey {

/// Hot keys as passive key grabs on the root window. The chord is grabbed once
/// for every combination of Caps Lock and Num Lock, which must not change
/// whether it fires. A chord another client holds fails with BadAccess, which
/// X reports asynchronously: the grab is synced and trapped.
///
/// A passive grab never fires while another client holds the keyboard (an
/// open menu does), so the chord is also watched as XInput raw key events,
/// which reach us whatever holds the keyboard, with the modifier state
/// followed from the keyboard extension. A stroke seen both ways fires once
/// (see `x11::ChordStrokes`). Raw presses are handled in memory and never
/// kept or logged: they show every key typed anywhere.
class X11HotKeys final : public HotKeys {
 public:
  /// `connection` may be null (no display): every call then fails.
  explicit X11HotKeys(X11Connection* connection);
  ~X11HotKeys() override;

  int32_t installHandler(std::function<void()> onPressed) override;
  int32_t grab(HotKey chord) override;
  void ungrab() override;
  /// None: the desktops we run on do not publish their bindings in a form we read.
  std::vector<HotKey> systemShortcuts() override { return {}; }

 private:
  struct Grabbed {
    unsigned keyCode;
    unsigned mask;
  };
  std::vector<unsigned> lockMaskCombinations() const;
  void ungrabKey(const Grabbed& grabbed);
  bool onEvent(const XEvent& event);

  /// A press of the chord reached us: fires unless it already fired.
  bool onChordPress(std::uint64_t time, bool isRepeat);

  X11Connection* connection_;
  std::function<void()> onPressed_;
  int listenerId_ = 0;
  std::optional<Grabbed> grabbed_;
  x11::ChordStrokes strokes_;
};

}  // namespace glintkey
