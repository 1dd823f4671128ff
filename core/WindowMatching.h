#pragma once

#include <concepts>
#include <cstddef>
#include <optional>
#include <type_traits>
#include <unordered_map>
#include <utility>
#include <vector>

#include "core/ElementReader.h"
#include "core/Geometry.h"
#include "core/Identifiers.h"
#include "core/Result.h"
#include "core/WindowInfo.h"

namespace glintkey::WindowMatching {

/// The planned windows that found their accessibility window, in planned
/// order, and why frame reading ended early, if it did.
template <typename Handle>
struct Result {
  std::vector<std::pair<WindowInfo, Handle>> pairs;
  std::optional<StopReason> stop;
  bool operator==(const Result&) const = default;
};

/// Reads one accessibility window's frame; absent when it has none.
template <typename F, typename Handle>
concept FrameReading = std::invocable<F&, const Handle&> &&
    std::convertible_to<std::invoke_result_t<F&, const Handle&>,
                        glintkey::Result<std::optional<GlobalRect>, ReadError>>;

/// Pairs each planned window with an accessibility window handle: by window
/// number through `identified` when it is known, else with the first
/// `unidentified` handle whose frame equals the window's bounds exactly.
///
/// The unidentified frames are read at most once per call, and only when
/// some planned window is not identified. Before each read `shouldStop` is
/// asked; a true answer ends reading with `budget`, an unresponsive read ends
/// it with `unresponsive`, and either way the windows still to be matched by
/// frame get no pair. Identified windows pair regardless. Other read errors
/// just leave that handle without a frame. Handles are not used up: windows
/// with identical bounds pair with the same handle.
template <typename Handle, typename FrameFn, typename StopFn>
requires FrameReading<FrameFn, Handle> && std::predicate<StopFn&> Result<Handle> pair(
    const std::vector<WindowInfo>& planned, const std::unordered_map<WindowID, Handle>& identified,
    const std::vector<Handle>& unidentified, FrameFn&& frame, StopFn&& shouldStop) {
  Result<Handle> result;
  // Frames recorded so far, by position in `unidentified`; a table cut short
  // stays as far as it got.
  std::optional<std::vector<std::optional<GlobalRect>>> frames;

  const auto buildFrames = [&] {
    frames.emplace();
    frames->reserve(unidentified.size());
    for (const Handle& handle : unidentified) {
      if (shouldStop()) {
        result.stop = StopReason::budget;
        return;
      }
      const glintkey::Result<std::optional<GlobalRect>, ReadError> read = frame(handle);
      if (read) {
        frames->push_back(*read);
        continue;
      }
      if (read.error() == ReadError::unresponsive) {
        result.stop = StopReason::unresponsive;
        return;
      }
      frames->push_back(std::nullopt);
    }
  };

  for (const WindowInfo& window : planned) {
    if (const auto it = identified.find(window.id); it != identified.end()) {
      result.pairs.emplace_back(window, it->second);
      continue;
    }
    if (!frames) buildFrames();
    if (result.stop) continue;
    for (std::size_t i = 0; i < frames->size(); ++i) {
      if ((*frames)[i] == window.bounds) {
        result.pairs.emplace_back(window, unidentified[i]);
        break;
      }
    }
  }
  return result;
}

}  // namespace glintkey::WindowMatching
