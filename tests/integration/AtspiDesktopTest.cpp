// Against real applications on the headless desktop (scripts/headless-desktop.sh):
// gtk3-widget-factory, and a GTK application that stops answering.
#include <fcntl.h>
#include <gtest/gtest.h>
#include <poll.h>
#include <signal.h>
#include <sys/prctl.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <array>
#include <chrono>
#include <cstdlib>
#include <functional>
#include <optional>
#include <set>
#include <string>
#include <thread>
#include <vector>

#include "platform/atspi/AtspiAccessibility.h"
#include "platform/x11/X11Desktop.h"
#include "tests/support/ChildProcess.h"

namespace glintkey {
namespace {

using namespace std::chrono_literals;
using testsupport::insideHeadlessDesktop;
using Clock = std::chrono::steady_clock;

/// A program the test starts and, whatever happens, stops: on destruction,
/// and by the kernel should the test process die first.
class Child {
 public:
  explicit Child(std::vector<std::string> argv) {
    int fds[2];
    if (pipe2(fds, O_CLOEXEC) != 0) return;
    const pid_t parent = getpid();
    pid_ = fork();
    if (pid_ == 0) {
      prctl(PR_SET_PDEATHSIG, SIGKILL);
      if (getppid() != parent) _exit(127);
      dup2(fds[1], STDOUT_FILENO);
      const int devnull = open("/dev/null", O_WRONLY);
      if (devnull >= 0) dup2(devnull, STDERR_FILENO);
      std::vector<char*> args;
      for (auto& arg : argv) args.push_back(arg.data());
      args.push_back(nullptr);
      execvp(args[0], args.data());
      _exit(127);
    }
    close(fds[1]);
    stdout_ = fds[0];
  }
  ~Child() {
    if (stdout_ >= 0) close(stdout_);
    if (pid_ <= 0) return;
    kill(pid_, SIGTERM);
    for (int i = 0; i < 100; ++i) {
      if (waitpid(pid_, nullptr, WNOHANG) == pid_) return;
      std::this_thread::sleep_for(10ms);
    }
    kill(pid_, SIGKILL);
    waitpid(pid_, nullptr, 0);
  }
  Child(const Child&) = delete;
  Child& operator=(const Child&) = delete;

  PID pid() const { return PID(pid_); }
  bool started() const { return pid_ > 0; }

  /// Waits for `line` on the child's stdout.
  bool waitForLine(std::string_view line, std::chrono::milliseconds limit) {
    std::string seen;
    const auto end = Clock::now() + limit;
    while (Clock::now() < end) {
      pollfd p{stdout_, POLLIN, 0};
      if (poll(&p, 1, 50) <= 0) continue;
      char buffer[256];
      const ssize_t n = read(stdout_, buffer, sizeof buffer);
      if (n <= 0) return false;
      seen.append(buffer, static_cast<std::size_t>(n));
      if (seen.find(line) != std::string::npos) return true;
    }
    return false;
  }

