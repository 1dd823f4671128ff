// KWinDesktop against a stand-in for KWin on a private session bus: a peer
// that owns org.kde.KWin, takes our script over the scripting interface as
// KWin does, and sends what a script would send to the name it finds in it.
#include <gtest/gtest.h>
#include <systemd/sd-bus.h>

#include <atomic>
#include <csignal>
#include <cstdio>
#include <cstring>
#include <mutex>
#include <optional>
#include <cstdlib>
#include <fstream>
#include <regex>
#include <sstream>
#include <string>
#include <thread>

#include "platform/wayland/KWinDesktop.h"

namespace glintkey {
namespace {

/// A private session bus for this test, and DBUS_SESSION_BUS_ADDRESS on it.
class PrivateBus {
 public:
  // With --fork the started command exits once the daemon runs in the background, so pclose() does
  // not wait for the daemon itself. The address and the pid arrive as one line each, in that
  // order.
  PrivateBus() {
    FILE* out = ::popen("dbus-daemon --session --fork --nopidfile --print-address=1 --print-pid=1", "r");
    if (out == nullptr) return;
    char line[512];
    if (std::fgets(line, sizeof line, out) != nullptr) address_ = std::string(line, std::strcspn(line, "\n"));
    if (std::fgets(line, sizeof line, out) != nullptr) pid_ = std::atoi(line);
    ::pclose(out);
    // Kept as an optional so that the destructor can tell a variable that was unset from one that
    // had a value.
    if (const char* old = std::getenv("DBUS_SESSION_BUS_ADDRESS")) previous_ = old;
    ::setenv("DBUS_SESSION_BUS_ADDRESS", address_.c_str(), 1);
  }
  // The tests declare the bus first, so it goes last: FakeKWin has joined its thread before the
  // daemon is ended and the environment changed back.
  ~PrivateBus() {
    if (pid_ > 0) ::kill(pid_, SIGTERM);
    if (previous_) ::setenv("DBUS_SESSION_BUS_ADDRESS", previous_->c_str(), 1);
    else ::unsetenv("DBUS_SESSION_BUS_ADDRESS");
  }
  bool ok() const { return !address_.empty() && pid_ > 0; }

