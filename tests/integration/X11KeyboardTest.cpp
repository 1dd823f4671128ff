// Runs on a real X server (the headless desktop): the hot key, the keyboard
// capture and the pointer against keys and clicks sent by xdotool, with a
// window of our own standing in for the focused text entry.
#include <gmock/gmock.h>
#include <gtest/gtest.h>

// After the test framework: X.h defines macros (None, Bool) that break it.
#include <X11/Xlib.h>
#include <X11/Xutil.h>

#include <chrono>
#include <cstdlib>
#include <memory>
#include <string>
#include <string_view>
#include <thread>
#include <vector>

#include "app/keys/HotKeyCenter.h"
#include "app/keys/KeyCapture.h"
#include "app/keys/KeyboardLayout.h"
#include "platform/MainLoop.h"
#include "platform/x11/X11Connection.h"
#include "platform/x11/X11Desktop.h"
#include "platform/x11/X11HotKeys.h"
#include "platform/x11/X11KeyCodes.h"
#include "platform/x11/X11KeyboardGrab.h"
#include "platform/x11/X11Pointer.h"
#include "platform/x11/XkbKeyboardCharacters.h"

namespace glintkey {
namespace {

using namespace std::chrono_literals;
using ::testing::Contains;
using ::testing::IsEmpty;
using ::testing::Not;

const unsigned kSpace = *X11KeyCodes::xKeyCode(49);

constexpr auto kWait = 3000ms;
/// How long to keep pumping to be sure something did not arrive.
constexpr auto kQuiet = 300ms;

bool haveXdotool() { return std::system("command -v xdotool >/dev/null 2>&1") == 0; }

/// Runs xdotool with fixed arguments and waits for it to finish.
void xdotool(const std::string& arguments) {
  ASSERT_EQ(std::system(("xdotool " + arguments).c_str()), 0) << arguments;
}

/// Another client: a focused window that records the keys and buttons it
/// receives, like a text entry.
class Entry {
 public:
  Entry() : display_(XOpenDisplay(nullptr)) {
    if (display_ == nullptr) return;
    XSetWindowAttributes attributes{};
    attributes.override_redirect = True;
    attributes.event_mask = KeyPressMask | ButtonPressMask | StructureNotifyMask;
    window_ = XCreateWindow(display_, DefaultRootWindow(display_), kX, kY, kSize, kSize, 0, CopyFromParent,
                            InputOutput, CopyFromParent, CWOverrideRedirect | CWEventMask, &attributes);
    XMapRaised(display_, window_);
    XEvent event;
    XWindowEvent(display_, window_, StructureNotifyMask, &event);  // wait until mapped
    focus();
  }
  ~Entry() {
    if (display_ == nullptr) return;
    XDestroyWindow(display_, window_);
    XCloseDisplay(display_);
  }
  bool ok() const { return display_ != nullptr; }
  ::Display* display() const { return display_; }

  void focus() {
    XSetInputFocus(display_, window_, RevertToPointerRoot, CurrentTime);
    XSync(display_, False);
  }
  /// Collects what has arrived so far.
  void collect() {
    while (XPending(display_) > 0) {
      XEvent event;
      XNextEvent(display_, &event);
      if (event.type == KeyPress) keys.push_back(event.xkey.keycode);
      if (event.type == ButtonPress) ++buttons;
    }
  }
  GlobalPoint centre() const { return {kX + kSize / 2.0, kY + kSize / 2.0}; }

  /// X key codes of the key presses received.
  std::vector<unsigned> keys;
  int buttons = 0;

 private:
  static constexpr int kX = 200, kY = 150, kSize = 200;
  ::Display* display_;
  Window window_ = 0;
};

class X11KeyboardTest : public ::testing::Test {
 protected:
  void SetUp() override {
    if (std::getenv("DISPLAY") == nullptr) GTEST_SKIP() << "needs an X display";
    if (!haveXdotool()) GTEST_SKIP() << "needs xdotool";
    connection = X11Connection::open(loop);
    ASSERT_NE(connection, nullptr);
    hotKeys = std::make_unique<X11HotKeys>(connection.get());
    grab = std::make_unique<X11KeyboardGrab>(connection.get());
    characters = std::make_unique<XkbKeyboardCharacters>(connection.get());
    layout = std::make_unique<KeyboardLayout>(*characters);
    center = std::make_unique<HotKeyCenter>(*hotKeys);
    capture = std::make_unique<KeyCapture>(HotKey::commandShiftSpace(), Alphabet::standard(), *layout, *grab);
    center->onPress = [this] { ++presses; };
    capture->onKey = [this](KeyInput input) { keys.push_back(input); };
    capture->onMouseDown = [this] { ++mouseDowns; };
    capture->onLost = [this] { ++losses; };
    entry = std::make_unique<Entry>();
    ASSERT_TRUE(entry->ok());
  }

