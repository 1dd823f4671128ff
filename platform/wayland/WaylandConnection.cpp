/*
 * Connects to a Wayland compositor, binds the globals it offers, and keeps outputs, input devices
 * and keyboard state current from its events. `connect` attaches the registry listener and makes
 * two round trips; `global` binds the objects and attaches further listeners, which get the
 * connection as their `data` pointer. After that the main loop calls `onReadable`, which
 * dispatches events into the static handlers, and these update the connection's fields or call the
 * input handlers and `onOutputsChanged`. Requests are only queued when made, so a flush or a round
 * trip has to follow them.
 */
#include "platform/wayland/WaylandConnection.h"

#include <sys/mman.h>
#include <unistd.h>
#include <wayland-client.h>
#include <xkbcommon/xkbcommon.h>

#include <algorithm>
#include <cstring>

#include "platform/wayland/protocols/wlr-layer-shell-unstable-v1-client-protocol.h"
#include "platform/wayland/protocols/fake-input-client-protocol.h"
#include "platform/wayland/protocols/wlr-virtual-pointer-unstable-v1-client-protocol.h"
#include "platform/wayland/protocols/xdg-output-unstable-v1-client-protocol.h"

namespace glintkey {

namespace {

/// The versions we use: layer-shell 3 adds its destroy request, outputs 2
/// their scale, xdg-output 2 the output names; newer compositors speak newer
/// versions, which we do not need.
constexpr std::uint32_t kCompositorVersion = 4;
constexpr std::uint32_t kShmVersion = 1;
// The pointer listener has handlers for the events up to this version and null for a later one.
// libwayland aborts on an event whose handler is null, so add handlers before raising this.
constexpr std::uint32_t kSeatVersion = 5;
// The two null slots in `outputListener` are the name and description events, which come with
// version 4 and so cannot arrive here.
constexpr std::uint32_t kOutputVersion = 2;
// From version 3 on, compositors need not send xdg-output's own done event, on which `xdgDone`
// relies to report changes.
constexpr std::uint32_t kXdgOutputVersion = 2;
constexpr std::uint32_t kLayerShellVersion = 3;
constexpr std::uint32_t kVirtualPointerVersion = 2;
/// Absolute pointer motion came with version 3.
constexpr std::uint32_t kFakeInputVersion = 4;

// Binding a higher version than the compositor offers is a protocol error that ends the
// connection, hence the smaller of the two: offered 6 and wanted 4 binds 4, offered 1 and wanted 2
// binds 1. `T` must be the type that `interface` describes, since the cast is unchecked.
template <typename T>
T* bindAtMost(wl_registry* registry, std::uint32_t name, const wl_interface* interface, std::uint32_t offered,
              std::uint32_t wanted) {
  return static_cast<T*>(wl_registry_bind(registry, name, interface, std::min(offered, wanted)));
}

}  // namespace

struct WaylandListeners {
  static WaylandConnection& self(void* data) { return *static_cast<WaylandConnection*>(data); }

  // xdg-output: the output's name and its place in the layout.
  static void xdgPosition(void* data, zxdg_output_v1* xdg, std::int32_t x, std::int32_t y) {
    // The position is stored without telling anyone; `xdgDone` reports it together with the size
    // and name, so no caller acts on half an update.
    if (auto* o = outputOf(self(data), xdg)) {
      o->logical.x = x;
      o->logical.y = y;
    }
  }
  static void xdgSize(void* data, zxdg_output_v1* xdg, std::int32_t w, std::int32_t h) {
    if (auto* o = outputOf(self(data), xdg)) {
      o->logical.width = w;
      o->logical.height = h;
    }
  }
  // Runs after a changed position or size too, not only when an output appears. During `connect`
  // the callback is still unset, because the caller has no object to set it on yet.
  static void xdgDone(void* data, zxdg_output_v1*) {
    if (self(data).onOutputsChanged) self(data).onOutputsChanged();
  }
  static void xdgName(void* data, zxdg_output_v1* xdg, const char* name) {
    if (auto* o = outputOf(self(data), xdg)) o->name = name;
  }
  static void xdgDescription(void*, zxdg_output_v1*, const char*) {}
  static constexpr zxdg_output_v1_listener xdgOutputListener{xdgPosition, xdgSize, xdgDone, xdgName,
                                                             xdgDescription};

