#pragma once

#include <ostream>
#include <string>
#include <string_view>

#include "app/scan/ScanReports.h"
#include "automation/AutomationMessages.h"
#include "core/Records.h"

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

/// `glintkey --scan`: scans the current desktop once and writes the report
/// as JSON to `out`. Returns the process exit status; a desktop or an
/// accessibility bus that cannot be reached is a message on `err` and 1.
int runScanCommand(std::ostream& out, std::ostream& err);

}  // namespace glintkey
