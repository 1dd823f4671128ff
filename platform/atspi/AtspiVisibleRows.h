// platform/atspi/: the rows of a table that are on screen, read with collection queries where the
// application has them and one child at a time where not.
#pragma once

#include <map>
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

  /// The children of `parent`, which has `count` of them, that can be on
  /// screen, for a list too long to read whole. Children come in layout
  /// order (forwards or backwards): a few children spread over the list
  /// are sampled, the edges of the stretch seen on screen are found by
  /// halving, and only that stretch is read, one child at a time by index.
  /// `area` is the parent's extents when they were read already.
  /// None when the application lists no child by index: its list is
  /// then read whole.
  AXResult<std::optional<std::vector<AXElement>>> amongMany(const AXElement& parent, int32_t count,
                                                            std::optional<AtspiExtents> area = std::nullopt);
  /// The children of `parent` (which has `count`) whose frames meet
  /// `area`, for a toolkit that places every child, scrolled away or not,
  /// and lists one child at a time cheaply: children in layout order are
  /// bisected on their frames from the top and from the bottom. None when
  /// samples show the children are not in layout order.
  AXResult<std::optional<std::vector<AXElement>>> amongManyByFrames(const AXElement& parent, int32_t count,
                                                                    const AtspiExtents& area);

  /// Samples at first, at most, and at most this many children read.
  static constexpr int32_t initialSamples = 16;
  static constexpr int32_t maxSamples = 256;
  static constexpr int32_t maxRangeRead = 2048;

  /// Tables with more children than this, or that manage their
  /// descendants, are read by hit tests down their visible part: their
  /// collection queries and child lists cost the whole table.
  static constexpr int32_t maxListedChildren = 200;
  /// The hit tests of one table go this far apart, at most this many.
  static constexpr int32_t probeStep = 6;
  static constexpr int32_t maxProbes = 256;

 private:
  /// A toolkit that sets SHOWING on windows only (GTK 4): every child but
  /// the headers, each cell an item of its own.
  AXResult<std::vector<AXElement>> ofUnshowingToolkit(const AXElement& table);
  /// The table's children at points down its visible part, one per row;
  /// headers and what repeats are left out.
  AXResult<std::vector<AXElement>> byHitTests(const AXElement& table, const AtspiExtents& extents,
                                              uint32_t coordinates);
  /// The showing children, found by collection queries; none when the
  /// application has no such queries.
  AXResult<std::optional<std::vector<AXElement>>> byCollection(const AXElement& table);
  /// The children at `indexes`, and their extents when `withExtents`.
  struct AtIndex {
    std::optional<AXElement> child;
    std::optional<AtspiExtents> extents;
  };
  /// The children from `firstSeen` to `lastSeen` (at most `maxRangeRead`),
  /// those already `sampled` not asked again.
  AXResult<std::vector<AXElement>> readStretch(const AXElement& parent, int32_t firstSeen, int32_t lastSeen,
                                               const std::map<int32_t, AtIndex>& sampled);
  AXResult<std::vector<AtIndex>> childrenAt(const AXElement& parent, const std::vector<int32_t>& indexes,
                                            bool withExtents);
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
