# Key codes and names, the trigger chord's validation and display name.
glintkey_core_library(core_keys SOURCES core/VirtualKey.cpp core/Keys.cpp DEPS core_values)
glintkey_test(core_keys_test SOURCES tests/core/KeysTest.cpp DEPS core_keys)