  // Listeners get the connection rather than the output as `data`, so the output is looked up by
  // its proxy; null when none has it.
  static WaylandConnection::Output* outputOf(WaylandConnection& c, zxdg_output_v1* xdg) {
    for (auto& o : c.outputs_) {
      if (o->xdgOutput == xdg) return o.get();
    }
    return nullptr;
  }

  // wl_output: only the scale matters; the layout position comes from xdg-output.
  static void outputGeometry(void*, wl_output*, std::int32_t, std::int32_t, std::int32_t, std::int32_t,
                             std::int32_t, const char*, const char*, std::int32_t) {}
  static void outputMode(void*, wl_output*, std::uint32_t, std::int32_t, std::int32_t, std::int32_t) {}
  static void outputDone(void*, wl_output*) {}
  static void outputScale(void* data, wl_output* output, std::int32_t factor) {
    for (auto& o : self(data).outputs_) {
      // Clamped so that a factor of 0 or less still gives a usable scale of 1. This handler does
      // not call `onOutputsChanged`.
      if (o->output == output) o->scale = std::max(1, factor);
    }
  }
  static constexpr wl_output_listener outputListener{outputGeometry, outputMode, outputDone,
                                                     outputScale,    nullptr,    nullptr};

  static void watchOutput(WaylandConnection& c, WaylandConnection::Output& o) {
    // The manager and the outputs may be announced in either order, so `global` calls this from
    // both branches. Whichever comes second finds both present, and the second test keeps an
    // output from getting two xdg-outputs.
    if (c.xdgOutputManager_ == nullptr || o.xdgOutput != nullptr) return;
    o.xdgOutput = zxdg_output_manager_v1_get_xdg_output(c.xdgOutputManager_, o.output);
    zxdg_output_v1_add_listener(o.xdgOutput, &xdgOutputListener, &c);
  }

  // wl_keyboard: the keymap, focus, keys and modifiers.
  static void keymap(void* data, wl_keyboard*, std::uint32_t format, std::int32_t fd, std::uint32_t size) {
    WaylandConnection& c = self(data);
    // The descriptor is ours once the event arrives, so it is closed on each path, or every keymap
    // change would leak one.
    if (format != WL_KEYBOARD_KEYMAP_FORMAT_XKB_V1) {
      ::close(fd);
      return;
    }
    // The mapping stays valid after the descriptor is closed, and xkbcommon keeps nothing of the
    // text once it has compiled it, so both can go before the result is checked.
    void* mapped = ::mmap(nullptr, size, PROT_READ, MAP_PRIVATE, fd, 0);
    ::close(fd);
    if (mapped == MAP_FAILED) return;
    xkb_keymap* keymap = xkb_keymap_new_from_string(c.xkbContext_, static_cast<const char*>(mapped),
                                                    XKB_KEYMAP_FORMAT_TEXT_V1, XKB_KEYMAP_COMPILE_NO_FLAGS);
    ::munmap(mapped, size);
    // A keymap that does not compile leaves the previous keymap and state in use.
    if (keymap == nullptr) return;
    // Pointers obtained earlier from `keymap()` or `keyboardState()` may dangle after this, so
    // callers should fetch them anew rather than keep them across a dispatch. The new state starts
    // with no modifiers and layout 0 until the next modifiers event.
    if (c.xkbState_) xkb_state_unref(c.xkbState_);
    if (c.xkbKeymap_) xkb_keymap_unref(c.xkbKeymap_);
    c.xkbKeymap_ = keymap;
    c.xkbState_ = xkb_state_new(keymap);
  }
  // The array of keys already held down is dropped, so a key pressed before our surface got the
  // focus is not reported as a press.
  static void keyboardEnter(void* data, wl_keyboard*, std::uint32_t, wl_surface* surface, wl_array*) {
    if (self(data).input_.keyboardFocus) self(data).input_.keyboardFocus(surface, true);
  }
  static void keyboardLeave(void* data, wl_keyboard*, std::uint32_t, wl_surface* surface) {
    if (self(data).input_.keyboardFocus) self(data).input_.keyboardFocus(surface, false);
  }
  // Passes on the raw evdev code, without the offset that xkbcommon keycodes carry.
  static void key(void* data, wl_keyboard*, std::uint32_t, std::uint32_t, std::uint32_t key,
                  std::uint32_t state) {
    if (self(data).input_.key) self(data).input_.key(key, state == WL_KEYBOARD_KEY_STATE_PRESSED);
  }
  static void modifiers(void* data, wl_keyboard*, std::uint32_t, std::uint32_t depressed,
                        std::uint32_t latched, std::uint32_t locked, std::uint32_t group) {
    // The compositor sends one already combined group, which goes in as the locked layout with the
    // other two at 0. A group of 1 thus makes layout 1 the effective one. Before the first keymap
    // there is no state to update.
    if (xkb_state* s = self(data).xkbState_)
      xkb_state_update_mask(s, depressed, latched, locked, 0, 0, group);
  }
  static void repeatInfo(void*, wl_keyboard*, std::int32_t, std::int32_t) {}
  static constexpr wl_keyboard_listener keyboardListener{keymap, keyboardEnter, keyboardLeave,
                                                         key,    modifiers,     repeatInfo};

