# The configuration, the stored form of the user settings and the click policy.
glintkey_core_library(core_config SOURCES core/HintConfig.cpp core/StoredSettings.cpp core/ActionPlan.cpp
                      DEPS core_values core_labels core_keys core_roles)
glintkey_test(core_config_test SOURCES tests/core/ConfigTest.cpp DEPS core_config)
