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
  DEPS app_scanning)
if(GLINTKEY_BUILD_TESTS)
  target_compile_options(app_scanning_test PRIVATE -Wno-missing-field-initializers)
endif()
