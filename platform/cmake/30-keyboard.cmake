# Keyboard and pointer on X11: hot keys, the keyboard capture, layout lookups,
# synthesized clicks and the bell.
find_package(X11 REQUIRED COMPONENTS Xi Xtst xkbcommon xkbcommon_X11 X11_xcb)
glintkey_library(platform_x11_input
  SOURCES
    platform/linux/X11KeyCodes.cpp
    platform/linux/X11Connection.cpp
    platform/linux/X11HotKeys.cpp
    platform/linux/X11KeyboardGrab.cpp
    platform/linux/X11OwnClicks.cpp
    platform/linux/X11Pointer.cpp
    platform/linux/XkbKeyboardCharacters.cpp
  DEPS core_values X11::X11 X11::Xi X11::Xtst X11::xkbcommon X11::xkbcommon_X11 X11::X11_xcb)
glintkey_test(platform_x11_keycodes_test SOURCES tests/platform/X11KeyCodesTest.cpp DEPS platform_x11_input)
glintkey_test(platform_x11_keyboard_test
  SOURCES tests/platform/X11KeyboardTest.cpp
  DEPS platform_x11_input app_keyboard
  LABELS desktop)
