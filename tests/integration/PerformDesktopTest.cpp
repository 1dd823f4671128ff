// Acting on gtk3-widget-factory on the headless desktop (scripts/headless-desktop.sh):
// a press through the accessibility action, and a click where there is none.
#include <gtest/gtest.h>
#include <systemd/sd-bus.h>

#include <algorithm>
#include <chrono>
#include <cstdlib>
#include <memory>
#include <optional>
#include <string>
#include <thread>
#include <vector>

#include "app/press/Perform.h"
#include "app/scan/AppProbe.h"
#include "app/scan/Lanes.h"
#include "app/scan/Scanner.h"
#include "platform/atspi/AtspiAccessibility.h"
#include "platform/atspi/AtspiBus.h"
#include "platform/x11/X11Desktop.h"
#include "platform/x11/X11Pointer.h"
#include "platform/x11/X11WindowActivation.h"
#include "tests/support/ChildProcess.h"

namespace glintkey {
namespace {

using namespace std::chrono_literals;
using testsupport::insideHeadlessDesktop;
using testsupport::waitUntil;

// State bits of the accessibility bus's state sets.
constexpr int kChecked = 4;
// Both bits lie below 32, so hasState finds them in the first word of the set: for 23, 23 / 32
// gives word 0 and 23 % 32 gives bit 23.
constexpr int kSelected = 23;

// Runs one gtk3-widget-factory for the whole suite and keeps it, the desktop connections and its
// window in static members, so a test has to leave the widgets in a state the next one can use.
// Elements come from showing, or from a scan in the last test, and are acted on through act or a
// LaneActionRunner. The outcome is then read with hasState, which asks the bus directly instead of
// trusting the report of the action.
class PerformDesktop : public ::testing::Test {
 protected:
  // Stops at the first missing piece and leaves the remaining members null or zero; SetUp turns
  // that into a failure of each test.
  static void SetUpTestSuite() {
    if (!insideHeadlessDesktop()) return;
    factory_ = new testsupport::Child(testsupport::spawn({"gtk3-widget-factory"}, std::getenv("DISPLAY"), -1,
                                                         testsupport::Diagnostics::discarded));
    auto desktop = X11Desktop::open();
    if (!desktop) return;
    // Ownership passes from the unique_ptr to the static pointer, which TearDownTestSuite deletes.
    desktop_ = desktop->release();
    activation_ = X11WindowActivation::open().release();
    pointer_ = X11Pointer::open().release();
    // The three functions look up desktop_ and activation_ when they are called, so both are
    // assigned first. Without an activation_ the raise just reports false.
    ax_ = new AtspiAccessibility(AXWindowSystem{
        .clientWindows = [](PID pid) { return desktop_->clientWindows(pid); },
        .activePID = [] { return desktop_->runningApps().frontmost; },
        .activate = [](WindowID window) { return activation_ && activation_->activate(window); },
    });
    Result<std::unique_ptr<AtspiBus>, std::string> bus = AtspiBus::accessibility();
    if (bus) bus_ = bus.value().release();
    // The result of the wait is not needed: each attempt starts over from the application element,
    // and windowNumber_ is assigned last, so a nonzero number means that app_ and window_ are set
    // too.
    waitUntil(
        [] {
          app_ = ax_->applicationElement(factory_->processID());
          if (app_.isNull()) return false;
          // A starting application builds its accessible objects on demand,
          // which can take longer than a scan allows.
          ax_->setMessagingTimeout(app_, 2.0f);
          auto windows = ax_->copyAttributeValue(app_, AXAttribute::windows);
          if (!windows || !windows->elements() || windows->elements()->empty()) return false;
          window_ = windows->elements()->front();
          auto number = ax_->windowNumber(window_);
          // A number of 0 counts as no window yet, the same value windowNumber_ starts with.
          if (!number || number->raw() == 0) return false;
          windowNumber_ = *number;
          return true;
        },
        15s);
  }
  // ax_ goes first because its functions reach into desktop_ and activation_. Members that were
  // never set are null, which delete accepts.
  static void TearDownTestSuite() {
    delete ax_;
    delete bus_;
    delete pointer_;
    delete activation_;
    delete desktop_;
    delete factory_;
  }
  // A failed ASSERT here keeps the test body from running, so the tests can use the static members
  // without checking them again.
  void SetUp() override {
    ASSERT_TRUE(insideHeadlessDesktop()) << "run inside scripts/headless-desktop.sh";
    ASSERT_NE(pointer_, nullptr) << "no XTest";
    ASSERT_NE(bus_, nullptr) << "no accessibility bus";
    ASSERT_NE(windowNumber_.raw(), 0u) << "gtk3-widget-factory did not show its window";
  }

