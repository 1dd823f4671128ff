#pragma once

#include <cstdio>
#include <functional>
#include <string>
#include <string_view>
#include <vector>

#include "app/overlay/Overlay.h"
#include "app/session/HintController.h"
#include "app/session/SessionServices.h"
#include "platform/Log.h"

namespace glintkey {

/// A line-per-step account of the sessions on a stream, for the demo and the
/// end-to-end tests, which watch the program from outside. Each decorator
/// passes every call on unchanged and then writes its line:
///
///   ready                                   launch finished (written by the program)
///   scan app <pid> <ms> ms <nodes> nodes <hints> hints <end>
///                                           one per application the scan read, before a
///                                           fresh board; <end> is "complete" or why it was
///                                           cut short (budget, unresponsive, nodeLimit)
///   labels <n> typed '<letters>'            labels shown; <n> of them match
///   hint <label> <role> <x> <y> <w> <h>     one per label, after a fresh board
///   badge <LABEL> <x> <y> <w> <h>           then one per badge: where it is drawn
///   labels 0                                every label removed
///   press <role> of pid <pid> at <x> <y>    an element is being acted on
///   log <message>                           one of the session's log messages
namespace SessionTrace {

/// Writes `line` and a newline, and flushes; nothing when `out` is null.
void writeLine(std::FILE* out, std::string_view line);
/// The bus role name the element was read with, in trace form
/// ("push-button"), or "?".
std::string roleOf(const ElementRef& element);

}  // namespace SessionTrace

/// The labels, echoed with the board the controller shows.
class TracingOverlay final : public Overlay {
 public:
  /// `controller` gives the controller whose board is drawn (null before
  /// launch).
  TracingOverlay(Overlay& inner, std::FILE* out, std::function<const HintController*()> controller);
  void show(const std::vector<DisplayBadges>& badges, double primaryHeight) override;
  BadgeSize badgeSize(std::string_view text) override { return inner_.badgeSize(text); }

 private:
  Overlay& inner_;
  std::FILE* out_;
  std::function<const HintController*()> controller_;
};

/// The session log, echoed.
class TracingLog final : public Log {
 public:
  TracingLog(Log& inner, std::FILE* out) : inner_(inner), out_(out) {}
  void write(LogLevel level, std::string_view message) override;

 private:
  Log& inner_;
  std::FILE* out_;
};

/// Actions, each announced before it starts.
class TracingActions final : public ActionRunner {
 public:
  TracingActions(ActionRunner& inner, std::FILE* out) : inner_(inner), out_(out) {}
  void perform(const ElementRef& target, std::function<void(PerformReport)> done) override;
  void act(const ElementRef& target, const ActionRequest& request,
           std::function<void(PerformReport)> done) override;
  /// Announces, once they are read, how many words were read and in what
  /// time: "words <count> in <ms> ms".
  void readTexts(const std::vector<ElementRef>& targets,
                 std::function<void(std::vector<std::string>)> done) override;

 private:
  void trace(const ElementRef& target, std::string_view what);

  ActionRunner& inner_;
  std::FILE* out_;
};

}  // namespace glintkey
