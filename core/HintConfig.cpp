#include "core/HintConfig.h"

namespace glintkey {

const HintConfig& HintConfig::standard() {
  static const HintConfig config;
  return config;
}

HintConfig HintConfig::applying(const UserSettings& settings) const {
  HintConfig copy = *this;
  copy.trigger = settings.trigger;
  if (settings.letters) copy.alphabet = *settings.letters;
  return copy;
}

float HintConfig::seconds(Duration d) {
  // Through double, so the result is the float nearest to the exact value.
  return static_cast<float>(std::chrono::duration<double>(d).count());
}

}  // namespace glintkey
