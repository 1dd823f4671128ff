# The running program: the Qt main loop, the application delegate with its
# tray menu, and the wiring of every Linux implementation into the `glintkey`
# executable (defined with the scan command). The shell's tests run on Qt's
# offscreen platform.
find_package(Qt6 REQUIRED COMPONENTS Core Gui Widgets Network Test)

glintkey_library(app_main_loop SOURCES app/QtMainLoop.cpp DEPS app_scanning Qt6::Core)
glintkey_library(app_shell
  SOURCES app/AppDelegate.cpp app/SessionTrace.cpp
  DEPS app_main_loop app_controller app_settings_window app_settings_store badge Qt6::Widgets)

glintkey_test(app_main_loop_test SOURCES tests/app/QtMainLoopTest.cpp DEPS app_main_loop Qt6::Test)
glintkey_test(app_delegate_test SOURCES tests/app/AppDelegateTest.cpp DEPS app_shell Qt6::Test)
if(GLINTKEY_BUILD_TESTS)
  # GCC 12 flags designated initializers that leave defaulted members out.
  target_compile_options(app_delegate_test PRIVATE -Wno-missing-field-initializers)
endif()

# The program itself: its entry and the scan command are in the scanning
# fragment; running it on the desktop is wired here.
target_sources(glintkey PRIVATE app/Application.cpp)
target_link_libraries(glintkey PRIVATE
  app_shell app_presentation accessibility_atspi desktop_queries_x11 platform_x11_input platform_persistence
  platform_x11_activation PkgConfig::GLINTKEY_XCB_DESKTOP Qt6::Network)
target_compile_definitions(glintkey PRIVATE GLINTKEY_DEMO_SCRIPT="${PROJECT_SOURCE_DIR}/scripts/demo.sh")

# The whole program on the headless desktop, driven with xdotool.
glintkey_test(end_to_end_test SOURCES tests/desktop/EndToEndTest.cpp DEPS X11::X11 LABELS desktop)
if(GLINTKEY_BUILD_TESTS)
  add_dependencies(end_to_end_test glintkey)
  target_compile_definitions(end_to_end_test PRIVATE
    GLINTKEY_PROGRAM="$<TARGET_FILE:glintkey>" GLINTKEY_SOURCE_DIR="${PROJECT_SOURCE_DIR}")
endif()

# One whole session through the controller over in-memory doubles.
glintkey_benchmark(session_bench SOURCES bench/SessionBench.cpp DEPS app_controller)
