# The setup guide behind the settings window, the trigger's status texts and
# the status item's visibility.
glintkey_core_library(core_setup SOURCES core/SetupGuide.cpp core/ShortcutStatus.cpp core/MenuBarIcon.cpp
                      DEPS core_keys)
glintkey_test(core_setup_test SOURCES tests/core/SetupGuideTest.cpp tests/core/ShortcutStatusTest.cpp
              DEPS core_setup)
