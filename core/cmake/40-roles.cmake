# The role table: what the traversal does with each accessibility role.
glintkey_core_library(core_roles SOURCES core/RoleTable.cpp DEPS core_values)
glintkey_test(core_roles_test SOURCES tests/core/RoleTableTest.cpp DEPS core_roles)