 private:
  pid_t pid_ = -1;
  int stdout_ = -1;
};

/// Polls `ready` until it holds or `limit` passes: applications register on
/// the bus and build their trees some time after they start.
bool waitUntil(const std::function<bool()>& ready, std::chrono::milliseconds limit) {
  const auto end = Clock::now() + limit;
  while (Clock::now() < end) {
    if (ready()) return true;
    std::this_thread::sleep_for(20ms);
  }
  return ready();
}

constexpr float slowStartTimeout = 2.0f;

const std::array<std::string_view, 4> factNames = {"AXRole", "AXPosition", "AXSize", "AXEnabled"};

struct Facts {
  std::string role;
  std::optional<GlobalRect> frame;
  bool enabled = true;
};

Facts factsOf(AtspiAccessibility& ax, const AXElement& element) {
  auto values = ax.copyMultipleAttributeValues(element, factNames);
  if (!values || values->size() != 4) return {};
  Facts facts;
  if (const auto* role = (*values)[0].string()) facts.role = *role;
  const auto position = (*values)[1].point();
  const auto size = (*values)[2].size();
  if (position && size) facts.frame = GlobalRect(position->x, position->y, size->width, size->height);
  if (const auto* enabled = (*values)[3].boolean()) facts.enabled = *enabled;
  return facts;
}

/// Readable failure output for a facts answer.
std::string describe(const AXResult<std::vector<AXValue>>& answer) {
  if (!answer) return "error " + std::to_string(answer.error());
  std::string text;
  for (const auto& value : *answer) {
    if (const auto* s = value.string()) text += *s;
    if (const auto p = value.point()) text += std::to_string(p->x) + "," + std::to_string(p->y);
    if (const auto z = value.size()) text += std::to_string(z->width) + "x" + std::to_string(z->height);
    if (const auto* b = value.boolean()) text += *b ? "enabled" : "disabled";
    if (const auto* e = value.error()) text += "error " + std::to_string(e->code);
    text += " ";
  }
  return text;
}

class AtspiDesktop : public ::testing::Test {
 protected:
  static void SetUpTestSuite() {
    if (!insideHeadlessDesktop()) return;
    factory_ = new Child({"gtk3-widget-factory"});
    ax_ = new AtspiAccessibility();
    // The first requests to a starting application may time out while it
    // builds its widgets; wait for its window to be readable.
    waitUntil(
        [] {
          app_ = ax_->applicationElement(factory_->pid());
          if (app_.isNull()) return false;
          // A fresh application builds accessible objects on first demand,
          // which may take longer than a scan allows; these tests check
          // answers, not speed.
          ax_->setMessagingTimeout(app_, slowStartTimeout);
          auto windows = ax_->copyAttributeValue(app_, "AXWindows");
          if (!windows || windows->elements()->empty()) return false;
          window_ = windows->elements()->front();
          return factsOf(*ax_, window_).frame.has_value();
        },
        15s);
    // The window manager places the window after it maps; wait for it to
    // settle so that reads compared with each other see the same frame.
    std::optional<GlobalRect> last;
    waitUntil(
        [&] {
          const auto frame = factsOf(*ax_, window_).frame;
          const bool settled = frame && frame == last;
          last = frame;
          std::this_thread::sleep_for(100ms);
          return settled;
        },
        5s);
  }
  static void TearDownTestSuite() {
    delete ax_;
    delete factory_;
    ax_ = nullptr;
    factory_ = nullptr;
  }
  void SetUp() override {
    ASSERT_TRUE(insideHeadlessDesktop()) << "run inside scripts/headless-desktop.sh";
    ASSERT_FALSE(window_.isNull()) << "gtk3-widget-factory did not show its window";
  }

  AXResult<AXValue> search(std::vector<std::string> keys, bool visibleOnly = true) {
    AXSearchPredicate predicate{.searchKeys = std::move(keys), .visibleOnly = visibleOnly};
    return ax_->copyParameterizedAttributeValue(window_, "AXUIElementsForSearchPredicate", predicate);
  }