  /// The element's state bit, read straight from the bus.
  static std::optional<bool> hasState(const AXElement& element, int bit) {
    AtspiBus::Reply reply = bus_->call(
        {bus_->newCall(element.bus, element.path, "org.a11y.atspi.Accessible", "GetState"), 2'000'000});
    // An unreadable state is nullopt, not false. It compares unequal to both true and false, so
    // the polling loops below keep waiting instead of taking a failed call for an answer.
    if (!reply.ok()) return std::nullopt;
    const void* data = nullptr;
    size_t size = 0;
    // The size is in bytes: 8 of them are two 32-bit words, enough for bits 0 to 63. The data
    // belongs to the message, so reply has to live until the bit is read.
    if (sd_bus_message_read_array(reply.message.get(), 'u', &data, &size) < 0 || size < 8)
      return std::nullopt;
    const auto* words = static_cast<const uint32_t*>(data);
    // Bit 4 is word 0 shifted right by 4; a bit 35 would be word 1 shifted by 3.
    return ((words[bit / 32] >> (bit % 32)) & 1u) != 0;
  }

  static std::optional<GlobalRect> frameOf(const AXElement& element) {
    auto position = ax_->copyAttributeValue(element, AXAttribute::position);
    auto size = ax_->copyAttributeValue(element, AXAttribute::size);
    if (!position || !size || !position->point() || !size->size()) return std::nullopt;
    return GlobalRect(position->point()->x, position->point()->y, size->size()->width, size->size()->height);
  }

  // Searches window_ and keeps the enabled elements of exactly this role that have a readable
  // frame. A failed search gives an empty list, just like no match, so callers assert that the
  // list is not empty.
  static std::vector<AXElement> showing(const std::string& searchKey, std::string_view role) {
    AXSearchPredicate predicate{.searchKeys = {searchKey}};
    auto found = ax_->copyParameterizedAttributeValue(
        window_, AXParameterizedAttribute::elementsForSearchPredicate, predicate);
    std::vector<AXElement> result;
    if (!found || !found->elements()) return result;
    for (const AXElement& e : *found->elements()) {
      // A search key can cover more than one role, as when page tabs are looked up with the key
      // for controls, so the role is compared here.
      auto r = ax_->copyAttributeValue(e, AXAttribute::role);
      auto enabled = ax_->copyAttributeValue(e, AXAttribute::enabled);
      if (!r || !r->string() || *r->string() != role) continue;
      // An element counts as enabled only when the attribute is readable, is a boolean and is
      // true.
      if (!enabled || !enabled->boolean() || !*enabled->boolean()) continue;
      if (frameOf(e)) result.push_back(e);
    }
    return result;
  }

  // Builds by hand the slot that a scan would otherwise supply and performs the action on the
  // calling thread. The element needs a readable frame, since its centre becomes the hit point;
  // showing leaves out elements without one.
  static PerformReport act(const AXElement& element) {
    const ActionSlot slot{.element = element,
                          .window = window_,
                          .surface = Surface::window(windowNumber_),
                          .hitPoint = frameOf(element)->center(),
                          .content = ElementContent::native};
    return performAction(factory_->processID(), app_, slot, ActingLane::otherProcess, ActionOptions{}, *ax_,
                         *pointer_, ActionClock::system());
  }

