#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <unordered_map>
#include <vector>

#include "platform/Accessibility.h"
#include "platform/atspi/AtspiRole.h"

struct sd_bus_message;

namespace glintkey {

/// One object of a toolkit's object cache, as its GetItems lists it.
struct AtspiItem {
  AXElement object;
  AXElement parent;
  int32_t indexInParent = -1;
  /// The object's live child count, which may exceed the children the
  /// cache lists (objects that manage their descendants, lazily made ones).
  int32_t childCount = 0;
  uint32_t role = AtspiRole::invalid;
  AtspiStates states;
  bool operator==(const AtspiItem&) const = default;
};

/// The items of a GetItems reply ("a((so)(so)(so)iiassusau)": object,
/// application, parent, index in parent, child count, interfaces, name,
/// role, description, states); none when the reply holds anything else, such
/// as the older form some toolkits still send.
std::optional<std::vector<AtspiItem>> readCacheItems(sd_bus_message* m);

/// One application's object cache, fetched once for one scan: serves the
/// role, states, parent and children of the objects it holds. Whatever it
/// does not hold for sure is for a live read.
class AtspiItemCache {
 public:
  explicit AtspiItemCache(std::vector<AtspiItem> items);

  /// The item of the object at `path`; null when the cache does not hold it.
  const AtspiItem* find(const std::string& path) const;
  /// The children of the object at `path`, in order, when the cache holds
  /// every one of them (as many as its child count, one at each index);
  /// none otherwise.
  std::optional<std::vector<AXElement>> children(const std::string& path) const;
  std::size_t size() const { return items_.size(); }

 private:
  std::vector<AtspiItem> items_;
  std::unordered_map<std::string, std::size_t> byPath_;
  /// The items listed under each parent path.
  std::unordered_map<std::string, std::vector<std::size_t>> childrenOf_;
};

/// Whether an application's object cache is worth fetching at the start of
/// its reads, learned per application over the scans of one lane.
class AtspiItemCacheUse {
 public:
  /// At most this long may a fetch take; a cache slower twice in a row is
  /// never asked again (a large office document's takes a tenth of a second).
  static constexpr double slowestFetchMs = 20.0;
  /// A first call may fail while the toolkit sets its cache up; this many
  /// failures in a row end the tries.
  static constexpr int maxFailures = 2;
  /// A cache that did not pay is asked again after this many scans: the
  /// application may since show more of its tree.
  static constexpr int scansToSkip = 20;

  /// Whether the application named `name` (its application element's
  /// name) keeps a cache that is quick to fetch. An office suite's lists
  /// every object of its documents and menus, thousands, in 100-250 ms,
  /// with the same toolkit name and version as the quick ones.
  static bool quickForApplication(std::string_view name);

  /// The application's name is to be asked before its first fetch.
  bool needsName() const { return !named_; }
  void nameIs(std::string_view name);

  /// Whether to fetch the cache for the coming scan; counts the scan.
  bool askThisScan();
  /// A fetch that failed or brought back nothing usable.
  void fetchFailed();
  /// A scan is over: it fetched `items` objects in `fetchMs` and served
  /// `served` element reads from them. A fetch costs about half a live call
  /// per object and a served read saves two or three calls, so a cache much
  /// larger than what the walk reads costs more than it saves (an
  /// application with many hidden menus and a small visible tree).
  void scanDone(std::size_t items, double fetchMs, std::size_t served);

 private:
  bool named_ = false;
  int failures_ = 0;
  int slowFetches_ = 0;
  bool givenUp_ = false;
  int skip_ = 0;
};

}  // namespace glintkey
