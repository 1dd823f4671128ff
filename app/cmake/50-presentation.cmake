# Presentation: the label panels with their badge canvas, and the notice
# pill. The tests run on Qt's offscreen platform and need no display.
find_package(Qt6 REQUIRED COMPONENTS Gui Widgets Test)
find_package(PkgConfig REQUIRED)
pkg_check_modules(GLINTKEY_XCB_PRESENTATION REQUIRED IMPORTED_TARGET xcb)

glintkey_library(app_presentation
  SOURCES app/BadgeCanvas.cpp app/OverlayQt.cpp app/NoticeQt.cpp
  DEPS badge core_badge_layout Qt6::Gui Qt6::Widgets PkgConfig::GLINTKEY_XCB_PRESENTATION)

glintkey_test(app_presentation_test
  SOURCES tests/app/BadgeCanvasTest.cpp tests/app/OverlayQtTest.cpp tests/app/NoticeQtTest.cpp
  DEPS app_presentation Qt6::Test)

glintkey_benchmark(overlay_bench SOURCES bench/OverlayBench.cpp DEPS app_presentation core_badge_layout core_labels)
