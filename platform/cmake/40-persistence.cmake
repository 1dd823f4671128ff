# The user's defaults as a JSON file, launch at login through an autostart
# entry, and the system log.
find_package(nlohmann_json REQUIRED)
glintkey_library(platform_persistence
  SOURCES
    platform/linux/ConfigFiles.cpp
    platform/linux/JsonDefaults.cpp
    platform/linux/XdgAutostart.cpp
    platform/linux/SyslogLog.cpp
  DEPS nlohmann_json::nlohmann_json)
glintkey_test(platform_persistence_test
  SOURCES tests/platform/JsonDefaultsTest.cpp tests/platform/XdgAutostartTest.cpp
  DEPS platform_persistence)
