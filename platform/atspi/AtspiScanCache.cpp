/*
 * Keeps, per application, what a scan has fetched or seen on the bus, so that later reads can be
 * answered from memory. A scan lasts while `connections_.deadline` is set: `setDeadline` opens and
 * closes it, `fetch` asks for names and then for whole object lists, and `markRead` notes which
 * applications were read. `endScan` passes the cost and use of each list that was read to
 * `cacheUse`, then drops it. Lists may also be fetched before the scan begins; `startedFor_` ties
 * them to the deadline that scan will set.
 */
#include "platform/atspi/AtspiScanCache.h"

#include <algorithm>
#include <chrono>
#include <utility>

#include "platform/atspi/AtspiProtocol.h"

namespace glintkey {

using namespace atspi;

// Drops the fetched lists whichever way the switch goes. While it is off, `fetch` and
// `rememberRowCell` do nothing.
void AtspiScanCache::enable(bool use) {
  enabled_ = use;
  applications_.forEach(
      [](const std::string&, AtspiApplication& application) { application.scanItems.reset(); });
}

// With `keepUnread`, one reader of a shared scan has finished: lists nobody has read stay, and
// `readInScan` stays set, so the verdict on list length waits until the whole scan ends.
void AtspiScanCache::endScan(bool keepUnread) {
  applications_.forEach([&](const std::string&, AtspiApplication& application) {
    if (application.readInScan && !keepUnread) {
      // An application read without meeting a long list counts as short, which lets `wantsCache`
      // accept a slow toolkit in the next scan.
      application.listsShort = !application.listsLong;
      application.readInScan = false;
    }
    if (!application.rowCells.empty()) application.rowCells.clear();
    auto& items = application.scanItems;
    if (!items || (keepUnread && !items->read)) return;
    // Only a list both fetched and read is reported, and before the reset below destroys its
    // figures.
    if (items->cache && items->read)
      application.cacheUse.scanDone(items->cache->size(), items->fetchMs, items->served);
    items.reset();
  });
}

void AtspiScanCache::setDeadline(std::optional<Clock::time_point> deadline) {
  // The scan whose reads were started ahead takes what they fetched, for
  // each of its applications this context reads.
  if (deadline && startedFor_ == deadline) {
    connections_.deadline = deadline;
    return;
  }
  // When one of them is done, what the others have not read yet stays for
  // them.
  const bool oneOfThemDone = !deadline && startedFor_ && connections_.deadline == startedFor_;
  // Keeping `startedFor_` lets the next reader that sets the same deadline take the early return
  // above. The test needs the old `connections_.deadline`, so that is overwritten last.
  if (!oneOfThemDone) startedFor_.reset();
  endScan(oneOfThemDone);
  connections_.deadline = deadline;
}

// Calling again with the same deadline changes nothing, so lists fetched ahead for several
// applications add up; a different deadline ends the earlier scan first.
void AtspiScanCache::startAhead(Clock::time_point deadline) {
  if (startedFor_ != deadline) {
    endScan();
    startedFor_.reset();
  }
}

void AtspiScanCache::fetchAhead(Clock::time_point deadline, const std::string& name) {
  // Fetched under the scan's deadline, and kept without it: nothing is
  // served before the scan sets that deadline.
  connections_.deadline = deadline;
  fetch({name});
  connections_.deadline.reset();
  startedFor_ = deadline;
}

bool AtspiScanCache::wantsCache(const std::string& name) const {
  const AtspiToolkit toolkit = applications_.toolkitOf(name);
  if (!name.starts_with(':') || !toolkit.listsObjectCache) return false;
  const AtspiApplication* application = applications_.find(name);
  // A slow toolkit's first scan goes without the cache; if it meets no long list, `endScan` sets
  // `listsShort` and the second scan may fetch. Once `listsLong` is set, such an application is
  // refused. Other toolkits are not held back by either flag.
  if (toolkit.listsChildrenSlowly && (!application || !application->listsShort || application->listsLong))
    return false;
  // An entry counts even when it holds no cache, so a failed attempt is not repeated within the
  // scan.
  return !application || !application->scanItems;
}

void AtspiScanCache::metLongList(const std::string& name) {
  if (AtspiApplication* application = applications_.find(name)) application->listsLong = true;
}

void AtspiScanCache::askNames(const std::vector<std::string>& names) {
  std::vector<std::string> asked;
  std::vector<AtspiBus::Call> calls;
  // The applications' names, once per application: some are known to keep
  // a cache too slow to fetch.
  for (const auto& name : names) {
    if (!wantsCache(name) || !applications_.at(name).cacheUse.needsName()) continue;
    if (std::find(asked.begin(), asked.end(), name) != asked.end()) continue;
    // `asked` and `calls` must grow together: reply i is matched to name i below.
    asked.push_back(name);
    calls.push_back(connections_.getProperty(AXElement{name, rootPath}, accessibleInterface, "Name"));
  }
  if (calls.empty()) return;
  auto replies = connections_.send(std::move(calls));
  for (std::size_t i = 0; i < asked.size(); ++i) {
    // Unasked for lack of time: asked again in a later scan.
    if (replies[i].deadlinePassed) continue;
    // An error or an unreadable reply is recorded as an empty name; only a passed deadline leaves
    // the name unrecorded.
    const auto named = replies[i].ok() ? readVariantString(replies[i].message.get()) : std::nullopt;
    applications_.at(asked[i]).cacheUse.nameIs(named.value_or(""));
  }
}

void AtspiScanCache::fetch(const std::vector<std::string>& names) {
  // Without a deadline there is no scan to end and drop the lists, so nothing is fetched.
  if (!enabled_ || !connections_.deadline) return;
  askNames(names);
  std::vector<std::string> asked;
  std::vector<AtspiBus::Call> calls;
  for (const auto& name : names) {
    if (!wantsCache(name)) continue;
    AtspiApplication& application = applications_.at(name);
    // Created before anything is asked, so that `wantsCache` refuses a duplicate in `names` or a
    // later fetch in the same scan.
    application.scanItems.emplace();
    // Not fetched before the application's name is known.
    auto& use = application.cacheUse;
    if (use.needsName() || !use.askThisScan()) continue;
    asked.push_back(name);
    calls.push_back({connections_.connectionFor(name)->newCall(name, cachePath, cacheInterface, "GetItems"),
                     connections_.timeoutFor(name)});
  }
  if (calls.empty()) return;
  const auto start = std::chrono::steady_clock::now();
  auto replies = connections_.send(std::move(calls));
  // The time of the whole batch, given to each application in it: two lists that arrive together
  // after 40 ms are both recorded as 40, not 20 each.
  const double ms =
      std::chrono::duration<double, std::milli>(std::chrono::steady_clock::now() - start).count();
  for (std::size_t i = 0; i < asked.size(); ++i) {
    std::optional<std::vector<AtspiItem>> items;
    if (replies[i].ok()) items = readCacheItems(replies[i].message.get());
    AtspiApplication& application = applications_.at(asked[i]);
    // An empty list counts as a failed fetch, just like an error or an unreadable reply.
    if (!items || items->empty()) {
      // Cut short by the deadline says nothing about the cache.
      if (!replies[i].deadlinePassed) application.cacheUse.fetchFailed();
      continue;
    }
    // A long list makes the next fetch slow: it is the last. Children made
    // on demand are not in the cache.
    if (std::any_of(items->begin(), items->end(), [](const AtspiItem& item) {
          return item.childCount > longList && !item.states.has(AtspiState::managesDescendants);
        }))
      application.listsLong = true;
    auto& entry = application.scanItems;
    if (!entry) entry.emplace();
    entry->cache.emplace(std::move(*items));
    // Relaxed order is enough for a running total that guards no other data.
    fetchedTotal_.fetch_add(1, std::memory_order_relaxed);
    entry->fetchMs = ms;
  }
}

// Call this after `fetch`: it marks only entries that exist by now, and an entry left unmarked is
// never reported to `cacheUse`.
void AtspiScanCache::markRead(const std::vector<std::string>& names) {
  if (!connections_.deadline) return;
  for (const auto& name : names) {
    AtspiApplication* application = applications_.find(name);
    if (!application) continue;
    application->readInScan = true;
    if (application->scanItems) application->scanItems->read = true;
  }
}

// Null when the application is unknown, was not tried, or was tried without getting a list. The
// pointer lasts only until `endScan` or `enable` drops the entry.
const AtspiItemCache* AtspiScanCache::scanCache(const std::string& name) const {
  // Reads started ahead serve nothing until their scan sets its deadline.
  if (!connections_.deadline) return nullptr;
  const AtspiApplication* application = applications_.find(name);
  if (!application || !application->scanItems || !application->scanItems->cache) return nullptr;
  return &*application->scanItems->cache;
}

// Looks without counting; `serveItem` is the variant that records a use.
const AtspiItem* AtspiScanCache::item(const AXElement& element) const {
  const AtspiItemCache* cache = scanCache(element.bus);
  return cache ? cache->find(element.path) : nullptr;
}

std::optional<std::vector<AXElement>> AtspiScanCache::children(const AXElement& element) const {
  const AtspiItemCache* cache = scanCache(element.bus);
  return cache ? cache->children(element.path) : std::nullopt;
}

const AtspiItem* AtspiScanCache::serveItem(const AXElement& element) {
  const AtspiItem* found = item(element);
  if (!found) return nullptr;
  // A found item proves that the application and its entry exist, so neither is tested again. This
  // count reaches `cacheUse` when the scan ends.
  ++applications_.at(element.bus).scanItems->served;
  servedTotal_.fetch_add(1, std::memory_order_relaxed);
  return found;
}

void AtspiScanCache::rememberRowCell(const AXElement& cell, std::optional<AtspiExtents> extents) {
  // Kept only within a scan, which drops them when it ends.
  if (!connections_.deadline || !enabled_) return;
  // A second report of the same cell replaces the first, so facts already served become available
  // again.
  applications_.at(cell.bus).rowCells.insert_or_assign(cell.path, AtspiRowCell{true, extents});
}

// Each fact is handed out once, so a repeated question goes unanswered here. For a cell remembered
// with extents, asking for the role leaves the extents in place; asking for those next takes them
// and removes the cell.
AtspiScanCache::Served AtspiScanCache::serveRowCell(const AXElement& element, bool role, bool extents) {
  Served served;
  AtspiApplication* application = applications_.find(element.bus);
  if (!application) return served;
  const auto cell = application->rowCells.find(element.path);
  if (cell == application->rowCells.end()) return served;
  AtspiRowCell& known = cell->second;
  if (role && known.role) {
    served.role = true;
    known.role = false;
    servedTotal_.fetch_add(1, std::memory_order_relaxed);
  }
  if (extents && known.extents) {
    served.extents = std::exchange(known.extents, std::nullopt);
    servedTotal_.fetch_add(1, std::memory_order_relaxed);
  }
  // `known` refers into the erased entry, so nothing may use it after this; `served` holds its own
  // copies.
  if (!known.role && !known.extents) application->rowCells.erase(cell);
  return served;
}

// Replaces the roles of all applications, not just those in `roles`. Unlike states and child
// counts, roles are stored and answered without a deadline too.
void AtspiScanCache::rememberRoles(std::span<const std::pair<AXElement, uint32_t>> roles) {
  applications_.forEach(
      [](const std::string&, AtspiApplication& application) { application.recentRoles.clear(); });
  for (const auto& [element, role] : roles)
    applications_.at(element.bus).recentRoles.insert_or_assign(element.path, role);
}

std::optional<uint32_t> AtspiScanCache::recentRole(const AXElement& element) const {
  const AtspiApplication* application = applications_.find(element.bus);
  if (!application) return std::nullopt;
  const auto found = application->recentRoles.find(element.path);
  if (found == application->recentRoles.end()) return std::nullopt;
  return found->second;
}

void AtspiScanCache::rememberStates(std::span<const std::pair<AXElement, AtspiStates>> states,
                                    std::span<const std::pair<AXElement, int32_t>> childCounts) {
  // Clearing comes before the deadline test, so a call outside a scan still forgets the old
  // values.
  applications_.forEach([](const std::string&, AtspiApplication& application) {
    application.recentStates.clear();
    application.recentChildCounts.clear();
  });
  if (!connections_.deadline) return;
  for (const auto& [element, known] : states)
    applications_.at(element.bus).recentStates.insert_or_assign(element.path, known);
  for (const auto& [element, count] : childCounts)
    applications_.at(element.bus).recentChildCounts.insert_or_assign(element.path, count);
}

std::optional<AtspiStates> AtspiScanCache::recentStates(const AXElement& element) const {
  // `endScan` leaves these values in the map, so this test is what withholds them between scans.
  if (!connections_.deadline) return std::nullopt;
  const AtspiApplication* application = applications_.find(element.bus);
  if (!application) return std::nullopt;
  const auto found = application->recentStates.find(element.path);
  if (found == application->recentStates.end()) return std::nullopt;
  return found->second;
}

// A remembered count of 0 comes back as 0; none means the count is not known here.
std::optional<int32_t> AtspiScanCache::recentChildCount(const AXElement& element) const {
  if (!connections_.deadline) return std::nullopt;
  const AtspiApplication* application = applications_.find(element.bus);
  if (!application) return std::nullopt;
  const auto found = application->recentChildCounts.find(element.path);
  if (found == application->recentChildCounts.end()) return std::nullopt;
  return found->second;
}

}  // namespace glintkey
