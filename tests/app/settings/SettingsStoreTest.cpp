/*
 * Checks how settings are read from and written to a defaults store, and how a failed write is
 * reported. SettingsStore works on whatever store it is handed: loadStored filters by type, load
 * also validates and falls back to the standard trigger, and save writes the key code and the
 * modifiers one after the other. ReportingDefaults wraps another store and passes reads and writes
 * through, telling the log and the user about a failure. It remembers the last reason between
 * writes, so its tests depend on the order of their steps. Most tests use a fake store, and the
 * last one a real file.
 */
#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <string>
#include <string_view>
#include <vector>

#include "app/settings/SettingsStore.h"
#include "platform/xdg/JsonDefaults.h"
#include "tests/support/FakeDefaults.h"
#include "tests/support/FakeLog.h"
#include "tests/support/FakeNotice.h"
#include "tests/support/ResultChecks.h"

namespace glintkey {
namespace {

// Differs from the standard trigger in both parts, so loading it back proves that the stored
// values were used.
constexpr HotKey kControlOptionK{40, Modifiers{12}};

TEST(SettingsStore, AFreshStoreGivesTheStandardTriggerAndNoFlags) {
  FakeDefaults defaults;
  EXPECT_EQ(SettingsStore::load(defaults), UserSettings::standard());
  EXPECT_FALSE(SettingsStore::setupComplete(defaults));
  EXPECT_FALSE(SettingsStore::accessibilityPrompted(defaults));
  // Reading must not seed the store with the standard values.
  EXPECT_TRUE(defaults.writes.empty());
}

TEST(SettingsStore, SaveStoresBothValuesAsIntegersAndLoadReadsThemBack) {
  FakeDefaults defaults;
  ASSERT_TRUE(SettingsStore::save(defaults, kControlOptionK));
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
  // Type and wholeness are all that loadStored checks, so 300 passes here although no key has that
  // code. A double counts if it is whole: 40.0 gives 40 and 40.5 gives nothing. 1e19 is whole but
  // above the largest 64-bit integer, about 9.22e18, and converting it would be undefined. A
  // Boolean isn't read as 1, nor a string of digits as its number.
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
    // Held at a good value, so the check below shows that a bad key code doesn't take the
    // modifiers down with it.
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
  // One bad half discards both. With the string "40" and modifiers 12 the result is the full
  // standard trigger, never its key combined with the stored 12. The code 128 is an integer and
  // passes the type check, but load refuses it as out of range, and 2 is refused because it holds
  // none of the modifiers a shortcut needs.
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
  // There is no conversion: the integer 1 and the string "true" both count as not set.
  const Case cases[] = {
      {"true", DefaultsValue::boolean(true), true},      {"false", DefaultsValue::boolean(false), false},
      {"integer one", DefaultsValue::integer(1), false}, {"string", DefaultsValue::string("true"), false},
      {"missing", DefaultsValue::absent(), false},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    FakeDefaults defaults;
    defaults.values["setupComplete"] = c.stored;
    // Both flags get the same value, since both must follow the same rule.
    defaults.values["accessibilityPrompted"] = c.stored;
    EXPECT_EQ(SettingsStore::setupComplete(defaults), c.expected);
    EXPECT_EQ(SettingsStore::accessibilityPrompted(defaults), c.expected);
  }
}

TEST(ReportingDefaults, AFailedSaveIsLoggedAndShownOnceUntilItRecoversOrTheReasonChanges) {
  FakeDefaults stored;
  FakeLog log;
  FakeNotice notice;
  // One wrapper serves all the steps, because what it tells depends on the reason it told last.
  ReportingDefaults defaults(stored, log, notice);
  struct Step {
    std::string_view name;
    std::string writeError;
    // The reasons reported during this step alone, empty when the step has to stay silent.
    std::vector<std::string> told;
  };
  // Steps two and three fail for the same reason, so the third is silent. Step four changes the
  // reason and is told. Step six repeats the reason of step four, yet is told because the working
  // save in between wiped the memory.
  const Step steps[] = {
      {"a save that works tells nothing", "", {}},
      // One save writes both keys: told once, not once per key.
      {"the first failed save is told", "No space left on device", {"No space left on device"}},
      {"the same failure again is not told again", "No space left on device", {}},
      {"another reason is told", "Read-only file system", {"Read-only file system"}},
      {"a save that works again tells nothing", "", {}},
      {"a failure after a recovery is told again", "Read-only file system", {"Read-only file system"}},
  };
  for (const Step& step : steps) {
    SCOPED_TRACE(step.name);
    // An empty text makes the fake's writes succeed.
    stored.writeError = step.writeError;
    // Cleared for each step, so the lists hold just what this step told.
    log.entries.clear();
    notice.messages.clear();
    // Writes two keys through the wrapper, so a failing step meets the same failure twice.
    const auto saved = SettingsStore::save(defaults, kControlOptionK);
    // Told or not, the failure is handed on.
    EXPECT_EQ(errorOf(saved), step.writeError.empty() ? std::nullopt : std::optional(step.writeError));
    std::vector<FakeLog::Entry> expectedLog;
    std::vector<std::string> expectedNotices;
    for (const std::string& reason : step.told) {
      // The log line ends with the bare reason, while the notice for the user closes with a full
      // stop.
      expectedLog.push_back({LogLevel::defaultLevel, "settings not saved: " + reason});
      expectedNotices.push_back("Settings couldn't be saved: " + reason + ".");
    }
    EXPECT_EQ(log.entries, expectedLog);
    EXPECT_EQ(notice.messages, expectedNotices);
    // The values hold for the session whatever happened on disk.
    EXPECT_EQ(SettingsStore::load(defaults), UserSettings{kControlOptionK});
  }
}

TEST(ReportingDefaults, TheFileStoreTellsWhyItCouldNotWrite) {
  namespace fs = std::filesystem;
  // mkdtemp replaces the six X in place, so it needs a writable string, and the path is taken from
  // it afterwards.
  std::string pattern = (fs::temp_directory_path() / "glintkey-report-XXXXXX").string();
  ASSERT_NE(::mkdtemp(pattern.data()), nullptr);
  const fs::path root = pattern;
  // The settings folder cannot be made: a plain file stands in its place.
  std::ofstream(root / "glintkey") << "in the way";
  // The store's folder has the same path as the plain file just written, so creating the folder
  // fails even for a user with full rights.
  JsonDefaults file(root / "glintkey" / "defaults.json");
  FakeLog log;
  FakeNotice notice;
  ReportingDefaults defaults(file, log, notice);
  (void)defaults.setBool(true, SettingsStore::setupCompleteKey);
  // Done before the checks, since a failing ASSERT leaves the test at once and the folder would
  // stay behind. Later uses of root need just its text.
  fs::remove_all(root);
  ASSERT_EQ(notice.messages.size(), 1u);
  // The wording after the path is left open, so the start and the final full stop are compared and
  // not the whole text.
  EXPECT_TRUE(notice.messages[0].starts_with("Settings couldn't be saved: cannot create " +
                                             (root / "glintkey").string()))
      << notice.messages[0];
  EXPECT_TRUE(notice.messages[0].ends_with(".")) << notice.messages[0];
  ASSERT_EQ(log.entries.size(), 1u);
  EXPECT_EQ(log.entries[0].level, LogLevel::defaultLevel);
  EXPECT_TRUE(log.entries[0].message.starts_with("settings not saved: cannot create "))
      << log.entries[0].message;
}

}  // namespace
}  // namespace glintkey
