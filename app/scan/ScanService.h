#pragma once

#include <stop_token>

#include "app/scan/ScanReports.h"
#include "core/ScanPlan.h"

namespace glintkey {

/// Runs one whole scan of the desktop. An interface so that the controller
/// can be tested with scans it scripts.
class ScanService {
 public:
  virtual ~ScanService() = default;
  /// Blocks until every application read has ended. A stop request makes
  /// every read still running end at its next deadline test; the scan still
  /// returns a report.
  virtual ScanReport scan(const RunningApps& running, std::stop_token cancellation) = 0;
  /// Starts the scan the next `scan` call runs, before the caller learns
  /// the running applications: its budget counts from now, and reads that
  /// need nothing from the desktop may begin. Optional; this default does
  /// nothing.
  virtual void startAhead() {}
};

}  // namespace glintkey
