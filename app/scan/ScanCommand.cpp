/*
 * Runs one scan for the command line and prints its report as JSON. The calling thread serves the
 * jobs for this program's own windows while a second thread scans. The finished report is then
 * turned into plain records, checked for numbers JSON cannot hold, and written as a single line.
 * Output starts only after the whole text has been built, so a refused report leaves `out`
 * untouched.
 */
#include "app/scan/ScanCommand.h"

#include <chrono>
#include <cmath>
#include <memory>
#include <nlohmann/json.hpp>
#include <stop_token>
#include <thread>

#include "app/scan/AppProbe.h"
#include "app/scan/Desktop.h"
#include "app/scan/Lanes.h"
#include "app/scan/RoleNames.h"
#include "app/scan/Scanner.h"
#include "automation/AutomationJson.h"
#include "automation/CoreDumps.h"
#include "core/HintConfig.h"

namespace glintkey {

namespace {

// Keeps the fraction: 1,500 microseconds become 1.5, not 1.
double milliseconds(ScanDuration d) { return std::chrono::duration<double, std::milli>(d).count(); }

// JSON has no NaN or infinity, and the library would write such a number as null without an error,
// so frames are tested before they are stored.
bool isFinite(const GlobalRect& r) {
  return std::isfinite(r.x) && std::isfinite(r.y) && std::isfinite(r.width) && std::isfinite(r.height);
}

}  // namespace

std::string_view ScanDumps::surfaceText(const Surface& surface) {
  struct Text {
    std::string_view operator()(const Surface::Window&) const { return "window"; }
    std::string_view operator()(const Surface::MenuBar&) const { return "menuBar"; }
    std::string_view operator()(const Surface::StatusItem&) const { return "statusItem"; }
    // A dock is what this desktop calls a panel.
    std::string_view operator()(const Surface::Dock&) const { return "panel"; }
    std::string_view operator()(const Surface::Popup&) const { return "popup"; }
  };
  // The visitor has no catch-all, so a new kind of surface does not compile until it is given a
  // name here.
  return std::visit(Text{}, surface.value);
}

AppScanDump ScanDumps::appScanDump(const AppScanStats& stats) {
  AppScanDump dump;
  dump.pid = stats.pid.raw();
  dump.extrasOnly = stats.isExtrasOnly;
  dump.roots = stats.roots;
  dump.durationMs = milliseconds(stats.duration);
  dump.nodesRead = stats.nodesRead;
  dump.stop = CoreDumps::stopName(stats.stop);
  dump.candidates = stats.candidates;
  dump.webAreaResults.assign(stats.webAreaResults.begin(), stats.webAreaResults.end());
  dump.webFlags = stats.webFlags;
  return dump;
}

ScanDump ScanDumps::scanDump(const ScanStats& stats) {
  ScanDump dump;
  dump.durationMs = milliseconds(stats.duration);
  for (const AppScanStats& app : stats.apps) {
    // Two applications with 120 and 30 nodes give a total of 150; each keeps its own count in its
    // entry.
    dump.nodesRead += app.nodesRead;
    dump.apps.push_back(appScanDump(app));
  }
  dump.candidatesBeforeOcclusion = stats.candidatesBeforeOcclusion;
  dump.candidates = stats.candidates;
  dump.droppedStatusItems = CoreDumps::statusItemDuplicates(stats.droppedStatusItems);
  return dump;
}

Result<std::string, std::string> scanReportJson(const ScanReport& report) {
  const ScanDump stats = ScanDumps::scanDump(report.stats);
  // Encoded once to refuse what JSON cannot hold, then nested as a value.
  auto encoded = encode(stats);
  if (!encoded) return fail(encoded.error().message());

  nlohmann::json candidates = nlohmann::json::array();
  for (const Candidate<ElementRef>& c : report.candidates) {
    // One bad frame refuses the whole report rather than leaving that candidate out.
    if (!isFinite(c.frame)) return fail(std::string("a candidate frame is not a finite number"));
    std::string role;
    const auto& probe = c.target.probe;
    // Without a probe, or with a slot outside the probe's list, the role stays an empty string.
    // That differs from "unknown", which means the role was read but the table does not list it.
    if (probe && c.target.slot >= 0 && static_cast<std::size_t>(c.target.slot) < probe->slots().size())
      role = RoleNames::atspiName(probe->slots()[static_cast<std::size_t>(c.target.slot)].role);
    candidates.push_back({
        {"pid", c.pid.raw()},
        {"surface", ScanDumps::surfaceText(c.surface)},
        {"role", role},
        {"frame", {{"x", c.frame.x}, {"y", c.frame.y}, {"width", c.frame.width}, {"height", c.frame.height}}},
    });
  }
  // The encoded text is parsed again so that "stats" holds an object and not a quoted string.
  nlohmann::json out = {{"candidates", std::move(candidates)}, {"stats", nlohmann::json::parse(*encoded)}};
  return out.dump();
}

int writeScan(DesktopQueries& desktop, AccessibilityFactory makeContext, std::ostream& out,
              std::ostream& err) {
  const HintConfig& config = HintConfig::standard();
  // The order of these three matters: the lanes refer to the executor and the scanner to the
  // lanes, and locals are destroyed in reverse, so each outlives what uses it.
  ManualExecutor mainThread;
  Lanes lanes(std::move(makeContext), mainThread);
  Scanner scanner(config, desktop, lanes);
  // Linux has no status-item bar to plan for, so no application is listed
  // as a possible owner.
  const RunningApps running = Desktop::runningApps(desktop, {});

  const ScanReport report = scanWhileServing(scanner, running, mainThread);

  auto json = scanReportJson(report);
  if (!json) {
    err << "glintkey: cannot write the scan: " << json.error() << "\n";
    return 1;
  }
  out << *json << "\n";
  return 0;
}

}  // namespace glintkey
