/*
 * Builds the table that tells a traversal how to treat each accessibility role, and answers
 * lookups in it. The standard table is built once and then only read; the popup variant is a
 * changed copy, so the shared one stays as it was. A role without an entry gets the fallback, a
 * plain container, so unknown elements are still walked through.
 */
#include "core/RoleTable.h"

#include <iterator>
#include <utility>

namespace glintkey {

namespace {

constexpr std::size_t kStandardRuleCount = 38;

RoleTable makeStandard() {
  const RoleRule hint = RoleRule::hint();
  const RoleRule skip = RoleRule::skip();
  const RoleRule clipping = RoleRule::container(ChildrenSource::children(), true);
  // `scrolling()` returns a changed copy, so `clipping` itself stays non-scrolling for windows,
  // sheets and popovers, while this rule both clips and scrolls.
  const RoleRule scrollArea = clipping.scrolling();
  const RoleRule rows = RoleRule::container(ChildrenSource::visibleRows(), false).scrolling();
  const RoleRule web =
      RoleRule::container(ChildrenSource::searchPredicate(RoleTable::webSearchKeys()), false).scrolling();

  const std::pair<const char*, const RoleRule*> entries[] = {
      {"AXButton", &hint},
      {"AXCheckBox", &hint},
      {"AXRadioButton", &hint},
      {"AXPopUpButton", &hint},
      {"AXMenuButton", &hint},
      {"AXMenuBarItem", &hint},
      {"AXLink", &hint},
      {"AXDockItem", &hint},
      {"AXDisclosureTriangle", &hint},
      {"AXIncrementor", &hint},
      {"AXColorWell", &hint},
      {"AXTextField", &hint},
      {"AXTextArea", &hint},
      {"AXComboBox", &hint},
      {"AXRow", &hint},
      {"AXWindow", &clipping},
      {"AXSheet", &clipping},
      {"AXPopover", &clipping},
      {"AXScrollArea", &scrollArea},
      {"AXTable", &rows},
      {"AXOutline", &rows},
      {"AXWebArea", &web},
      {"AXStaticText", &skip},
      {"AXImage", &skip},
      {"AXScrollBar", &skip},
      {"AXValueIndicator", &skip},
      {"AXSlider", &skip},
      {"AXSplitter", &skip},
      {"AXRuler", &skip},
      {"AXRulerMarker", &skip},
      {"AXGrowArea", &skip},
      {"AXBusyIndicator", &skip},
      {"AXProgressIndicator", &skip},
      {"AXLevelIndicator", &skip},
      {"AXRelevanceIndicator", &skip},
      {"AXHelpTag", &skip},
      {"AXMenu", &skip},
      {"AXMatte", &skip},
  };
  // Counts entries, not distinct roles: a role listed twice passes if the count matches, and
  // `emplace` below then keeps the first rule.
  static_assert(std::size(entries) == kStandardRuleCount);

  RoleTable table;
  table.rules.reserve(kStandardRuleCount);
  // Copies each rule into the table, since the pointers in `entries` refer to locals that end with
  // this function.
  for (const auto& [role, rule] : entries) table.rules.emplace(role, *rule);
  table.fallback = RoleRule::container(ChildrenSource::children(), false);
  return table;
}

}  // namespace

const RoleRule& RoleTable::rule(std::string_view role) const {
  if (rules.empty()) return fallback;
  const auto it = rules.find(role);
  return it == rules.end() ? fallback : it->second;
}

RoleTable RoleTable::forPopups() const {
  RoleTable table = *this;
  table.rules.insert_or_assign("AXMenuItem", RoleRule::hint());
  // Must overwrite: the standard table already maps "AXMenu" to skip, which a plain insert would
  // leave in place, dropping the menu with its items.
  table.rules.insert_or_assign("AXMenu", RoleRule::unframedContainer(ChildrenSource::children()));
  return table;
}

const RoleTable& RoleTable::standard() {
  static const RoleTable table = makeStandard();
  return table;
}

const std::vector<std::string>& RoleTable::webSearchKeys() {
  static const std::vector<std::string> keys = {
      "AXButtonSearchKey", "AXCheckBoxSearchKey",  "AXControlSearchKey",
      "AXLinkSearchKey",   "AXTextFieldSearchKey",
  };
  return keys;
}

}  // namespace glintkey
