#pragma once

#include <chrono>
#include <cstdint>
#include <map>
#include <memory>
#include <optional>
#include <string>
#include <variant>
#include <vector>

#include "core/ActionPlan.h"
#include "core/Candidate.h"
#include "core/ElementReader.h"
#include "core/Hashing.h"
#include "core/HintAction.h"
#include "core/Identifiers.h"
#include "core/Records.h"
#include "core/Visibility.h"

namespace glintkey {

class AppProbe;

/// Durations of scans and reads, on the monotonic clock.
using ScanDuration = std::chrono::steady_clock::duration;

/// The target of every candidate the program shows: the probe that read the
/// element and the element's index among the probe's kept elements. Holding
/// it keeps the probe, its application element and its element handles alive.
struct ElementRef {
  std::shared_ptr<AppProbe> probe;
  int slot = 0;
  /// Same probe (by identity) and same slot.
  bool operator==(const ElementRef&) const = default;
};

/// What one application's part of one scan read and found.
struct AppScanStats {
  PID pid{0};
  /// The plan asked only for its status items.
  bool isExtrasOnly = false;
  /// The roots walked, in walking order: "menuBar", "window:<number>",
  /// "statusItems", "dock".
  std::vector<std::string> roots;
  ScanDuration duration{};
  /// Facts reads of every walk, failed ones included.
  int nodesRead = 0;
  /// Why the application was cut short; absent when it was read to the end.
  std::optional<StopReason> stop;
  int candidates = 0;
  /// The walks' web-area result counts, in walking order.
  std::vector<int> webAreaResults;
  /// Web areas the walks searched before they had a frame of their own.
  int unframedWebAreas = 0;
  /// Outcome of the web-accessibility switch per attribute name; empty when
  /// the switch did not run.
  std::map<std::string, std::string> webFlags;
  /// How often the roots were walked again while the application was still
  /// building web content it had been asked for.
  int webContentRewalks = 0;
  bool operator==(const AppScanStats&) const = default;
};

/// What one application probe hands back.
struct AppHarvest {
  /// In the order found.
  std::vector<Candidate<ElementRef>> candidates;
  AppScanStats stats;
  bool operator==(const AppHarvest&) const = default;
};

/// Statistics of one whole scan.
struct ScanStats {
  /// From the start of the scan to the end of the occlusion filter.
  ScanDuration duration{};
  /// One per planned application, pid ascending.
  std::vector<AppScanStats> apps;
  int candidatesBeforeOcclusion = 0;
  int candidates = 0;
  std::vector<StatusItemDuplicate> droppedStatusItems;
  bool operator==(const ScanStats&) const = default;
};

/// The result of one scan.
struct ScanReport {
  /// The visible candidates, in the order the occlusion filter keeps them.
  std::vector<Candidate<ElementRef>> candidates;
  ScanStats stats;
  /// The frontmost ordinary window of another program, when there is one.
  std::optional<WindowID> frontWindow{};
  bool operator==(const ScanReport&) const = default;
};

/// The record of one action on a chosen element.
struct PerformReport {
  /// What was done.
  struct Act {
    /// The accessibility press was sent and counts as done; its result code
    /// (success, or a reply that timed out).
    struct Pressed {
      int32_t axError = 0;
      bool operator==(const Pressed&) const = default;
    };
    /// The press failed with this code and the click was posted instead.
    struct PressFailedThenClicked {
      int32_t axError = 0;
      bool operator==(const PressFailedThenClicked&) const = default;
    };
    /// The plan asked for a click and it was posted.
    struct Clicked {
      bool operator==(const Clicked&) const = default;
    };
    /// The pointer carried out an action other than a press: another
    /// click, a hover or a drag.
    struct Pointed {
      HintAction action = HintAction::rightClick;
      /// False when the pointer could not send the action's events (a
      /// button or modifiers it has no way to give); nothing happened then.
      bool sent = true;
      bool operator==(const Pointed&) const = default;
    };
    /// The element's text was read for the clipboard (`copied`).
    struct Copied {
      bool operator==(const Copied&) const = default;
    };
        /// The element's application had left: nothing was sent, as a click
    /// would land on whatever lies at that spot now.
    struct ApplicationGone {
      bool operator==(const ApplicationGone&) const = default;
    };
    using Value = std::variant<Pressed, PressFailedThenClicked, Clicked, Pointed, Copied, ApplicationGone>;

    Value value = Clicked{};

    static Act pressed(int32_t axError) { return {Pressed{axError}}; }
    static Act pressFailedThenClicked(int32_t axError) { return {PressFailedThenClicked{axError}}; }
    static Act clicked() { return {Clicked{}}; }
    static Act pointed(HintAction action) { return {Pointed{action, true}}; }
    static Act notSent(HintAction action) { return {Pointed{action, false}}; }
    static Act copied() { return {Copied{}}; }
    static Act applicationGone() { return {ApplicationGone{}}; }
    bool operator==(const Act&) const = default;
  };

  PID pid{0};
  Surface surface;
  ActionPlan plan;
  Act act;
  /// Absent when it could not be read.
  std::optional<bool> frontmostBefore;
  std::optional<bool> frontmostAfter;
  /// For a copy: the element's text or name; empty when it has neither.
  std::optional<std::string> copied{};
  bool operator==(const PerformReport&) const = default;
};

}  // namespace glintkey

template <>
struct std::hash<glintkey::ElementRef> {
  std::size_t operator()(const glintkey::ElementRef& r) const {
    return glintkey::hashAll(static_cast<const void*>(r.probe.get()), r.slot);
  }
};
