#pragma once

#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <memory>
#include <optional>
#include <sstream>
#include <string>
#include <string_view>
#include <vector>

#include "tests/support/ChildProcess.h"

// The whole program on the headless desktop, driven as a user would: the
// trigger chord and typed letters through xdotool, and what it did through
// its trace lines (GLINTKEY_TRACE), so no step waits on a guessed delay.
namespace glintkey::testsupport {

/// Runs a shell command; its standard output, or none when it failed.
inline std::optional<std::string> capture(const std::string& command) {
  FILE* pipe = ::popen(command.c_str(), "r");
  if (pipe == nullptr) return std::nullopt;
  std::string out;
  char buffer[65536];
  size_t n;
  while ((n = std::fread(buffer, 1, sizeof buffer, pipe)) > 0) out.append(buffer, n);
  if (::pclose(pipe) != 0) return std::nullopt;
  return out;
}

/// One label as the program announced it.
struct Shown {
  std::string label;
  std::string role;
  double x = 0, y = 0, width = 0, height = 0;
  double centreX() const { return x + width / 2; }
  double centreY() const { return y + height / 2; }
};

/// The program, started with a settings folder of its own whose setup is
/// done (so no settings window opens), tracing what it does.
class TracedProgram {
 public:
  /// Starts `program` and waits until it is ready; null when it never was.
  static std::unique_ptr<TracedProgram> start(const std::string& program, const std::string& name) {
    auto traced = std::unique_ptr<TracedProgram>(new TracedProgram);
    traced->configHome_ =
        std::filesystem::temp_directory_path() / ("glintkey-" + name + "-" + std::to_string(::getpid()));
    std::filesystem::create_directories(traced->configHome_ / "glintkey");
    std::ofstream(traced->configHome_ / "glintkey" / "defaults.json") << R"({"setupComplete": true})";
    ::setenv("XDG_CONFIG_HOME", traced->configHome_.c_str(), 1);
    ::setenv("GLINTKEY_TRACE", "1", 1);
    traced->child_ = spawn({program}, std::getenv("DISPLAY"));
    for (std::string line = traced->child_.readLine(20s); !line.empty();
         line = traced->child_.readLine(20s)) {
      if (line == "ready") return traced;
    }
    return nullptr;
  }

  ~TracedProgram() {
    child_.stop();
    std::error_code ignored;
    std::filesystem::remove_all(configHome_, ignored);
  }

  const Child& child() const { return child_; }

  /// Reads trace lines until one starts with `prefix`; that line, or empty.
  std::string waitFor(std::string_view prefix, std::vector<std::string>* seen = nullptr) const {
    for (std::string line = child_.readLine(10s); !line.empty(); line = child_.readLine(10s)) {
      if (seen) seen->push_back(line);
      if (line.starts_with(prefix)) return line;
    }
    return {};
  }

  /// Presses the chord and waits for the labels; every label shown (none
  /// when none came up).
  std::vector<Shown> openLabels() const {
    if (!capture("xdotool key super+shift+space")) return {};
    const std::string labels = waitFor("labels ");
    const int count = labels.starts_with("labels ") ? std::atoi(labels.c_str() + 7) : 0;
    std::vector<Shown> hints;
    // The label lines follow the count line at once.
    for (int i = 0; i < count; ++i) {
      std::istringstream in(child_.readLine(5s));
      std::string word;
      Shown hint;
      in >> word >> hint.label >> hint.role >> hint.x >> hint.y >> hint.width >> hint.height;
      if (word == "hint") hints.push_back(hint);
    }
    return hints;
  }

  /// Types a label's letters; the program's log line about the action
  /// ("perform pid ...: <plan>, <what was done>"), or empty.
  std::string type(const Shown& hint) const {
    if (!capture("xdotool type --delay 30 " + hint.label)) return {};
    const std::string line = waitFor("log perform pid ");
    return line.empty() ? line : line.substr(4);
  }

 private:
  TracedProgram() = default;
  std::filesystem::path configHome_;
  Child child_;
};

}  // namespace glintkey::testsupport
