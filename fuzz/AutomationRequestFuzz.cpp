// Feeds arbitrary bytes to the request and reply decoders. Whatever decodes
// must encode again and decode to the same value with the same hash; anything
// else must fail as a value, never crash or throw.
#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <string_view>

#include "automation/AutomationJson.h"

namespace {

template <typename T>
void roundTrip(std::string_view text) {
  const auto first = glintkey::decode<T>(text);
  if (!first.hasValue()) {
    if (first.error().description.empty()) __builtin_trap();
    return;
  }
  const auto encoded = glintkey::encode(*first);
  if (!encoded.hasValue()) {
    std::fprintf(stderr, "decoded value does not encode: %s\n", encoded.error().message().c_str());
    __builtin_trap();
  }
  const auto second = glintkey::decode<T>(*encoded);
  if (!second.hasValue()) {
    std::fprintf(stderr, "re-encoded text does not decode: %s\n", second.error().message().c_str());
    __builtin_trap();
  }
  if (!(*second == *first) || std::hash<T>{}(*second) != std::hash<T>{}(*first)) {
    std::fprintf(stderr, "round trip changed the value: %s\n", encoded->c_str());
    __builtin_trap();
  }
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, std::size_t size) {
  const std::string_view text(reinterpret_cast<const char*>(data), size);
  roundTrip<glintkey::AutomationRequest>(text);
  roundTrip<glintkey::AutomationReply>(text);
  return 0;
}
