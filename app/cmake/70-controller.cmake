# Acting on a chosen element, and the hint controller that drives a session:
# the machine's effects carried out on the keyboard, overlay, scanner and lanes.
glintkey_library(app_perform
  SOURCES app/Perform.cpp app/SessionServices.cpp
  DEPS app_scanning core_config)
glintkey_library(app_controller
  SOURCES app/HintController.cpp
  DEPS app_perform app_keyboard core_badge_layout desktop)
glintkey_test(app_perform_test SOURCES tests/app/PerformTest.cpp DEPS app_perform)
glintkey_test(app_controller_test SOURCES tests/app/HintControllerTest.cpp DEPS app_controller)
if(GLINTKEY_BUILD_TESTS)
  # GCC 12 flags designated initializers that leave defaulted members out.
  foreach(_t app_perform_test app_controller_test)
    target_compile_options(${_t} PRIVATE -Wno-missing-field-initializers)
  endforeach()
endif()

# Raising a window through the window manager, for the raise step on X11.
find_package(PkgConfig REQUIRED)
pkg_check_modules(GLINTKEY_XCB_ACTIVATION REQUIRED IMPORTED_TARGET xcb)
glintkey_library(platform_x11_activation
  SOURCES platform/linux/X11WindowActivation.cpp
  DEPS core_values PkgConfig::GLINTKEY_XCB_ACTIVATION)

# Against gtk3-widget-factory on the headless desktop.
glintkey_test(app_perform_desktop_test
  SOURCES tests/desktop/PerformDesktopTest.cpp
  DEPS app_perform accessibility_atspi desktop_queries_x11 platform_x11_input platform_x11_activation app_scanning
  LABELS desktop)
if(GLINTKEY_BUILD_TESTS)
  target_compile_options(app_perform_desktop_test PRIVATE -Wno-missing-field-initializers)
endif()

# How long a Qt application needs the pointer to stay at a synthesized click.
if(GLINTKEY_BUILD_BENCHMARKS AND GLINTKEY_BUILD_TESTS)
  find_package(Qt6 REQUIRED COMPONENTS Widgets)
  add_executable(qt_click_target tests/desktop/QtClickTarget.cpp)
  target_link_libraries(qt_click_target PRIVATE Qt6::Widgets)
  glintkey_benchmark(click_restore_bench SOURCES bench/ClickRestoreBench.cpp DEPS app_perform platform_x11_input)
  add_dependencies(click_restore_bench qt_click_target)
  target_compile_definitions(click_restore_bench PRIVATE GLINTKEY_QT_CLICK_TARGET="$<TARGET_FILE:qt_click_target>")
  target_compile_options(click_restore_bench PRIVATE -Wno-missing-field-initializers)
endif()
