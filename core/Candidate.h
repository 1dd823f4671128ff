#pragma once

#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "core/Geometry.h"
#include "core/HintAction.h"
#include "core/Identifiers.h"
#include "core/Records.h"

namespace glintkey {

/// One clickable element found by a scan. `Target` is the opaque handle used
/// to act on it; the core only stores and copies it.
template <typename Target>
struct Candidate {
  Target target{};
  PID pid{0};
  Surface surface;
  /// The element's visible frame in global coordinates.
  GlobalRect frame;
  /// An area that scrolls (a scroll pane, a web document, a long list, tree
  /// or text view) rather than something to click: it gets a label only in
  /// the scroll mode, and only such areas get one there.
  bool scrollable = false;

  /// The frame's top-left corner: where its badge is pinned.
  GlobalPoint anchor() const { return frame.origin(); }
  /// The frame's centre: where a synthesized click lands and what the
  /// occlusion test probes.
  GlobalPoint hitPoint() const { return frame.center(); }

  bool operator==(const Candidate&) const = default;
};

/// A label bound to a candidate.
template <typename Target>
struct Hint {
  std::string label;
  Candidate<Target> candidate;

  bool operator==(const Hint&) const = default;
};

/// A search by the elements' words, while labels show.
template <typename Target>
struct Search {
  /// What was typed after `/`.
  std::string text;
  /// True while the text is typed; false once Return took several matches,
  /// whose labels the letters then pick among.
  bool typing = true;
  /// Return was pressed (or the session was opened with the text) before the
  /// elements' words were read: the matches are taken once they are.
  bool submitted = false;
  /// The board's hints before the search, in board order; the board's own
  /// hints are the matches, freshly labelled.
  std::vector<Hint<Target>> all;

  bool operator==(const Search&) const = default;
};

/// What is on screen while labels show: every hint of the scan in label
/// order, the letters typed so far, and what the session does with a label.
template <typename Target>
struct Board {
  std::vector<Hint<Target>> hints;
  std::string typed;
  /// The session's action and whether labels come back after it.
  SessionMode mode;
  /// During a drag, once its start is picked: the hint it starts at. The
  /// next label typed picks where it drops.
  std::optional<Hint<Target>> dragFrom;
  /// The search being typed or taken, if any.
  std::optional<Search<Target>> search;

  /// Whether `hint`'s label starts with the typed letters; every hint
  /// matches while nothing is typed.
  bool isMatching(const Hint<Target>& hint) const { return std::string_view(hint.label).starts_with(typed); }

  /// The hints whose label starts with the typed letters, in board order.
  std::vector<Hint<Target>> matching() const {
    std::vector<Hint<Target>> result;
    for (const Hint<Target>& hint : hints) {
      if (isMatching(hint)) result.push_back(hint);
    }
    return result;
  }

  bool operator==(const Board&) const = default;
};

}  // namespace glintkey
