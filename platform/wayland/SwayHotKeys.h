#pragma once

#include <functional>
#include <optional>
#include <string>

#include "platform/HotKeys.h"
#include "platform/wayland/SwayBindings.h"
#include "platform/wayland/SwayDesktop.h"

namespace glintkey {

/// The trigger chord as a sway key binding: `bindcode <chord> nop
/// glintkey-show` (or `bindsym`, see `sway::bindingOf`) over IPC, removed
/// again by `ungrab` (and so at exit). A
/// press runs the binding; sway reports it as a binding event, which
/// `bindingRan` receives (from a `SwayEvents` subscription). A chord the
/// configuration already binds counts as taken: sway would silently replace
/// that binding. Bindings another program added over IPC are not in the
/// configuration text and cannot be seen. Main thread only.
class SwayHotKeys final : public HotKeys {
 public:
  explicit SwayHotKeys(SwayDesktop& desktop) : desktop_(desktop) {}
  ~SwayHotKeys() override { ungrab(); }

  int32_t installHandler(std::function<void()> onPressed) override;
  int32_t grab(HotKey chord) override;
  void ungrab() override;
  /// The chords the configuration binds.
  std::vector<HotKey> systemShortcuts() override;

  /// A binding event's command; fires the handler when it is ours.
  void bindingRan(const std::string& command);

 private:
  SwayDesktop& desktop_;
  std::function<void()> onPressed_;
  /// The binding made now.
  std::optional<sway::Binding> bound_;
};

}  // namespace glintkey
