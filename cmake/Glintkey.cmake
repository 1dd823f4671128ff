# Shared helpers for the module fragments.

set(GLINTKEY_WARNINGS -Wall -Wextra -Wpedantic -Wshadow -Wnon-virtual-dtor)

# glintkey_library(<name> SOURCES ... [DEPS ...])
# A static library whose headers are included as "core/Foo.h" from the root.
function(glintkey_library name)
  cmake_parse_arguments(ARG "" "" "SOURCES;DEPS" ${ARGN})
  add_library(${name} STATIC ${ARG_SOURCES})
  target_include_directories(${name} PUBLIC ${PROJECT_SOURCE_DIR})
  target_compile_options(${name} PRIVATE ${GLINTKEY_WARNINGS})
  target_link_libraries(${name} PUBLIC ${ARG_DEPS})
endfunction()

# glintkey_core_library(<name> SOURCES ... [DEPS ...])
# A library of the platform-free core; it becomes part of HintCore.
function(glintkey_core_library name)
  glintkey_library(${name} ${ARGN})
  set_property(GLOBAL APPEND PROPERTY GLINTKEY_CORE_LIBRARIES ${name})
endfunction()

# glintkey_test(<name> SOURCES ... [DEPS ...] [LABELS ...])
# A GoogleTest program registered with ctest. Tests labelled "desktop" need
# the headless desktop (scripts/headless-desktop.sh) and are run inside it.
function(glintkey_test name)
  if(NOT GLINTKEY_BUILD_TESTS)
    return()
  endif()
  cmake_parse_arguments(ARG "" "" "SOURCES;DEPS;LABELS" ${ARGN})
  add_executable(${name} ${ARG_SOURCES})
  target_include_directories(${name} PRIVATE ${PROJECT_SOURCE_DIR})
  target_compile_options(${name} PRIVATE ${GLINTKEY_WARNINGS})
  target_link_libraries(${name} PRIVATE ${ARG_DEPS} GTest::gtest GTest::gmock GTest::gtest_main)
  if(NOT ARG_LABELS)
    set(ARG_LABELS unit)
  endif()
  include(GoogleTest)
  gtest_discover_tests(${name} PROPERTIES LABELS "${ARG_LABELS}" DISCOVERY_TIMEOUT 30)
endfunction()

# glintkey_benchmark(<name> SOURCES ... [DEPS ...])
# Benchmarks are built with the project but never run by the test command.
function(glintkey_benchmark name)
  if(NOT GLINTKEY_BUILD_BENCHMARKS)
    return()
  endif()
  cmake_parse_arguments(ARG "" "" "SOURCES;DEPS" ${ARGN})
  add_executable(${name} ${ARG_SOURCES})
  target_include_directories(${name} PRIVATE ${PROJECT_SOURCE_DIR})
  target_link_libraries(${name} PRIVATE ${ARG_DEPS} benchmark::benchmark benchmark::benchmark_main)
endfunction()

# Includes every <dir>/cmake/*.cmake fragment in name order.
macro(glintkey_include_fragments dir)
  file(GLOB _fragments CONFIGURE_DEPENDS ${PROJECT_SOURCE_DIR}/${dir}/cmake/*.cmake)
  list(SORT _fragments)
  foreach(_fragment IN LISTS _fragments)
    include(${_fragment})
  endforeach()
endmacro()
