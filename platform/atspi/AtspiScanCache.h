// platform/atspi/: what a scan fetched ahead of its reads: the applications' object caches, the row
// cells found by visible-rows reads, and the roles the last read brought back.
#pragma once

#include <atomic>
#include <cstddef>
#include <optional>
#include <span>
#include <string>
#include <vector>

#include "platform/Accessibility.h"
#include "platform/atspi/AtspiApplication.h"
#include "platform/atspi/AtspiConnections.h"
#include "platform/atspi/AtspiItemCache.h"

namespace glintkey {

/// The scan's caches of one lane. What they hold serves only the scan that
/// fetched it (a read under that scan's call deadline) and is dropped when
/// it ends; what an application's cache brought decides whether the next
/// scan fetches it again.
class AtspiScanCache {
 public:
  using Clock = AtspiBus::Clock;

  AtspiScanCache(AtspiConnections& connections, AtspiApplications& applications)
      : connections_(connections), applications_(applications) {}

  /// Whether applications' object caches, and the row cells a scan found,
  /// serve reads at all.
  bool enabled() const { return enabled_; }
  void enable(bool use);

  /// A scan's calls end or begin: what was fetched for it is dropped, and
  /// what it brought decides whether the next scan asks again. With
  /// `keepUnread`, the caches of applications no read has asked yet stay:
  /// the read of another application of the same scan ended.
  void endScan(bool keepUnread = false);
  /// Sets the call deadline (`Accessibility::setCallDeadline`): the scan
  /// whose reads were started ahead takes what they fetched.
  void setDeadline(std::optional<Clock::time_point> deadline);
  /// Reads started ahead for the scan whose deadline is `deadline`
  /// (`Accessibility::startScanOf`): what was fetched for any other is
  /// dropped first.
  void startAhead(Clock::time_point deadline);
  /// Fetches the object cache of the application behind `name` for that
  /// scan; nothing it fetches serves before the scan sets its deadline.
  void fetchAhead(Clock::time_point deadline, const std::string& name);

  /// Fetches, in one round trip, the object caches of the applications
  /// behind `names` that have none for this scan yet and whose toolkit's
  /// cache is worth it. Only a scan (a read under a call deadline) fetches.
  void fetch(const std::vector<std::string>& names);
  /// The applications a scan's read asks for: what their caches serve
  /// counts for them.
  void markRead(const std::vector<std::string>& names);

  /// A child list longer than this is a long one.
  static constexpr int32_t longList = 200;
  /// A read met a long child list in the application behind `name`.
  void metLongList(const std::string& name);

  /// The item of `element` in its application's cache for this scan; null
  /// when there is none or it does not hold the element.
  const AtspiItem* item(const AXElement& element) const;
  /// The children of `element` when its application's cache lists all.
  std::optional<std::vector<AXElement>> children(const AXElement& element) const;
  /// The item of `element` served a read (counted).
  const AtspiItem* serveItem(const AXElement& element);

  /// Keeps, within a scan, a table cell found standing for a visible row
  /// and the extents read of it.
  void rememberRowCell(const AXElement& cell, std::optional<AtspiExtents> extents);
  /// What the row cell of `element` serves of a read: its role when
  /// `role` is asked, its extents when `extents` is; each serves once.
  struct Served {
    bool role = false;
    std::optional<AtspiExtents> extents;
  };
  Served serveRowCell(const AXElement& element, bool role, bool extents);

  /// The roles the last read brought back serve the next read, which mostly
  /// asks for the children of these very elements.
  void rememberRoles(std::span<const std::pair<AXElement, uint32_t>> roles);
  std::optional<uint32_t> recentRole(const AXElement& element) const;
  /// Likewise the states, within a scan only: the next read asks whether
  /// these elements are hidden, and whether their children may be listed.
  void rememberStates(std::span<const std::pair<AXElement, AtspiStates>> states,
                      std::span<const std::pair<AXElement, int32_t>> childCounts);
  std::optional<AtspiStates> recentStates(const AXElement& element) const;
  std::optional<int32_t> recentChildCount(const AXElement& element) const;

  /// Element reads served so far, and caches fetched; read from any thread.
  std::size_t servedTotal() const { return servedTotal_.load(); }
  std::size_t fetchedTotal() const { return fetchedTotal_.load(); }

 private:
  /// The object cache of the application behind bus name `name` fetched
  /// for the running scan; null outside a scan or when there is none.
  const AtspiItemCache* scanCache(const std::string& name) const;
  void askNames(const std::vector<std::string>& names);
  bool wantsCache(const std::string& name) const;

  AtspiConnections& connections_;
  AtspiApplications& applications_;
  bool enabled_ = true;
  /// The deadline of the scan whose reads were started ahead: what they
  /// fetched waits for that scan, and is dropped by any other.
  std::optional<Clock::time_point> startedFor_;
  std::atomic<std::size_t> servedTotal_{0};
  std::atomic<std::size_t> fetchedTotal_{0};
};

}  // namespace glintkey
