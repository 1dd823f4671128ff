#pragma once

#include <functional>
#include <memory>

#include "app/session/HintController.h"
#include "tests/support/FakeClipboard.h"
#include "tests/support/FakeDesktop.h"
#include "tests/support/FakeHotKeys.h"
#include "tests/support/FakeKeyboardGrab.h"
#include "tests/support/FakeLog.h"
#include "tests/support/FakeNotice.h"
#include "tests/support/FakeOverlay.h"
#include "tests/support/FakePointer.h"
#include "tests/support/FakeSessionServices.h"

namespace glintkey {

/// Every service the hint controller is made with, as an in-memory double.
/// A test fixture derives from it (or holds one) and sets what it needs
/// before `services()` hands the doubles to a controller.
struct SessionDoubles {
  FakeHotKeys hotKeys;
  FakeKeyboardGrab grab;
  FakeKeyboardCharacters characters = FakeKeyboardCharacters::us();
  FakeOverlay overlay;
  FakeNotice notice;
  std::shared_ptr<FakeScanService> scanner = std::make_shared<FakeScanService>();
  FakeDesktop desktop;
  FakeSessionGate gate;
  FakePointer bell;
  FakeLog log;
  /// Delivers scan results and action reports; run by hand.
  ManualExecutor mainThread;
  ManualJobs jobs;
  FakeActionRunner actions;
  FakeClipboard clipboard;
  std::function<RunningApps()> runningApps = [] { return RunningApps{}; };

  /// The doubles above, ready for `HintController::create`.
  HintController::Services services() { return services(overlay, log); }

  /// The same with another overlay and log, for a benchmark whose doubles
  /// must not keep a growing record.
  HintController::Services services(Overlay& overlayToUse, Log& logToUse) {
    return HintController::Services{
        .hotKeys = hotKeys,
        .keyboardGrab = grab,
        .characters = characters,
        .overlay = overlayToUse,
        .notice = notice,
        .scanner = scanner,
        .desktop = desktop,
        .runningApps = runningApps,
        .gate = gate,
        .bell = bell,
        .log = logToUse,
        .mainThread = mainThread,
        .jobs = jobs,
        .actions = actions,
        .clipboard = &clipboard,
        .pointer = &bell,
    };
  }
};

}  // namespace glintkey