  // wl_pointer: a button press over our surface closes the labels.
  static void pointerEnter(void*, wl_pointer*, std::uint32_t, wl_surface*, wl_fixed_t, wl_fixed_t) {}
  static void pointerLeave(void*, wl_pointer*, std::uint32_t, wl_surface*) {}
  static void pointerMotion(void*, wl_pointer*, std::uint32_t, wl_fixed_t, wl_fixed_t) {}
  static void pointerButton(void* data, wl_pointer*, std::uint32_t, std::uint32_t, std::uint32_t,
                            std::uint32_t state) {
    // Only the press counts, so one click calls the handler once.
    if (state == WL_POINTER_BUTTON_STATE_PRESSED && self(data).input_.buttonDown)
      self(data).input_.buttonDown();
  }
  static void pointerAxis(void*, wl_pointer*, std::uint32_t, std::uint32_t, wl_fixed_t) {}
  static void pointerFrame(void*, wl_pointer*) {}
  static void pointerAxisSource(void*, wl_pointer*, std::uint32_t) {}
  static void pointerAxisStop(void*, wl_pointer*, std::uint32_t, std::uint32_t) {}
  static void pointerAxisDiscrete(void*, wl_pointer*, std::uint32_t, std::int32_t) {}
  static constexpr wl_pointer_listener pointerListener{
      pointerEnter, pointerLeave,      pointerMotion,   pointerButton,       pointerAxis,
      pointerFrame, pointerAxisSource, pointerAxisStop, pointerAxisDiscrete, nullptr};

  // `caps` is the full current set, not a change, so it is compared with the devices held. Going
  // from 3 (pointer 1 plus keyboard 2) to 1 releases the keyboard and leaves the pointer alone; a
  // repeated 3 does nothing. The last keymap and state outlive a released keyboard.
  static void seatCapabilities(void* data, wl_seat* seat, std::uint32_t caps) {
    WaylandConnection& c = self(data);
    const bool hasKeyboard = (caps & WL_SEAT_CAPABILITY_KEYBOARD) != 0;
    if (hasKeyboard && c.keyboard_ == nullptr) {
      c.keyboard_ = wl_seat_get_keyboard(seat);
      wl_keyboard_add_listener(c.keyboard_, &keyboardListener, &c);
    } else if (!hasKeyboard && c.keyboard_ != nullptr) {
      wl_keyboard_release(c.keyboard_);
      c.keyboard_ = nullptr;
    }
    const bool hasPointer = (caps & WL_SEAT_CAPABILITY_POINTER) != 0;
    if (hasPointer && c.pointer_ == nullptr) {
      c.pointer_ = wl_seat_get_pointer(seat);
      wl_pointer_add_listener(c.pointer_, &pointerListener, &c);
    } else if (!hasPointer && c.pointer_ != nullptr) {
      wl_pointer_release(c.pointer_);
      c.pointer_ = nullptr;
    }
  }
  static void seatName(void*, wl_seat*, const char*) {}
  static constexpr wl_seat_listener seatListener{seatCapabilities, seatName};

