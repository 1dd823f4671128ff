#pragma once

#include <vector>

#include "app/overlay/Overlay.h"

namespace glintkey {

/// An overlay that draws nothing and records every `show`, in order.
class FakeOverlay final : public Overlay {
 public:
  struct Shown {
    std::vector<DisplayBadges> badges;
    double primaryHeight = 0;
    bool operator==(const Shown&) const = default;
  };

  std::vector<Shown> shown;
  /// What `badgeSize` answers for every text.
  BadgeSize size{20, 14};

  void show(const std::vector<DisplayBadges>& badges, double primaryHeight) override {
    shown.push_back(Shown{badges, primaryHeight});
  }
  BadgeSize badgeSize(std::string_view) override { return size; }

  /// Whether the last `show` left any label up.
  bool isShowingLabels() const { return !shown.empty() && !shown.back().badges.empty(); }
};

}  // namespace glintkey
