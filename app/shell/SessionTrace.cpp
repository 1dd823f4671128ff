/*
 * Writes what a session shows, logs and does as lines of text, from decorators wrapped around the
 * overlay, the log and the action runner. Each forwards its calls to the inner object and sends
 * its lines through writeLine, where a null stream turns the trace off while the forwarding goes
 * on. The overlay and the log forward first and write afterwards; actions are announced before
 * they are forwarded, and word reading is reported when its result arrives.
 */
#include "app/shell/SessionTrace.h"

#include <chrono>
#include <optional>
#include <utility>

#include "app/scan/AppProbe.h"
#include "app/scan/RoleNames.h"
#include "automation/CoreDumps.h"

namespace glintkey {

namespace {

// %g keeps six significant digits and drops trailing zeros: 12.50 gives "12.5" and 40.0 gives
// "40".
std::string number(double value) {
  char text[32];
  std::snprintf(text, sizeof text, "%g", value);
  return text;
}

// Null for an element without a probe, with a negative slot or with one past the end; roleOf then
// answers "?" and trace writes nothing.
const AppProbe::Slot* slotOf(const ElementRef& element) {
  if (!element.probe || element.slot < 0) return nullptr;
  const auto index = static_cast<std::size_t>(element.slot);
  if (index >= element.probe->slots().size()) return nullptr;
  return &element.probe->slots()[index];
}

}  // namespace

// The flush lets a reader on a pipe see each line at once, not when the buffer fills.
void SessionTrace::writeLine(std::FILE* out, std::string_view line) {
  if (out == nullptr) return;
  std::fwrite(line.data(), 1, line.size(), out);
  std::fputc('\n', out);
  std::fflush(out);
}

std::string SessionTrace::roleOf(const ElementRef& element) {
  const AppProbe::Slot* slot = slotOf(element);
  return slot ? RoleNames::traceName(slot->role) : "?";
}

TracingOverlay::TracingOverlay(Overlay& inner, std::FILE* out,
                               std::function<const HintController*()> controller)
    : inner_(inner), out_(out), controller_(std::move(controller)) {}

// The badges carry what is drawn, but the typed letters and the elements come from the
// controller's board, so the trace needs both. No controller, no board or no badges is written as
// "labels 0".
void TracingOverlay::show(const std::vector<DisplayBadges>& badges, double primaryHeight) {
  inner_.show(badges, primaryHeight);
  if (out_ == nullptr) return;
  const HintController* controller = controller_();
  const Board<ElementRef>* board = controller ? controller->machine().phase().board() : nullptr;
  if (board == nullptr || badges.empty()) {
    SessionTrace::writeLine(out_, "labels 0");
    return;
  }
  // Where a fresh board's scan spent its time, application by application,
  // ahead of the count line so that the hint lines still follow it at once.
  if (board->typed.empty() && controller->lastScanStats()) {
    for (const AppScanStats& app : controller->lastScanStats()->apps) {
      // snprintf cuts a long line to 159 characters; the count of repeated walks is appended to
      // the string afterwards, so it is never cut.
      char text[160];
      std::snprintf(text, sizeof text, "scan app %d %.1f ms %d nodes %d hints %s",
                    static_cast<int>(app.pid.raw()),
                    std::chrono::duration<double, std::milli>(app.duration).count(), app.nodesRead,
                    app.candidates, app.stop ? CoreDumps::stopName(*app.stop).data() : "complete");
      std::string line = text;
      // Walks repeated while the application published its page.
      if (app.webContentRewalks > 0) line += " walked again " + std::to_string(app.webContentRewalks);
      SessionTrace::writeLine(out_, line);
    }
  }
  // The count covers the labels that still match the typed letters, while the hint lines below
  // list the whole board.
  SessionTrace::writeLine(
      out_, "labels " + std::to_string(board->matching().size()) + " typed '" + board->typed + "'");
  // After a typed letter the count line is all that is written.
  if (!board->typed.empty()) return;
  for (const Hint<ElementRef>& hint : board->hints) {
    const GlobalRect& f = hint.candidate.frame;
    SessionTrace::writeLine(out_, "hint " + hint.label + " " + SessionTrace::roleOf(hint.candidate.target) +
                                      " " + number(f.x) + " " + number(f.y) + " " + number(f.width) + " " +
                                      number(f.height));
  }
  // Where each badge is drawn, in global coordinates, after the hints: what
  // a reader checks the layout against.
  for (const DisplayBadges& display : badges) {
    // A badge's origin is relative to its display, so the display's corner is added: origin 100 on
    // a display starting at x 1920 is written as 2020.
    for (const Badge& badge : display.badges) {
      const BadgeSize size = inner_.badgeSize(badge.text);
      SessionTrace::writeLine(out_, "badge " + badge.text + " " +
                                        number(display.display.bounds.x + badge.origin.x) + " " +
                                        number(display.display.bounds.y + badge.origin.y) + " " +
                                        number(size.width) + " " + number(size.height));
    }
  }
}

// The level goes to the inner log only; the traced line does not show it.
void TracingLog::write(LogLevel level, std::string_view message) {
  inner_.write(level, message);
  SessionTrace::writeLine(out_, "log " + std::string(message));
}

// The point written is the slot's hit point, not the corner of the hint's frame.
void TracingActions::trace(const ElementRef& target, std::string_view what) {
  if (const AppProbe::Slot* slot = slotOf(target); slot != nullptr && out_ != nullptr) {
    SessionTrace::writeLine(out_, std::string(what) + " " + RoleNames::traceName(slot->role) + " of pid " +
                                      std::to_string(target.probe->pid().raw()) + " at " +
                                      number(slot->hitPoint.x) + " " + number(slot->hitPoint.y));
  }
}

void TracingActions::readTexts(const std::vector<ElementRef>& targets,
                               std::function<void(std::vector<std::string>)> done) {
  const auto start = std::chrono::steady_clock::now();
  std::FILE* out = out_;
  // The callback captures the stream itself and not this object, so it does not need the decorator
  // to be alive when the texts arrive. The time runs from the request to that moment.
  inner_.readTexts(targets, [start, out, done = std::move(done)](std::vector<std::string> texts) {
    if (out != nullptr) {
      const double ms =
          std::chrono::duration<double, std::milli>(std::chrono::steady_clock::now() - start).count();
      SessionTrace::writeLine(out, "words " + std::to_string(texts.size()) + " in " + number(ms) + " ms");
    }
    done(std::move(texts));
  });
}

void TracingActions::perform(const ElementRef& target, std::function<void(PerformReport)> done) {
  // Written before the call is forwarded, so the line comes ahead of anything the action itself
  // causes to be traced.
  trace(target, "press");
  inner_.perform(target, std::move(done));
}

void TracingActions::act(const ElementRef& target, const ActionRequest& request,
                         std::function<void(PerformReport)> done) {
  // Press is spelled out so that it reads the same here as from perform, whatever name actionName
  // has for it.
  trace(target, request.action == HintAction::press ? "press" : actionName(request.action));
  inner_.act(target, request, std::move(done));
}

}  // namespace glintkey