 private:
  std::string address_;
  int pid_ = 0;
  std::optional<std::string> previous_;
};

/// Answers loadScript, start and unloadScript as KWin does; on start, sends
/// `report` to the service the loaded script names, without waiting.
class FakeKWin {
 public:
  // Needs PrivateBus to exist already, since sd_bus_open_user() takes the address from the
  // environment. The object is registered before the name is claimed, so whoever sees org.kde.KWin
  // owned can call it at once.
  explicit FakeKWin(std::string report) : report_(std::move(report)) {
    if (sd_bus_open_user(&bus_) < 0) return;
    // Static because sd-bus keeps pointing at the table after registration.
    static const sd_bus_vtable vtable[] = {
        SD_BUS_VTABLE_START(0),
        SD_BUS_METHOD("loadScript", "ss", "i", &FakeKWin::load, 0),
        SD_BUS_METHOD("start", "", "", &FakeKWin::start, 0),
        SD_BUS_METHOD("unloadScript", "s", "b", &FakeKWin::unload, 0),
        SD_BUS_VTABLE_END,
    };
    sd_bus_add_object_vtable(bus_, nullptr, "/Scripting", "org.kde.kwin.Scripting", vtable, this);
    if (sd_bus_request_name(bus_, "org.kde.KWin", 0) < 0) return;
    // From here on only this thread uses bus_, until the destructor has joined it; an sd-bus
    // connection must not be used from two threads at once. The handlers below run inside
    // sd_bus_process().
    thread_ = std::jthread([this](std::stop_token stop) {
      while (!stop.stop_requested()) {
        if (sd_bus_process(bus_, nullptr) == 0) sd_bus_wait(bus_, 20'000);
      }
    });
  }
  ~FakeKWin() {
    if (thread_.joinable()) {
      thread_.request_stop();
      thread_.join();
    }
    sd_bus_flush_close_unref(bus_);
  }

  // Atomic because the bus thread counts while the test reads.
  std::atomic<int> unloaded{0};
  /// The error the report's receiver answered with ("" before an answer,
  /// "none" for success).
  std::string answer() {
    // Polls for about two seconds (200 times 10 ms), with the lock released during each sleep so
    // that answered() can store the result.
    for (int i = 0; i < 200; ++i) {
      {
        std::lock_guard lock(mutex_);
        if (!answer_.empty()) return answer_;
      }
      std::this_thread::sleep_for(std::chrono::milliseconds(10));
    }
    return {};
  }

 private:
  static int load(sd_bus_message* m, void* data, sd_bus_error*) {
    auto* self = static_cast<FakeKWin*>(data);
    const char* file = nullptr;
    const char* name = nullptr;
    sd_bus_message_read(m, "ss", &file, &name);
    // Read before the reply is sent, while the caller still waits, so the script's file need not
    // outlast the call.
    std::ifstream in(file);
    std::stringstream text;
    text << in.rdbuf();
    self->script_ = text.str();
    return sd_bus_reply_method_return(m, "i", 1);
  }
  static int start(sd_bus_message* m, void* data, sd_bus_error*) {
    auto* self = static_cast<FakeKWin*>(data);
    std::smatch found;
    // A script line such as var service = ":1.7"; yields :1.7 as the destination. Without a match
    // no report is sent, yet start still succeeds.
    if (std::regex_search(self->script_, found, std::regex(R"re(var service = "([^"]+)";)re"))) {
      // Asynchronous because the receiver may itself be waiting for the reply to start, which a
      // blocking call here would hold back.
      sd_bus_call_method_async(self->bus_, nullptr, found[1].str().c_str(), kwin::kReportPath,
                               kwin::kReportInterface, "Windows", &FakeKWin::answered, self, "s",
                               self->report_.c_str());
    }
    return sd_bus_reply_method_return(m, "");
  }
  static int unload(sd_bus_message* m, void* data, sd_bus_error*) {
    ++static_cast<FakeKWin*>(data)->unloaded;
    return sd_bus_reply_method_return(m, "b", 1);
  }
  static int answered(sd_bus_message* m, void* data, sd_bus_error*) {
    auto* self = static_cast<FakeKWin*>(data);
    const sd_bus_error* e = sd_bus_message_get_error(m);
    std::lock_guard lock(self->mutex_);
    // Success is stored as "none" because answer() takes an empty string to mean that nothing has
    // come yet.
    self->answer_ = e != nullptr ? std::string(e->name) + ": " + (e->message ? e->message : "") : "none";
    return 0;
  }

  sd_bus* bus_ = nullptr;
  std::string report_;
  std::string script_;
  std::mutex mutex_;
  std::string answer_;
  std::jthread thread_;
};

// "active" repeats the window's id, which is how the first test comes to expect pid 77 as the
// frontmost application.
constexpr const char* kOneWindow = R"({"windows": [{"id": "{w}", "pid": 77, "caption": "Notes",
  "frame": [10, 20, 300, 200], "buffer": [0, 0, 320, 230], "client": [10, 20, 300, 200]}],
  "screens": [[0, 0, 1280, 800]], "active": "{w}"})";

TEST(KWinDesktopBus, TheScriptsFirstReportServesTheQueries) {
  PrivateBus bus;
  ASSERT_TRUE(bus.ok());
  FakeKWin kwin(kOneWindow);
  EXPECT_TRUE(KWinDesktop::present());
  auto opened = KWinDesktop::open();
  ASSERT_TRUE(opened) << opened.error();
  std::shared_ptr<KWinDesktop> desktop = std::move(opened).value();
  EXPECT_EQ(desktop->runningApps().frontmost, PID(77));
  EXPECT_EQ(desktop->displays(), (std::vector<Display>{{DisplayID(1), {0, 0, 1280, 800}}}));
  ASSERT_EQ(desktop->clientWindows(PID(77)).size(), 1u);
  EXPECT_EQ(desktop->clientWindows(PID(77))[0].name, "Notes");
  EXPECT_EQ(kwin.answer(), "none");
  // Taken after opening, so an unload made while opening cannot pass for the one expected from
  // reset().
  const int before = kwin.unloaded;
  desktop.reset();
  // Read without waiting, so the unload call must have been handled by the time reset() returns.
  EXPECT_GT(kwin.unloaded, before) << "the script is unloaded when the desktop goes";
}

// The window has an id and a pid but no caption. The refusal must show on both sides: in the error
// from open() and in the D-Bus error sent back to the script's side.
TEST(KWinDesktopBus, AMalformedReportIsRefusedAndSaysWhy) {
  PrivateBus bus;
  ASSERT_TRUE(bus.ok());
  FakeKWin kwin(R"({"windows": [{"id": "{w}", "pid": 77}]})");
  auto desktop = KWinDesktop::open();
  ASSERT_FALSE(desktop);
  EXPECT_NE(desktop.error().find("lacks its id, pid or caption"), std::string::npos) << desktop.error();
  // The pattern spans the end of the error's name and the ": " with which answered() joins the
  // message to it.
  EXPECT_TRUE(testing::internal::RE::PartialMatch(kwin.answer(), "InvalidArgs: .*malformed")) << kwin.answer();
}

// The bus itself works here; only the owner of org.kde.KWin is absent.
TEST(KWinDesktopBus, NoKWinNoDesktop) {
  PrivateBus bus;
  ASSERT_TRUE(bus.ok());
  EXPECT_FALSE(KWinDesktop::present());
  EXPECT_FALSE(KWinDesktop::open());
}

}  // namespace
}  // namespace glintkey
