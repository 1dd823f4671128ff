/*
 * Carries out hovers, drags, copies and the other kinds of click on kept elements, and reads the
 * texts of many elements at once. LaneActionsRunner hands presses to its LaneActionRunner and
 * posts the rest to the lane of the target's probe, where performPointerAction checks the
 * application, raises the window, remembers the pointer's place, acts and puts the pointer back if
 * the action allows it. Texts are gathered by one job per probe into a shared answer, which the
 * last job to finish delivers.
 */
#include "app/press/PointerActions.h"

#include <atomic>
#include <cassert>
#include <map>
#include <string>
#include <thread>

#include "app/scan/AppProbe.h"
#include "app/scan/ElementWords.h"

namespace glintkey {

namespace {

// A failed read and a value that is not a string both come back empty, which copiedText takes as
// the cue to ask for the title.
std::string stringAttribute(Accessibility& ax, const AXElement& element, std::string_view attribute) {
  const AXResult<AXValue> value = ax.copyAttributeValue(element, attribute);
  if (!value) return {};
  if (const std::string* text = value->string()) return *text;
  return {};
}

/// Presses at `from`, moves to `to` in steps and releases there; false when
/// the pointer could not send one of the events.
bool drag(Pointer& pointer, GlobalPoint from, GlobalPoint to, const DragPace& pace,
          const ActionClock& clock) {
  bool sent = pointer.move(from);
  // The call stands before `&& sent`, so the event goes out even after an earlier one failed, and
  // the failure is still remembered.
  sent = pointer.button(MouseButton::left, true, from, {}) && sent;
  clock.sleep(pace.afterPress);
  // At least one step, which avoids a division by zero and makes sure the pointer travels to `to`
  // before the release.
  const int steps = pace.steps < 1 ? 1 : pace.steps;
  for (int i = 1; i <= steps; ++i) {
    // t runs from 1/steps to 1. With 12 steps from x = 100 to x = 220 the first move goes to 110
    // and the last to 220. At the default pace the drag sleeps 60 + 12 * 15 + 60 = 300 ms in all.
    const double t = static_cast<double>(i) / steps;
    sent = pointer.move(GlobalPoint{from.x + (to.x - from.x) * t, from.y + (to.y - from.y) * t}) && sent;
    clock.sleep(pace.perStep);
  }
  clock.sleep(pace.beforeRelease);
  // The release goes out even after a failed step, so no button is left down.
  return pointer.button(MouseButton::left, false, to, {}) && sent;
}

/// Carries out the click of `action` at `point` (a plain left click for a
/// press); false when the pointer could not send it, as a pointer without
/// that button or those modifiers cannot.
bool clickFor(HintAction action, Pointer& pointer, GlobalPoint point) {
  // performPointerAction deals with copy, hover and drag before it calls this, so from there only
  // clicks and a press arrive.
  switch (action) {
    case HintAction::rightClick:
      return pointer.click(point, MouseButton::right, {}, 1);
    case HintAction::doubleClick:
      return pointer.click(point, MouseButton::left, {}, 2);
    case HintAction::middleClick:
      return pointer.click(point, MouseButton::middle, {}, 1);
    case HintAction::controlClick:
      return pointer.click(point, MouseButton::left, Modifiers::control(), 1);
    case HintAction::shiftClick:
      return pointer.click(point, MouseButton::left, Modifiers::shift(), 1);
    default:
      // A press comes here only from a caller that asked this path for one.
      return pointer.click(point, MouseButton::left, {}, 1);
  }
}

}  // namespace

std::string copiedText(Accessibility& ax, const AXElement& element) {
  std::string text = stringAttribute(ax, element, AXAttribute::value);
  if (!text.empty()) return text;
  return stringAttribute(ax, element, AXAttribute::title);
}

PerformReport performPointerAction(PID pid, const AXElement& application, const ActionSlot& slot,
                                   ActingLane lane, const ActionRequest& request,
                                   const ActionOptions& options, Accessibility& ax, Pointer& pointer,
                                   const ActionClock& clock, const DragPace& pace) {
  PerformReport report;
  report.pid = pid;
  report.surface = slot.surface;
  if (applicationIsGone(ax, application)) {
    report.act = PerformReport::Act::applicationGone();
    return report;
  }
  // The click policy is not consulted here and the element's action names are not read: the plan
  // is a click at the hit point, with a raise for window surfaces.
  report.plan =
      ActionPlan{.raiseWindow = slot.surface.isWindow(), .act = ActionPlan::Act::click(slot.hitPoint)};
  report.frontmostBefore = readFrontmost(ax, application);
  // A copy returns before the raise and before the pointer is used, so the first frontmost read
  // serves for both ends of the report.
  if (request.action == HintAction::copy) {
    report.copied = copiedText(ax, slot.element);
    report.act = PerformReport::Act::copied();
    report.frontmostAfter = report.frontmostBefore;
    return report;
  }

  const bool raised = report.plan.raiseWindow && slot.window.has_value();
  if (raised) {
    raiseWindowOf(ax, application, *slot.window, lane);
    // performAction waits only before a click; here the wait follows every raise, so hovers and
    // drags get it too.
    waitForFrontmost(ax, application, options.frontmostWait, clock);
  }
  const std::optional<GlobalPoint> remembered = pointer.location();
  bool restore = true;
  bool sent = false;
  if (request.action == HintAction::hover) {
    sent = pointer.move(slot.hitPoint);
    // Putting the pointer back would take it off the element and end the hover.
    restore = false;
  } else if (request.action == HintAction::drag) {
    // Without a drop point the drag ends where it began: a press and release in place, with the
    // same moves and pauses.
    sent = drag(pointer, slot.hitPoint, request.dropAt.value_or(slot.hitPoint), pace, clock);
    restore = false;
  } else {
    sent = clickFor(request.action, pointer, slot.hitPoint);
  }
  // `sent` plays no part here, so the pointer goes back after a failed click as well.
  if (restore && remembered) {
    clock.sleep(options.restorePause);
    pointer.warp(*remembered);
  }
  // For a drag, one unsent event is enough to report it as not sent, though the release was still
  // tried.
  report.act =
      sent ? PerformReport::Act::pointed(request.action) : PerformReport::Act::notSent(request.action);
  report.frontmostAfter = readFrontmost(ax, application);
  return report;
}

void LaneActionsRunner::perform(const ElementRef& target, std::function<void(PerformReport)> done) {
  presses_.perform(target, std::move(done));
}

void LaneActionsRunner::act(const ElementRef& target, const ActionRequest& request,
                            std::function<void(PerformReport)> finished) {
  // The lane waits out the settle before it reports: nothing else of this
  // application should run on it meanwhile anyway.
  auto done = [finished = std::move(finished), settle = request.settle](PerformReport report) {
    // The report and its last frontmost read are already made; the settle only delays their
    // delivery and keeps the lane busy.
    if (settle > std::chrono::milliseconds::zero()) std::this_thread::sleep_for(settle);
    finished(std::move(report));
  };
  if (request.action == HintAction::press) {
    presses_.perform(target, std::move(done));
    return;
  }
  std::shared_ptr<AppProbe> probe = target.probe;
  assert(probe && "a target always names its probe");
  // `request` is captured by value, because the caller's object may be gone by the time the job
  // runs.
  probe->lane().post([probe, slot = target.slot, request, done = std::move(done), pointer = &pointer_,
                      pause = restorePause_](Accessibility& accessibility) {
    const AppProbe::Slot& kept = probe->slots()[static_cast<std::size_t>(slot)];
    const ActionSlot acted{kept.element, kept.window, kept.surface, kept.hitPoint, kept.content};
    const AXElement application = probe->applicationElement().isNull()
                                      ? accessibility.applicationElement(probe->pid())
                                      : probe->applicationElement();
    const ActionOptions options{.policy = probe->config().clickPolicy,
                                .frontmostWait = probe->config().frontmostWait,
                                .restorePause = pause};
    const ActingLane lane = probe->lane().isOwnProcess() ? ActingLane::ownProcess : ActingLane::otherProcess;
    done(performPointerAction(probe->pid(), application, acted, lane, request, options, accessibility,
                              *pointer, ActionClock::system()));
  });
}

void LaneActionsRunner::readTexts(const std::vector<ElementRef>& targets,
                                  std::function<void(std::vector<std::string>)> done) {
  struct Gathering {
    std::vector<std::string> texts;
    std::atomic<int> remaining{0};
    std::function<void(std::vector<std::string>)> done;
  };
  // The targets of each probe, with their places in the answer.
  std::map<AppProbe*, std::vector<std::size_t>> byProbe;
  // Targets on probes A, B, A give A the places 0 and 2 and B the place 1, so each text finds its
  // way back to the caller's order.
  for (std::size_t i = 0; i < targets.size(); ++i) byProbe[targets[i].probe.get()].push_back(i);
  // A single target without a probe makes the whole answer blank, one empty string per target,
  // delivered directly without posting a job. An empty list gets an empty answer the same way.
  if (byProbe.empty() || byProbe.count(nullptr) != 0) {
    done(std::vector<std::string>(targets.size()));
    return;
  }
  auto gathering = std::make_shared<Gathering>();
  gathering->texts.resize(targets.size());
  // Counts probes, not targets, and is set before the first post, since a job may finish while
  // others are still being posted.
  gathering->remaining = static_cast<int>(byProbe.size());
  gathering->done = std::move(done);
  for (auto& [raw, places] : byProbe) {
    std::shared_ptr<AppProbe> probe = targets[places.front()].probe;
    std::vector<int> slots;
    slots.reserve(places.size());
    for (std::size_t place : places) slots.push_back(targets[place].slot);
    probe->lane().post([probe, gathering, places = std::move(places),
                        slots = std::move(slots)](Accessibility& accessibility) {
      std::vector<WordsRead> reads;
      reads.reserve(slots.size());
      for (int slot : slots) {
        const AppProbe::Slot& kept = probe->slots()[static_cast<std::size_t>(slot)];
        reads.push_back({kept.element, kept.role});
      }
      // The loop below pairs words[i] with places[i], so it relies on one answer per read, in the
      // order of `reads`.
      std::vector<std::string> words = readElementWords(accessibility, reads);
      // Each job fills only its own places; the last one hands the whole on.
      for (std::size_t i = 0; i < places.size(); ++i) gathering->texts[places[i]] = std::move(words[i]);
      // fetch_sub returns the count before the decrement, so 1 marks the last job. The
      // acquire-release order lets that job see the texts the others wrote without a lock.
      if (gathering->remaining.fetch_sub(1, std::memory_order_acq_rel) == 1) {
        gathering->done(std::move(gathering->texts));
      }
    });
  }
}

}  // namespace glintkey
