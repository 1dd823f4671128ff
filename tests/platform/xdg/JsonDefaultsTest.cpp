/*
 * Checks the settings store against real files in a temporary folder. Most tests plant a file,
 * open a store on it, write a value, and then look at the disk or open a second store to see what
 * was really saved. The recurring rule is that a write loses nothing: foreign keys are merged, and
 * contents the store cannot read are moved to a copy beside the file before a new one is written.
 * Further tests cover failed writes, symbolic links and the choice of the configuration folder.
 */
#include <gtest/gtest.h>
#include <unistd.h>

#include <algorithm>
#include <filesystem>
#include <fstream>
#include <functional>
#include <nlohmann/json.hpp>
#include <sstream>
#include <string>
#include <string_view>
#include <vector>

#include "platform/xdg/ConfigFiles.h"
#include "platform/xdg/JsonDefaults.h"
#include "tests/support/ResultChecks.h"

namespace glintkey {
namespace {

namespace fs = std::filesystem;

// Gives each test its own folder. SetUp only names the settings folder and file and does not
// create them, so a test that plants nothing also checks that the store creates its folder.
class JsonDefaultsTest : public ::testing::Test {
 protected:
  void SetUp() override {
    std::string pattern = (fs::temp_directory_path() / "glintkey-defaults-XXXXXX").string();
    // mkdtemp replaces the X's in place, so it needs a writable buffer, and `pattern` holds the
    // real path only afterwards.
    ASSERT_NE(::mkdtemp(pattern.data()), nullptr);
    root_ = pattern;
    file_ = root_ / "glintkey" / "defaults.json";
  }
  void TearDown() override { fs::remove_all(root_); }

  // Replaces the whole file. The stream is a temporary, closed at the end of the statement, so the
  // text is on disk before a store opens it.
  void plant(std::string_view text) {
    fs::create_directories(file_.parent_path());
    std::ofstream(file_, std::ios::binary) << text;
  }
  // A missing file reads as an empty string, just like an empty one, so a test that cares about
  // the difference must check for existence itself.
  static std::string read(const fs::path& path) {
    std::ifstream in(path, std::ios::binary);
    std::ostringstream text;
    text << in.rdbuf();
    return text.str();
  }
  std::vector<std::string> folderNames() const {
    std::vector<std::string> names;
    for (const auto& e : fs::directory_iterator(file_.parent_path()))
      names.push_back(e.path().filename().string());
    // Directory order is unspecified; sorting lets callers compare with a fixed list.
    std::sort(names.begin(), names.end());
    return names;
  }
  // Matches on the prefix because the rest of the name varies from copy to copy. The order is
  // unspecified, so front() is meaningful only when there is exactly one copy.
  std::vector<fs::path> setAsideCopies() const {
    std::vector<fs::path> copies;
    for (const auto& e : fs::directory_iterator(file_.parent_path())) {
      if (e.path().filename().string().starts_with("defaults.json.corrupt-")) copies.push_back(e.path());
    }
    return copies;
  }

