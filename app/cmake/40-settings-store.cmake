# The trigger chord and the setup flags kept across restarts.
glintkey_library(app_settings_store SOURCES app/SettingsStore.cpp DEPS core_config)
glintkey_test(app_settings_store_test SOURCES tests/app/SettingsStoreTest.cpp DEPS app_settings_store)
