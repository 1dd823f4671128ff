/*
 * Turns the toolkit name and version an application reports into flags, then uses them to decide
 * what an element's states mean. An unrecognised name leaves all flags false, so its states are
 * taken at their word.
 */
#include "platform/atspi/AtspiToolkit.h"

#include <cctype>
#include <charconv>

namespace glintkey {

namespace {

bool equalsIgnoringCase(std::string_view a, std::string_view b) {
  if (a.size() != b.size()) return false;
  for (std::size_t i = 0; i < a.size(); ++i) {
    // The casts matter: tolower is undefined for negative char values other than EOF, which bytes
    // beyond ASCII can be.
    if (std::tolower(static_cast<unsigned char>(a[i])) != std::tolower(static_cast<unsigned char>(b[i])))
      return false;
  }
  return true;
}

/// The leading number of a version such as "4.8.3"; 0 when there is none.
int majorVersion(std::string_view version) {
  int major = 0;
  // Parsing stops at the first non-digit, so "4.8.3" gives 4; without leading digits major keeps
  // its 0.
  std::from_chars(version.data(), version.data() + version.size(), major);
  return major;
}

}  // namespace

AtspiToolkit atspiToolkit(std::string_view name, std::string_view version) {
  return {
      .windowRelative = equalsIgnoringCase(name, "gtk") && majorVersion(version) >= 4,
      .buildsWebTreeLazily = name == "Chromium",
      .listsObjectCache = (equalsIgnoringCase(name, "gtk") && majorVersion(version) == 3) || name == "Gecko",
      .framesPageLazily = name == "Gecko",
      .listsChildrenSlowly = equalsIgnoringCase(name, "gtk") && majorVersion(version) == 3,
  };
}

bool isShown(const AtspiToolkit& toolkit, AtspiStates states, bool isApplication) {
  // Decided before the states are looked at, so they may be empty here.
  if (isApplication || toolkit.windowRelative) return true;
  return states.has(AtspiState::showing);
}

bool isEnabled(const AtspiToolkit& toolkit, AtspiStates states) {
  if (toolkit.windowRelative) return states.has(AtspiState::sensitive);
  return states.isEnabled();
}

}  // namespace glintkey
