/*
 * Answers attribute reads and element searches over the accessibility bus, joining the calls of
 * many reads into shared round trips. A read first takes what the scan cache holds, then one batch
 * asks for the rest, and further batches follow for children, for what a role depends on and for
 * parents' roles, each using replies of the ones before. What comes back is gathered per read,
 * where a failure ends that read alone, and is turned into values last. Searches go to the
 * application as one call, or are worked down from the top where the toolkit builds its web tree
 * lazily.
 */
#include "platform/atspi/AtspiAttributeReader.h"

#include <systemd/sd-bus.h>

#include <algorithm>
#include <array>
#include <unordered_map>
#include <utility>

#include "platform/atspi/AtspiProtocol.h"
#include "platform/atspi/AtspiReplies.h"

namespace glintkey {

using namespace atspi;

namespace {

int32_t attributeError(const AtspiBus::Reply& reply) { return errorOf(reply, AtspiRequestKind::attribute); }

bool asks(std::span<const AtspiAttributeKind> kinds, AtspiAttributeKind kind) {
  return std::find(kinds.begin(), kinds.end(), kind) != kinds.end();
}

// A property reply wraps its value in a variant, here a 32-bit integer. An error, a missing
// message or another type leaves `childCount` unset, which the callers take as unknown and not as
// zero.
void takeChildCount(AtspiGathered& into, int32_t code, sd_bus_message* m) {
  int32_t count = 0;
  if (code == AXError::success && m && sd_bus_message_read(m, "v", "i", &count) >= 0) into.childCount = count;
}

}  // namespace

// The batch sends through this reader's connections by way of the captured `this`, so it must not
// outlive the reader.
AtspiAttributeReader::Batch AtspiAttributeReader::batch() {
  return Batch([this](std::vector<AtspiBus::Call> calls) { return p_.connections.send(std::move(calls)); },
               attributeError, failsWholeCall, failsDependentCall);
}

// Gives one result per read, in the order of `reads`. `kinds[i]` and `gathered[i]` belong to
// `reads[i]` throughout, and both vectors get their full size before the first call is added,
// since a waiting call fills its `AtspiGathered` only when the batch is sent.
std::vector<AXResult<std::vector<AXValue>>> AtspiAttributeReader::readEach(
    std::span<const AXAttributeRead> reads) {
  using Values = AXResult<std::vector<AXValue>>;
  // Even without a bus there is one result per read, so callers can index the results without
  // looking at the size first.
  if (!p_.connections.a11y()) return std::vector<Values>(reads.size(), fail(AXError::apiDisabled));

  std::vector<Kinds> kinds(reads.size());
  std::vector<AtspiGathered> gathered(reads.size());
  const std::vector<std::string> silent = learnApplications(reads);
  Batch calls = batch();
  std::vector<bool> childrenAfterStates(reads.size(), false);
  for (std::size_t i = 0; i < reads.size(); ++i) {
    childrenAfterStates[i] = planRead(reads[i], silent, kinds[i], gathered[i], calls);
  }
  // From here the order of steps matters: states and child counts decide how children are asked
  // for, the role decides whether states and the parent are needed, and the parent decides whose
  // role to ask.
  calls.sendAll();
  askChildrenOfUnmanaged(reads, childrenAfterStates, gathered, calls);
  askRoleDependencies(reads, kinds, gathered, calls);
  askParentRoles(gathered, calls);
  // The pages are added before `placeOnScreen` runs, so that they too are noted as lying in the
  // tab list's window.
  for (auto& g : gathered) {
    if (g.failure != AXError::success || !g.children || g.role != AtspiRole::pageTabList) continue;
    const int32_t code = addSelectedPages(*g.children);
    if (code != AXError::success) g.failure = code;
  }
  placeOnScreen(reads, gathered);

  // A read that failed adds nothing to what is remembered, not even a role or states that came
  // back before the failure.
  std::vector<std::pair<AXElement, uint32_t>> roles;
  for (std::size_t i = 0; i < reads.size(); ++i) {
    if (gathered[i].failure == AXError::success && gathered[i].role)
      roles.emplace_back(reads[i].element, *gathered[i].role);
  }
  p_.scanCache.rememberRoles(roles);
  std::vector<std::pair<AXElement, AtspiStates>> states;
  for (std::size_t i = 0; i < reads.size(); ++i) {
    if (gathered[i].failure == AXError::success && gathered[i].states)
      states.emplace_back(reads[i].element, *gathered[i].states);
  }
  std::vector<std::pair<AXElement, int32_t>> counts;
  for (std::size_t i = 0; i < reads.size(); ++i) {
    if (gathered[i].failure == AXError::success && gathered[i].childCount)
      counts.emplace_back(reads[i].element, *gathered[i].childCount);
  }
  p_.scanCache.rememberStates(states, counts);

  std::vector<Values> results;
  results.reserve(reads.size());
  for (std::size_t i = 0; i < reads.size(); ++i) {
    if (gathered[i].failure != AXError::success) {
      results.push_back(fail(gathered[i].failure));
      continue;
    }
    results.push_back(compose(reads[i].element, kinds[i], gathered[i]));
  }
  return results;
}

AXResult<std::vector<AXValue>> AtspiAttributeReader::read(const AXElement& element,
                                                          std::span<const std::string_view> names) {
  const AXAttributeRead one{element, names};
  return std::move(readEach(std::span<const AXAttributeRead>(&one, 1)).front());
}

// `names` holds one entry per read, so a bus name may come many times. The toolkits are learned
// before any read is planned, because `planRead` chooses its calls by them. The names returned did
// not tell their toolkit in time, and their reads fail without calls of their own.
std::vector<std::string> AtspiAttributeReader::learnApplications(std::span<const AXAttributeRead> reads) {
  std::vector<std::string> names;
  for (const auto& read : reads) names.push_back(read.element.bus);
  auto silent = p_.contact.learnToolkits(names);
  p_.scanCache.fetch(names);
  p_.scanCache.markRead(names);
  return silent;
}

// Works out what one read still has to ask and adds those calls to the first batch. Returns true
// when the children were held back for `askChildrenOfUnmanaged`. A read that fails here adds no
// calls, and the later steps pass over it because its `failure` is set.
bool AtspiAttributeReader::planRead(const AXAttributeRead& read, const std::vector<std::string>& silent,
                                    Kinds& kinds, AtspiGathered& g, Batch& calls) {
  const AXElement& element = read.element;
  AtspiNeeds needs;
  for (auto name : read.attributes) {
    kinds.push_back(attributeKind(name));
    addNeeds(needs, kinds.back());
  }
  if (!isWellFormed(element)) {
    g.failure = AXError::invalidUIElement;
    return false;
  }
  // An application that just let its toolkit question time out costs this
  // read one timeout, not two.
  if (std::find(silent.begin(), silent.end(), element.bus) != silent.end()) {
    g.failure = AXError::cannotComplete;
    return false;
  }
  serveKnown(element, needs, g);
  // Within a scan, a role read brings the states along: the next read of
  // the same elements asks whether they are hidden and lists their
  // children, which an element that manages its descendants must not have
  // listed.
  // Where listing is slow, it brings the child count too.
  const bool slowLists = p_.applications.toolkitOf(element.bus).listsChildrenSlowly;
  bool askCount = false;
  if (needs.role && p_.connections.deadline) {
    if (!g.states) needs.states = true;
    askCount = slowLists && !g.childCount;
  }
  bool childrenAfterStates = false;
  // Children go one of four ways. Known states that manage descendants give an empty list without
  // a call. Missing states, or a missing count where listing is slow, hold the children back until
  // these are in. A count known to be too long also holds them back, so that only the visible
  // range is looked for. Otherwise `GetChildren` joins this batch.
  if (needs.children && g.states && g.states->has(AtspiState::managesDescendants)) {
    g.children.emplace();
    g.childrenCode = AXError::success;
    needs.children = false;
  } else if (needs.children && (!g.states || (slowLists && !g.childCount))) {
    needs.states = needs.states || !g.states;
    askCount = slowLists && !g.childCount;
    needs.children = false;
    childrenAfterStates = true;
  } else if (needs.children && slowLists && *g.childCount > AtspiVisibleRows::maxListedChildren) {
    p_.scanCache.metLongList(element.bus);
    needs.children = false;
    childrenAfterStates = true;
  }
  auto& c = p_.connections;
  if (askCount)
    calls.add(g, c.getProperty(element, accessibleInterface, "ChildCount"), takeChildCount, Batch::On::other);
  if (needs.role) calls.add(g, c.call(element, accessibleInterface, "GetRole"), takeRole);
  if (needs.states) calls.add(g, c.call(element, accessibleInterface, "GetState"), takeStates);
  if (needs.extents) calls.add(g, c.extentsCall(element), takeExtents);
  if (needs.children) calls.add(g, c.call(element, accessibleInterface, "GetChildren"), takeChildren);
  return childrenAfterStates;
}

// Settles the children that `planRead` held back, now that states and counts are in. Long lists
// make their calls inside the loop, one read at a time, while plain listings are collected and
// sent together at the end. Where the states or the count did not arrive, the children are simply
// listed.
void AtspiAttributeReader::askChildrenOfUnmanaged(std::span<const AXAttributeRead> reads,
                                                  const std::vector<bool>& childrenAfterStates,
                                                  std::vector<AtspiGathered>& gathered, Batch& calls) {
  for (std::size_t i = 0; i < reads.size(); ++i) {
    AtspiGathered& g = gathered[i];
    if (!childrenAfterStates[i] || g.failure != AXError::success) continue;
    // Children made on demand are not listed: a spreadsheet would make
    // every cell it has.
    if (g.states && g.states->has(AtspiState::managesDescendants)) {
      g.children.emplace();
      g.childrenCode = AXError::success;
      continue;
    }
    // A long list that is slow to list: only the range that can be on
    // screen.
    if (g.childCount && *g.childCount > AtspiVisibleRows::maxListedChildren &&
        p_.applications.toolkitOf(reads[i].element.bus).listsChildrenSlowly) {
      p_.scanCache.metLongList(reads[i].element.bus);
      auto shown = p_.visibleRows.amongMany(reads[i].element, *g.childCount, g.extents);
      if (!shown) {
        g.failure = shown.error();
        continue;
      }
      // An error has already failed the read. A result without a value is no failure: it falls
      // through to the full listing below.
      if (*shown) {
        g.children = std::move(**shown);
        g.childrenCode = AXError::success;
        continue;
      }
    }
    calls.add(g, p_.connections.call(reads[i].element, accessibleInterface, "GetChildren"), takeChildren);
  }
  if (!calls.empty()) calls.sendAll();
}

// Fills `g` from what is already held and strikes out each need it meets, so that `planRead` asks
// only for the remainder. The needs that others bring with them, such as states for the hidden
// attribute, are added first, so that they can be served as well. The object cache comes last, and
// its role and states replace those taken from the last read.
void AtspiAttributeReader::serveKnown(const AXElement& element, AtspiNeeds& needs, AtspiGathered& g) {
  // The role tells whether children are a notebook's tabs, whose pages are
  // listed with them; a walk has mostly just read it.
  if (needs.children && !needs.role) {
    // This is enough for the tab list test in `readEach`. `askRoleDependencies` passes over reads
    // that did not ask for the role itself.
    if (const auto known = p_.scanCache.recentRole(element)) {
      g.role = *known;
    } else {
      needs.role = true;
    }
  }
  // Toolkits that set SHOWING on windows only show every element.
  if (needs.hidden && !p_.applications.toolkitOf(element.bus).windowRelative && element.path != rootPath)
    needs.states = true;
  // A count known now spares the `ChildCount` call and lets `planRead` see a long list before
  // anything is sent. The object cache is preferred to the last read.
  if (needs.children) {
    if (const AtspiItem* item = p_.scanCache.item(element)) {
      g.childCount = item->childCount;
    } else if (auto count = p_.scanCache.recentChildCount(element)) {
      g.childCount = count;
    }
  }
  // The last read's states also tell whether the children may be listed.
  if (needs.states || needs.children) {
    if (auto states = p_.scanCache.recentStates(element)) {
      g.states = *states;
      g.statesCode = AXError::success;
      needs.states = false;
    }
  }
  // A row's cell was just found by its role and asked for its extents; each
  // serves once, and a later read asks again.
  auto cell = p_.scanCache.serveRowCell(element, needs.role, needs.extents);
  if (cell.role) {
    g.role = AtspiRole::tableCell;
    g.roleCode = AXError::success;
    needs.role = false;
  }
  if (cell.extents) {
    g.extents = std::move(cell.extents);
    g.extentsCode = AXError::success;
    needs.extents = false;
  }
  // The application's object cache serves the role and states, and the
  // children when it lists all of them; the rest is read live.
  const AtspiItem* item = p_.scanCache.serveItem(element);
  if (!item) return;
  g.role = item->role;
  g.roleCode = AXError::success;
  g.states = item->states;
  g.statesCode = AXError::success;
  needs.role = needs.states = false;
  if (!needs.children) return;
  // A cached list longer than `maxListedChildren` is not used. The need then stays, and `planRead`
  // decides by the toolkit whether to list the children live or to look for the visible range.
  if (auto children = p_.scanCache.children(element);
      children && children->size() <= static_cast<std::size_t>(AtspiVisibleRows::maxListedChildren)) {
    g.children = std::move(children);
    g.childrenCode = AXError::success;
    needs.children = false;
  }
}

// Asks for what some roles need before they can be named, and only for reads that want the role as
// an answer.
void AtspiAttributeReader::askRoleDependencies(std::span<const AXAttributeRead> reads,
                                               std::span<const Kinds> kinds,
                                               std::vector<AtspiGathered>& gathered, Batch& calls) {
  auto& c = p_.connections;
  for (std::size_t i = 0; i < reads.size(); ++i) {
    AtspiGathered& g = gathered[i];
    if (g.failure != AXError::success || !g.role || !asks(kinds[i], AtspiAttributeKind::role)) continue;
    // States are asked for here only when none are held and the code is the plain `failure`. Where
    // an earlier `GetState` ended in a more specific error, it is not repeated.
    if (roleDependsOnStates(*g.role) && !g.states && g.statesCode == AXError::failure)
      calls.add(g, c.call(reads[i].element, accessibleInterface, "GetState"), takeStates);
    if (!roleDependsOnParent(*g.role)) continue;
    if (const AtspiItem* item = p_.scanCache.item(reads[i].element)) {
      g.parent = item->parent;
    } else {
      calls.add(g, c.getProperty(reads[i].element, accessibleInterface, "Parent"), takeParent);
    }
  }
  if (!calls.empty()) calls.sendAll();
}

// Asks for each parent's role once, however many reads share it: ten reads under one parent cost
// one `GetRole`. The first read of each parent carries the call and the others copy its outcome.
// `byParent` points into `gathered`, which must not grow while this runs.
void AtspiAttributeReader::askParentRoles(std::vector<AtspiGathered>& gathered, Batch& calls) {
  std::unordered_map<AXElement, std::vector<AtspiGathered*>> byParent;
  for (auto& g : gathered) {
    if (g.failure != AXError::success || !g.parent || !isWellFormed(*g.parent)) continue;
    if (const AtspiItem* parent = p_.scanCache.item(*g.parent)) {
      g.parentRole = parent->role;
      continue;
    }
    auto& siblings = byParent[*g.parent];
    if (siblings.empty())
      calls.add(g, p_.connections.call(*g.parent, accessibleInterface, "GetRole"), takeParentRole,
                Batch::On::other);
    siblings.push_back(&g);
  }
  if (!calls.empty()) calls.sendAll();
  for (auto& [parent, siblings] : byParent) {
    for (AtspiGathered* sibling : siblings) {
      if (sibling == siblings.front()) continue;
      // When the shared call fails the first read, the others that relied on it fail with the same
      // code.
      if (sibling->failure == AXError::success) sibling->failure = siblings.front()->failure;
      sibling->parentRole = siblings.front()->parentRole;
    }
  }
}

// Matters only for applications whose extents count from their window. Until this step `extents`
// hold what the application reported, and that is what `amongMany` was given. They are replaced in
// place, so this must run just once per read.
void AtspiAttributeReader::placeOnScreen(std::span<const AXAttributeRead> reads,
                                         std::vector<AtspiGathered>& gathered) {
  for (std::size_t i = 0; i < reads.size(); ++i) {
    AtspiGathered& g = gathered[i];
    const AXElement& element = reads[i].element;
    if (g.failure != AXError::success || !p_.geometry.extentsRelative(element.bus)) continue;
    // Each child listed is noted as lying in the element's window, so that its own extents can be
    // placed when it is read later.
    if (g.children) p_.geometry.inheritWindow(element, *g.children);
    if (g.extents) g.extents = p_.geometry.onScreen(element, *g.extents);
  }
}

AXResult<AXValue> AtspiAttributeReader::search(const AXElement& element, std::string_view attribute,
                                               const AXSearchPredicate& parameter) {
  if (attribute != AXParameterizedAttribute::elementsForSearchPredicate)
    return fail(AXError::parameterizedAttributeUnsupported);
  if (!isWellFormed(element)) return fail(AXError::invalidUIElement);
  if (!p_.connections.a11y()) return fail(AXError::apiDisabled);
  const auto roles = rolesForSearchKeys(parameter.searchKeys);
  // Keys that stand for no role can match nothing, so the answer is an empty list and not an
  // error, and no call is made.
  if (roles.empty()) return AXValue{std::vector<AXElement>{}};
  std::vector<uint32_t> states;
  if (parameter.visibleOnly) states.push_back(AtspiState::showing);
  // A negative limit means no limit, which the calls below express as 0.
  const int32_t count = parameter.resultsLimit < 0 ? 0 : parameter.resultsLimit;
  // The search from the top covers whole subtrees, so a search of immediate descendants does not
  // use it. When it gives no value, the single call below does the work instead.
  if (p_.applications.toolkitOf(element.bus).buildsWebTreeLazily && !parameter.immediateDescendantsOnly) {
    auto shown = searchShownChildren(element, states, roles, count);
    if (!shown) return fail(shown.error());
    if (*shown) return AXValue{std::move(**shown)};
  }
  auto c = p_.connections.matchesCall(element, states, roles, matchAny, !parameter.immediateDescendantsOnly,
                                      count);
  if (!c.message) return fail(AXError::failure);
  auto reply = p_.connections.sendOne(std::move(c));
  const int32_t code = errorOf(reply, AtspiRequestKind::searchPredicate);
  if (code != AXError::success) return fail(code);
  auto matches = readObjectRefs(reply.message.get());
  if (!matches) return fail(AXError::failure);
  // Matches lie below the element and so in the same window.
  if (p_.geometry.extentsRelative(element.bus)) p_.geometry.inheritWindow(element, *matches);
  return AXValue{std::move(*matches)};
}

// There are three outcomes: an error when the application did not answer in time, no value when
// the element cannot be searched this way and the caller must ask otherwise, and a list, which may
// be empty, when the search was done.
AXResult<std::optional<std::vector<AXElement>>> AtspiAttributeReader::searchShownChildren(
    const AXElement& element, std::span<const uint32_t> states, std::span<const uint32_t> roles, int32_t count) {
  using Found = std::optional<std::vector<AXElement>>;
  // Chromium answers a search by visiting the whole subtree, in time that
  // follows its length however little of it is on screen. So a document
  // is searched from the top: a long child list by the stretch on screen
  // (bisected on the frames), a short one through its few children, and
  // what lies below the children on screen by searches of their own.
  auto extents = p_.connections.sendOne(p_.connections.extentsCall(element));
  if (attributeError(extents) == AXError::cannotComplete) return fail(AXError::cannotComplete);
  const auto area = extents.ok() ? readExtents(extents.message.get()) : std::nullopt;
  // The area is what children are bisected and clipped against, so an element without a usable
  // frame cannot be searched from the top.
  if (!area || !frameOf(*area) || area->width <= 0 || area->height <= 0) return Found{};
  auto searched = searchWithin(element, *area, states, roles, 0);
  if (!searched) return fail(searched.error());
  Found found = std::move(searched).value();
  // The limit is applied to the joined list only, since the searches below ask for all matches.
  // With a limit of 5 and three children holding 4 matches each, 12 are found, and the first
  // child's four and one of the second's are kept.
  if (found && count > 0 && found->size() > static_cast<std::size_t>(count))
    found->resize(static_cast<std::size_t>(count));
  return found;
}

// Searches one level and calls itself for the children on screen that are not matches themselves.
// No value means that `element` is not to be opened here, and the caller then has the application
// search it.
AXResult<std::optional<std::vector<AXElement>>> AtspiAttributeReader::searchWithin(
    const AXElement& element, const AtspiExtents& area, std::span<const uint32_t> states,
    std::span<const uint32_t> roles, int depth) {
  using Found = std::optional<std::vector<AXElement>>;
  auto& c = p_.connections;
  auto countReply = c.sendOne(c.getProperty(element, accessibleInterface, "ChildCount"));
  if (attributeError(countReply) == AXError::cannotComplete) return fail(AXError::cannotComplete);
  AtspiGathered counted;
  takeChildCount(counted, attributeError(countReply), countReply.ok() ? countReply.message.get() : nullptr);
  if (!counted.childCount) return Found{};
  const int32_t childCount = *counted.childCount;
  std::vector<AXElement> children;
  // A long list is narrowed to the stretch within `area` at any depth. A short one is opened in
  // full, but only while `depth` is below `maxWrapperDepth`, which bounds the descent through
  // nested wrappers.
  if (childCount > longDocumentList) {
    auto shown = p_.visibleRows.amongManyByFrames(element, childCount, area);
    if (!shown) return fail(shown.error());
    if (!*shown) return Found{};
    children = std::move(**shown);
  } else if (childCount <= maxWrapperChildren && depth < maxWrapperDepth) {
    auto listed = c.sendOne(c.call(element, accessibleInterface, "GetChildren"));
    if (attributeError(listed) == AXError::cannotComplete) return fail(AXError::cannotComplete);
    auto refs = listed.ok() ? readObjectRefs(listed.message.get()) : std::nullopt;
    if (!refs) return Found{};
    children = std::move(*refs);
  } else {
    // Neither long nor a wrapper: its own search costs what it holds.
    return Found{};
  }
  // Each child has three calls, in the order role, states, extents, and the loop below relies on
  // it: the replies of child 2 are numbers 6, 7 and 8.
  std::vector<AtspiBus::Call> calls;
  for (const auto& child : children) {
    calls.push_back(c.call(child, accessibleInterface, "GetRole"));
    calls.push_back(c.call(child, accessibleInterface, "GetState"));
    calls.push_back(c.extentsCall(child));
  }
  auto replies = c.send(std::move(calls));
  std::vector<AXElement> found;
  for (std::size_t i = 0; i < children.size(); ++i) {
    const auto* r = &replies[3 * i];
    for (int k = 0; k < 3; ++k) {
      // One timeout ends the whole search, since a list that lacks a child's matches would look
      // complete. Other errors of a child only leave that child out, or its frame unknown.
      if (attributeError(r[k]) == AXError::cannotComplete) return fail(AXError::cannotComplete);
    }
    if (!r[0].ok() || !r[1].ok()) continue;
    const auto role = readUint(r[0].message.get());
    const auto childStates = readStates(r[1].message.get());
    if (!role || !childStates) continue;
    // A child with no readable frame, or an empty one, is not ruled out, because what it holds may
    // still be on screen. Edges that merely touch do not overlap: with an area starting at x 0 and
    // 800 wide, a child at x 800 is left out and one at 799 is kept.
    const auto frame = r[2].ok() ? readExtents(r[2].message.get()) : std::nullopt;
    // Whatever is placed outside the document is not on screen, nor is
    // anything inside it (web content clips to its boxes).
    if (frame && frameOf(*frame) && frame->width > 0 && frame->height > 0 &&
        (frame->x >= area.x + area.width || frame->x + frame->width <= area.x ||
         frame->y >= area.y + area.height || frame->y + frame->height <= area.y))
      continue;
    // A child of a sought role ends the descent: it is added if it has all the states asked for,
    // and nothing below it is looked at.
    if (std::find(roles.begin(), roles.end(), *role) != roles.end()) {
      if (std::all_of(states.begin(), states.end(), [&](uint32_t state) { return childStates->has(state); }))
        found.push_back(children[i]);
      continue;
    }
    auto below = searchWithin(children[i], area, states, roles, depth + 1);
    if (!below) return fail(below.error());
    // This child was not opened by hand, so the application searches its subtree in one call. The
    // count of 0 asks for all matches, because the limit is applied at the very end.
    if (!*below) {
      auto matches = c.sendOne(c.matchesCall(children[i], states, roles, matchAny, true, 0));
      const int32_t code = errorOf(matches, AtspiRequestKind::searchPredicate);
      if (code == AXError::cannotComplete) return fail(code);
      if (code != AXError::success) continue;
      below = readObjectRefs(matches.message.get());
      if (!*below) continue;
    }
    found.insert(found.end(), (*below)->begin(), (*below)->end());
  }
  // An empty list still counts as a finished search. Returning no value instead would make the
  // caller search the same element again.
  return Found(std::move(found));
}

// Appends the children of selected tabs behind the tabs themselves: tabs A, B and C, with B
// selected and holding P, become A, B, C, P. A tab that answers with an error adds no pages, but a
// timeout is returned to the caller.
int32_t AtspiAttributeReader::addSelectedPages(std::vector<AXElement>& tabs) {
  // Each tab's pages, in the order of the tabs. Tabs the object cache holds
  // with all their children need no call.
  std::vector<std::vector<AXElement>> pagesOf(tabs.size());
  std::vector<std::size_t> live;
  std::vector<AtspiBus::Call> calls;
  for (std::size_t t = 0; t < tabs.size(); ++t) {
    const AtspiItem* item = p_.scanCache.item(tabs[t]);
    auto children = item ? p_.scanCache.children(tabs[t]) : std::nullopt;
    // `children` can only have a value when `item` is not null, so the states may be read here. A
    // cached tab that is not selected is finished too, without a call.
    if (children) {
      if (item->states.has(AtspiState::selected)) pagesOf[t] = std::move(*children);
      continue;
    }
    // `live` leads from a pair of replies back to its tab. If tab 0 is cached and tabs 1 and 2 are
    // not, replies 2 and 3 belong to tab 2.
    live.push_back(t);
    calls.push_back(p_.connections.call(tabs[t], accessibleInterface, "GetState"));
    calls.push_back(p_.connections.call(tabs[t], accessibleInterface, "GetChildren"));
  }
  auto replies = p_.connections.send(std::move(calls));
  for (std::size_t i = 0; i < live.size(); ++i) {
    const int32_t stateCode = attributeError(replies[2 * i]);
    const int32_t childrenCode = attributeError(replies[2 * i + 1]);
    if (stateCode == AXError::cannotComplete || childrenCode == AXError::cannotComplete)
      return AXError::cannotComplete;
    if (stateCode != AXError::success || childrenCode != AXError::success) continue;
    const auto states = readStates(replies[2 * i].message.get());
    if (!states || !states->has(AtspiState::selected)) continue;
    if (auto children = readObjectRefs(replies[2 * i + 1].message.get()))
      pagesOf[live[i]] = std::move(*children);
  }
  // Appending waits until all replies are read, so a timeout leaves `tabs` as it was, and pages
  // from the cache and from live calls still come in tab order.
  for (auto& pages : pagesOf) tabs.insert(tabs.end(), pages.begin(), pages.end());
  return AXError::success;
}

// Answers from the object cache or not at all: a single name other than enabled or hidden gives no
// value for the whole request. `g` is given nothing but the item's states, so further kinds must
// not be let through unless states are enough for them.
std::optional<std::vector<AXValue>> AtspiAttributeReader::known(const AXElement& element,
                                                                std::span<const std::string_view> names) {
  const AtspiItem* item = isWellFormed(element) ? p_.scanCache.item(element) : nullptr;
  if (!item) return std::nullopt;
  Kinds kinds;
  for (const auto name : names) {
    const AtspiAttributeKind kind = attributeKind(name);
    if (kind != AtspiAttributeKind::enabled && kind != AtspiAttributeKind::hidden) return std::nullopt;
    kinds.push_back(kind);
  }
  AtspiGathered g;
  g.states = item->states;
  g.statesCode = AXError::success;
  auto values = compose(element, kinds, g);
  if (!values) return std::nullopt;
  return std::move(values).value();
}

// Makes the values in the order of `kinds`. `composeValue` covers what the gathered replies can
// tell; the kinds it leaves are worked out here, with questions of their own.
AXResult<std::vector<AXValue>> AtspiAttributeReader::compose(const AXElement& element,
                                                             std::span<const AtspiAttributeKind> kinds,
                                                             const AtspiGathered& g) {
  const AtspiToolkit& toolkit = p_.applications.toolkitOf(element.bus);
  const AtspiValueContext context{.toolkit = toolkit,
                                  .scale = p_.applications.scaleOf(element.bus),
                                  .isApplication = element.path == rootPath};
  std::vector<AXValue> values;
  for (const AtspiAttributeKind kind : kinds) {
    if (auto value = composeValue(kind, g, context)) {
      values.push_back(std::move(*value));
      continue;
    }
    if (kind == AtspiAttributeKind::visibleRows) {
      // An error here fails the whole read, including values already made for earlier kinds.
      auto rows = p_.visibleRows.of(element);
      if (!rows) return fail(rows.error());
      if (p_.geometry.extentsRelative(element.bus)) p_.geometry.inheritWindow(element, *rows);
      values.push_back(AXValue{std::move(rows).value()});
      continue;
    }
    // What remains is whether the application is the active one. The pid must be known, because
    // two absent values would compare equal and an unknown process would pass for the active one.
    // Without an `activePID` function the answer is false.
    const auto pid = p_.connections.processOf(element.bus);
    const auto active = p_.windowSystem.activePID ? p_.windowSystem.activePID() : std::nullopt;
    values.push_back(AXValue{pid.has_value() && active == pid});
  }
  return values;
}

}  // namespace glintkey
