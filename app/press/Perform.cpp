/*
 * Turns a slot kept by a probe into one press or click and a report of it. LaneActionRunner posts
 * the work to the probe's lane, performOnSlot gathers the slot, the application element and the
 * configured waits, and performAction carries the action out. The order of steps matters: the
 * first frontmost read comes before the window is raised, and the frontmost wait comes before a
 * click. A failed accessibility call does not end the action, except when the application's own
 * element is reported invalid.
 */
#include "app/press/Perform.h"

#include <cassert>
#include <string>
#include <thread>
#include <unordered_set>
#include <vector>

#include "app/scan/AppProbe.h"
#include "core/AXErrorCode.h"

namespace glintkey {

namespace {

// A failed read gives the same empty set as an element without actions, so a plan can still be
// made.
std::unordered_set<std::string> actionNames(Accessibility& ax, const AXElement& element) {
  AXResult<std::vector<std::string>> names = ax.copyActionNames(element);
  if (!names) return {};
  return {names->begin(), names->end()};
}

// Waits first only when a window was raised, and puts the pointer back only when its earlier place
// is known.
void postClick(GlobalPoint point, bool afterRaise, const AXElement& application, const ActionOptions& options,
               Accessibility& ax, Pointer& pointer, const ActionClock& clock) {
  if (afterRaise) waitForFrontmost(ax, application, options.frontmostWait, clock);
  // Read before the move event, since afterwards the location would be the click point itself.
  const std::optional<GlobalPoint> remembered = pointer.location();
  // A single event that cannot be sent is skipped; the rest still go out.
  for (MouseEventType type : {MouseEventType::moved, MouseEventType::leftDown, MouseEventType::leftUp}) {
    pointer.post(type, point);
  }
  if (!remembered) return;
  clock.sleep(options.restorePause);
  pointer.warp(*remembered);
}

}  // namespace

std::optional<bool> readFrontmost(Accessibility& ax, const AXElement& application) {
  const AXResult<AXValue> value = ax.copyAttributeValue(application, AXAttribute::frontmost);
  if (!value) return std::nullopt;
  if (const bool* flag = value->boolean()) return *flag;
  return std::nullopt;
}

void raiseWindowOf(Accessibility& ax, const AXElement& application, const AXElement& window,
                   ActingLane lane) {
  (void)ax.performAction(window, AXAction::raise);
  (void)ax.setAttributeValue(window, AXAttribute::main, true);
  if (lane == ActingLane::otherProcess) (void)ax.setAttributeValue(application, AXAttribute::frontmost, true);
}

// Reads, then sleeps one poll interval, until the answer is yes or the time is up. With a wait of
// 150 ms and instant reads that makes at most 15 reads, at 0, 10 and so on up to 140 ms. The
// caller is not told which way it ended and clicks in both cases.
void waitForFrontmost(Accessibility& ax, const AXElement& application, std::chrono::nanoseconds wait,
                      const ActionClock& clock) {
  if (wait <= std::chrono::nanoseconds::zero()) return;
  const auto until = clock.now() + wait;
  while (clock.now() < until) {
    // An unreadable answer is an empty optional, which does not equal true, so polling goes on.
    if (readFrontmost(ax, application) == true) return;
    clock.sleep(kFrontmostPollInterval);
  }
}

// Only an invalid element counts as gone. After a timeout or another error the application is
// taken to be there and the action goes ahead.
bool applicationIsGone(Accessibility& ax, const AXElement& application) {
  const AXResult<AXValue> role = ax.copyAttributeValue(application, AXAttribute::role);
  return !role && role.error() == AXError::invalidUIElement;
}

ActionClock ActionClock::system() { return ActionClock{}; }

PerformReport performAction(PID pid, const AXElement& application, const ActionSlot& slot, ActingLane lane,
                            const ActionOptions& options, Accessibility& ax, Pointer& pointer,
                            const ActionClock& clock) {
  if (applicationIsGone(ax, application)) {
    PerformReport report;
    report.pid = pid;
    report.surface = slot.surface;
    report.act = PerformReport::Act::applicationGone();
    return report;
  }
  const ActionPlan plan = ActionPlan::make(options.policy, slot.surface, slot.hitPoint,
                                           actionNames(ax, slot.element), slot.content);
  PerformReport report;
  report.pid = pid;
  report.surface = slot.surface;
  report.plan = plan;
  report.frontmostBefore = readFrontmost(ax, application);

  // Stays false for an element without a window, so a later click skips the frontmost wait.
  const bool raised = plan.raiseWindow && slot.window.has_value();
  if (raised) raiseWindowOf(ax, application, *slot.window, lane);

  if (const auto* press = std::get_if<ActionPlan::Act::Press>(&plan.act.value)) {
    const int32_t code = axCodeOf(ax.performAction(slot.element, AXAction::press));
    if (ActionPlan::pressIsDone(code)) {
      report.act = PerformReport::Act::pressed(code);
    } else {
      // The press went out without waiting for the application to come forward; that wait is taken
      // only now, before the click.
      postClick(press->fallback, raised, application, options, ax, pointer, clock);
      report.act = PerformReport::Act::pressFailedThenClicked(code);
    }
  } else {
    postClick(plan.act.clickPoint(), raised, application, options, ax, pointer, clock);
    report.act = PerformReport::Act::clicked();
  }

  report.frontmostAfter = readFrontmost(ax, application);
  return report;
}

PerformReport performOnSlot(const AppProbe& probe, int slot, Accessibility& accessibility,
                            const ActionTools& tools) {
  const std::vector<AppProbe::Slot>& slots = probe.slots();
  assert(slot >= 0 && static_cast<std::size_t>(slot) < slots.size() && "a slot this probe handed out");
  const AppProbe::Slot& kept = slots[static_cast<std::size_t>(slot)];
  const ActionSlot target{kept.element, kept.window, kept.surface, kept.hitPoint, kept.content};
  // The harvest looks the application element up; an action on a probe that
  // never harvested (only tests make one) asks for it here.
  const AXElement application = probe.applicationElement().isNull()
                                    ? accessibility.applicationElement(probe.pid())
                                    : probe.applicationElement();
  const HintConfig& config = probe.config();
  const ActionOptions options{
      .policy = config.clickPolicy,
      .frontmostWait = config.frontmostWait,
      .restorePause = tools.restorePause,
  };
  return performAction(probe.pid(), application, target,
                       probe.lane().isOwnProcess() ? ActingLane::ownProcess : ActingLane::otherProcess,
                       options, accessibility, tools.pointer, tools.clock);
}

void LaneActionRunner::perform(const ElementRef& target, std::function<void(PerformReport)> done) {
  std::shared_ptr<AppProbe> probe = target.probe;
  assert(probe && "a target always names its probe");
  // The job shares ownership of the probe and copies the pause and the pointer's address, so it
  // does not need this runner when it runs. `done` is called from within the job.
  probe->lane().post([probe, slot = target.slot, done = std::move(done), pointer = &pointer_,
                      pause = restorePause_](Accessibility& accessibility) {
    done(performOnSlot(*probe, slot, accessibility, ActionTools{.pointer = *pointer, .restorePause = pause}));
  });
}

}  // namespace glintkey
