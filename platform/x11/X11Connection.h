#pragma once

#include <X11/Xlib.h>

#include <array>
#include <functional>
#include <memory>
#include <vector>

#include "platform/MainLoop.h"

namespace glintkey {

/// The main thread's own X connection, shared by the hot keys, the keyboard
/// capture and the layout lookups, and read only on the main loop. Events go
/// to listeners in stage order; the first listener that returns true consumes
/// the event. The capture listens before the hot keys, so a key the capture
/// does not swallow still reaches the hot key, as with a chain of event taps.
class X11Connection {
 public:
  enum class Stage { capture = 0, hotKeys = 1, observers = 2 };
  using Listener = std::function<bool(XEvent&)>;

  /// Opens `displayName` (null: $DISPLAY) and starts reading it on `loop`;
  /// null when there is no X server to talk to.
  static std::unique_ptr<X11Connection> open(MainLoop& loop, const char* displayName = nullptr);
  ~X11Connection();
  X11Connection(const X11Connection&) = delete;
  X11Connection& operator=(const X11Connection&) = delete;

  ::Display* display() const { return display_; }
  /// The loop the connection is read on.
  MainLoop& loop() const { return loop_; }
  Window root() const { return root_; }
  /// The XInput major opcode when the server speaks XInput 2.2, else -1.
  int xinputOpcode() const { return xinputOpcode_; }
  /// The first event code of the keyboard extension, or -1 without it.
  int xkbEventBase() const { return xkbEventBase_; }

  /// Adds a listener; its id removes it again. Objects that listen remove
  /// themselves when they go, since the connection may outlive them.
  int addListener(Stage stage, Listener listener);
  void removeListener(int id);

  /// Whether the key press being dispatched is an auto-repeat: the same key
  /// pressed again without a release, within the repeat delay. The time bound
  /// guards against releases we never saw (they go to other clients when no
  /// grab is active).
  bool currentPressIsRepeat() const { return currentIsRepeat_; }
  /// Marks the keys held right now as held since the newest event we saw, so
  /// that their repeats read as repeats; forgets every other key. Call when a
  /// grab starts or ends. Releases reach us as core events while we hold the
  /// keyboard and as raw events otherwise.
  void resyncHeldKeys();

  /// Adds an XInput raw event type to what the root window reports to us
  /// (XInput selections replace each other, so they are gathered here).
  /// Nothing happens without XInput 2.2.
  void selectRawEvent(int rawEventType);

  /// Reads and dispatches every event available now, without blocking.
  void drain();
  /// Dispatches events later on the main loop. Synchronous requests can leave
  /// events queued in memory, where the fd watch never sees them.
  void scheduleDrain();

  /// Sends `requests`, waits until the server has processed them and returns
  /// the first X error code they caused, 0 for none. Errors are not fatal.
  int trapErrors(const std::function<void()>& requests);

 private:
  X11Connection(MainLoop& loop, ::Display* display);
  void dispatch(XEvent& event);
  void noteKey(const XKeyEvent& key);

  MainLoop& loop_;
  ::Display* display_;
  Window root_;
  int xinputOpcode_ = -1;
  int xkbEventBase_ = -1;
  struct Entry {
    int id;
    Listener listener;
  };
  std::array<std::vector<Entry>, 3> listeners_;
  int nextListenerId_ = 1;
  /// Server time of the last press of each key still held, 0 when not held.
  std::array<Time, 256> heldSince_{};
  Time lastEventTime_ = 0;
  Time repeatWindow_ = 860;
  bool currentIsRepeat_ = false;
  std::vector<int> rawEvents_;
  bool drainScheduled_ = false;
  std::shared_ptr<bool> alive_ = std::make_shared<bool>(true);
};

}  // namespace glintkey
