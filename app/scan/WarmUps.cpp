#include "app/scan/WarmUps.h"

namespace glintkey {

namespace {

template <typename Each>
void forEachReadingLane(Lanes& lanes, Each each) {
  for (int i = 0; i < Lanes::lightCount; ++i) each(lanes.light(i));
  for (int i = 0; i < Lanes::heavyCount; ++i) each(lanes.heavy(i));
}

}  // namespace

void WarmUps::connectLanes() {
  forEachReadingLane(lanes_,
                     [](Lane& lane) { lane.post([](Accessibility& ax) { ax.prepareApplication({}); }); });
}

void WarmUps::appeared(const AXElement& application, std::optional<PID> pid) {
  if (!pid || *pid == selfPID_ || application.isNull()) return;
  lanes_.lane(lanes_.heavyLaneOf(*pid, selfPID_)).post([application](Accessibility& ax) {
    ax.prepareApplication(application);
  });
}

void WarmUps::gone(const AXElement& application, std::optional<PID> pid) {
  if (pid) lanes_.forget(*pid);
  // Any lane may have read it: before this program learned of it, or for
  // its status items.
  forEachReadingLane(lanes_, [&](Lane& lane) {
    lane.post([application](Accessibility& ax) { ax.forgetApplication(application); });
  });
}

}  // namespace glintkey
