# The shared look of the labels, the application icon and the tray icon.
find_package(Qt6 REQUIRED COMPONENTS Gui Widgets Test)
glintkey_library(badge
  SOURCES badge/BadgeStyle.cpp badge/AppIcon.cpp badge/StatusItemIcon.cpp
  DEPS Qt6::Gui Qt6::Widgets)
glintkey_test(badge_icons_test SOURCES tests/badge/BadgeIconsTest.cpp DEPS badge)
