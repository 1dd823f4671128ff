#pragma once

#include <optional>
#include <vector>

#include "platform/Pointer.h"

namespace glintkey {

/// An in-memory pointer: records posted events, warps and beeps, and moves its
/// location as a real pointer would.
class FakePointer final : public Pointer {
 public:
  struct Posted {
    MouseEventType type;
    GlobalPoint point;
    bool operator==(const Posted&) const = default;
  };

  /// None makes `location` fail.
  std::optional<GlobalPoint> position = GlobalPoint{0, 0};
  /// When false, `post` sends nothing and fails.
  bool canPost = true;

  /// One press or release of `button`.
  struct Button {
    MouseButton button;
    bool down;
    GlobalPoint point;
    Modifiers modifiers;
    bool operator==(const Button&) const = default;
  };

  std::vector<Posted> posted;
  /// Presses and releases through `button`, and motions through `move`,
  /// in order (motions as a press of no button: `moves` keeps them apart).
  std::vector<Button> buttons;
  std::vector<GlobalPoint> moves;
  std::vector<GlobalPoint> warps;
  /// Wheel turns through `scroll`.
  struct Scroll {
    GlobalPoint point;
    int dx;
    int dy;
    int steps;
    bool operator==(const Scroll&) const = default;
  };
  std::vector<Scroll> scrolls;
  int beeps = 0;

  std::optional<GlobalPoint> location() override { return position; }
  bool post(MouseEventType type, GlobalPoint point) override {
    if (!canPost) return false;
    posted.push_back({type, point});
    position = point;
    return true;
  }
  void warp(GlobalPoint point) override {
    warps.push_back(point);
    position = point;
  }
  bool move(GlobalPoint point) override {
    if (!canPost) return false;
    moves.push_back(point);
    position = point;
    return true;
  }
  bool button(MouseButton which, bool down, GlobalPoint point, Modifiers modifiers) override {
    if (!canPost) return false;
    buttons.push_back({which, down, point, modifiers});
    position = point;
    return true;
  }
  bool scroll(GlobalPoint point, int dx, int dy, int steps) override {
    if (!canPost) return false;
    scrolls.push_back({point, dx, dy, steps});
    position = point;
    return true;
  }
  void beep() override { ++beeps; }
};

}  // namespace glintkey