  static inline testsupport::Child* factory_ = nullptr;
  static inline X11Desktop* desktop_ = nullptr;
  static inline X11WindowActivation* activation_ = nullptr;
  static inline X11Pointer* pointer_ = nullptr;
  static inline AtspiAccessibility* ax_ = nullptr;
  static inline AtspiBus* bus_ = nullptr;
  static inline AXElement app_;
  static inline AXElement window_;
  static inline WindowID windowNumber_{0};
};

TEST_F(PerformDesktop, PressingACheckBoxFlipsIt) {
  const std::vector<AXElement> boxes = showing("AXCheckBoxSearchKey", "AXCheckBox");
  ASSERT_FALSE(boxes.empty());
  const AXElement box = boxes.front();
  const std::optional<bool> before = hasState(box, kChecked);
  ASSERT_TRUE(before.has_value());

  const PerformReport report = act(box);
  EXPECT_TRUE(report.plan.act.isPress());
  EXPECT_EQ(report.act, PerformReport::Act::pressed(0));
  // The application handles the press in its own time, so the state is polled. If the box was off,
  // this waits for on.
  EXPECT_TRUE(waitUntil([&] { return hasState(box, kChecked) == !*before; }, 2s))
      << "the check box did not flip";
  EXPECT_EQ(report.frontmostAfter, true) << "the raise made the application frontmost";

  act(box);  // leave it as it was
  // Waiting for the old state keeps a late flip from reaching the next test.
  EXPECT_TRUE(waitUntil([&] { return hasState(box, kChecked) == *before; }, 2s));
}

TEST_F(PerformDesktop, AnElementWithoutAnActionIsClickedAtItsCentreAndThePointerReturns) {
  // Notebook page tabs expose no action at all.
  std::vector<AXElement> tabs = showing("AXControlSearchKey", "AXRadioButton");
  // Drops tabs that list an action and tabs that are selected. A selected state that cannot be
  // read is nullopt, which also differs from false, so such a tab is dropped as well.
  std::erase_if(tabs, [](const AXElement& tab) {
    auto actions = ax_->copyActionNames(tab);
    return (actions && !actions->empty()) || hasState(tab, kSelected) != false;
  });
  ASSERT_FALSE(tabs.empty()) << "no unselected page tab on screen";
  const AXElement tab = tabs.front();
  // A known spot away from the tab makes the pointer's return checkable at the end.
  const GlobalPoint parked{3, 3};
  pointer_->warp(parked);
  ASSERT_EQ(pointer_->location(), parked);

  const PerformReport report = act(tab);
  EXPECT_FALSE(report.plan.act.isPress());
  EXPECT_EQ(report.act, PerformReport::Act::clicked());
  EXPECT_TRUE(waitUntil([&] { return hasState(tab, kSelected) == true; }, 2s)) << "the click missed the tab";
  EXPECT_EQ(pointer_->location(), parked);
}

TEST_F(PerformDesktop, ACheckBoxFoundByAScanIsPressedOnItsProbesLane) {
  // Results are posted to this executor and run inside runUntil, so the test's local variables are
  // written there and need no lock.
  ManualExecutor mainThread;
  Lanes lanes(
      [] {
        return std::make_unique<AtspiAccessibility>(AXWindowSystem{
            .clientWindows = [](PID pid) { return desktop_->clientWindows(pid); },
            .activePID = [] { return desktop_->runningApps().frontmost; },
            .activate = [](WindowID window) { return activation_ && activation_->activate(window); },
        });
      },
      mainThread);
  // Generous: a starting application may still be slow to answer.
  HintConfig config = HintConfig::standard();
  config.scanBudget = 3s;
  Scanner scanner(config, *desktop_, lanes);

  std::optional<ScanReport> report;
  // The scan gets its own thread so that this one is free to run posted work. The inner lambda is
  // mutable because a captured result would otherwise be const and be copied instead of moved.
  std::thread scan([&] {
    ScanReport result = scanner.scan(RunningApps{.frontmost = desktop_->runningApps().frontmost}, {});
    mainThread.post([&report, result = std::move(result)]() mutable { report = std::move(result); });
  });
  mainThread.runUntil([&] { return report.has_value(); });
  // A thread that is still joinable when it is destroyed ends the program, so the join comes
  // before any ASSERT can leave the test.
  scan.join();

  // Each candidate refers to its slot by index within its probe; the process is checked too
  // because the scan covers other applications as well.
  const auto box = std::ranges::find_if(report->candidates, [](const Candidate<ElementRef>& c) {
    const AppProbe& probe = *c.target.probe;
    return c.pid == factory_->processID() &&
           probe.slots()[static_cast<std::size_t>(c.target.slot)].role == "AXCheckBox";
  });
  ASSERT_NE(box, report->candidates.end()) << "the scan found no check box of gtk3-widget-factory";
  const AXElement element = box->target.probe->slots()[static_cast<std::size_t>(box->target.slot)].element;
  const std::optional<bool> before = hasState(element, kChecked);
  ASSERT_TRUE(before.has_value());

  LaneActionRunner runner(*pointer_);
  std::optional<PerformReport> performed;
  // The first round flips the box and the second restores it: starting from off, the expected
  // states are on, then off.
  for (int round = 0; round < 2; ++round) {
    // Without the reset, the second round would find the first round's report and not wait for its
    // own.
    performed.reset();
    runner.perform(box->target, [&](PerformReport r) {
      mainThread.post([&performed, r = std::move(r)] { performed = r; });
    });
    mainThread.runUntil([&] { return performed.has_value(); });
    EXPECT_EQ(performed->pid, factory_->processID());
    EXPECT_EQ(performed->surface, box->surface);
    EXPECT_EQ(performed->act, PerformReport::Act::pressed(0));
    const bool expected = round == 0 ? !*before : *before;
    EXPECT_TRUE(waitUntil([&] { return hasState(element, kChecked) == expected; }, 2s)) << "round " << round;
  }
}

}  // namespace
}  // namespace glintkey
