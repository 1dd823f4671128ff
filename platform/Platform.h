#pragma once

#include <cstdint>
#include <functional>
#include <memory>
#include <optional>

#include "core/Records.h"
#include "platform/Accessibility.h"
#include "platform/Bell.h"
#include "platform/DesktopQueries.h"
#include "platform/HotKeys.h"
#include "platform/KeyboardCharacters.h"
#include "platform/KeyboardGrab.h"
#include "platform/PixelOverlay.h"
#include "platform/Pointer.h"

namespace glintkey {

/// How the GUI toolkit's native key events (Qt's `nativeScanCode` and
/// `nativeModifiers`) read in the program's virtual key codes and modifiers,
/// for recording a chord in the settings window.
struct NativeKeys {
  /// The virtual key code at a native key code; none for keys the
  /// positional table does not know.
  std::function<std::optional<uint16_t>(unsigned nativeKeyCode)> virtualKey;
  std::function<Modifiers(unsigned nativeModifiers)> modifiers;
};

/// What a one-off scan needs of the window system: the desktop's windows and
/// applications, and what the accessibility layer asks of it (client windows
/// and the active process; no activation, no bus address).
struct ScanPlatform {
  std::shared_ptr<DesktopQueries> desktop;
  AXWindowSystem windowSystem;
};

/// The window-system services one running program uses, built together by one
/// platform's bundle (X11's or Wayland's) so that the session and the shell
/// never learn which window system runs. Accessibility itself (the AT-SPI
/// bus) is the same on every Linux desktop and is not part of it; what it
/// asks of the window system is (`windowSystem`).
///
/// Members are torn down in reverse order: the services before the
/// connection they live on.
struct Platform {
  /// What the services below run on (a display connection watched by the
  /// main loop); kept until they are gone.
  std::shared_ptr<void> connection;
  /// The on-screen windows, displays and running applications. Shared: the
  /// scan's lanes keep using it on their own threads.
  std::shared_ptr<DesktopQueries> desktop;
  /// Surfaces over every display that show the labels painted into images,
  /// where the GUI toolkit's own windows cannot float over everything
  /// (Wayland); none where they can (X11). Before the keyboard capture,
  /// which may take the keyboard through them.
  std::unique_ptr<PixelOverlay> overlaySurfaces;
  /// Surfaces of the same kind for the notice, which shows beside the labels
  /// or without them; none where Qt's windows serve.
  std::unique_ptr<PixelOverlay> noticeSurfaces;
  /// The trigger chord.
  std::unique_ptr<HotKeys> hotKeys;
  /// The keyboard while labels show.
  std::unique_ptr<KeyboardGrab> keyboardGrab;
  /// Key names and typed characters of the keyboard layout.
  std::unique_ptr<KeyboardCharacters> characters;
  /// Synthesized clicks and the display's own bell.
  std::unique_ptr<Pointer> pointer;
  /// The bell the session rings (it may fall back on `pointer`'s).
  std::unique_ptr<Bell> bell;
  /// Client windows, the active process, window activation and publishing
  /// the accessibility bus address, for the accessibility layer.
  AXWindowSystem windowSystem;
  NativeKeys nativeKeys;
  /// Sends what the GUI toolkit's own display connection still holds back
  /// (the release of a menu's grab, say), before asking whether another
  /// client holds the keyboard. Does nothing where nothing is held back.
  std::function<void()> flushToolkit = [] {};
  /// The colour (0xRRGGBB) the desktop's tray asks its icons to be drawn in,
  /// asking so for symbolic icons; none where the tray asks for none.
  std::function<std::optional<uint32_t>()> trayForeground = [] { return std::optional<uint32_t>{}; };
};

}  // namespace glintkey
