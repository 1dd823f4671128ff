# Scanning: the element reader over the accessibility interface, the
# per-application probe, the reading lanes and the scanner; the reports they
# fill; and the `glintkey --scan` command over X11 and AT-SPI.
glintkey_library(app_scanning
  SOURCES app/AXReader.cpp app/AppProbe.cpp app/Lanes.cpp app/Scanner.cpp
  DEPS core_config core_visibility core_windows core_roles desktop)
find_package(Threads REQUIRED)
target_link_libraries(app_scanning PUBLIC Threads::Threads)

glintkey_library(app_scan_command
  SOURCES app/ScanCommand.cpp
  DEPS app_scanning AutomationWire accessibility_atspi desktop_queries_x11)

add_executable(glintkey app/main.cpp)
target_include_directories(glintkey PRIVATE ${PROJECT_SOURCE_DIR})
target_compile_options(glintkey PRIVATE ${GLINTKEY_WARNINGS})
target_compile_definitions(glintkey PRIVATE GLINTKEY_VERSION="${PROJECT_VERSION}")
target_link_libraries(glintkey PRIVATE app_scan_command)

glintkey_test(app_scanning_test
  SOURCES tests/app/AXReaderTest.cpp tests/app/AppProbeTest.cpp tests/app/ScannerTest.cpp
  DEPS app_scan_command)
if(GLINTKEY_BUILD_TESTS)
  target_compile_options(app_scanning_test PRIVATE -Wno-missing-field-initializers)
endif()

# A whole scan on the headless desktop, against gtk3-widget-factory, another
# process's window and an application that never answers.
if(GLINTKEY_BUILD_TESTS)
  glintkey_test(app_scan_desktop_test SOURCES tests/desktop/ScanDesktopTest.cpp
                DEPS app_scan_command LABELS desktop)
  add_dependencies(app_scan_desktop_test x11_test_window)
  target_compile_definitions(app_scan_desktop_test PRIVATE
    GLINTKEY_X11_TEST_WINDOW="$<TARGET_FILE:x11_test_window>" GLINTKEY_SOURCE_DIR="${PROJECT_SOURCE_DIR}")
  target_compile_options(app_scan_desktop_test PRIVATE -Wno-missing-field-initializers)
endif()

# Our scan against a naive walk of gtk3-widget-factory, on the headless desktop.
if(GLINTKEY_BUILD_BENCHMARKS)
  glintkey_benchmark(scan_bench SOURCES bench/ScanBench.cpp DEPS app_scanning accessibility_atspi desktop_queries_x11)
endif()
