#pragma once

#include <cstdint>
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "core/Geometry.h"
#include "core/Result.h"
#include "platform/MainLoop.h"

struct wl_display;
struct wl_registry;
struct wl_compositor;
struct wl_shm;
struct wl_seat;
struct wl_keyboard;
struct wl_pointer;
struct wl_output;
struct wl_surface;
struct zxdg_output_manager_v1;
struct zxdg_output_v1;
struct zwlr_layer_shell_v1;
struct zwlr_virtual_pointer_manager_v1;
struct org_kde_kwin_fake_input;
struct xkb_context;
struct xkb_keymap;
struct xkb_state;

namespace glintkey {

/// Our own Wayland connection (not the toolkit's), read on the main loop. It
/// binds the globals the overlay, the keyboard capture and the clicks need,
/// keeps the outputs with their names, layout positions and scales, and the
/// seat's keyboard with its xkbcommon keymap and state. The compositor ends
/// whatever we made (our overlay, its keyboard hold) when the connection
/// closes, also when this process dies.
class WaylandConnection {
 public:
  struct Output {
    std::uint32_t globalName = 0;
    wl_output* output = nullptr;
    zxdg_output_v1* xdgOutput = nullptr;
    std::string name;
    /// Position and size in the compositor's layout (logical pixels).
    GlobalRect logical;
    /// Buffer pixels per logical pixel.
    std::int32_t scale = 1;
  };

  /// What the keyboard and pointer report while one of our surfaces has them.
  struct InputHandlers {
    /// A key went down or up: the kernel's evdev key code.
    std::function<void(std::uint32_t evdevKey, bool pressed)> key;
    /// One of our surfaces got or lost the keyboard focus.
    std::function<void(wl_surface* surface, bool entered)> keyboardFocus;
    /// A pointer button went down over one of our surfaces.
    std::function<void()> buttonDown;
  };

  /// Connects to `displayName`, or to `WAYLAND_DISPLAY` when empty, and
  /// learns the globals and outputs (two round trips).
  static Result<std::unique_ptr<WaylandConnection>, std::string> connect(MainLoop& loop,
                                                                         const std::string& displayName = {});
  ~WaylandConnection();
  WaylandConnection(const WaylandConnection&) = delete;
  WaylandConnection& operator=(const WaylandConnection&) = delete;

  wl_display* display() const { return display_; }
  wl_compositor* compositor() const { return compositor_; }
  wl_shm* shm() const { return shm_; }
  wl_seat* seat() const { return seat_; }
  zwlr_layer_shell_v1* layerShell() const { return layerShell_; }
  zwlr_virtual_pointer_manager_v1* pointerManager() const { return pointerManager_; }
  /// KWin's fake input (version 3 or later), where KWin lets us have it.
  org_kde_kwin_fake_input* fakeInput() const { return fakeInput_; }
  const std::vector<std::unique_ptr<Output>>& outputs() const { return outputs_; }
  /// The union of every output's logical rectangle.
  GlobalRect layoutBounds() const;

  /// The keyboard's state under its current keymap; null before the
  /// compositor sent a keymap.
  xkb_state* keyboardState() const { return xkbState_; }
  xkb_keymap* keymap() const { return xkbKeymap_; }
  xkb_context* keymapContext() const { return xkbContext_; }
  void setInputHandlers(InputHandlers handlers) { input_ = std::move(handlers); }
  /// Called after outputs came or went.
  std::function<void()> onOutputsChanged;

  /// Sends what is queued. Requests are only written by a flush.
  void flush();
  /// Waits until the compositor has handled every request sent so far and
  /// its answers are dispatched; false when the connection failed.
  bool roundTrip();
  /// The connection failed (the compositor went away or sent an error).
  bool failed() const;

 private:
  explicit WaylandConnection(MainLoop& loop);
  void onReadable();

  // The listeners are C callbacks that reach the object through `data`.
  friend struct WaylandListeners;

  MainLoop& loop_;
  wl_display* display_ = nullptr;
  wl_registry* registry_ = nullptr;
  wl_compositor* compositor_ = nullptr;
  wl_shm* shm_ = nullptr;
  wl_seat* seat_ = nullptr;
  wl_keyboard* keyboard_ = nullptr;
  wl_pointer* pointer_ = nullptr;
  zxdg_output_manager_v1* xdgOutputManager_ = nullptr;
  zwlr_layer_shell_v1* layerShell_ = nullptr;
  zwlr_virtual_pointer_manager_v1* pointerManager_ = nullptr;
  org_kde_kwin_fake_input* fakeInput_ = nullptr;
  std::vector<std::unique_ptr<Output>> outputs_;
  xkb_context* xkbContext_ = nullptr;
  xkb_keymap* xkbKeymap_ = nullptr;
  xkb_state* xkbState_ = nullptr;
  InputHandlers input_;
  bool watching_ = false;
};

}  // namespace glintkey