  void TearDown() override {
    if (capture) capture->setActive(false);
    if (center) center->unregister();
    loop.pump(0ms);
  }

  template <typename Predicate>
  bool pumpUntil(Predicate done) {
    return loop.pumpUntil(done, kWait);
  }
  /// Pumps for a while so that anything still on its way arrives.
  void settle() {
    loop.pumpUntil([] { return false; }, kQuiet);
    entry->collect();
  }

  PolledMainLoop loop;
  std::unique_ptr<X11Connection> connection;
  std::unique_ptr<X11HotKeys> hotKeys;
  std::unique_ptr<X11KeyboardGrab> grab;
  std::unique_ptr<XkbKeyboardCharacters> characters;
  std::unique_ptr<KeyboardLayout> layout;
  std::unique_ptr<HotKeyCenter> center;
  std::unique_ptr<KeyCapture> capture;
  std::unique_ptr<Entry> entry;
  int presses = 0;
  std::vector<KeyInput> keys;
  int mouseDowns = 0;
  int losses = 0;
};

TEST_F(X11KeyboardTest, ChordReachesOnPressWhateverTheLocks) {
  struct Case {
    std::string_view name;
    std::string_view lockKey;  // toggled on before the chord and off after
  };
  const Case cases[] = {{"no lock", ""}, {"Caps Lock on", "Caps_Lock"}, {"Num Lock on", "Num_Lock"}};
  ASSERT_EQ(center->registerHotKey(HotKey::commandShiftSpace()), HotKeyRegistration::registered());
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    if (!c.lockKey.empty()) xdotool("key " + std::string(c.lockKey));
    const int before = presses;
    xdotool("key super+shift+space");
    EXPECT_TRUE(pumpUntil([&] { return presses == before + 1; }));
    if (!c.lockKey.empty()) xdotool("key " + std::string(c.lockKey));
  }
  settle();
  EXPECT_EQ(presses, 3);
  // The modifiers and locks reach the window; the chord's key does not.
  EXPECT_THAT(entry->keys, Not(Contains(kSpace))) << "the chord leaked to the focused window";
}

TEST_F(X11KeyboardTest, UnregisteredChordGoesToTheFocusedWindow) {
  ASSERT_TRUE(center->registerHotKey(HotKey::commandShiftSpace()).isRegistered());
  center->unregister();
  xdotool("key super+shift+space");
  settle();
  EXPECT_EQ(presses, 0);
  EXPECT_THAT(entry->keys, Contains(kSpace));
}

TEST_F(X11KeyboardTest, ChordHeldByAnotherClientFails) {
  const HotKey chord{40, Modifiers::of({Modifiers::control(), Modifiers::option()})};  // Ctrl+Alt+K
  ::Display* other = entry->display();
  XGrabKey(other, static_cast<int>(*X11KeyCodes::xKeyCode(chord.keyCode)), ControlMask | Mod1Mask,
           DefaultRootWindow(other), False, GrabModeAsync, GrabModeAsync);
  XSync(other, False);

  EXPECT_EQ(center->registerHotKey(chord), HotKeyRegistration::failed(-9878));
  EXPECT_EQ(center->registered(), std::nullopt);
  // The failure took nothing of ours or theirs with it: a free chord still works.
  EXPECT_TRUE(center->registerHotKey(HotKey::commandShiftSpace()).isRegistered());
  XUngrabKey(other, AnyKey, AnyModifier, DefaultRootWindow(other));
  XSync(other, False);
}

TEST_F(X11KeyboardTest, KeysWithoutAPositionCannotBeGrabbed) {
  struct Case {
    std::string_view name;
    uint16_t keyCode;
  };
  const Case cases[] = {{"a gap in the table", 52}, {"beyond the table", 128}, {"far beyond", 65535}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    EXPECT_EQ(center->registerHotKey({c.keyCode, Modifiers::command()}), HotKeyRegistration::failed(-9879));
    EXPECT_EQ(center->registered(), std::nullopt);
  }
}

TEST_F(X11KeyboardTest, CaptureTakesLettersFromTheFocusedWindowUntilSwitchedOff) {
  ASSERT_TRUE(center->registerHotKey(HotKey::commandShiftSpace()).isRegistered());
  ASSERT_TRUE(capture->setActive(true));

  xdotool("type sad");
  EXPECT_TRUE(pumpUntil([&] { return keys.size() == 3; }));
  EXPECT_EQ(keys,
            (std::vector<KeyInput>{KeyInput::letter(U's'), KeyInput::letter(U'a'), KeyInput::letter(U'd')}));

  xdotool("key Escape");
  EXPECT_TRUE(pumpUntil([&] { return keys.size() == 4; }));
  EXPECT_EQ(keys.back(), KeyInput::escape());

  // The chord is let through to the hot key even though the capture holds the keyboard.
  xdotool("key super+shift+space");
  EXPECT_TRUE(pumpUntil([&] { return presses == 1; }));

  settle();
  EXPECT_THAT(entry->keys, IsEmpty()) << "captured keys reached the focused window";
  EXPECT_EQ(keys.size(), 4u);

  ASSERT_TRUE(capture->setActive(false));
  xdotool("type k");
  settle();
  EXPECT_EQ(entry->keys, std::vector<unsigned>{*X11KeyCodes::xKeyCode(40)});
  EXPECT_EQ(keys.size(), 4u);
  EXPECT_EQ(losses, 0);
}

TEST_F(X11KeyboardTest, HeldKeysRepeatOnlyWhereTheyShould) {
  // The server repeats a held key about every 40 ms after its delay.
  ASSERT_TRUE(center->registerHotKey(HotKey::commandShiftSpace()).isRegistered());
  ASSERT_TRUE(capture->setActive(true));

  xdotool("keydown s sleep 1.2 keyup s");
  settle();
  EXPECT_EQ(keys, std::vector<KeyInput>{KeyInput::letter(U's')}) << "a held letter typed more than once";

  keys.clear();
  xdotool("keydown BackSpace sleep 1.2 keyup BackSpace");
  settle();
  EXPECT_GT(keys.size(), 2u) << "a held Delete should keep removing letters";
  EXPECT_THAT(keys, testing::Each(KeyInput::backspace()));

  // Held while capturing: the chord passes through once, not once per repeat.
  xdotool("keydown super+shift+space sleep 1.2 keyup super+shift+space");
  settle();
  EXPECT_EQ(presses, 1);

  // Held while not capturing: the hot key fires once as well.
  ASSERT_TRUE(capture->setActive(false));
  xdotool("keydown super+shift+space sleep 1.2 keyup super+shift+space");
  settle();
  EXPECT_EQ(presses, 2);

  // A new stroke right after counts again.
  xdotool("key super+shift+space");
  EXPECT_TRUE(pumpUntil([&] { return presses == 3; }));
}

TEST_F(X11KeyboardTest, ChordThatClosesTheCaptureCountsAgainRightAfter) {
  // As the session does: the chord while capturing switches the capture off,
  // within the press, so the key's release goes elsewhere.
  center->onPress = [this] {
    ++presses;
    if (capture->isActive()) capture->setActive(false);
  };
  ASSERT_TRUE(center->registerHotKey(HotKey::commandShiftSpace()).isRegistered());
  ASSERT_TRUE(capture->setActive(true));
  // Pumped while the key is still down, as a person holds it.
  std::thread stroke([] { xdotool("keydown super+shift+space sleep 0.15 keyup super+shift+space"); });
  EXPECT_TRUE(pumpUntil([&] { return presses == 1; }));
  stroke.join();
  settle();
  EXPECT_FALSE(capture->isActive());
  xdotool("key super+shift+space");
  EXPECT_TRUE(pumpUntil([&] { return presses == 2; })) << "the new stroke was taken for a repeat";
}

TEST_F(X11KeyboardTest, LostGrabIsTakenBackOnceElseReported) {
  ASSERT_TRUE(capture->setActive(true));
  ::Display* ours = connection->display();

  // The grab ends behind the capture's back: it is taken back at once.
  XUngrabKeyboard(ours, CurrentTime);
  XFlush(ours);
  settle();
  EXPECT_TRUE(capture->isActive());
  EXPECT_EQ(losses, 0);
  xdotool("type s");
  EXPECT_TRUE(pumpUntil([&] { return keys.size() == 1; }));

  // It ends and another client takes the keyboard first: the loss is reported.
  ::Display* other = entry->display();
  XUngrabKeyboard(ours, CurrentTime);
  XFlush(ours);
  XSync(ours, False);
  ASSERT_EQ(XGrabKeyboard(other, DefaultRootWindow(other), False, GrabModeAsync, GrabModeAsync, CurrentTime),
            GrabSuccess);
  XSync(other, False);
  EXPECT_TRUE(pumpUntil([&] { return losses == 1; }));
  EXPECT_FALSE(capture->isActive());
  XUngrabKeyboard(other, CurrentTime);
  XSync(other, False);
}

TEST_F(X11KeyboardTest, MousePressIsReportedAndStillLands) {
  ASSERT_TRUE(capture->setActive(true));
  const GlobalPoint at = entry->centre();
  xdotool("mousemove " + std::to_string(int(at.x)) + " " + std::to_string(int(at.y)) + " click 1");
  EXPECT_TRUE(pumpUntil([&] { return mouseDowns == 1; }));
  settle();
  EXPECT_EQ(entry->buttons, 1);
  EXPECT_EQ(mouseDowns, 1);

  // Wheel steps are not presses.
  xdotool("click 4");
  settle();
  EXPECT_EQ(mouseDowns, 1);
}

TEST_F(X11KeyboardTest, OwnClickLandsWithoutBeingReported) {
  auto pointer = X11Pointer::open();
  ASSERT_NE(pointer, nullptr);
  ASSERT_TRUE(capture->setActive(true));
  const GlobalPoint at = entry->centre();
  for (MouseEventType type : {MouseEventType::moved, MouseEventType::leftDown, MouseEventType::leftUp}) {
    EXPECT_TRUE(pointer->post(type, at));
  }
  settle();
  EXPECT_EQ(entry->buttons, 1);
  EXPECT_EQ(mouseDowns, 0);
  EXPECT_EQ(pointer->location(), at);
}

TEST_F(X11KeyboardTest, PointerIsRememberedAndPutBack) {
  auto pointer = X11Pointer::open();
  ASSERT_NE(pointer, nullptr);
  pointer->warp({640.4, 100.6});
  EXPECT_EQ(pointer->location(), (GlobalPoint{640, 101}));
  EXPECT_FALSE(pointer->post(MouseEventType::moved, {1e9, 0}));
  pointer->beep();
}

TEST_F(X11KeyboardTest, KeyboardHeldByAnotherClientCannotBeCaptured) {
  ::Display* other = entry->display();
  ASSERT_EQ(XGrabKeyboard(other, DefaultRootWindow(other), False, GrabModeAsync, GrabModeAsync, CurrentTime),
            GrabSuccess);
  XSync(other, False);
  EXPECT_FALSE(capture->setActive(true));
  EXPECT_FALSE(capture->isActive());

  XUngrabKeyboard(other, CurrentTime);
  XSync(other, False);
  EXPECT_TRUE(capture->setActive(true));
  EXPECT_TRUE(capture->isActive());
}

TEST_F(X11KeyboardTest, ChordStillFiresOnceWhileAnotherClientHoldsTheKeyboard) {
  // An open menu holds the keyboard this way: the passive grab cannot fire,
  // the raw events still tell us.
  ASSERT_TRUE(center->registerHotKey(HotKey::commandShiftSpace()).isRegistered());
  ::Display* other = entry->display();
  ASSERT_EQ(XGrabKeyboard(other, DefaultRootWindow(other), False, GrabModeAsync, GrabModeAsync, CurrentTime),
            GrabSuccess);
  XSync(other, False);
  xdotool("key super+shift+space");
  EXPECT_TRUE(pumpUntil([&] { return presses == 1; }));
  xdotool("key shift+space");
  xdotool("key super+space");
  settle();
  EXPECT_EQ(presses, 1) << "only the whole chord fires, and once";
  XUngrabKeyboard(other, CurrentTime);
  XSync(other, False);
  xdotool("key super+shift+space");
  EXPECT_TRUE(pumpUntil([&] { return presses == 2; })) << "and through the passive grab again";
  settle();
  EXPECT_EQ(presses, 2);
}

TEST_F(X11KeyboardTest, AHoldThatIsNoMenuIsNeverCapturedBeside) {
  // A grab without a popup of the active application (a prompt, a locker)
  // keeps the keyboard, also for a capture that knows the desktop.
  auto desktop = X11Desktop::open();
  ASSERT_TRUE(desktop);
  X11KeyboardGrab aware(connection.get(), desktop->get());
  KeyCapture awareCapture(HotKey::commandShiftSpace(), Alphabet::standard(), *layout, aware);
  ::Display* other = entry->display();
  ASSERT_EQ(XGrabKeyboard(other, DefaultRootWindow(other), False, GrabModeAsync, GrabModeAsync, CurrentTime),
            GrabSuccess);
  XSync(other, False);
  EXPECT_TRUE(aware.isHeldElsewhere());
  EXPECT_FALSE(awareCapture.setActive(true));
  EXPECT_FALSE(aware.isBesideMenu());
  XUngrabKeyboard(other, CurrentTime);
  XSync(other, False);
  EXPECT_FALSE(aware.isHeldElsewhere());
}

TEST_F(X11KeyboardTest, LayoutTypesAndNamesKeysOfTheServerKeymap) {
  struct Case {
    std::string_view name;
    uint16_t keyCode;
    std::optional<char32_t> character;
    std::string_view keyName;
  };
  // The headless server runs a US keymap.
  const Case cases[] = {
      {"letter", 0, U'a', "A"},
      {"digit", 18, U'1', "1"},
      {"space has a fixed name", 49, U' ', "Space"},
      {"a modifier types nothing", 56, std::nullopt, "key 56"},
      {"a code with no key", 52, std::nullopt, "key 52"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    EXPECT_EQ(layout->character(c.keyCode), c.character);
    EXPECT_EQ(layout->name(c.keyCode), c.keyName);
  }
}

}  // namespace
}  // namespace glintkey
