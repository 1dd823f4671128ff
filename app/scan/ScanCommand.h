#pragma once

#include <ostream>
#include <string>
#include <string_view>

#include "app/scan/Lanes.h"
#include "app/scan/ScanReports.h"
#include "automation/AutomationMessages.h"
#include "core/Records.h"
#include "platform/DesktopQueries.h"

namespace glintkey {

/// Conversions from the scan's reports to the automation wire's records.
namespace ScanDumps {
/// "window", "menuBar", "statusItem" or "dock", as the automation snapshot
/// names surfaces.
std::string_view surfaceText(const Surface& surface);
AppScanDump appScanDump(const AppScanStats& stats);
/// `nodesRead` is the sum over the applications.
ScanDump scanDump(const ScanStats& stats);
}  // namespace ScanDumps

/// One scan report as one JSON object: {"candidates": [{"pid", "surface",
/// "role", "frame": {"x", "y", "width", "height"}}, ...], "stats": <ScanDump>}.
/// Fails only for a value JSON cannot hold (a non-finite number).
Result<std::string, std::string> scanReportJson(const ScanReport& report);

/// The body of `glintkey --scan`, once the desktop and the accessibility bus
/// are reached: scans `desktop` once through lanes of `makeContext`'s
/// contexts and writes the report as JSON to `out`. Returns the process exit
/// status; a report JSON cannot hold is a message on `err` and 1.
int writeScan(DesktopQueries& desktop, AccessibilityFactory makeContext, std::ostream& out,
              std::ostream& err);

}  // namespace glintkey
