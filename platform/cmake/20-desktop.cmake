# Desktop queries: the window list, displays and running applications a scan
# starts from. The X11 implementation speaks XCB (per-request errors, batched
# round trips); the desktop library turns its answers into scan-model values.
find_package(PkgConfig REQUIRED)
pkg_check_modules(GLINTKEY_XCB_DESKTOP REQUIRED IMPORTED_TARGET xcb xcb-randr xcb-res)

glintkey_library(desktop_queries_x11
  SOURCES platform/linux/X11DesktopModel.cpp platform/linux/X11Desktop.cpp
  DEPS core_values PkgConfig::GLINTKEY_XCB_DESKTOP)
glintkey_library(desktop SOURCES desktop/Desktop.cpp DEPS core_windows)

glintkey_test(desktop_queries_model_test SOURCES tests/platform/X11DesktopModelTest.cpp
              DEPS desktop_queries_x11 core_windows)
glintkey_test(desktop_test SOURCES tests/desktop/DesktopTest.cpp DEPS desktop)

# Conversions to Qt's geometry for the drawing and event code.
find_package(Qt6 REQUIRED COMPONENTS Core)
add_library(desktop_qt INTERFACE)
target_include_directories(desktop_qt INTERFACE ${PROJECT_SOURCE_DIR})
target_link_libraries(desktop_qt INTERFACE core_values Qt6::Core)
glintkey_test(desktop_qt_test SOURCES tests/desktop/QtGeometryTest.cpp DEPS desktop_qt)

# Against a private Xvfb and openbox the test starts itself.
if(GLINTKEY_BUILD_TESTS)
  add_executable(x11_test_window tests/platform/X11TestWindow.cpp)
  target_compile_options(x11_test_window PRIVATE ${GLINTKEY_WARNINGS})
  target_link_libraries(x11_test_window PRIVATE PkgConfig::GLINTKEY_XCB_DESKTOP)
endif()
glintkey_test(desktop_queries_x11_test SOURCES tests/platform/X11DesktopTest.cpp
              DEPS desktop_queries_x11 core_windows LABELS desktop)
if(GLINTKEY_BUILD_TESTS)
  add_dependencies(desktop_queries_x11_test x11_test_window)
  target_compile_definitions(desktop_queries_x11_test
    PRIVATE GLINTKEY_X11_TEST_WINDOW="$<TARGET_FILE:x11_test_window>")
  # GCC 12 flags designated initializers that leave defaulted members out.
  foreach(_t desktop_queries_model_test desktop_queries_x11_test desktop_test desktop_qt_test)
    target_compile_options(${_t} PRIVATE -Wno-missing-field-initializers)
  endforeach()
endif()

# Run inside an X session with a window manager (scripts/headless-desktop.sh).
if(GLINTKEY_BUILD_BENCHMARKS AND GLINTKEY_BUILD_TESTS)
  glintkey_benchmark(desktop_queries_bench SOURCES bench/X11DesktopBench.cpp DEPS desktop desktop_queries_x11)
  add_dependencies(desktop_queries_bench x11_test_window)
  target_compile_definitions(desktop_queries_bench
    PRIVATE GLINTKEY_X11_TEST_WINDOW="$<TARGET_FILE:x11_test_window>")
endif()
