// app/scan/: reading what can be clicked: desktop values, element reader, per-application probe, lanes,
// scanner, reports, `--scan`.
#pragma once

#include <chrono>
#include <mutex>
#include <optional>
#include <stop_token>

#include "app/scan/Lanes.h"
#include "app/scan/ScanReports.h"
#include "app/scan/ScanService.h"
#include "core/HintConfig.h"
#include "platform/DesktopQueries.h"

namespace glintkey {

/// Runs one scan: snapshots the desktop, plans which applications and parts
/// to read, runs one probe per planned application on its lane, all under
/// one deadline (`scanBudget` from the start), merges their candidates in
/// pid order and drops those hidden behind other windows.
///
/// Keeps nothing between scans but the start `startAhead` gives the next.
/// Call `scan` from a background thread: it waits for
/// the lanes, and the main thread must stay free to answer the requests for
/// this program's own windows.
class Scanner final : public ScanService {
 public:
  /// `desktop` and `lanes` must outlive the scanner; `desktop` is asked from
  /// the scanning thread.
  Scanner(HintConfig config, DesktopQueries& desktop, Lanes& lanes)
      : config_(std::move(config)), desktop_(desktop), lanes_(lanes) {}

  ScanReport scan(const RunningApps& running, std::stop_token cancellation) override;
  void startAhead() override;

 private:
  using Clock = std::chrono::steady_clock;
  /// Asks the lanes of the applications the last scan read in full to
  /// begin the reads that need no desktop facts, for the scan ending at
  /// `deadline`.
  void readAhead(Clock::time_point deadline);

  HintConfig config_;
  DesktopQueries& desktop_;
  Lanes& lanes_;
  std::mutex aheadMutex_;
  /// When the scan `startAhead` began started; taken by the next `scan`.
  std::optional<Clock::time_point> aheadStart_;
};

/// One scan of `running` from a scanning thread of its own, while the
/// calling thread serves `ownProcess`'s jobs (the requests for this
/// program's own windows) until the scan is done. For callers without a
/// main loop: the scan command, tests and benchmarks.
ScanReport scanWhileServing(Scanner& scanner, const RunningApps& running, ManualExecutor& ownProcess);

}  // namespace glintkey
