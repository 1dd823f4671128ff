# The settings and setup window: its observable model and its widgets. The
# tests run on Qt's offscreen platform and need no display.
find_package(Qt6 REQUIRED COMPONENTS Core Gui Widgets Test)
glintkey_library(app_settings_model SOURCES app/SettingsModel.cpp
                 DEPS app_settings_store app_keyboard core_setup core_config Qt6::Core)
set_target_properties(app_settings_model PROPERTIES AUTOMOC ON)
glintkey_test(app_settings_model_test SOURCES tests/app/SettingsModelTest.cpp DEPS app_settings_model Qt6::Widgets Qt6::Test)

glintkey_library(app_settings_window SOURCES app/SettingsWindow.cpp
                 DEPS app_settings_model badge platform_x11_input Qt6::Widgets)
glintkey_test(app_settings_window_test SOURCES tests/app/SettingsWindowTest.cpp
              DEPS app_settings_window Qt6::Test)