  fs::path root_;
  fs::path file_;
};

TEST_F(JsonDefaultsTest, ValuesSurviveARestartWithTheirTypes) {
  {
    JsonDefaults defaults(file_);
    EXPECT_EQ(errorOf(defaults.setInteger(40, "triggerKeyCode")), std::nullopt);
    EXPECT_EQ(errorOf(defaults.setInteger(-3, "negative")), std::nullopt);
    EXPECT_EQ(errorOf(defaults.setBool(true, "setupComplete")), std::nullopt);
    EXPECT_EQ(errorOf(defaults.setBool(false, "off")), std::nullopt);
    EXPECT_EQ(defaults.object("triggerKeyCode"), DefaultsValue::integer(40));
  }
  // The first store is gone by now, so these values can only have come from the file. The stored
  // `false` must stay distinct from a key that is absent.
  JsonDefaults reopened(file_);
  EXPECT_EQ(reopened.object("triggerKeyCode"), DefaultsValue::integer(40));
  EXPECT_EQ(reopened.object("negative"), DefaultsValue::integer(-3));
  EXPECT_EQ(reopened.object("setupComplete"), DefaultsValue::boolean(true));
  EXPECT_EQ(reopened.object("off"), DefaultsValue::boolean(false));
  EXPECT_EQ(reopened.object("missing"), DefaultsValue::absent());
  // The temporary file of each write is renamed away, never left behind.
  EXPECT_EQ(folderNames(), std::vector<std::string>{"defaults.json"});
}

TEST_F(JsonDefaultsTest, StoredTypesAreReportedAsFound) {
  struct Case {
    std::string_view name;
    std::string_view json;
    DefaultsValue expected;
  };
  // 18446744073709551615 is 2^64 - 1, above the signed 64-bit maximum of 9223372036854775807, so
  // it is reported as a real number instead of wrapping to -1. A null counts as a value of another
  // type, not as absent.
  const Case cases[] = {
      {"integer", R"({"k": 40})", DefaultsValue::integer(40)},
      {"digits in a string stay a string", R"({"k": "40"})", DefaultsValue::string("40")},
      {"Boolean", R"({"k": true})", DefaultsValue::boolean(true)},
      {"fraction", R"({"k": 1.5})", DefaultsValue::real(1.5)},
      {"integer beyond the signed range", R"({"k": 18446744073709551615})",
       DefaultsValue::real(18446744073709551615.0)},
      {"array", R"({"k": [1]})", DefaultsValue::other()},
      {"null", R"({"k": null})", DefaultsValue::other()},
      {"object", R"({"k": {}})", DefaultsValue::other()},
      {"missing", R"({"other": 1})", DefaultsValue::absent()},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    plant(c.json);
    EXPECT_EQ(JsonDefaults(file_).object("k"), c.expected);
  }
}

TEST_F(JsonDefaultsTest, AWriteKeepsKeysItDoesNotKnow) {
  plant(R"({"someoneElse": "keep me", "triggerKeyCode": 1})");
  JsonDefaults defaults(file_);
  EXPECT_EQ(errorOf(defaults.setInteger(40, "triggerKeyCode")), std::nullopt);
  // Parsed values are compared, so key order and spacing in the written file do not matter.
  const auto written = nlohmann::json::parse(read(file_));
  EXPECT_EQ(written, nlohmann::json::parse(R"({"someoneElse": "keep me", "triggerKeyCode": 40})"));
  EXPECT_TRUE(setAsideCopies().empty());
}

TEST_F(JsonDefaultsTest, AWriteMergesOntoWhatTheFileHoldsNow) {
  plant(R"({"triggerKeyCode": 1, "setupComplete": false})");
  JsonDefaults defaults(file_);
  // Marks triggerKeyCode as a key this store has written, which decides who wins in the merge
  // below.
  defaults.setInteger(40, "triggerKeyCode");
  // Edited by hand while the program runs: a key added, one this store has
  // not written changed, one it has written changed.
  plant(R"({"triggerKeyCode": 7, "setupComplete": true, "byHand": "yes"})");
  // Writing an unrelated key triggers the merge. triggerKeyCode goes from 7 back to 40, since this
  // store wrote it; setupComplete was only read, so the file's newer `true` stays, and byHand is
  // kept.
  EXPECT_EQ(errorOf(defaults.setInteger(9, "triggerModifiers")), std::nullopt);
  EXPECT_EQ(nlohmann::json::parse(read(file_)),
            nlohmann::json::parse(
                R"({"triggerKeyCode": 40, "triggerModifiers": 9, "setupComplete": true, "byHand": "yes"})"));
  // The write also brings the store's own view up to date with what it found in the file.
  EXPECT_EQ(defaults.object("byHand"), DefaultsValue::string("yes"));
  EXPECT_EQ(defaults.object("setupComplete"), DefaultsValue::boolean(true));

  // Made unreadable meanwhile: kept aside, and what this store holds is written.
  plant("{broken");
  defaults.setBool(true, "accessibilityPrompted");
  ASSERT_EQ(setAsideCopies().size(), 1u);
  EXPECT_EQ(read(setAsideCopies().front()), "{broken");
  // A fresh store finds the earlier key, so the rewrite held the store's earlier values and not
  // just the one being set.
  EXPECT_EQ(JsonDefaults(file_).object("triggerKeyCode"), DefaultsValue::integer(40));
}

TEST_F(JsonDefaultsTest, AFileTooLargeToReadIsKeptAsideNotRewritten) {
  // Each write reads the file again: a huge one would cost every save that.
  const std::string huge =
      R"({"triggerKeyCode": 1, "filler": ")" + std::string(JsonDefaults::maxFileBytes, 'x') + R"("})";
  // The filler alone is maxFileBytes long, so the whole text is over the limit. It is valid JSON
  // and holds the key, which leaves size as the only reason to read it as absent.
  plant(huge);
  JsonDefaults defaults(file_);
  EXPECT_EQ(defaults.object("triggerKeyCode"), DefaultsValue::absent());
  EXPECT_EQ(errorOf(defaults.setInteger(40, "triggerKeyCode")), std::nullopt);
  ASSERT_EQ(setAsideCopies().size(), 1u);
  EXPECT_EQ(fs::file_size(setAsideCopies().front()), huge.size());
  // Nothing is carried over from the large file; its old values live on only in the copy.
  EXPECT_EQ(nlohmann::json::parse(read(file_)), nlohmann::json::parse(R"({"triggerKeyCode": 40})"));
}

TEST_F(JsonDefaultsTest, AnUnreadableFileReadsEmptyAndIsKeptAsideBeforeTheFirstWrite) {
  struct Case {
    std::string_view name;
    std::string_view contents;
  };
  const Case cases[] = {
      {"not JSON", "triggerKeyCode=40"},
      {"empty file", ""},
      {"cut short", R"({"triggerKeyCode": 4)"},
      {"JSON but not an object", R"([{"triggerKeyCode": 40}])"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    // Clears the copies left by the previous case, which would upset the counts below.
    fs::remove_all(file_.parent_path());
    plant(c.contents);

    JsonDefaults defaults(file_);
    EXPECT_EQ(defaults.object("triggerKeyCode"), DefaultsValue::absent());
    // Reading alone changes nothing on disk.
    EXPECT_EQ(read(file_), c.contents);
    EXPECT_TRUE(setAsideCopies().empty());

    EXPECT_EQ(errorOf(defaults.setBool(true, "setupComplete")), std::nullopt);
    const auto copies = setAsideCopies();
    ASSERT_EQ(copies.size(), 1u);
    EXPECT_EQ(read(copies.front()), c.contents);
    // The store also reports where the copy went, and that path must be the one found on disk.
    ASSERT_TRUE(defaults.setAside().has_value());
    EXPECT_EQ(*defaults.setAside(), copies.front());
    EXPECT_EQ(nlohmann::json::parse(read(file_)), nlohmann::json::parse(R"({"setupComplete": true})"));

    // Only the first write moves the file aside; later ones replace our own file.
    EXPECT_EQ(errorOf(defaults.setInteger(40, "triggerKeyCode")), std::nullopt);
    EXPECT_EQ(setAsideCopies().size(), 1u);
  }
}

TEST_F(JsonDefaultsTest, AnEarlierSetAsideCopyIsNeverReplaced) {
  // Two corrupt files in quick succession get the same timestamp.
  plant("first");
  EXPECT_EQ(errorOf(JsonDefaults(file_).setBool(true, "a")), std::nullopt);
  plant("second");
  // A second store meets a second corrupt file. If its copy took the first one's name, "first"
  // would be lost.
  EXPECT_EQ(errorOf(JsonDefaults(file_).setBool(true, "a")), std::nullopt);

  std::vector<std::string> kept;
  for (const auto& copy : setAsideCopies()) kept.push_back(read(copy));
  // The copies are compared by content, in sorted order, as neither their names nor their listing
  // order is fixed.
  std::sort(kept.begin(), kept.end());
  EXPECT_EQ(kept, (std::vector<std::string>{"first", "second"}));
}

TEST_F(JsonDefaultsTest, AFailedWriteIsReportedAndTheValueHoldsForTheSession) {
  // The folder cannot be created: a plain file stands where it should be.
  fs::create_directories(root_);
  std::ofstream(root_ / "glintkey") << "in the way";
  JsonDefaults defaults(file_);
  EXPECT_NE(errorOf(defaults.setInteger(40, "triggerKeyCode")), std::nullopt);
  // The error does not undo the change: the value stays readable from this store although nothing
  // was saved.
  EXPECT_EQ(defaults.object("triggerKeyCode"), DefaultsValue::integer(40));
  EXPECT_EQ(read(root_ / "glintkey"), "in the way");
}

TEST_F(JsonDefaultsTest, AFolderWhereTheFileShouldBeIsKeptAside) {
  // Creating `inside` makes defaults.json itself a folder. It has to be moved as a whole, contents
  // included, before a file can take its name.
  fs::create_directories(file_ / "inside");
  JsonDefaults defaults(file_);
  EXPECT_EQ(defaults.object("k"), DefaultsValue::absent());
  EXPECT_EQ(errorOf(defaults.setBool(true, "k")), std::nullopt);
  ASSERT_EQ(setAsideCopies().size(), 1u);
  EXPECT_TRUE(fs::exists(setAsideCopies().front() / "inside"));
  EXPECT_EQ(JsonDefaults(file_).object("k"), DefaultsValue::boolean(true));
}

TEST_F(JsonDefaultsTest, NestingDeeperThanTheLimitReadsAsUnreadable) {
  // Values nested `levels` deep inside the top-level object, with brackets
  // inside a string that must not count.
  auto nested = [](int levels) {
    std::string open, close;
    for (int i = 0; i < levels; ++i) {
      open += i % 2 ? "[" : "{\"k\": ";
      close += i % 2 ? "]" : "}";
    }
    std::reverse(close.begin(), close.end());
    return R"({"triggerKeyCode": 40, "text": "[[[{{{", "deep": )" + open + "1" + close + "}";
  };
  struct Case {
    std::string_view name;
    int levels;
    bool readable;
  };
  // The top-level object counts as a level too, so maxNesting - 1 levels inside it reach the limit
  // exactly and maxNesting levels pass it by one.
  const Case cases[] = {
      {"at the limit", JsonDefaults::maxNesting - 1, true},
      {"one level past the limit", JsonDefaults::maxNesting, false},
      // Parsed, this made every later write run away.
      {"hundreds of thousands of levels", 200'000, false},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    fs::remove_all(file_.parent_path());
    const std::string contents = nested(c.levels);
    plant(contents);
    JsonDefaults defaults(file_);
    EXPECT_EQ(defaults.object("triggerKeyCode"),
              c.readable ? DefaultsValue::integer(40) : DefaultsValue::absent());
    EXPECT_EQ(errorOf(defaults.setBool(true, "setupComplete")), std::nullopt);
    // A file at the limit is merged in place; one past it is treated like corrupt text, with a
    // copy kept and only the new key written.
    EXPECT_EQ(setAsideCopies().size(), c.readable ? 0u : 1u);
    if (!c.readable) {
      EXPECT_EQ(read(setAsideCopies().front()), contents);
      EXPECT_EQ(nlohmann::json::parse(read(file_)), nlohmann::json::parse(R"({"setupComplete": true})"));
    }
  }
}

TEST_F(JsonDefaultsTest, ASymlinkedFileIsWrittenThroughToItsTarget) {
  struct Case {
    std::string_view name;
    // Where the link points, relative to the settings folder unless absolute.
    std::function<fs::path(const fs::path& dotfiles)> target;
    // If set, the path from `target` is replaced by one to current.json, which in turn links to
    // glintkey.json.
    bool chained;
    // Empty means that the target file is not created, which leaves the link dangling until the
    // store writes.
    std::string_view contents;
  };
  const Case cases[] = {
      {"relative link", [](const fs::path&) { return fs::path("../dotfiles/glintkey.json"); }, false, "{}"},
      {"absolute link", [](const fs::path& d) { return d / "glintkey.json"; }, false, "{}"},
      {"a link to a link", [](const fs::path&) { return fs::path("../dotfiles/glintkey.json"); }, true, "{}"},
      {"link to a file not there yet", [](const fs::path&) { return fs::path("../dotfiles/glintkey.json"); },
       false, ""},
      {"link to an unreadable file", [](const fs::path&) { return fs::path("../dotfiles/glintkey.json"); },
       false, "not json"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    fs::remove_all(root_);
    const fs::path dotfiles = root_ / "dotfiles";
    fs::create_directories(dotfiles);
    fs::create_directories(file_.parent_path());
    if (!c.contents.empty()) std::ofstream(dotfiles / "glintkey.json") << c.contents;
    fs::path linkTarget = c.target(dotfiles);
    if (c.chained) {
      // A relative link is resolved from the folder it lies in, so this one finds glintkey.json in
      // dotfiles, not in the settings folder.
      fs::create_symlink("glintkey.json", dotfiles / "current.json");
      linkTarget = "../dotfiles/current.json";
    }
    fs::create_symlink(linkTarget, file_);

    JsonDefaults defaults(file_);
    EXPECT_EQ(errorOf(defaults.setInteger(40, "triggerKeyCode")), std::nullopt);
    // symlink_status looks at the link itself, where status would follow it. Renaming a temporary
    // file onto defaults.json would turn the link into a plain file and leave the target stale.
    EXPECT_TRUE(fs::is_symlink(fs::symlink_status(file_))) << "the link was replaced";
    EXPECT_EQ(nlohmann::json::parse(read(dotfiles / "glintkey.json")),
              nlohmann::json::parse(R"({"triggerKeyCode": 40})"));
    EXPECT_EQ(JsonDefaults(file_).object("triggerKeyCode"), DefaultsValue::integer(40));
    // No temporary file left in either folder; an unreadable target is kept
    // aside next to itself.
    EXPECT_EQ(folderNames(), std::vector<std::string>{"defaults.json"});
    std::size_t kept = 0;
    for (const auto& e : fs::directory_iterator(dotfiles)) {
      const std::string name = e.path().filename().string();
      if (name.starts_with("glintkey.json.corrupt-")) {
        EXPECT_EQ(read(e.path()), c.contents);
        ++kept;
        continue;
      }
      EXPECT_TRUE(name == "glintkey.json" || name == "current.json") << name;
    }
    // Only the unreadable target gives a copy; a readable or missing one has nothing to keep
    // aside.
    EXPECT_EQ(kept, c.contents == "not json" ? 1u : 0u);
  }
}

TEST_F(JsonDefaultsTest, ALinkLoopIsAFailedWriteThatTouchesNothing) {
  fs::create_directories(file_.parent_path());
  // defaults.json points to loop.json and back again, so following the links never reaches a file
  // to write.
  fs::create_symlink("loop.json", file_);
  fs::create_symlink("defaults.json", file_.parent_path() / "loop.json");
  JsonDefaults defaults(file_);
  const auto written = defaults.setBool(true, "k");
  ASSERT_FALSE(written);
  EXPECT_TRUE(written.error().starts_with("too many levels of symbolic links")) << written.error();
  EXPECT_TRUE(fs::is_symlink(fs::symlink_status(file_)));
  // The unchanged listing shows that neither a temporary file nor a set-aside copy was made.
  EXPECT_EQ(folderNames(), (std::vector<std::string>{"defaults.json", "loop.json"}));
}

TEST(XdgConfigHome, FollowsTheBaseDirectoryRules) {
  struct Case {
    std::string_view name;
    // Null stands for an unset variable, as getenv reports it. Both values are passed in, so the
    // test need not change the environment.
    const char* xdgConfigHome;
    const char* home;
    std::optional<fs::path> expected;
  };
  // Only absolute paths count. A relative XDG_CONFIG_HOME is treated as unset and falls back to
  // HOME, while a relative HOME leaves nothing to fall back on.
  const Case cases[] = {
      {"absolute XDG_CONFIG_HOME wins", "/cfg", "/home/u", fs::path("/cfg")},
      {"unset falls back to HOME", nullptr, "/home/u", fs::path("/home/u/.config")},
      {"empty falls back to HOME", "", "/home/u", fs::path("/home/u/.config")},
      {"relative is ignored", "cfg", "/home/u", fs::path("/home/u/.config")},
      {"relative HOME gives nothing", nullptr, "home/u", std::nullopt},
      {"neither set", nullptr, nullptr, std::nullopt},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    EXPECT_EQ(xdgConfigHome(c.xdgConfigHome, c.home), c.expected);
  }
}

}  // namespace
}  // namespace glintkey
