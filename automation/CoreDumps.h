#pragma once

#include <optional>
#include <span>
#include <string_view>
#include <vector>

#include "automation/AutomationMessages.h"
#include "core/ElementReader.h"
#include "core/Visibility.h"

// Conversions from the core's scan values to their wire records. Kept apart
// from the records themselves so that a driver reading the wire needs none of
// the scan model.

namespace glintkey::CoreDumps {

/// The name a stop reason has in `AppScanDump.stop`.
constexpr std::string_view stopName(StopReason reason) {
  switch (reason) {
    case StopReason::budget:
      return "budget";
    case StopReason::unresponsive:
      return "unresponsive";
    case StopReason::nodeLimit:
      return "nodeLimit";
  }
  return "budget";
}

/// The value for `AppScanDump.stop`: absent when the walk ran to the end.
inline std::optional<std::string> stopName(std::optional<StopReason> reason) {
  if (!reason) return std::nullopt;
  return std::string(stopName(*reason));
}

/// The stop reason a name stands for; absent for a name no reason has (the
/// field is free text to a reader, so an unknown name is not an error).
constexpr std::optional<StopReason> stopReason(std::string_view name) {
  for (StopReason r : {StopReason::budget, StopReason::unresponsive, StopReason::nodeLimit}) {
    if (stopName(r) == name) return r;
  }
  return std::nullopt;
}

inline StatusItemDuplicateDump statusItemDuplicate(const StatusItemDuplicate& d) {
  return {RectDump::from(d.frame), d.kept.raw(), d.dropped.raw()};
}

inline std::vector<StatusItemDuplicateDump> statusItemDuplicates(std::span<const StatusItemDuplicate> items) {
  std::vector<StatusItemDuplicateDump> out;
  out.reserve(items.size());
  for (const StatusItemDuplicate& d : items) out.push_back(statusItemDuplicate(d));
  return out;
}

}  // namespace glintkey::CoreDumps
