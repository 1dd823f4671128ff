#pragma once

#include <chrono>

#include "app/press/Perform.h"
#include "app/scan/ScanReports.h"
#include "app/session/SessionServices.h"
#include "platform/Accessibility.h"
#include "platform/Pointer.h"

namespace glintkey {

/// How a drag moves from its start to its drop point: in steps, each a
/// motion event after a pause, so that toolkits see the button held while
/// the pointer travels (GTK starts dragging only past a few pixels of motion).
struct DragPace {
  int steps = 12;
  std::chrono::milliseconds afterPress{60};
  std::chrono::milliseconds perStep{15};
  std::chrono::milliseconds beforeRelease{60};
};

/// Carries out every action but the press on one kept element of the
/// application `pid`: raises its window as a press does, then clicks with
/// another button, a modifier or twice, hovers or drags with the pointer,
/// which is put back afterwards except after a hover or a drag; a copy reads
/// the element's text, else its name, into the report and moves nothing.
/// Blocks the calling lane for the frontmost wait, the restore pause and a
/// drag's steps.
PerformReport performPointerAction(PID pid, const AXElement& application, const ActionSlot& slot,
                                   ActingLane lane, const ActionRequest& request,
                                   const ActionOptions& options, Accessibility& ax, Pointer& pointer,
                                   const ActionClock& clock, const DragPace& pace = {});

/// The text a copy puts on the clipboard: the element's own text where it
/// has some, else its accessible name; empty when it has neither.
std::string copiedText(Accessibility& ax, const AXElement& element);

/// Runs presses as `LaneActionRunner` does and every other action with
/// `performPointerAction`, each on the lane of the probe behind its target.
class LaneActionsRunner final : public ActionRunner {
 public:
  /// `pointer` must outlive every action started here.
  explicit LaneActionsRunner(Pointer& pointer,
                             std::chrono::nanoseconds restorePause = ActionOptions{}.restorePause)
      : pointer_(pointer), restorePause_(restorePause), presses_(pointer, restorePause) {}

  void perform(const ElementRef& target, std::function<void(PerformReport)> done) override;
  void act(const ElementRef& target, const ActionRequest& request,
           std::function<void(PerformReport)> done) override;
  /// One job per probe on its lane, all at once.
  void readTexts(const std::vector<ElementRef>& targets,
                 std::function<void(std::vector<std::string>)> done) override;

 private:
  Pointer& pointer_;
  std::chrono::nanoseconds restorePause_;
  LaneActionRunner presses_;
};

}  // namespace glintkey
