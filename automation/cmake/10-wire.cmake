# The automation wire format: channel constants, request and reply records and
# their JSON form. Needs only the core's header-only values, so the fuzzing
# build (clang) compiles nothing else.
find_package(nlohmann_json 3.10 REQUIRED)

glintkey_library(AutomationWire
  SOURCES automation/AutomationMessages.cpp automation/AutomationJson.cpp
  DEPS nlohmann_json::nlohmann_json)

glintkey_test(automation_wire_test
  SOURCES tests/automation/AutomationMessagesTest.cpp tests/automation/AutomationJsonTest.cpp
  DEPS AutomationWire)

# Conversions from the core's scan values (header-only; the test links the
# core libraries those headers belong to).
glintkey_test(automation_core_dumps_test
  SOURCES tests/automation/CoreDumpsTest.cpp
  DEPS AutomationWire core_visibility core_roles)

if(GLINTKEY_BUILD_FUZZERS)
  # libFuzzer with address and undefined-behaviour checks; the library is
  # instrumented too so that coverage guides the fuzzer into the decoder.
  set(_wire_fuzz_flags -fsanitize=fuzzer-no-link,address,undefined -fno-sanitize-recover=all)
  target_compile_options(AutomationWire PRIVATE ${_wire_fuzz_flags})
  add_executable(automation_request_fuzz fuzz/AutomationRequestFuzz.cpp)
  target_include_directories(automation_request_fuzz PRIVATE ${PROJECT_SOURCE_DIR})
  target_compile_options(automation_request_fuzz PRIVATE ${GLINTKEY_WARNINGS}
    -fsanitize=fuzzer,address,undefined -fno-sanitize-recover=all)
  target_link_options(automation_request_fuzz PRIVATE -fsanitize=fuzzer,address,undefined)
  target_link_libraries(automation_request_fuzz PRIVATE AutomationWire)
endif()
