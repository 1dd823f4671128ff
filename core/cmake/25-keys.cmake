# Key codes and names, the trigger chord's validation and display name.
glintkey_core_library(core_keys SOURCES core/VirtualKey.cpp core/Keys.cpp DEPS core_values)
glintkey_test(core_keys_test SOURCES tests/core/KeysTest.cpp DEPS core_keys)

# Key routing while labels show.
glintkey_core_library(core_routing SOURCES core/KeyRouting.cpp DEPS core_keys core_labels)
glintkey_test(core_routing_test SOURCES tests/core/KeyRoutingTest.cpp DEPS core_routing)
