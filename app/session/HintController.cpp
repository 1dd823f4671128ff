#include "app/session/HintController.h"

#include <cinttypes>
#include <cstdio>
#include <span>
#include <utility>
#include <vector>

#include "app/scan/Desktop.h"
#include "core/BadgeLayout.h"
#include "core/Geometry.h"

namespace glintkey {

namespace {

std::string describePoint(GlobalPoint p) {
  char text[64];
  std::snprintf(text, sizeof text, "(%g, %g)", p.x, p.y);
  return text;
}

}  // namespace

std::string describeDuration(ScanDuration duration) {
  const double ms = std::chrono::duration<double, std::milli>(duration).count();
  char text[48];
  std::snprintf(text, sizeof text, "%.1f ms", ms);
  return text;
}

std::string describePlan(const ActionPlan& plan) {
  std::string text = plan.raiseWindow ? "raise, " : "";
  text += plan.act.isPress() ? "press, else click at " : "click at ";
  return text + describePoint(plan.act.clickPoint());
}

std::string describeAct(const PerformReport::Act& act) {
  using A = PerformReport::Act;
  if (const auto* pressed = std::get_if<A::Pressed>(&act.value)) {
    return "pressed(" + std::to_string(pressed->axError) + ")";
  }
  if (const auto* failed = std::get_if<A::PressFailedThenClicked>(&act.value)) {
    return "pressFailedThenClicked(" + std::to_string(failed->axError) + ")";
  }
  return "clicked";
}

std::shared_ptr<HintController> HintController::create(HintConfig config, Services services) {
  std::shared_ptr<HintController> controller(new HintController(std::move(config), std::move(services)));
  controller->wire();
  return controller;
}

HintController::HintController(HintConfig config, Services services)
    : config_(std::move(config)),
      machine_(config_.alphabet),
      services_(std::move(services)),
      layout_(services_.characters),
      hotKey_(std::make_unique<HotKeyCenter>(services_.hotKeys)),
      keys_(
          std::make_unique<KeyCapture>(config_.trigger, config_.alphabet, layout_, services_.keyboardGrab)) {
  triggerRegistration_ = hotKey_->registerHotKey(config_.trigger);
}

HintController::~HintController() {
  // A scan still running has no one left to report to.
  if (scanTask_) scanTask_->request_stop();
}

void HintController::wire() {
  std::weak_ptr<HintController> weak = weak_from_this();
  keys_->onKey = [weak](KeyInput key) {
    if (auto self = weak.lock()) self->send(SessionEvent::key(key));
  };
  // What the machine would say for a letter that matches no label.
  keys_->onUnusedCharacter = [weak] {
    if (auto self = weak.lock()) self->services_.bell.beep();
  };
  keys_->onMouseDown = [weak] {
    if (auto self = weak.lock()) self->send(SessionEvent::mouseDown());
  };
  keys_->onLost = [weak] {
    if (auto self = weak.lock()) self->send(SessionEvent::keyCaptureLost());
  };
  hotKey_->onPress = [weak] {
    if (auto self = weak.lock()) self->trigger();
  };
}

void HintController::trigger() {
  TriggerGate gate = TriggerGate::ready();
  if (!services_.gate.isProcessTrusted()) {
    gate = TriggerGate::blocked(Alert::needsAccessibility);
  } else if (services_.gate.isSecureInputActive()) {
    gate = TriggerGate::blocked(Alert::secureInputActive);
  }
  send(SessionEvent::trigger(gate));
}

void HintController::send(SessionEvent event) {
  pending_.push_back(std::move(event));
  if (draining_) return;
  draining_ = true;
  while (!pending_.empty()) {
    SessionEvent next = std::move(pending_.front());
    pending_.pop_front();
    for (SessionEffect& effect : machine_.send(std::move(next))) carryOut(std::move(effect));
  }
  draining_ = false;
}

void HintController::carryOut(SessionEffect effect) {
  using E = SessionEffect;
  std::visit(
      [this](auto& e) {
        using T = std::decay_t<decltype(e)>;
        if constexpr (std::is_same_v<T, typename E::StartScan>) {
          startScan(e.id);
        } else if constexpr (std::is_same_v<T, typename E::CancelScan>) {
          cancelScan();
        } else if constexpr (std::is_same_v<T, typename E::CaptureKeys>) {
          captureKeys(e.on);
        } else if constexpr (std::is_same_v<T, typename E::Render>) {
          render(e.board);
        } else if constexpr (std::is_same_v<T, typename E::Perform>) {
          perform(e.target);
        } else if constexpr (std::is_same_v<T, typename E::Alert>) {
          alert(e.alert);
        } else {
          applySettings(e.settings);
        }
      },
      effect.value);
}

void HintController::startScan(ScanID id) {
  // The scan starts before the running applications are asked: reads that
  // need nothing from them run meanwhile.
  services_.scanner->startAhead();
  RunningApps running = services_.runningApps();
  // The previous job, if any, is left to finish; its result carries an older
  // number and the machine drops it.
  std::stop_source source;
  scanTask_ = source;
  std::weak_ptr<HintController> weak = weak_from_this();
  Executor& mainThread = services_.mainThread;
  std::shared_ptr<ScanService> scanner = services_.scanner;
  services_.jobs.start(
      [weak, &mainThread, scanner, id, running = std::move(running)](std::stop_token stop) {
        ScanReport report = scanner->scan(running, stop);
        mainThread.post([weak, id, report = std::move(report)]() mutable {
          if (auto self = weak.lock()) self->scanFinished(id, std::move(report));
        });
      },
      source.get_token());
}

void HintController::cancelScan() {
  if (!scanTask_) return;
  scanTask_->request_stop();
  scanTask_.reset();
}

void HintController::captureKeys(bool on) {
  if (!keys_->setActive(on)) send(SessionEvent::keyCaptureLost());
}

void HintController::render(const std::optional<Board<ElementRef>>& board) {
  const std::vector<Display> displays = Desktop::displays(services_.desktop);
  std::vector<DisplayBadges> badges;
  if (board) {
    Overlay& overlay = services_.overlay;
    const BadgeSizer sizeOf = [&overlay](std::string_view text) { return overlay.badgeSize(text); };
    badges = BadgeLayout::layout(*board, std::span<const Display>(displays), sizeOf);
  }
  const std::optional<Display> primary = Displays::primary(displays);
  services_.overlay.show(badges, primary ? primary->bounds.height : 0.0);
}

void HintController::perform(const ElementRef& target) {
  std::weak_ptr<HintController> weak = weak_from_this();
  Executor& mainThread = services_.mainThread;
  services_.actions.perform(target, [weak, &mainThread](PerformReport report) {
    mainThread.post([weak, report = std::move(report)]() mutable {
      if (auto self = weak.lock()) self->actionFinished(std::move(report));
    });
  });
}

void HintController::alert(Alert a) {
  services_.log.write(LogLevel::defaultLevel, "alert " + std::string(alertName(a)));
  switch (a) {
    case Alert::needsAccessibility:
      onNeedsAccessibility();
      return;
    case Alert::secureInputActive:
      services_.bell.beep();
      services_.notice.show(kSecureInputMessage);
      return;
    case Alert::noHints:
      services_.bell.beep();
      services_.notice.show(kNothingToClickMessage);
      return;
    case Alert::noMatch:
    case Alert::keyCaptureLost:
      services_.bell.beep();
      return;
  }
}

void HintController::applySettings(const UserSettings& settings) {
  // One hot-key centre owns the handler and the chord; registering through it
  // replaces the old chord.
  triggerRegistration_ = hotKey_->registerHotKey(settings.trigger);
  keys_->trigger = settings.trigger;
  config_ = config_.applying(settings);
  onSettingsApplied();
}

void HintController::scanFinished(ScanID id, ScanReport report) {
  const ScanStats& stats = report.stats;
  long nodes = 0;
  for (const AppScanStats& app : stats.apps) nodes += app.nodesRead;
  char text[256];
  std::snprintf(text, sizeof text, "scan %llu: %ld hints from %ld apps, %ld nodes, %s",
                static_cast<unsigned long long>(id.raw()), static_cast<long>(stats.candidates),
                static_cast<long>(stats.apps.size()), nodes, describeDuration(stats.duration).c_str());
  services_.log.write(LogLevel::info, text);
  if (machine_.phase().scanID() == id) lastScanStats_ = stats;
  send(SessionEvent::scanned(id, std::move(report.candidates)));
}

void HintController::actionFinished(PerformReport report) {
  lastPerform_ = report;
  const std::string plan = describePlan(report.plan);
  const std::string act = describeAct(report.act);
  char text[512];
  std::snprintf(text, sizeof text, "perform pid %d: %s, %s", static_cast<int>(report.pid.raw()), plan.c_str(),
                act.c_str());
  services_.log.write(LogLevel::info, text);
  send(SessionEvent::performed());
}

}  // namespace glintkey
