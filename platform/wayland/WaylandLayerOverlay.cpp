#include "platform/wayland/WaylandLayerOverlay.h"

#include <sys/mman.h>
#include <unistd.h>
#include <wayland-client.h>

#include <algorithm>
#include <cstring>
#include <string>

#include "platform/wayland/protocols/wlr-layer-shell-unstable-v1-client-protocol.h"

namespace glintkey {

namespace {

/// A shared-memory buffer of premultiplied ARGB pixels, destroyed once the
/// compositor let go of it.
struct ShmBuffer {
  wl_buffer* buffer = nullptr;
  bool released = false;
};

void onBufferRelease(void* data, wl_buffer* buffer) {
  wl_buffer_destroy(buffer);
  delete static_cast<ShmBuffer*>(data);
}
constexpr wl_buffer_listener kBufferListener{onBufferRelease};

/// A buffer holding `pixels` (or all transparent when empty); null when no
/// memory could be had.
wl_buffer* makeBuffer(wl_shm* shm, int width, int height, std::span<const std::uint32_t> pixels) {
  if (width <= 0 || height <= 0) return nullptr;
  const std::size_t stride = static_cast<std::size_t>(width) * 4;
  const std::size_t size = stride * static_cast<std::size_t>(height);
  const int fd = ::memfd_create("glintkey-overlay", MFD_CLOEXEC);
  if (fd < 0) return nullptr;
  if (::ftruncate(fd, static_cast<off_t>(size)) != 0) {
    ::close(fd);
    return nullptr;
  }
  void* memory = ::mmap(nullptr, size, PROT_READ | PROT_WRITE, MAP_SHARED, fd, 0);
  if (memory == MAP_FAILED) {
    ::close(fd);
    return nullptr;
  }
  // A fresh memfd reads as zeros: fully transparent.
  if (pixels.size() * 4 == size) std::memcpy(memory, pixels.data(), size);
  ::munmap(memory, size);
  wl_shm_pool* pool = wl_shm_create_pool(shm, fd, static_cast<std::int32_t>(size));
  wl_buffer* buffer = wl_shm_pool_create_buffer(pool, 0, width, height, static_cast<std::int32_t>(stride),
                                                WL_SHM_FORMAT_ARGB8888);
  wl_shm_pool_destroy(pool);
  ::close(fd);
  wl_buffer_add_listener(buffer, &kBufferListener, new ShmBuffer{buffer});
  return buffer;
}

}  // namespace

struct WaylandLayerOverlay::Surface {
  WaylandLayerOverlay* owner = nullptr;
  WaylandConnection::Output* output = nullptr;
  wl_surface* surface = nullptr;
  zwlr_layer_surface_v1* layer = nullptr;
  /// The size the compositor configured, in logical pixels; 0 before.
  std::uint32_t width = 0;
  std::uint32_t height = 0;
  bool configured = false;
  /// What to show: an image, or (empty) a transparent surface.
  OverlayPixels image;
  bool shown = false;

