/*
 * Holds one global shortcut through calls to KDE's shortcut service. grab turns the chord into a
 * Qt key number, registers the action, sets its key, reads from the reply whether the service gave
 * it, and then follows the press signal; ungrab unregisters the action. registered_ tells that the
 * service knows the action, grabbed_ that presses may reach the handler. The signal match is made
 * once and outlives ungrab, so the callback tests grabbed_ itself.
 */
#include "platform/wayland/KWinHotKeys.h"

#include <xkbcommon/xkbcommon.h>

#include <cctype>
#include <string>

#include "platform/wayland/KWinDesktop.h"
#include "platform/x11/X11KeyCodes.h"

namespace glintkey {

namespace {

constexpr const char* kService = "org.kde.kglobalaccel";
constexpr const char* kPath = "/kglobalaccel";
constexpr const char* kInterface = "org.kde.KGlobalAccel";
constexpr const char* kComponentInterface = "org.kde.kglobalaccel.Component";
constexpr const char* kComponent = "glintkey";
constexpr const char* kAction = "show";
/// setShortcut's flags: set the keys given (SetPresent), not those saved
/// for the action before (NoAutoloading).
constexpr std::uint32_t kSetGiven = 2 | 4;

/// The action's id as the service takes it: component, action, and their
/// names to show.
int appendActionId(sd_bus_message* m) {
  // The 4 is the array's length and has to match the strings after it: sd-bus reads as many
  // arguments as it says.
  return sd_bus_message_append(m, "as", 4, kComponent, kAction, "Glintkey", "Show the labels");
}

/// The key symbol at `xKeyCode` on a US keyboard's first level.
xkb_keysym_t usSymbol(unsigned xKeyCode) {
  // Built at the first call and kept for the life of the process. A failed build is kept as well:
  // each later call then finds no symbol, and qtKeyOf gives no key.
  static xkb_keymap* const reference = [] {
    xkb_context* context = xkb_context_new(XKB_CONTEXT_NO_FLAGS);
    if (context == nullptr) return static_cast<xkb_keymap*>(nullptr);
    const xkb_rule_names us{"evdev", "pc105", "us", "", ""};
    xkb_keymap* keymap = xkb_keymap_new_from_names(context, &us, XKB_KEYMAP_COMPILE_NO_FLAGS);
    xkb_context_unref(context);
    return keymap;
  }();
  if (reference == nullptr) return XKB_KEY_NoSymbol;
  const xkb_keysym_t* symbols = nullptr;
  if (xkb_keymap_key_get_syms_by_level(reference, xKeyCode, 0, 0, &symbols) <= 0) return XKB_KEY_NoSymbol;
  return symbols[0];
}

}  // namespace

namespace kwin {

std::optional<std::int32_t> qtKeyOf(HotKey chord) {
  const auto code = X11KeyCodes::xKeyCode(chord.keyCode);
  if (!code) return std::nullopt;
  const xkb_keysym_t sym = usSymbol(*code);
  std::int32_t key = 0;
  // In this range a key symbol equals its ASCII code. Qt names letter keys by their capitals, so
  // the symbol 0x61 (a) becomes 0x41; with Shift and Command the result is 0x12000041.
  if (sym >= 0x20 && sym <= 0x7e) {
    key = std::toupper(static_cast<int>(sym));
  } else if (sym >= XKB_KEY_F1 && sym <= XKB_KEY_F12) {
    // Both sides number F1 to F12 in one run: F5 lies 4 past F1 and becomes 0x01000034.
    key = 0x01000030 + static_cast<std::int32_t>(sym - XKB_KEY_F1);
  } else {
    static constexpr std::pair<xkb_keysym_t, std::int32_t> kSpecial[] = {
        {XKB_KEY_Escape, 0x01000000}, {XKB_KEY_Tab, 0x01000001},  {XKB_KEY_BackSpace, 0x01000003},
        {XKB_KEY_Return, 0x01000004}, {XKB_KEY_Delete, 0x01000007}, {XKB_KEY_Home, 0x01000010},
        {XKB_KEY_End, 0x01000011},    {XKB_KEY_Left, 0x01000012}, {XKB_KEY_Up, 0x01000013},
        {XKB_KEY_Right, 0x01000014},  {XKB_KEY_Down, 0x01000015}, {XKB_KEY_Page_Up, 0x01000016},
        {XKB_KEY_Page_Down, 0x01000017},
    };
    for (const auto& [s, k] : kSpecial) {
      if (s == sym) key = k;
    }
  }
  if (key == 0) return std::nullopt;
  if (chord.modifiers.contains(Modifiers::shift())) key |= 0x02000000;
  if (chord.modifiers.contains(Modifiers::control())) key |= 0x04000000;
  if (chord.modifiers.contains(Modifiers::option())) key |= 0x08000000;
  if (chord.modifiers.contains(Modifiers::command())) key |= 0x10000000;
  return key;
}

}  // namespace kwin

KWinHotKeys::~KWinHotKeys() {
  ungrab();
  // The match holds a raw pointer to this object, so it has to go before the object does.
  sd_bus_slot_unref(match_);
}

int32_t KWinHotKeys::installHandler(std::function<void()> onPressed) {
  onPressed_ = std::move(onPressed);
  return HotKeyStatus::noError;
}

int KWinHotKeys::onPressed(sd_bus_message* m, void* data, sd_bus_error*) {
  auto* self = static_cast<KWinHotKeys*>(data);
  const char* component = nullptr;
  const char* action = nullptr;
  if (sd_bus_message_read(m, "ss", &component, &action) < 0) return 0;
  // A press can still arrive after ungrab, since the match stays installed; hence the test of
  // grabbed_ beside those of the names.
  if (self->grabbed_ && std::string_view(component) == kComponent && std::string_view(action) == kAction &&
      self->onPressed_)
    self->onPressed_();
  return 0;
}

bool KWinHotKeys::subscribe() {
  if (match_ != nullptr) return true;
  sd_bus* bus = desktop_.bus();
  sd_bus_error error = SD_BUS_ERROR_NULL;
  sd_bus_message* reply = nullptr;
  // The component's object exists once an action of it is registered.
  int r = sd_bus_call_method(bus, kService, kPath, kInterface, "getComponent", &error, &reply, "s", kComponent);
  const char* path = nullptr;
  if (r >= 0) r = sd_bus_message_read(reply, "o", &path);
  // Copied before the unref below, since path points into the reply.
  std::string componentPath = r >= 0 && path != nullptr ? path : "";
  sd_bus_message_unref(reply);
  sd_bus_error_free(&error);
  if (componentPath.empty()) return false;
  return sd_bus_match_signal(bus, &match_, nullptr, componentPath.c_str(), kComponentInterface,
                             "globalShortcutPressed", &KWinHotKeys::onPressed, this) >= 0;
}

int32_t KWinHotKeys::grab(HotKey chord) {
  // The old chord goes first, so a grab that fails leaves none held.
  ungrab();
  const auto key = kwin::qtKeyOf(chord);
  if (!key) return HotKeyStatus::invalidKey;
  sd_bus* bus = desktop_.bus();
  // Sends one method call whose arguments `append` writes, and stops at the first step that fails.
  // The request is released here on every path; a reply that is not null belongs to the caller,
  // who must unref it.
  auto call = [&](const char* method, auto&& append) -> sd_bus_message* {
    sd_bus_message* m = nullptr;
    sd_bus_message* reply = nullptr;
    sd_bus_error error = SD_BUS_ERROR_NULL;
    int r = sd_bus_message_new_method_call(bus, &m, kService, kPath, kInterface, method);
    if (r >= 0) r = append(m);
    if (r >= 0) r = sd_bus_call(bus, m, 0, &error, &reply);
    sd_bus_message_unref(m);
    sd_bus_error_free(&error);
    return r >= 0 ? reply : nullptr;
  };
  sd_bus_message* registered = call("doRegister", [](sd_bus_message* m) { return appendActionId(m); });
  if (registered == nullptr) return HotKeyStatus::internalError;
  sd_bus_message_unref(registered);
  // Set before the key is asked for, so that from here on ungrab undoes the registration.
  registered_ = true;
  sd_bus_message* set = call("setShortcut", [&](sd_bus_message* m) {
    int r = appendActionId(m);
    if (r >= 0) r = sd_bus_message_append(m, "ai", 1, *key);
    if (r >= 0) r = sd_bus_message_append(m, "u", kSetGiven);
    return r;
  });
  // A blocking call may read signals off the socket into the bus's queue, where no new input would
  // announce them. They are handled from the loop, after grab has returned.
  loop_.post([this] { desktop_.processQueued(); });
  if (set == nullptr) return HotKeyStatus::internalError;
  const void* keys = nullptr;
  std::size_t size = 0;
  const int r = sd_bus_message_read_array(set, 'i', &keys, &size);
  // size counts bytes, not keys. An empty array fails the second test, so keys is not read then.
  const bool got = r >= 0 && size >= sizeof(std::int32_t) && *static_cast<const std::int32_t*>(keys) == *key;
  sd_bus_message_unref(set);
  if (!got) {
    ungrab();
    return HotKeyStatus::alreadyTaken;
  }
  if (!subscribe()) {
    ungrab();
    return HotKeyStatus::internalError;
  }
  grabbed_ = true;
  return HotKeyStatus::noError;
}

void KWinHotKeys::ungrab() {
  grabbed_ = false;
  if (!registered_) return;
  registered_ = false;
  sd_bus_message* reply = nullptr;
  sd_bus_error error = SD_BUS_ERROR_NULL;
  // Forgets the action and its keys; fails only when the service is gone.
  (void)sd_bus_call_method(desktop_.bus(), kService, kPath, kInterface, "unregister", &error, &reply, "ss",
                           kComponent, kAction);
  sd_bus_message_unref(reply);
  sd_bus_error_free(&error);
}

}  // namespace glintkey
