#include "app/press/PointerActions.h"

#include <cassert>
#include <string>
#include <thread>

#include "app/scan/AppProbe.h"

namespace glintkey {

namespace {

std::optional<bool> readFrontmost(Accessibility& ax, const AXElement& application) {
  const AXResult<AXValue> value = ax.copyAttributeValue(application, AXAttribute::frontmost);
  if (!value) return std::nullopt;
  if (const bool* flag = value->boolean()) return *flag;
  return std::nullopt;
}

/// As a press raises: the window forward, its application frontmost (never
/// for our own windows), the answers not looked at.
void raise(Accessibility& ax, const AXElement& application, const AXElement& window, ActingLane lane) {
  (void)ax.performAction(window, AXAction::raise);
  (void)ax.setAttributeValue(window, AXAttribute::main, true);
  if (lane == ActingLane::otherProcess) (void)ax.setAttributeValue(application, AXAttribute::frontmost, true);
}

void waitForFrontmost(Accessibility& ax, const AXElement& application, std::chrono::nanoseconds wait,
                      const ActionClock& clock) {
  if (wait <= std::chrono::nanoseconds::zero()) return;
  const auto until = clock.now() + wait;
  while (clock.now() < until) {
    if (readFrontmost(ax, application) == true) return;
    clock.sleep(kFrontmostPollInterval);
  }
}

std::string stringAttribute(Accessibility& ax, const AXElement& element, std::string_view attribute) {
  const AXResult<AXValue> value = ax.copyAttributeValue(element, attribute);
  if (!value) return {};
  if (const std::string* text = value->string()) return *text;
  return {};
}

void drag(Pointer& pointer, GlobalPoint from, GlobalPoint to, const DragPace& pace,
          const ActionClock& clock) {
  pointer.move(from);
  pointer.button(MouseButton::left, true, from, {});
  clock.sleep(pace.afterPress);
  const int steps = pace.steps < 1 ? 1 : pace.steps;
  for (int i = 1; i <= steps; ++i) {
    const double t = static_cast<double>(i) / steps;
    pointer.move(GlobalPoint{from.x + (to.x - from.x) * t, from.y + (to.y - from.y) * t});
    clock.sleep(pace.perStep);
  }
  clock.sleep(pace.beforeRelease);
  pointer.button(MouseButton::left, false, to, {});
}

/// Carries out a click-like `action` at `point`; false for the others.
bool clickFor(HintAction action, Pointer& pointer, GlobalPoint point) {
  switch (action) {
    case HintAction::rightClick:
      pointer.click(point, MouseButton::right, {}, 1);
      return true;
    case HintAction::doubleClick:
      pointer.click(point, MouseButton::left, {}, 2);
      return true;
    case HintAction::middleClick:
      pointer.click(point, MouseButton::middle, {}, 1);
      return true;
    case HintAction::controlClick:
      pointer.click(point, MouseButton::left, Modifiers::control(), 1);
      return true;
    case HintAction::shiftClick:
      pointer.click(point, MouseButton::left, Modifiers::shift(), 1);
      return true;
    default:
      return false;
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
  report.plan =
      ActionPlan{.raiseWindow = slot.surface.isWindow(), .act = ActionPlan::Act::click(slot.hitPoint)};
  report.frontmostBefore = readFrontmost(ax, application);
  if (request.action == HintAction::copy) {
    report.copied = copiedText(ax, slot.element);
    report.act = PerformReport::Act::copied();
    report.frontmostAfter = report.frontmostBefore;
    return report;
  }

  const bool raised = report.plan.raiseWindow && slot.window.has_value();
  if (raised) {
    raise(ax, application, *slot.window, lane);
    waitForFrontmost(ax, application, options.frontmostWait, clock);
  }
  const std::optional<GlobalPoint> remembered = pointer.location();
  bool restore = true;
  if (request.action == HintAction::hover) {
    pointer.move(slot.hitPoint);
    restore = false;
  } else if (request.action == HintAction::drag) {
    drag(pointer, slot.hitPoint, request.dropAt.value_or(slot.hitPoint), pace, clock);
    restore = false;
  } else if (!clickFor(request.action, pointer, slot.hitPoint)) {
    // A press comes here only from a caller that asked this path for one.
    pointer.click(slot.hitPoint, MouseButton::left, {}, 1);
  }
  if (restore && remembered) {
    clock.sleep(options.restorePause);
    pointer.warp(*remembered);
  }
  report.act = PerformReport::Act::pointed(request.action);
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
    if (settle > std::chrono::milliseconds::zero()) std::this_thread::sleep_for(settle);
    finished(std::move(report));
  };
  if (request.action == HintAction::press) {
    presses_.perform(target, std::move(done));
    return;
  }
  std::shared_ptr<AppProbe> probe = target.probe;
  assert(probe && "a target always names its probe");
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

}  // namespace glintkey
