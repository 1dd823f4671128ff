#include "platform/atspi/AtspiItemCache.h"

#include <systemd/sd-bus.h>

#include <algorithm>
#include <array>
#include <cstring>
#include <span>

namespace glintkey {

namespace {

/// One item at the read position; none when it is not one.
std::optional<AtspiItem> readItem(sd_bus_message* m) {
  const char* objectName = nullptr;
  const char* objectPath = nullptr;
  const char* applicationName = nullptr;
  const char* applicationPath = nullptr;
  const char* parentName = nullptr;
  const char* parentPath = nullptr;
  AtspiItem item;
  // Each read moves the message on, so the fields are taken in signature order. The application
  // reference is read only to get past it.
  if (sd_bus_message_read(m, "(so)(so)(so)ii", &objectName, &objectPath, &applicationName, &applicationPath,
                          &parentName, &parentPath, &item.indexInParent, &item.childCount) < 0)
    return std::nullopt;
  if (sd_bus_message_skip(m, "as") < 0) return std::nullopt;
  const char* name = nullptr;
  const char* description = nullptr;
  if (sd_bus_message_read(m, "sus", &name, &item.role, &description) < 0) return std::nullopt;
  const void* words = nullptr;
  size_t size = 0;
  if (sd_bus_message_read_array(m, 'u', &words, &size) < 0) return std::nullopt;
  // Zero-filled, so a word the sender left out reads as no states: a 4-byte array copies one word
  // and yields a span of one.
  std::array<uint32_t, 2> first{};
  std::memcpy(first.data(), words, std::min(size, sizeof first));
  item.states =
      AtspiStates::fromWords(std::span<const uint32_t>(first.data(), std::min<size_t>(size / 4, 2)));
  item.object = AXElement{objectName, objectPath};
  item.parent = AXElement{parentName, parentPath};
  return item;
}

}  // namespace

std::optional<std::vector<AtspiItem>> readCacheItems(sd_bus_message* m) {
  if (sd_bus_message_enter_container(m, SD_BUS_TYPE_ARRAY, "((so)(so)(so)iiassusau)") < 0)
    return std::nullopt;
  std::vector<AtspiItem> items;
  for (;;) {
    const int r = sd_bus_message_enter_container(m, SD_BUS_TYPE_STRUCT, "(so)(so)(so)iiassusau");
    if (r < 0) return std::nullopt;
    if (r == 0) break;
    auto item = readItem(m);
    // One unreadable item discards the whole listing, since a cache with a silent gap would give
    // wrong answers.
    if (!item || sd_bus_message_exit_container(m) < 0) return std::nullopt;
    items.push_back(std::move(*item));
  }
  if (sd_bus_message_exit_container(m) < 0) return std::nullopt;
  return items;
}

AtspiItemCache::AtspiItemCache(std::vector<AtspiItem> items) : items_(std::move(items)) {
  // A position equal to items_.size() marks a path listed more than once, which find() treats as
  // absent. Items at paths a, b, a leave a → 3 and b → 1.
  for (std::size_t i = 0; i < items_.size(); ++i) {
    // A path listed twice is not trusted: neither copy serves.
    if (!byPath_.try_emplace(items_[i].object.path, i).second) byPath_[items_[i].object.path] = items_.size();
    childrenOf_[items_[i].parent.path].push_back(i);
  }
}

const AtspiItem* AtspiItemCache::find(const std::string& path) const {
  const auto found = byPath_.find(path);
  if (found == byPath_.end() || found->second >= items_.size()) return nullptr;
  return &items_[found->second];
}

std::optional<std::vector<AXElement>> AtspiItemCache::children(const std::string& path) const {
  const AtspiItem* item = find(path);
  if (!item || item->childCount < 0) return std::nullopt;
  // The count is the application's word; the items listed under the path
  // are what the reply holds. Nothing is sized from the count before the
  // two agree, and no count can exceed the items of the whole reply.
  const auto count = static_cast<std::size_t>(item->childCount);
  if (count > items_.size()) return std::nullopt;
  const auto listed = childrenOf_.find(path);
  const std::size_t listedCount = listed == childrenOf_.end() ? 0 : listed->second.size();
  if (listedCount != count) return std::nullopt;
  std::vector<const AtspiItem*> at(count, nullptr);
  if (count > 0) {
    for (std::size_t i : listed->second) {
      const AtspiItem& child = items_[i];
      if (find(child.object.path) != &child) return std::nullopt;
      if (child.indexInParent < 0 || static_cast<std::size_t>(child.indexInParent) >= count)
        return std::nullopt;
      auto& slot = at[static_cast<std::size_t>(child.indexInParent)];
      if (slot) return std::nullopt;
      slot = &child;
    }
  }
  std::vector<AXElement> children;
  children.reserve(count);
  for (const AtspiItem* child : at) children.push_back(child->object);
  return children;
}

bool AtspiItemCacheUse::quickForApplication(std::string_view name) { return name != "soffice"; }

void AtspiItemCacheUse::nameIs(std::string_view name) {
  named_ = true;
  if (!quickForApplication(name)) givenUp_ = true;
}

// Each call uses up one skipped scan, so it is to be called once per scan: with skip_ at 20,
// twenty calls answer false and the next one true.
bool AtspiItemCacheUse::askThisScan() {
  if (givenUp_) return false;
  if (skip_ > 0) {
    --skip_;
    return false;
  }
  return true;
}

void AtspiItemCacheUse::fetchFailed() {
  if (++failures_ >= maxFailures) givenUp_ = true;
}

void AtspiItemCacheUse::scanDone(std::size_t items, double fetchMs, std::size_t served) {
  failures_ = 0;
  // The first fetch may also pay for the toolkit setting up for a new
  // client; a cache slow twice in a row is slow.
  if (fetchMs > slowestFetchMs) {
    if (++slowFetches_ >= 2) givenUp_ = true;
    return;
  }
  slowFetches_ = 0;
  // Of 1000 items, 249 served reads give 996 and start a pause; 250 do not.
  if (served * 4 < items) skip_ = scansToSkip;
}

}  // namespace glintkey
