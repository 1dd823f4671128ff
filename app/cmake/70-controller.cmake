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
