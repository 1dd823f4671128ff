#include "core/LabelGenerator.h"

#include <cassert>

namespace glintkey::LabelGenerator {
namespace {

// The label at `position` of the breadth-first queue. The first n positions
// are the single letters; every later position p extends the entry at
// (p - n) / n with letter (p - n) % n, which is where expanding entries in
// queue order puts it.
void appendQueueEntry(std::string& out, std::uint64_t position, const std::string& letters) {
  const std::uint64_t n = letters.size();
  if (position >= n) {
    appendQueueEntry(out, (position - n) / n, letters);
    position = (position - n) % n;
  }
  out.push_back(letters[position]);
}

}  // namespace

std::vector<std::string> labels(std::int64_t count, const Alphabet& alphabet) {
  if (count < 1) return {};
  const auto wanted = static_cast<std::uint64_t>(count);
  const std::uint64_t n = alphabet.size();
  assert(n >= 2 && "an alphabet has at least two letters");
  // Each expansion turns one usable label into n, a net gain of n - 1; the
  // labels handed out start right after the expanded entries.
  const std::uint64_t expanded = wanted <= n ? 0 : (wanted - n + (n - 2)) / (n - 1);

  std::vector<std::string> result;
  result.reserve(wanted);
  for (std::uint64_t position = expanded; position < expanded + wanted; ++position) {
    std::string& label = result.emplace_back();
    appendQueueEntry(label, position, alphabet.characters());
  }
  return result;
}

}  // namespace glintkey::LabelGenerator
