#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "core/Alphabet.h"

namespace glintkey {

/// Turns a number of candidates into as many short labels.
namespace LabelGenerator {

/// Exactly `count` labels (none when `count` < 1), distinct and prefix-free,
/// shortest first. The labels are the unexpanded tail of a breadth-first
/// expansion over the alphabet: the earliest letters give up their place as
/// one-letter labels first. The result depends only on `count` and the
/// alphabet.
std::vector<std::string> labels(std::int64_t count, const Alphabet& alphabet);

}  // namespace LabelGenerator

}  // namespace glintkey
