/*
 * Checks how XdgAutostart turns a desktop entry file into a login item status, and how it writes,
 * replaces and removes that file. The fixture gives each test its own temporary folder, so the
 * real autostart folder is left alone. Tests either plant an entry by hand and ask for the status,
 * or register and then look at the file and status that result. A separate table checks the
 * quoting of the program path in the Exec line.
 */
#include <gtest/gtest.h>
#include <unistd.h>

#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>
#include <string_view>

#include "platform/xdg/XdgAutostart.h"
#include "tests/support/ResultChecks.h"

namespace glintkey {
namespace {

namespace fs = std::filesystem;

class XdgAutostartTest : public ::testing::Test {
 protected:
  void SetUp() override {
    std::string pattern = (fs::temp_directory_path() / "glintkey-autostart-XXXXXX").string();
    // mkdtemp replaces the trailing XXXXXX in place, so the pattern has to be a writable string,
    // and root_ is taken from it only afterwards.
    ASSERT_NE(::mkdtemp(pattern.data()), nullptr);
    root_ = pattern;
    // The autostart folder itself is not created here, so registering in a fresh fixture also has
    // to cope with a missing parent folder.
    entry_ = root_ / "autostart" / "glintkey.desktop";
  }
  void TearDown() override { fs::remove_all(root_); }

  void plant(std::string_view text) {
    fs::create_directories(entry_.parent_path());
    // The temporary stream is closed at the end of this statement, so the text is on disk before a
    // status is read. Existing content is truncated.
    std::ofstream(entry_) << text;
  }
  // Gives an empty string when the file can't be opened.
  std::string entryText() const {
    std::ifstream in(entry_);
    std::ostringstream text;
    text << in.rdbuf();
    return text.str();
  }

  fs::path root_;
  fs::path entry_;
  const fs::path program_ = "/usr/bin/glintkey";
};

TEST_F(XdgAutostartTest, StatusFollowsTheEntry) {
  struct Case {
    std::string_view name;
    std::optional<std::string_view> entry;  // none: no file
    LoginItemStatus expected;
  };
  const Case cases[] = {
      {"no entry", std::nullopt, LoginItemStatus::notRegistered},
      {"plain entry", "[Desktop Entry]\nType=Application\nExec=x\n", LoginItemStatus::enabled},
      {"hidden", "[Desktop Entry]\nExec=x\nHidden=true\n", LoginItemStatus::notRegistered},
      {"hidden with spaces around the equals sign", "[Desktop Entry]\nHidden = true\n",
       LoginItemStatus::notRegistered},
      {"explicitly not hidden", "[Desktop Entry]\nHidden=false\n", LoginItemStatus::enabled},
      {"Hidden of an action group does not count",
       "[Desktop Entry]\nExec=x\n[Desktop Action a]\nHidden=true\n", LoginItemStatus::enabled},
      {"commented out", "[Desktop Entry]\n# Hidden=true\n", LoginItemStatus::enabled},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    // Clears the previous case's entry, so that "no entry" really means no file; removing a
    // missing file is not an error.
    fs::remove(entry_);
    if (c.entry) plant(*c.entry);
    EXPECT_EQ(XdgAutostart(entry_, program_).status(), c.expected);
  }
}

TEST_F(XdgAutostartTest, RegisterWritesAnEntryAndUnregisterRemovesIt) {
  XdgAutostart items(entry_, program_);
  EXPECT_EQ(errorOf(items.registerItem()), std::nullopt);
  EXPECT_EQ(items.status(), LoginItemStatus::enabled);
  // Compares the whole text, so a change in key order or a new key fails here too.
  EXPECT_EQ(entryText(),
            "[Desktop Entry]\nType=Application\nName=Glintkey\nTryExec=/usr/bin/glintkey\nExec=\"/usr/bin/glintkey\"\n"
            "Terminal=false\n"
            "NoDisplay=true\n");

  EXPECT_EQ(errorOf(items.unregisterItem()), std::nullopt);
  EXPECT_EQ(items.status(), LoginItemStatus::notRegistered);
  EXPECT_FALSE(fs::exists(entry_));
  // Switching off twice is not an error.
  EXPECT_EQ(errorOf(items.unregisterItem()), std::nullopt);
}

TEST_F(XdgAutostartTest, RegisterReplacesAHiddenEntry) {
  plant("[Desktop Entry]\nExec=old\nHidden=true\n");
  XdgAutostart items(entry_, program_);
  // The planted file exists but counts as not registered, so registering must overwrite it rather
  // than stop at finding a file.
  ASSERT_EQ(items.status(), LoginItemStatus::notRegistered);
  EXPECT_EQ(errorOf(items.registerItem()), std::nullopt);
  EXPECT_EQ(items.status(), LoginItemStatus::enabled);
}

TEST_F(XdgAutostartTest, AnUnknownProgramCannotBeRegistered) {
  XdgAutostart items(entry_, std::nullopt);
  EXPECT_EQ(items.status(), LoginItemStatus::notFound);
  EXPECT_EQ(errorOf(items.registerItem()), "Glintkey can't find its own program file.");
  EXPECT_FALSE(fs::exists(entry_));

  XdgAutostart noConfigFolder(std::nullopt, program_);
  EXPECT_EQ(noConfigFolder.status(), LoginItemStatus::notFound);
  EXPECT_EQ(errorOf(noConfigFolder.registerItem()), "Glintkey can't find your configuration folder.");
}

TEST_F(XdgAutostartTest, AProgramPathThatCannotBeWrittenSafelyIsRefused) {
  // Written out as is, the newline would end the Exec value and start a second Exec line.
  XdgAutostart items(entry_, fs::path("/opt/evil\nExec=/bin/sh"));
  EXPECT_EQ(errorOf(items.registerItem()),
            "Glintkey's program path can't be started at login: /opt/evil\nExec=/bin/sh");
  EXPECT_FALSE(fs::exists(entry_));
  EXPECT_EQ(XdgAutostart::desktopEntry("relative/glintkey"), std::nullopt);
}

// Two escapings stack up: `a\b` becomes `a\\b` inside the quoted argument, then each backslash
// doubles again for the file, giving four. A dollar sign becomes `\$`, then `\\$`. A percent sign
// is doubled instead.
TEST(XdgAutostartQuoting, EveryReservedCharacterStaysInsideOneArgument) {
  struct Case {
    std::string_view name;
    std::string_view path;
    std::string_view exec;  // as written in the file
  };
  const Case cases[] = {
      {"plain", "/usr/bin/glintkey", R"("/usr/bin/glintkey")"},
      {"space", "/opt/My Apps/glintkey", R"("/opt/My Apps/glintkey")"},
      {"double quote", R"(/opt/a"b)", R"("/opt/a\\"b")"},
      {"dollar", "/opt/$HOME/x", R"("/opt/\\$HOME/x")"},
      {"backtick", "/opt/`id`", R"("/opt/\\`id\\`")"},
      {"backslash needs four", R"(/opt/a\b)", R"("/opt/a\\\\b")"},
      {"percent is not a field code", "/opt/100%u", R"("/opt/100%%u")"},
      {"semicolon and ampersand are plain inside quotes", "/opt/a;b&c", R"("/opt/a;b&c")"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    EXPECT_EQ(XdgAutostart::quotedExecArgument(c.path), c.exec);
  }
}

}  // namespace
}  // namespace glintkey
