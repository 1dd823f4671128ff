#include <gtest/gtest.h>

#include <string>
#include <string_view>
#include <vector>

#include "app/settings/SettingsStore.h"
#include "tests/support/FakeDefaults.h"

namespace glintkey {
namespace {

constexpr HotKey kControlOptionK{40, Modifiers{12}};

TEST(SettingsStore, AFreshStoreGivesTheStandardTriggerAndNoFlags) {
  FakeDefaults defaults;
  EXPECT_EQ(SettingsStore::load(defaults), UserSettings::standard());
  EXPECT_FALSE(SettingsStore::setupComplete(defaults));
  EXPECT_FALSE(SettingsStore::accessibilityPrompted(defaults));
  EXPECT_TRUE(defaults.writes.empty());
}

TEST(SettingsStore, SaveStoresBothValuesAsIntegersAndLoadReadsThemBack) {
  FakeDefaults defaults;
  SettingsStore::save(defaults, kControlOptionK);
  EXPECT_EQ(defaults.writes,
            (std::vector<std::string>{"integer triggerKeyCode=40", "integer triggerModifiers=12"}));
  EXPECT_EQ(SettingsStore::load(defaults), UserSettings{kControlOptionK});
}

TEST(SettingsStore, OnlyStoredNumbersThatAreIntegersCount) {
  struct Case {
    std::string_view name;
    DefaultsValue keyCode;
    std::optional<int64_t> expected;
  };
  const Case cases[] = {
      {"integer", DefaultsValue::integer(40), 40},
      {"out-of-range integer is passed on for validation", DefaultsValue::integer(300), 300},
      {"whole number stored as a double", DefaultsValue::real(40.0), 40},
      {"string of digits", DefaultsValue::string("40"), std::nullopt},
      {"Boolean", DefaultsValue::boolean(true), std::nullopt},
      {"fraction", DefaultsValue::real(40.5), std::nullopt},
      {"double beyond the integer range", DefaultsValue::real(1e19), std::nullopt},
      {"foreign type", DefaultsValue::other(), std::nullopt},
      {"missing", DefaultsValue::absent(), std::nullopt},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    FakeDefaults defaults;
    defaults.values["triggerKeyCode"] = c.keyCode;
    defaults.values["triggerModifiers"] = DefaultsValue::integer(12);
    const auto stored = SettingsStore::loadStored(defaults);
    EXPECT_EQ(stored.triggerKeyCode, c.expected);
    EXPECT_EQ(stored.triggerModifiers, 12);
  }
}

TEST(SettingsStore, ForeignOrInvalidTriggerValuesFallBackToTheStandardTrigger) {
  struct Case {
    std::string_view name;
    DefaultsValue keyCode;
    DefaultsValue modifiers;
  };
  const Case cases[] = {
      {"key code stored as a string", DefaultsValue::string("40"), DefaultsValue::integer(12)},
      {"modifiers missing", DefaultsValue::integer(40), DefaultsValue::absent()},
      {"key code out of range", DefaultsValue::integer(128), DefaultsValue::integer(12)},
      {"no shortcut modifier", DefaultsValue::integer(40), DefaultsValue::integer(2)},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    FakeDefaults defaults;
    defaults.values["triggerKeyCode"] = c.keyCode;
    defaults.values["triggerModifiers"] = c.modifiers;
    EXPECT_EQ(SettingsStore::load(defaults), UserSettings::standard());
  }
}

TEST(SettingsStore, FlagsAreTrueOnlyForAStoredTrue) {
  struct Case {
    std::string_view name;
    DefaultsValue stored;
    bool expected;
  };
  const Case cases[] = {
      {"true", DefaultsValue::boolean(true), true},      {"false", DefaultsValue::boolean(false), false},
      {"integer one", DefaultsValue::integer(1), false}, {"string", DefaultsValue::string("true"), false},
      {"missing", DefaultsValue::absent(), false},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    FakeDefaults defaults;
    defaults.values["setupComplete"] = c.stored;
    defaults.values["accessibilityPrompted"] = c.stored;
    EXPECT_EQ(SettingsStore::setupComplete(defaults), c.expected);
    EXPECT_EQ(SettingsStore::accessibilityPrompted(defaults), c.expected);
  }
}

}  // namespace
}  // namespace glintkey
