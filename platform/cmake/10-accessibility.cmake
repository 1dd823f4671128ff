# The accessibility layer: the platform's accessibility calls behind one
# interface, and their implementation on the assistive-technology bus, spoken
# with sd-bus directly (one connection per lane).
find_package(PkgConfig REQUIRED)
pkg_check_modules(GLINTKEY_SDBUS REQUIRED IMPORTED_TARGET libsystemd)

glintkey_library(accessibility_atspi
  SOURCES platform/linux/AtspiRole.cpp platform/linux/AtspiError.cpp platform/linux/AtspiWindowPairing.cpp platform/linux/AtspiRows.cpp
          platform/linux/AtspiBus.cpp platform/linux/AtspiAccessibility.cpp
  DEPS core_values PkgConfig::GLINTKEY_SDBUS)

glintkey_test(accessibility_atspi_test SOURCES tests/platform/AtspiMappingTest.cpp tests/platform/AtspiNoBusTest.cpp
              tests/platform/AtspiBusTest.cpp
              DEPS accessibility_atspi core_roles)

# Against gtk3-widget-factory and an application that never answers, on the
# headless desktop.
glintkey_test(accessibility_atspi_desktop_test SOURCES tests/platform/AtspiDesktopTest.cpp
              DEPS accessibility_atspi desktop_queries_x11 LABELS desktop)
if(GLINTKEY_BUILD_TESTS)
  target_compile_definitions(accessibility_atspi_desktop_test PRIVATE GLINTKEY_SOURCE_DIR="${PROJECT_SOURCE_DIR}")
endif()
