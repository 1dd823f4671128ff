/*
 * Keeps the setup window's state and turns events into effects. `send` is the one method here that
 * changes state; `isDone`, `current` and `returnAction` derive their answers from it, so they
 * reflect the last refresh.
 */
#include "core/SetupGuide.h"

namespace glintkey {

std::vector<SetupEffect> SetupGuide::send(const SetupEvent& event) {
  if (const auto* refreshed = std::get_if<SetupEvent::Refreshed>(&event.value)) {
    // Only the change from missing to granted brings the window forward, once.
    const bool granted = !facts.trusted && refreshed->facts.trusted;
    // Assigned after `granted` is computed, since that comparison needs the old facts; overwriting
    // them first would make it always false.
    facts = refreshed->facts;
    if (granted) return {SetupEffect::comeForward};
    return {};
  }
  if (std::holds_alternative<SetupEvent::AskedForAccess>(event.value)) {
    accessAsked = true;
    return {};
  }
  // Dismissed: closing the window completes the setup, whatever is still missing.
  accessAsked = false;
  // A repeated dismissal finds the flag set and returns no effect.
  if (isComplete) return {};
  isComplete = true;
  return {SetupEffect::persistComplete};
}

bool SetupGuide::isDone(SetupStep step) const {
  switch (step.kind()) {
    case SetupStep::Kind::access:
      return facts.trusted;
    case SetupStep::Kind::shortcut:
      return facts.shortcutWorks;
  }
  return false;
}

std::optional<SetupStep> SetupGuide::current() const {
  if (!facts.trusted) return SetupStep::access;
  if (!facts.shortcutWorks) return SetupStep::shortcut;
  return std::nullopt;
}

std::optional<SetupAction> SetupGuide::returnAction() const {
  if (!facts.trusted) return SetupAction::openSystemSettings;
  if (!facts.shortcutWorks) return SetupAction::recordShortcut;
  // Both steps are done here, so Return has a meaning only until completion.
  if (!isComplete) return SetupAction::finish;
  return std::nullopt;
}

}  // namespace glintkey
