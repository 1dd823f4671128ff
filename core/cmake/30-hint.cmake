# The hint session: candidates, boards and the hint state machine (header-only
# templates over the element handle).
add_library(core_hint INTERFACE)
target_include_directories(core_hint INTERFACE ${PROJECT_SOURCE_DIR})
target_link_libraries(core_hint INTERFACE core_labels core_values)
set_property(GLOBAL APPEND PROPERTY GLINTKEY_CORE_LIBRARIES core_hint)
glintkey_test(core_hint_test SOURCES tests/core/HintMachineTest.cpp DEPS core_hint)