  static inline Child* factory_ = nullptr;
  static inline AtspiAccessibility* ax_ = nullptr;
  static inline AXElement app_;
  static inline AXElement window_;
};

TEST_F(AtspiDesktop, FindsTheApplicationByItsProcess) {
  auto role = ax_->copyAttributeValue(app_, "AXRole");
  ASSERT_TRUE(role);
  EXPECT_EQ(*role->string(), "AXApplication");
  EXPECT_EQ(ax_->processOf(app_), factory_->pid());
  EXPECT_TRUE(ax_->isProcessTrusted());

  // This test program never registers: its handle is null and answers as
  // an element that is not there.
  const AXElement self = ax_->applicationElement(PID(getpid()));
  EXPECT_TRUE(self.isNull());
  auto selfRole = ax_->copyAttributeValue(self, "AXRole");
  ASSERT_FALSE(selfRole);
  EXPECT_EQ(selfRole.error(), AXError::invalidUIElement);
}

TEST_F(AtspiDesktop, ReadsRolesExtentsAndStatesOfControls) {
  const Facts window = factsOf(*ax_, window_);
  EXPECT_EQ(window.role, "AXWindow");
  ASSERT_TRUE(window.frame);

  auto matches = search({"AXButtonSearchKey", "AXCheckBoxSearchKey", "AXControlSearchKey"});
  ASSERT_TRUE(matches);
  std::set<std::string> roles;
  int enabled = 0;
  int disabled = 0;
  for (const auto& element : *matches->elements()) {
    const Facts facts = factsOf(*ax_, element);
    SCOPED_TRACE(element.path + " " + facts.role);
    roles.insert(facts.role);
    ASSERT_TRUE(facts.frame);
    // Showing controls lie on the window (a few pixels of shadow aside).
    EXPECT_FALSE(facts.frame->intersection(*window.frame).isEmpty());
    (facts.enabled ? enabled : disabled)++;
  }
  EXPECT_TRUE(roles.contains("AXButton"));
  EXPECT_TRUE(roles.contains("AXCheckBox"));
  EXPECT_TRUE(roles.contains("AXRadioButton"));
  EXPECT_TRUE(roles.contains("AXPopUpButton"));
  // The factory shows insensitive twins of its controls.
  EXPECT_GT(enabled, 0);
  EXPECT_GT(disabled, 0);
}

TEST_F(AtspiDesktop, FactsOfManyElementsAtOnceEqualThoseReadOneByOne) {
  auto matches = search({"AXButtonSearchKey", "AXControlSearchKey"});
  ASSERT_TRUE(matches);
  std::vector<AXElement> elements = *matches->elements();
  ASSERT_GT(elements.size(), 2u);
  // A bad handle in the middle fails alone.
  const std::size_t bad = elements.size() / 2;
  elements.insert(elements.begin() + static_cast<std::ptrdiff_t>(bad),
                  AXElement{app_.bus, "/org/a11y/atspi/accessible/987654321"});
  elements.push_back(window_);

  const auto together = ax_->copyMultipleAttributeValuesOfEach(elements, factNames);
  ASSERT_EQ(together.size(), elements.size());
  for (std::size_t i = 0; i < elements.size(); ++i) {
    SCOPED_TRACE(elements[i].path);
    EXPECT_EQ(describe(together[i]), describe(ax_->copyMultipleAttributeValues(elements[i], factNames)));
  }
  ASSERT_FALSE(together[bad]);
  EXPECT_EQ(together[bad].error(), AXError::invalidUIElement);
}

TEST_F(AtspiDesktop, TheApplicationSocketAnswersAsTheBusDoes) {
  // The whole tree, level by level, read once over the application's own
  // socket and once through the bus daemon: every answer must agree, menus
  // (whose role depends on the parent) and a bad handle included.
  AtspiAccessibility throughBus({}, false);
  throughBus.setMessagingTimeout(app_, slowStartTimeout);
  const std::array<std::string_view, 5> names = {"AXRole", "AXPosition", "AXSize", "AXEnabled", "AXChildren"};
  std::vector<AXElement> level = {app_, AXElement{app_.bus, "/org/a11y/atspi/accessible/987654321"}};
  std::size_t read = 0;
  std::set<std::string> roles;
  while (!level.empty()) {
    const auto direct = ax_->copyMultipleAttributeValuesOfEach(level, names);
    const auto bus = throughBus.copyMultipleAttributeValuesOfEach(level, names);
    // The role read alone (its states and parent are then asked only where
    // it depends on them) names the same role.
    const auto roleAlone =
        ax_->copyMultipleAttributeValuesOfEach(level, std::array<std::string_view, 1>{"AXRole"});
    ASSERT_EQ(direct.size(), level.size());
    ASSERT_EQ(bus.size(), level.size());
    ASSERT_EQ(roleAlone.size(), level.size());
    std::vector<AXElement> next;
    for (std::size_t i = 0; i < level.size(); ++i) {
      SCOPED_TRACE(level[i].path);
      ASSERT_EQ(describe(direct[i]), describe(bus[i]));
      ASSERT_EQ(bool(roleAlone[i]), bool(direct[i]));
      if (!direct[i]) continue;
      EXPECT_EQ((*roleAlone[i])[0], (*direct[i])[0]);
      if (const auto* role = (*direct[i])[0].string()) roles.insert(*role);
      if (const auto* children = (*direct[i])[4].elements()) {
        ASSERT_NE((*bus[i])[4].elements(), nullptr);
        EXPECT_EQ(*children, *(*bus[i])[4].elements());
        next.insert(next.end(), children->begin(), children->end());
      }
    }
    read += level.size();
    level = std::move(next);
  }
  EXPECT_GT(read, 100u);
  std::string seen;
  for (const auto& role : roles) seen += role + " ";
  // Menu items are among them: their role is read with their parent's.
  EXPECT_TRUE(roles.contains("AXMenuItem")) << seen;
}

TEST_F(AtspiDesktop, SearchFindsOnlyShowingElementsOfTheAskedRoles) {
  auto showing = search({"AXCheckBoxSearchKey"});
  auto all = search({"AXCheckBoxSearchKey"}, false);
  ASSERT_TRUE(showing);
  ASSERT_TRUE(all);
  ASSERT_FALSE(showing->elements()->empty());
  // The factory's other pages hold check boxes too, none of them showing.
  EXPECT_LT(showing->elements()->size(), all->elements()->size());
  for (const auto& element : *showing->elements()) {
    SCOPED_TRACE(element.path);
    EXPECT_TRUE(std::find(all->elements()->begin(), all->elements()->end(), element) !=
                all->elements()->end());
    EXPECT_EQ(factsOf(*ax_, element).role, "AXCheckBox");
  }
  auto none = search({"AXHeadingSearchKey"});
  ASSERT_TRUE(none);
  EXPECT_TRUE(none->elements()->empty());
}

TEST_F(AtspiDesktop, ChildrenAndWindowsAreElementLists) {
  auto children = ax_->copyAttributeValue(window_, "AXChildren");
  ASSERT_TRUE(children);
  ASSERT_FALSE(children->elements()->empty());
  for (const auto& child : *children->elements()) EXPECT_EQ(child.bus, window_.bus);
}

TEST_F(AtspiDesktop, ATreeViewOfCellsGivesOneElementPerVisibleRow) {
  // The factory's first page shows a four-column tree view; it exposes its
  // cells, not rows, and makes them on demand.
  std::vector<AXElement> tables;
  std::optional<AXValue> rows;
  std::vector<AXElement> level = {window_};
  while (!level.empty() && tables.empty()) {
    std::vector<AXElement> next;
    for (const auto& element : level) {
      auto children = ax_->copyAttributeValue(element, "AXChildren");
      // The page also holds an empty list box.
      if (factsOf(*ax_, element).role == "AXTable") {
        auto shown = ax_->copyAttributeValue(element, "AXVisibleRows");
        if (shown && shown->elements() && shown->elements()->size() > 1) {
          tables.push_back(element);
          rows = std::move(shown).value();
        }
      }
      if (children && children->elements())
        next.insert(next.end(), children->elements()->begin(), children->elements()->end());
    }
    level = std::move(next);
  }
  ASSERT_FALSE(tables.empty());
  ASSERT_TRUE(rows);
  // Children made on demand are never listed.
  auto children = ax_->copyAttributeValue(tables.front(), "AXChildren");
  ASSERT_TRUE(children);
  EXPECT_TRUE(children->elements() && children->elements()->empty());
  std::set<double> tops;
  std::vector<Facts> asked;
  for (const auto& row : *rows->elements()) {
    const Facts facts = factsOf(*ax_, row);
    SCOPED_TRACE(row.path + " " + facts.role);
    EXPECT_EQ(facts.role, "AXRow");
    ASSERT_TRUE(facts.frame);
    // One per row: no two stand at the same height.
    EXPECT_TRUE(tops.insert(facts.frame->y).second);
    asked.push_back(facts);
  }

  // Within a scan, the rows' role and extents come from the read that found
  // them, once each, and match what asking gives.
  ax_->setCallDeadline(std::chrono::steady_clock::now() + 10s);
  auto again = ax_->copyAttributeValue(tables.front(), "AXVisibleRows");
  ASSERT_TRUE(again);
  ASSERT_EQ(*again->elements(), *rows->elements());
  for (std::size_t i = 0; i < again->elements()->size(); ++i) {
    const AXElement& row = (*again->elements())[i];
    const std::size_t before = ax_->objectCacheReads();
    const Facts served = factsOf(*ax_, row);
    EXPECT_EQ(ax_->objectCacheReads(), before + 2) << "role and extents of " << row.path;
    EXPECT_EQ(served.role, asked[i].role);
    EXPECT_EQ(served.frame, asked[i].frame);
    EXPECT_EQ(served.enabled, asked[i].enabled);
    const std::size_t afterServed = ax_->objectCacheReads();
    EXPECT_EQ(factsOf(*ax_, row).frame, asked[i].frame);
    EXPECT_EQ(ax_->objectCacheReads(), afterServed) << "asked again";
  }
  ax_->setCallDeadline(std::nullopt);
}

TEST_F(AtspiDesktop, AnObjectCacheFetchedAheadServesOnlyTheScanItWasFetchedFor) {
  const Facts live = factsOf(*ax_, window_);
  struct Case {
    const char* name;
    /// Whether the read that follows belongs to the scan it was fetched for.
    bool itsScan;
    /// Whether the read of another application of that scan ends first.
    bool anotherReadFirst;
  };
  // Each on a context of its own: how much one scan used its cache decides
  // whether the next fetches one.
  for (const Case& c : {Case{"its scan", true, false}, Case{"its scan, after another read of it", true, true},
                        Case{"another scan", false, false}}) {
    SCOPED_TRACE(c.name);
    AtspiAccessibility ax;
    const AXElement app = ax.applicationElement(factory_->pid());
    ax.setMessagingTimeout(app, slowStartTimeout);
    // The cache is fetched once a scan has read the application and met
    // no long child list.
    ax.setCallDeadline(Clock::now() + 10s);
    EXPECT_EQ(factsOf(ax, window_).frame, live.frame);
    ax.setCallDeadline(std::nullopt);
    const auto deadline = Clock::now() + 10s;
    ax.startScanOf(app, deadline);
    ASSERT_EQ(ax.objectCacheFetches(), 1u) << "the factory's toolkit keeps a cache worth fetching";
    EXPECT_EQ(factsOf(ax, window_).frame, live.frame);
    EXPECT_EQ(ax.objectCacheReads(), 0u) << "served before its scan began";
    if (c.anotherReadFirst) {
      ax.setCallDeadline(deadline);
      ax.setCallDeadline(std::nullopt);
    }

    // Its scan takes it as it is; any other drops it and fetches its own.
    ax.setCallDeadline(c.itsScan ? deadline : deadline + 1s);
    const Facts read = factsOf(ax, window_);
    EXPECT_GT(ax.objectCacheReads(), 0u);
    EXPECT_EQ(ax.objectCacheFetches(), c.itsScan ? 1u : 2u);
    EXPECT_EQ(read.role, live.role);
    EXPECT_EQ(read.frame, live.frame);
    EXPECT_EQ(read.enabled, live.enabled);
    ax.setCallDeadline(std::nullopt);
  }
}

TEST_F(AtspiDesktop, ElementsAndAttributesThatAreNotThere) {
  struct Case {
    std::string_view name;
    AXElement element;
    std::string_view attribute;
    int32_t expected;
  };
  const Case cases[] = {
      {"unknown object of a live application",
       {app_.bus, "/org/a11y/atspi/accessible/987654321"},
       "AXRole",
       -25202},
      {"bus name nobody owns", {":1.999999", "/org/a11y/atspi/accessible/root"}, "AXRole", -25202},
      {"malformed bus name", {"not a name", "/org/a11y/atspi/accessible/root"}, "AXRole", -25202},
      {"unknown attribute", window_, "AXNoSuchAttribute", -25205},
      {"no global menu bar", app_, "AXMenuBar", -25212},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    auto value = ax_->copyAttributeValue(c.element, c.attribute);
    ASSERT_FALSE(value);
    EXPECT_EQ(value.error(), c.expected);
  }
  auto unknownParameter = ax_->copyParameterizedAttributeValue(window_, "AXNoSuchParameter", {});
  ASSERT_FALSE(unknownParameter);
  EXPECT_EQ(unknownParameter.error(), -25213);
}

TEST_F(AtspiDesktop, PairsTheWindowWithItsClientWindow) {
  auto desktop = X11Desktop::open();
  ASSERT_TRUE(desktop.has_value());
  X11Desktop* x11 = desktop->get();
  AtspiAccessibility ax(AXWindowSystem{
      .clientWindows = [x11](PID pid) { return x11->clientWindows(pid); }, .activePID = {}, .activate = {}});
  ax.setMessagingTimeout(app_, slowStartTimeout);
  const auto clients = x11->clientWindows(factory_->pid());
  ASSERT_FALSE(clients.empty());
  auto number = ax.windowNumber(window_);
  ASSERT_TRUE(number);
  ASSERT_NE(number->raw(), 0u);
  EXPECT_TRUE(
      std::any_of(clients.begin(), clients.end(), [&](const ClientWindow& c) { return c.id == *number; }));

  // Without the window system's list nothing can be certain.
  auto unknown = ax_->windowNumber(window_);
  ASSERT_TRUE(unknown);
  EXPECT_EQ(unknown->raw(), 0u);
}

TEST_F(AtspiDesktop, PressesAControl) {
  auto boxes = search({"AXCheckBoxSearchKey"});
  ASSERT_TRUE(boxes);
  const auto target = std::find_if(boxes->elements()->begin(), boxes->elements()->end(),
                                   [](const AXElement& e) { return factsOf(*ax_, e).enabled; });
  ASSERT_NE(target, boxes->elements()->end());
  auto actions = ax_->copyActionNames(*target);
  ASSERT_TRUE(actions);
  ASSERT_FALSE(actions->empty());
  EXPECT_EQ(actions->front(), "AXPress");
  EXPECT_TRUE(ax_->performAction(*target, "AXPress"));
  EXPECT_EQ(ax_->performAction(*target, "AXShowMenu"), fail(AXError::actionUnsupported));
}

TEST(AtspiUnresponsive, AnApplicationThatNeverAnswersTimesOut) {
  ASSERT_TRUE(insideHeadlessDesktop()) << "run inside scripts/headless-desktop.sh";
  Child stuck({"/usr/bin/python3", GLINTKEY_SOURCE_DIR "/tests/integration/never_answers.py"});
  ASSERT_TRUE(stuck.waitForLine("ready", 15s)) << "the test application did not start";
  AtspiAccessibility ax;
  AXElement app;
  // The bus daemon, not the application, tells processes apart, so the
  // application is found although it answers nothing.
  ASSERT_TRUE(waitUntil(
      [&] {
        app = ax.applicationElement(stuck.pid());
        return !app.isNull();
      },
      5s));

  struct Case {
    std::string_view name;
    float timeout;
  };
  const Case cases[] = {{"extras-only timeout", 0.05f}, {"standard timeout", 0.15f}};
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    ax.setMessagingTimeout(app, c.timeout);
    const auto start = Clock::now();
    auto role = ax.copyAttributeValue(app, "AXRole");
    const auto waited = Clock::now() - start;
    ASSERT_FALSE(role);
    EXPECT_EQ(role.error(), AXError::cannotComplete);
    // It waited for the timeout, and not for the bus's default of 25 s.
    EXPECT_GE(waited, std::chrono::duration<float>(c.timeout) - 5ms);
    EXPECT_LT(waited, 3s);
    auto facts = ax.copyMultipleAttributeValues(app, factNames);
    ASSERT_FALSE(facts);
    EXPECT_EQ(facts.error(), AXError::cannotComplete);
  }
  EXPECT_EQ(ax.performAction(app, "AXPress"), fail(AXError::cannotComplete));
}

}  // namespace
}  // namespace glintkey
