// Types on KWin through its fake input protocol, for the KWin desktop
// tests (KWin has no virtual keyboard for wtype). Each argument is one
// step: "+name" presses a key, "-name" releases it, "name" taps it; a name
// is an evdev key name without KEY_ ("leftmeta", "space", "esc", "a").
// Waits a moment first and between taps, as a hand would.
//
//   kwin_fake_keys +leftmeta +leftshift space -leftshift -leftmeta
#include <linux/input-event-codes.h>
#include <wayland-client.h>

#include <chrono>
#include <cstdio>
#include <cstring>
#include <map>
#include <string>
#include <thread>

#include "platform/wayland/protocols/fake-input-client-protocol.h"

namespace {

// Filled in by global() during the first roundtrip; still null after it means that the compositor
// did not offer the interface.
org_kde_kwin_fake_input* fakeInput = nullptr;

void global(void*, wl_registry* registry, std::uint32_t name, const char* interface, std::uint32_t version) {
  // Keyboard keys came with version 4 of the protocol, so an older offer is passed over, and a
  // newer one is bound as 4.
  if (std::strcmp(interface, org_kde_kwin_fake_input_interface.name) == 0 && version >= 4)
    fakeInput = static_cast<org_kde_kwin_fake_input*>(
        wl_registry_bind(registry, name, &org_kde_kwin_fake_input_interface, 4));
}
// Does nothing, but must exist: libwayland calls each listener entry without accepting a null one.
void globalRemove(void*, wl_registry*, std::uint32_t) {}
const wl_registry_listener registryListener{global, globalRemove};

// Gives the evdev code, or -1 for a name it does not know, including an empty or upper-case one.
int keyNamed(const std::string& name) {
  static const std::map<std::string, int> named{
      {"leftmeta", KEY_LEFTMETA}, {"leftshift", KEY_LEFTSHIFT}, {"leftctrl", KEY_LEFTCTRL},
      {"leftalt", KEY_LEFTALT},   {"space", KEY_SPACE},         {"esc", KEY_ESC},
      {"enter", KEY_ENTER},       {"tab", KEY_TAB},             {"backspace", KEY_BACKSPACE},
  };
  if (const auto it = named.find(name); it != named.end()) return it->second;
  if (name.size() == 1 && name[0] >= 'a' && name[0] <= 'z') {
    // Evdev numbers letters by their place on the keyboard, not by the alphabet, so a table is
    // needed: 'c' - 'a' is 2, which picks KEY_C.
    static const int letters[] = {KEY_A, KEY_B, KEY_C, KEY_D, KEY_E, KEY_F, KEY_G, KEY_H, KEY_I,
                                  KEY_J, KEY_K, KEY_L, KEY_M, KEY_N, KEY_O, KEY_P, KEY_Q, KEY_R,
                                  KEY_S, KEY_T, KEY_U, KEY_V, KEY_W, KEY_X, KEY_Y, KEY_Z};
    return letters[name[0] - 'a'];
  }
  return -1;
}

}  // namespace

// Exits with 0 on success, 1 when the connection failed while typing, 2 without a display or for
// an unknown key name, and 3 without fake input.
int main(int argc, char** argv) {
  wl_display* display = wl_display_connect(nullptr);
  if (display == nullptr) {
    std::fprintf(stderr, "kwin_fake_keys: no Wayland display\n");
    return 2;
  }
  wl_registry* registry = wl_display_get_registry(display);
  wl_registry_add_listener(registry, &registryListener, nullptr);
  // Returns once the compositor has announced its globals, so global() has run for each of them.
  wl_display_roundtrip(display);
  if (fakeInput == nullptr) {
    std::fprintf(stderr, "kwin_fake_keys: KWin offers no fake input (version 4) to this program\n");
    wl_registry_destroy(registry);
    wl_display_disconnect(display);
    return 3;
  }
  // Must come before the first key; the roundtrip sees to it that the compositor has handled the
  // request by then.
  org_kde_kwin_fake_input_authenticate(fakeInput, "kwin_fake_keys", "the KWin desktop tests type");
  wl_display_roundtrip(display);
  using namespace std::chrono_literals;
  std::this_thread::sleep_for(100ms);
  for (int i = 1; i < argc; ++i) {
    std::string step = argv[i];
    // '=' marks a tap: "+space" gives '+' and "space", while "esc" gives '=' and keeps its whole
    // name.
    const char kind = step[0] == '+' || step[0] == '-' ? step[0] : '=';
    if (kind != '=') step.erase(0, 1);
    const int key = keyNamed(step);
    if (key < 0) {
      std::fprintf(stderr, "kwin_fake_keys: no key named \"%s\"\n", step.c_str());
      org_kde_kwin_fake_input_destroy(fakeInput);
      wl_registry_destroy(registry);
      wl_display_disconnect(display);
      return 2;
    }
    // A tap passes both conditions and sends press then release; '+' passes only the first and '-'
    // only the second.
    if (kind != '-') org_kde_kwin_fake_input_keyboard_key(fakeInput, key, WL_KEYBOARD_KEY_STATE_PRESSED);
    if (kind != '+') org_kde_kwin_fake_input_keyboard_key(fakeInput, key, WL_KEYBOARD_KEY_STATE_RELEASED);
    // Sends the key and waits until it is handled, so the pause falls between keys instead of
    // before a batch of them.
    wl_display_roundtrip(display);
    std::this_thread::sleep_for(30ms);
  }
  // A connection error persists on the display, so this last roundtrip also reports one from an
  // earlier step.
  const bool failed = wl_display_roundtrip(display) < 0;
  org_kde_kwin_fake_input_destroy(fakeInput);
  wl_registry_destroy(registry);
  wl_display_disconnect(display);
  return failed ? 1 : 0;
}
