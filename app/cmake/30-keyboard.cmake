# The trigger chord's hot key, the keyboard capture and the keyboard layout.
glintkey_library(app_keyboard
  SOURCES app/HotKeyCenter.cpp app/KeyCapture.cpp app/KeyboardLayout.cpp
  DEPS core_keys core_routing core_labels)
glintkey_test(app_keyboard_test
  SOURCES tests/app/HotKeyCenterTest.cpp tests/app/KeyCaptureTest.cpp tests/app/KeyboardLayoutTest.cpp
  DEPS app_keyboard)