  static void global(void* data, wl_registry* registry, std::uint32_t name, const char* interface,
                     std::uint32_t version) {
    WaylandConnection& c = self(data);
    // A view, so that the comparisons below look at the text and not at the pointers.
    const std::string_view i = interface;
    if (i == wl_compositor_interface.name) {
      c.compositor_ =
          bindAtMost<wl_compositor>(registry, name, &wl_compositor_interface, version, kCompositorVersion);
    } else if (i == wl_shm_interface.name) {
      c.shm_ = bindAtMost<wl_shm>(registry, name, &wl_shm_interface, version, kShmVersion);
    } else if (i == wl_seat_interface.name && c.seat_ == nullptr) {
      // The first seat: a desktop session has one.
      c.seat_ = bindAtMost<wl_seat>(registry, name, &wl_seat_interface, version, kSeatVersion);
      wl_seat_add_listener(c.seat_, &seatListener, &c);
    } else if (i == wl_output_interface.name) {
      auto o = std::make_unique<WaylandConnection::Output>();
      // `globalRemove` gets only this number, so it is what identifies the output later.
      o->globalName = name;
      o->output = bindAtMost<wl_output>(registry, name, &wl_output_interface, version, kOutputVersion);
      wl_output_add_listener(o->output, &outputListener, &c);
      // No event is dispatched inside this handler, so the output is in the list before its first
      // xdg-output event looks for it.
      watchOutput(c, *o);
      c.outputs_.push_back(std::move(o));
    } else if (i == zxdg_output_manager_v1_interface.name) {
      c.xdgOutputManager_ = bindAtMost<zxdg_output_manager_v1>(
          registry, name, &zxdg_output_manager_v1_interface, version, kXdgOutputVersion);
      for (auto& o : c.outputs_) watchOutput(c, *o);
    } else if (i == zwlr_layer_shell_v1_interface.name) {
      c.layerShell_ = bindAtMost<zwlr_layer_shell_v1>(registry, name, &zwlr_layer_shell_v1_interface, version,
                                                      kLayerShellVersion);
    } else if (i == zwlr_virtual_pointer_manager_v1_interface.name) {
      c.pointerManager_ = bindAtMost<zwlr_virtual_pointer_manager_v1>(
          registry, name, &zwlr_virtual_pointer_manager_v1_interface, version, kVirtualPointerVersion);
    } else if (i == org_kde_kwin_fake_input_interface.name && version >= 3) {
      c.fakeInput_ =
          bindAtMost<org_kde_kwin_fake_input>(registry, name, &org_kde_kwin_fake_input_interface, version,
                                              kFakeInputVersion);
    }
  }
  static void globalRemove(void* data, wl_registry*, std::uint32_t name) {
    WaylandConnection& c = self(data);
    // The name may belong to any global; those that are not outputs are not found and are ignored.
    const auto gone = std::ranges::find(c.outputs_, name, [](const auto& o) { return o->globalName; });
    if (gone == c.outputs_.end()) return;
    if ((*gone)->xdgOutput) zxdg_output_v1_destroy((*gone)->xdgOutput);
    wl_output_destroy((*gone)->output);
    // Erased before the callback, so that it already sees the list without this output.
    c.outputs_.erase(gone);
    if (c.onOutputsChanged) c.onOutputsChanged();
  }
  static constexpr wl_registry_listener registryListener{global, globalRemove};
};

Result<std::unique_ptr<WaylandConnection>, std::string> WaylandConnection::connect(
    MainLoop& loop, const std::string& displayName) {
  // Held on the heap because the listeners and the watch keep its raw address. On each failure
  // below, the destructor cleans up whatever was made so far.
  std::unique_ptr<WaylandConnection> c(new WaylandConnection(loop));
  c->display_ = wl_display_connect(displayName.empty() ? nullptr : displayName.c_str());
  if (c->display_ == nullptr)
    return fail(std::string("cannot connect to the Wayland display (is WAYLAND_DISPLAY set?)"));
  c->xkbContext_ = xkb_context_new(XKB_CONTEXT_NO_FLAGS);
  c->registry_ = wl_display_get_registry(c->display_);
  wl_registry_add_listener(c->registry_, &WaylandListeners::registryListener, c.get());
  // The globals, then what binding them sent (output names, seat
  // capabilities, the keymap).
  if (!c->roundTrip() || !c->roundTrip()) return fail(std::string("the Wayland display did not answer"));
  if (c->compositor_ == nullptr || c->shm_ == nullptr)
    return fail(std::string("the Wayland display offers no compositor or shared memory"));
  // Watched only now, since the round trips above read and dispatch by themselves.
  loop.watch(wl_display_get_fd(c->display_), [raw = c.get()] { raw->onReadable(); });
  c->watching_ = true;
  return c;
}

WaylandConnection::WaylandConnection(MainLoop& loop) : loop_(loop) {}

// Objects go before the display they belong to, and xdg-outputs before their outputs. The flush
// sends the queued destroy requests before the disconnect; the xkbcommon objects are local to this
// process and can go last.
WaylandConnection::~WaylandConnection() {
  if (display_ == nullptr) return;
  // Skipped when `connect` failed before watching or `onReadable` already stopped the watch.
  if (watching_) loop_.unwatch(wl_display_get_fd(display_));
  for (auto& o : outputs_) {
    if (o->xdgOutput) zxdg_output_v1_destroy(o->xdgOutput);
    wl_output_destroy(o->output);
  }
  if (keyboard_) wl_keyboard_destroy(keyboard_);
  if (pointer_) wl_pointer_destroy(pointer_);
  if (seat_) wl_seat_destroy(seat_);
  if (pointerManager_) zwlr_virtual_pointer_manager_v1_destroy(pointerManager_);
  if (fakeInput_) org_kde_kwin_fake_input_destroy(fakeInput_);
  if (layerShell_) zwlr_layer_shell_v1_destroy(layerShell_);
  if (xdgOutputManager_) zxdg_output_manager_v1_destroy(xdgOutputManager_);
  if (shm_) wl_shm_destroy(shm_);
  if (compositor_) wl_compositor_destroy(compositor_);
  if (registry_) wl_registry_destroy(registry_);
  wl_display_flush(display_);
  wl_display_disconnect(display_);
  if (xkbState_) xkb_state_unref(xkbState_);
  if (xkbKeymap_) xkb_keymap_unref(xkbKeymap_);
  if (xkbContext_) xkb_context_unref(xkbContext_);
}

// Uses each output's registry name as its display id.
GlobalRect WaylandConnection::layoutBounds() const {
  std::vector<Display> displays;
  for (const auto& o : outputs_) displays.push_back(Display{DisplayID(o->globalName), o->logical});
  return Displays::unionBounds(displays);
}

void WaylandConnection::flush() { wl_display_flush(display_); }

// Dispatches events while it waits, so handlers and callbacks can run inside this call. The result
// is a count of events, so 0 is a success too.
bool WaylandConnection::roundTrip() { return wl_display_roundtrip(display_) >= 0; }

bool WaylandConnection::failed() const { return wl_display_get_error(display_) != 0; }

void WaylandConnection::onReadable() {
  // Readable: read and dispatch what came; a failure (the compositor went
  // away) stops the watch, and every later request is a no-op.
  if (wl_display_dispatch(display_) < 0) {
    loop_.unwatch(wl_display_get_fd(display_));
    watching_ = false;
    return;
  }
  // Handlers may have queued requests, such as asking the seat for its keyboard, which would
  // otherwise wait for someone else's flush.
  wl_display_flush(display_);
}

}  // namespace glintkey