  static void configure(void* data, zwlr_layer_surface_v1* layer, std::uint32_t serial, std::uint32_t w,
                        std::uint32_t h) {
    auto* s = static_cast<Surface*>(data);
    zwlr_layer_surface_v1_ack_configure(layer, serial);
    s->width = w;
    s->height = h;
    s->configured = true;
    s->owner->commit(*s);
  }
  static void closed(void* data, zwlr_layer_surface_v1*) {
    // The compositor removed it (its output went): forget it; the next
    // present or hold makes a new one where an output is.
    auto* s = static_cast<Surface*>(data);
    s->owner->drop(s->output);
  }
  static constexpr zwlr_layer_surface_v1_listener listener{configure, closed};
};

std::unique_ptr<WaylandLayerOverlay> WaylandLayerOverlay::create(WaylandConnection& connection,
                                                                 std::string scope) {
  if (connection.layerShell() == nullptr) return nullptr;
  return std::unique_ptr<WaylandLayerOverlay>(new WaylandLayerOverlay(connection, std::move(scope)));
}

WaylandLayerOverlay::WaylandLayerOverlay(WaylandConnection& connection, std::string scope)
    : connection_(connection), scope_(std::move(scope)) {}

WaylandLayerOverlay::~WaylandLayerOverlay() {
  while (!surfaces_.empty()) drop(surfaces_.back()->output);
  connection_.flush();
}

WaylandConnection::Output* WaylandLayerOverlay::outputFor(const Display& display) const {
  for (const auto& o : connection_.outputs()) {
    if (o->logical == display.bounds) return o.get();
  }
  return nullptr;
}

int WaylandLayerOverlay::scaleOf(const Display& display) {
  const auto* o = outputFor(display);
  return o ? o->scale : 1;
}

bool WaylandLayerOverlay::owns(wl_surface* surface) const {
  return std::ranges::any_of(surfaces_, [&](const auto& s) { return s->surface == surface; });
}

std::vector<std::string> WaylandLayerOverlay::shownOutputs() const {
  std::vector<std::string> out;
  for (const auto& s : surfaces_) {
    if (s->shown) out.push_back(s->output->name);
  }
  return out;
}

WaylandLayerOverlay::Surface& WaylandLayerOverlay::surfaceFor(WaylandConnection::Output& output) {
  for (auto& s : surfaces_) {
    if (s->output == &output) return *s;
  }
  auto s = std::make_unique<Surface>();
  s->owner = this;
  s->output = &output;
  s->surface = wl_compositor_create_surface(connection_.compositor());
  s->layer = zwlr_layer_shell_v1_get_layer_surface(connection_.layerShell(), s->surface, output.output,
                                                   ZWLR_LAYER_SHELL_V1_LAYER_OVERLAY, scope_.c_str());
  zwlr_layer_surface_v1_add_listener(s->layer, &Surface::listener, s.get());
  zwlr_layer_surface_v1_set_anchor(
      s->layer, ZWLR_LAYER_SURFACE_V1_ANCHOR_TOP | ZWLR_LAYER_SURFACE_V1_ANCHOR_BOTTOM |
                    ZWLR_LAYER_SURFACE_V1_ANCHOR_LEFT | ZWLR_LAYER_SURFACE_V1_ANCHOR_RIGHT);
  zwlr_layer_surface_v1_set_size(s->layer, 0, 0);
  // Placed over everything, panels included, and taking no space.
  zwlr_layer_surface_v1_set_exclusive_zone(s->layer, -1);
  zwlr_layer_surface_v1_set_keyboard_interactivity(
      s->layer, holdKeyboard_ ? ZWLR_LAYER_SURFACE_V1_KEYBOARD_INTERACTIVITY_EXCLUSIVE
                              : ZWLR_LAYER_SURFACE_V1_KEYBOARD_INTERACTIVITY_NONE);
  // The first commit carries no buffer: the compositor answers with a configure.
  wl_surface_commit(s->surface);
  surfaces_.push_back(std::move(s));
  return *surfaces_.back();
}

void WaylandLayerOverlay::drop(WaylandConnection::Output* output) {
  const auto it = std::ranges::find(surfaces_, output, [](const auto& s) { return s->output; });
  if (it == surfaces_.end()) return;
  zwlr_layer_surface_v1_destroy((*it)->layer);
  wl_surface_destroy((*it)->surface);
  surfaces_.erase(it);
}

void WaylandLayerOverlay::commit(Surface& s) {
  if (!s.configured || s.width == 0 || s.height == 0) return;
  const int scale = std::max(1, s.output->scale);
  const int width = static_cast<int>(s.width) * scale;
  const int height = static_cast<int>(s.height) * scale;
  // An image painted for another size (the output changed meanwhile) is
  // dropped for a transparent buffer; the next present paints anew.
  const bool fits = s.image.pixelWidth == width && s.image.pixelHeight == height;
  wl_buffer* buffer =
      makeBuffer(connection_.shm(), width, height,
                 fits ? std::span<const std::uint32_t>(s.image.pixels) : std::span<const std::uint32_t>());
  if (buffer == nullptr) return;
  wl_region* input = wl_compositor_create_region(connection_.compositor());
  // Holding the keyboard, the surface also takes pointer presses (a click
  // ends the labels); otherwise it lets every press through.
  if (holdKeyboard_)
    wl_region_add(input, 0, 0, static_cast<std::int32_t>(s.width), static_cast<std::int32_t>(s.height));
  wl_surface_set_input_region(s.surface, input);
  wl_region_destroy(input);
  wl_surface_set_buffer_scale(s.surface, scale);
  wl_surface_attach(s.surface, buffer, 0, 0);
  wl_surface_damage_buffer(s.surface, 0, 0, width, height);
  wl_surface_commit(s.surface);
  s.shown = true;
}

void WaylandLayerOverlay::sync() {
  // Every output has a surface while the keyboard is held; otherwise only
  // those with an image.
  std::vector<WaylandConnection::Output*> unwanted;
  for (const auto& s : surfaces_) {
    if (!holdKeyboard_ && s->image.pixels.empty()) unwanted.push_back(s->output);
  }
  for (auto* o : unwanted) drop(o);
  if (holdKeyboard_) {
    for (const auto& o : connection_.outputs()) surfaceFor(*o);
  }
  for (auto& s : surfaces_) {
    zwlr_layer_surface_v1_set_keyboard_interactivity(
        s->layer, holdKeyboard_ ? ZWLR_LAYER_SURFACE_V1_KEYBOARD_INTERACTIVITY_EXCLUSIVE
                                : ZWLR_LAYER_SURFACE_V1_KEYBOARD_INTERACTIVITY_NONE);
    commit(*s);
  }
  connection_.flush();
}

void WaylandLayerOverlay::present(std::span<const OverlayPixels> images) {
  for (auto& s : surfaces_) s->image = {};
  for (const auto& image : images) {
    auto* output = outputFor(image.display);
    if (output == nullptr || image.pixels.empty()) continue;
    surfaceFor(*output).image = image;
  }
  sync();
}

void WaylandLayerOverlay::holdKeyboard(bool hold) {
  if (hold == holdKeyboard_) return;
  holdKeyboard_ = hold;
  sync();
}

}  // namespace glintkey
