// platform/atspi/: the rows of a table that are on screen, read with collection queries where the
// application has them and one child at a time where not.
#pragma once

#include <vector>

#include "platform/Accessibility.h"
#include "platform/atspi/AtspiApplication.h"
#include "platform/atspi/AtspiConnections.h"
#include "platform/atspi/AtspiScanCache.h"

namespace glintkey {

/// The visible rows of a table: its showing children that are not headers,
/// cells that share a row standing for it once. The cells found standing
/// for rows are kept for the running scan (`AtspiScanCache::rememberRowCell`),
/// whose walk reads them next.
class AtspiVisibleRows {
 public:
  AtspiVisibleRows(AtspiConnections& connections, AtspiApplications& applications, AtspiScanCache& scanCache)
      : connections_(connections), applications_(applications), scanCache_(scanCache) {}

  AXResult<std::vector<AXElement>> of(const AXElement& table);

 private:
  /// A toolkit that sets SHOWING on windows only (GTK 4): every child but
  /// the headers, each cell an item of its own.
  AXResult<std::vector<AXElement>> ofUnshowingToolkit(const AXElement& table);
  /// Without collection queries: every child's states and role.
  AXResult<std::vector<AXElement>> amongChildren(std::vector<AXElement> children);
  /// The rows among the showing children: frame and name tell which cells
  /// share a row and which one stands for it; any other child is a row of
  /// its own.
  AXResult<std::vector<AXElement>> rowsAmong(std::vector<AXElement> showing, const std::vector<bool>& isCell);

  AtspiConnections& connections_;
  AtspiApplications& applications_;
  AtspiScanCache& scanCache_;
};

}  // namespace glintkey
