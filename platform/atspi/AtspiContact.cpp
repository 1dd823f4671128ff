/*
 * Introduces the program to applications on the accessibility bus: it resolves a process to a bus
 * name, sends one unanswered attribute read per application record, and reads the toolkit's name
 * and version. prepare runs these steps in that order under a temporary deadline, with socket
 * set-up and page-frame requests around them. The results are kept in the applications_ records,
 * keyed by bus name, so a later call skips what an earlier one settled. pendingWebContent then
 * compares the first times noted there with the toolkit's habits.
 */
#include "platform/atspi/AtspiContact.h"

#include <systemd/sd-bus.h>

#include <algorithm>
#include <array>

#include "platform/atspi/AtspiProtocol.h"
#include "platform/atspi/AtspiReplies.h"
#include "platform/atspi/AtspiRole.h"

namespace glintkey {

using namespace atspi;

AXElement AtspiContact::applicationElement(PID pid) {
  if (!connections_.a11y()) return {};
  auto name = applications_.busOfProcess(pid);
  if (!name) {
    // An application that registered since the last listing.
    AXElement registry{registryName, rootPath};
    auto reply = connections_.sendOne(connections_.call(registry, accessibleInterface, "GetChildren"));
    if (!reply.ok()) return {};
    auto listed = readObjectRefs(reply.message.get());
    if (!listed) return {};
    std::vector<std::string> names;
    for (const auto& application : *listed) names.push_back(application.bus);
    // The loop below matches on each record's process, so all the listed names are looked up
    // first, as one batch.
    connections_.learnProcesses(names);
    for (const auto& application : *listed) {
      const AtspiApplication* record = applications_.find(application.bus);
      if (record && record->process && *record->process == pid) {
        name = application.bus;
        break;
      }
    }
    if (!name) return {};
  }
  contact(*name);
  return AXElement{*name, rootPath};
}

// Queues two property reads per unknown name and sends them as one batch. A name is left out while
// its toolkit is known or its retry time still lies ahead.
std::vector<std::string> AtspiContact::learnToolkits(const std::vector<std::string>& names) {
  std::vector<std::string> unknown;
  std::vector<AtspiBus::Call> calls;
  const auto now = std::chrono::steady_clock::now();
  for (const auto& name : names) {
    // Only applications, which have unique names, have a toolkit.
    if (!name.starts_with(':')) continue;
    if (const AtspiApplication* known = applications_.find(name)) {
      if (known->toolkit || (known->toolkitRetryAt && now < *known->toolkitRetryAt)) continue;
    }
    // A name passed twice is queued once.
    if (std::find(unknown.begin(), unknown.end(), name) != unknown.end()) continue;
    const AXElement application{name, rootPath};
    unknown.push_back(name);
    calls.push_back(connections_.getProperty(application, applicationInterface, "ToolkitName"));
    calls.push_back(connections_.getProperty(application, applicationInterface, "Version"));
  }
  std::vector<std::string> silent;
  if (calls.empty()) return silent;
  auto replies = connections_.send(std::move(calls));
  // Replies come in the order of the calls, two per name: the second unknown name (i = 1) has its
  // toolkit name at index 2 and its version at index 3.
  for (std::size_t i = 0; i < unknown.size(); ++i) {
    auto& toolkitName = replies[2 * i];
    auto& version = replies[2 * i + 1];
    const int32_t code = errorOf(toolkitName, AtspiRequestKind::attribute);
    // The deadline says nothing about the application, so its record stays untouched, with no
    // retry delay.
    if (code == AXError::deadlinePassed) continue;
    AtspiApplication& application = applications_.at(unknown[i]);
    if (code == AXError::cannotComplete) {
      // Counted from before the batch was sent, so the time spent waiting for the reply is part of
      // the interval.
      application.toolkitRetryAt = now + reconnectInterval;
      silent.push_back(unknown[i]);
      continue;
    }
    // Any other error still settles the toolkit, from empty strings, and it is not asked again. A
    // failed version read alone merely leaves the number empty.
    application.toolkitRetryAt.reset();
    const std::string toolkit =
        toolkitName.ok() ? readVariantString(toolkitName.message.get()).value_or("") : "";
    const std::string number = version.ok() ? readVariantString(version.message.get()).value_or("") : "";
    if (!application.toolkit) application.toolkit = atspiToolkit(toolkit, number);
  }
  return silent;
}

void AtspiContact::contact(const std::string& name) {
  AtspiApplication& application = applications_.at(name);
  if (application.contacted) return;
  // Set before the request goes out, so later calls for this record return at once.
  application.contacted = true;
  auto c = connections_.call(AXElement{name, rootPath}, accessibleInterface, "GetAttributes");
  connections_.connectionFor(name)->sendWithoutReply(std::move(c.message));
  // Starts the period that pendingWebContent measures for toolkits that build their web tree
  // lazily.
  application.firstTimes->noteContact();
}

void AtspiContact::prepare(const std::string& name) {
  if (!connections_.a11y() || !name.starts_with(':') || !isWellFormed(AXElement{name, rootPath})) return;
  const auto saved = connections_.deadline;
  const auto by = AtspiBus::Clock::now() + warmUpBudget;
  // A warm-up may shorten the caller's deadline but not extend it: with 400 ms left, those 400 ms
  // hold, not the 1500 ms budget. The saved value is put back at the end.
  connections_.deadline = saved ? std::min(*saved, by) : by;
  connections_.learnProcesses({name});
  contact(name);
  if (connections_.applicationSockets()) {
    auto& socket = applications_.at(name).socket;
    if (!socket) socket.emplace();
    // A socket that ran out of time before is asked at once here.
    if (socket->state == AtspiSocket::State::toAsk) socket->askAgainAt = {};
    connections_.addressTimeout = static_cast<uint64_t>(
        std::chrono::duration_cast<std::chrono::microseconds>(warmUpAddressTimeout).count());
    // The batch is empty: send runs here for the socket's sake, while the longer address timeout
    // is in force, and the state is looked at afterwards.
    connections_.send({});
    connections_.addressTimeout = 0;
    if (socket->state == AtspiSocket::State::starting)
      socket->connection->waitUntilRunning(socket->runningBy);
    connections_.connectionFor(name);
  }
  learnToolkits({name});
  // Has to follow learnToolkits, which finds out whether this toolkit frames its pages lazily.
  if (applications_.toolkitOf(name).framesPageLazily) askPageFrames(name);
  connections_.deadline = saved;
}

// Takes three rounds: the application's windows, one search per window for a showing web document,
// then the extents of the first match in each.
void AtspiContact::askPageFrames(const std::string& name) {
  auto reply =
      connections_.sendOne(connections_.call(AXElement{name, rootPath}, accessibleInterface, "GetChildren"));
  if (errorOf(reply, AtspiRequestKind::attribute) != AXError::success) return;
  const auto toplevels = readObjectRefs(reply.message.get());
  if (!toplevels) return;
  static constexpr std::array<uint32_t, 1> showing = {AtspiState::showing};
  static constexpr std::array<uint32_t, 1> pages = {AtspiRole::documentWeb};
  std::vector<AtspiBus::Call> searches;
  for (const auto& toplevel : *toplevels)
    searches.push_back(connections_.matchesCall(toplevel, showing, pages, matchAny, true, 1));
  std::vector<AtspiBus::Call> extents;
  for (const auto& found : connections_.send(std::move(searches))) {
    // A window whose search failed is passed over; the others still get their request.
    if (errorOf(found, AtspiRequestKind::searchPredicate) != AXError::success) continue;
    const auto page = readObjectRefs(found.message.get());
    if (page && !page->empty()) extents.push_back(connections_.extentsCall(page->front()));
  }
  if (!extents.empty()) connections_.send(std::move(extents));
}

WebContentPending AtspiContact::pendingWebContent(const AXElement& application) {
  if (!isWellFormed(application) || !connections_.a11y()) return WebContentPending::nothing;
  learnToolkits({application.bus});
  const AtspiToolkit toolkit = applications_.toolkitOf(application.bus);
  // Shared by every lane: another lane may have made the contact.
  const AtspiFirstTimes& first = *applications_.at(application.bus).firstTimes;
  // False when no time was noted. The end is exclusive: 1499 ms after contact still counts as
  // building, 1500 ms does not.
  const auto within = [](std::optional<AtspiFirstTimes::Clock::time_point> at,
                         std::chrono::milliseconds time) {
    return at && std::chrono::steady_clock::now() - *at < time;
  };
  // Content is tested before frames, so a toolkit with both habits reports content while both
  // periods run.
  if (toolkit.buildsWebTreeLazily && within(first.contact(), webContentBuildTime))
    return WebContentPending::content;
  if (toolkit.framesPageLazily && within(first.frameRequest(), pageFramesTime))
    return WebContentPending::frames;
  return WebContentPending::nothing;
}

}  // namespace glintkey
