// platform/atspi/: what one lane knows of each application on the accessibility bus, one record each.
#pragma once

#include <chrono>
#include <cstddef>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <unordered_map>

#include "core/Geometry.h"
#include "core/Identifiers.h"
#include "platform/atspi/AtspiItemCache.h"
#include "platform/atspi/AtspiReplies.h"
#include "platform/atspi/AtspiSocket.h"
#include "platform/atspi/AtspiToolkit.h"

namespace glintkey {

/// When this process first did something to an application, shared by
/// every lane: what one lane asked, the application did for all. Safe to
/// use from any thread.
class AtspiFirstTimes {
 public:
  using Clock = std::chrono::steady_clock;

  /// The record of the application behind bus name `name`, made on first
  /// use; every lane gets the same one.
  static std::shared_ptr<AtspiFirstTimes> of(const std::string& name);
  /// The application has gone: its record is emptied and let go.
  static void forget(const std::string& name);

  /// The first request for an object's attributes, which wakes toolkits
  /// that build their tree lazily.
  void noteContact();
  std::optional<Clock::time_point> contact() const;
  /// The first request for an element's frame, which makes toolkits that
  /// frame their page lazily start publishing the frames.
  void noteFrameRequest();
  std::optional<Clock::time_point> frameRequest() const;

 private:
  void clear();

  mutable std::mutex mutex_;
  std::optional<Clock::time_point> contact_;
  std::optional<Clock::time_point> frameRequest_;
};

/// For toolkits whose extents are relative to the window: which accessible
/// window each element lies in, learned as children are listed from the
/// application down (or, for an element met any other way, from its parent
/// chain), and where each window's content lies on screen, learned when the
/// window is paired with its client window (each scan pairs its windows
/// anew, so a moved window is followed). By object path.
struct AtspiWindowMemory {
  std::unordered_map<std::string, std::string> windowOf;
  std::unordered_map<std::string, std::optional<GlobalPoint>> originOf;
};

/// The object cache fetched for the running scan.
struct AtspiScanItems {
  /// None once asked and not usable.
  std::optional<AtspiItemCache> cache;
  double fetchMs = 0;
  /// Element reads it served.
  std::size_t served = 0;
  /// Whether the scan read the application at all: one started ahead for
  /// an application the scan then left out says nothing of its use.
  bool read = false;
};

/// A table cell found standing for a visible row in the running scan, with
/// the extents read of it: the walk reads that very cell next.
struct AtspiRowCell {
  bool role = true;
  std::optional<AtspiExtents> extents;
};

/// Everything one lane knows of one application, by its bus name. Made on
/// first use; forgetting the application drops the whole record.
struct AtspiApplication {
  /// Its process: absent until asked; asked and not known is a name whose
  /// owner has gone (unique names are never given out again on a bus).
  std::optional<std::optional<PID>> process;
  /// Its own socket; none until its connection is first asked for.
  std::optional<AtspiSocket> socket;
  /// Its toolkit; absent until it told.
  std::optional<AtspiToolkit> toolkit;
  /// When to ask again an application that did not tell its toolkit in time.
  std::optional<std::chrono::steady_clock::time_point> toolkitRetryAt;
  /// Its own reply timeout in seconds; absent uses the system-wide one.
  std::optional<float> timeout;
  /// X pixels per unit of its extents, learned when its windows are paired.
  /// A toolkit scaling its windows up (GTK 3 under GDK_SCALE) reports
  /// unscaled units.
  double scale = 1;
  AtspiWindowMemory windows;
  /// The window its latest raise brought forward (none when that window
  /// could not be told): it stays in front when the application is then
  /// made frontmost. Absent before any raise.
  std::optional<std::optional<WindowID>> raisedWindow;
  /// Whether this lane has sent the wake-up read, and asked for a frame.
  bool contacted = false;
  bool framesAsked = false;
  /// Whether its object cache is worth fetching.
  AtspiItemCacheUse cacheUse;
  /// Where listing children is slow, so is fetching the object cache: it
  /// grows with the square of the longest child list. The cache is asked
  /// for only once a scan has read the application without meeting a long
  /// list (`listsShort`), and never again once one was met (`listsLong`),
  /// in a read or in a cache fetched.
  bool readInScan = false;
  bool listsShort = false;
  bool listsLong = false;
  /// What was fetched for the running scan; absent before it is asked.
  std::optional<AtspiScanItems> scanItems;
  /// The row cells found in the running scan, by object path.
  std::unordered_map<std::string, AtspiRowCell> rowCells;
  /// The roles the last read brought back, by object path.
  std::unordered_map<std::string, uint32_t> recentRoles;
  /// The states the last read of a scan brought back, by object path.
  std::unordered_map<std::string, AtspiStates> recentStates;
  /// And the child counts it brought back.
  std::unordered_map<std::string, int32_t> recentChildCounts;
  /// Shared with every lane.
  std::shared_ptr<AtspiFirstTimes> firstTimes;
};

/// The records of one lane, by bus name. Not thread-safe: a lane is used by
/// one thread at a time (only `AtspiFirstTimes` is shared).
class AtspiApplications {
 public:
  /// The record of `name`, made when there is none yet.
  AtspiApplication& at(const std::string& name);
  /// The record of `name`; null when there is none.
  const AtspiApplication* find(const std::string& name) const;
  AtspiApplication* find(const std::string& name);

  /// The toolkit learned for an application; a plain one until it is known.
  const AtspiToolkit& toolkitOf(const std::string& name) const;
  /// X pixels per unit of the application's extents.
  double scaleOf(const std::string& name) const;
  /// The bus name whose process is `pid`, among those learned.
  std::optional<std::string> busOfProcess(PID pid) const;

  /// Drops the record of an application that has gone, and its shared first
  /// times. Bus names are never given out again, so nothing is lost but
  /// memory.
  void forget(const std::string& name);
  /// Drops every record (a new bus: names learned on another mean nothing).
  void clear() { records_.clear(); }
  std::size_t size() const { return records_.size(); }

  template <typename Visit>
  void forEach(const Visit& visit) {
    for (auto& [name, record] : records_) visit(name, record);
  }

 private:
  std::unordered_map<std::string, AtspiApplication> records_;
};

}  // namespace glintkey
