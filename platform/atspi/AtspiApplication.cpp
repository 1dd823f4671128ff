/*
 * Keeps one lane's records of applications by bus name, next to a process-wide registry of first
 * times that lanes share. Making a record through `at` attaches the shared times of the same name,
 * and forgetting one empties those times for every lane that holds them. The registry has one lock
 * and each set of times another, while the lane's own map has none. Lookups of a name without a
 * record give neutral answers and create nothing.
 */
#include "platform/atspi/AtspiApplication.h"

namespace glintkey {

namespace {

struct FirstTimesRegistry {
  std::mutex mutex;
  std::unordered_map<std::string, std::shared_ptr<AtspiFirstTimes>> byName;
};

FirstTimesRegistry& registry() {
  static FirstTimesRegistry instance;
  return instance;
}

}  // namespace

std::shared_ptr<AtspiFirstTimes> AtspiFirstTimes::of(const std::string& name) {
  auto& shared = registry();
  std::lock_guard lock(shared.mutex);
  auto& record = shared.byName[name];
  if (!record) record = std::make_shared<AtspiFirstTimes>();
  return record;
}

void AtspiFirstTimes::forget(const std::string& name) {
  auto& shared = registry();
  // Carries the record out of the locked block, so that `clear` takes the record's own lock only
  // after the registry's is released.
  std::shared_ptr<AtspiFirstTimes> gone;
  {
    std::lock_guard lock(shared.mutex);
    const auto found = shared.byName.find(name);
    if (found == shared.byName.end()) return;
    gone = std::move(found->second);
    shared.byName.erase(found);
  }
  // Lanes that still hold the record see nothing from now on, as if the
  // application had never been asked.
  gone->clear();
}

void AtspiFirstTimes::noteContact() {
  std::lock_guard lock(mutex_);
  // Later calls keep the first time, until `clear` empties it.
  if (!contact_) contact_ = Clock::now();
}

std::optional<AtspiFirstTimes::Clock::time_point> AtspiFirstTimes::contact() const {
  std::lock_guard lock(mutex_);
  return contact_;
}

void AtspiFirstTimes::noteFrameRequest() {
  std::lock_guard lock(mutex_);
  if (!frameRequest_) frameRequest_ = Clock::now();
}

std::optional<AtspiFirstTimes::Clock::time_point> AtspiFirstTimes::frameRequest() const {
  std::lock_guard lock(mutex_);
  return frameRequest_;
}

void AtspiFirstTimes::clear() {
  std::lock_guard lock(mutex_);
  contact_.reset();
  frameRequest_.reset();
}

AtspiApplication& AtspiApplications::at(const std::string& name) {
  // The registry is asked only when the record is new. The reference returned survives the adding
  // of other names, but not `forget` or `clear`.
  auto [found, made] = records_.try_emplace(name);
  if (made) found->second.firstTimes = AtspiFirstTimes::of(name);
  return found->second;
}

const AtspiApplication* AtspiApplications::find(const std::string& name) const {
  const auto found = records_.find(name);
  return found == records_.end() ? nullptr : &found->second;
}

AtspiApplication* AtspiApplications::find(const std::string& name) {
  const auto found = records_.find(name);
  return found == records_.end() ? nullptr : &found->second;
}

const AtspiToolkit& AtspiApplications::toolkitOf(const std::string& name) const {
  static const AtspiToolkit plain;
  const AtspiApplication* record = find(name);
  return record && record->toolkit ? *record->toolkit : plain;
}

double AtspiApplications::scaleOf(const std::string& name) const {
  const AtspiApplication* record = find(name);
  return record ? record->scale : 1.0;
}

std::optional<std::string> AtspiApplications::busOfProcess(PID pid) const {
  for (const auto& [name, record] : records_) {
    // Not yet asked is skipped by the first test; asked but unknown equals no pid.
    if (record.process && *record.process == pid) return name;
  }
  return std::nullopt;
}

void AtspiApplications::forget(const std::string& name) {
  records_.erase(name);
  AtspiFirstTimes::forget(name);
}

}  // namespace glintkey
