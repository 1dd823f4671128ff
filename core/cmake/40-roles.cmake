# The role table: what the traversal does with each accessibility role.
glintkey_core_library(core_roles SOURCES core/RoleTable.cpp DEPS core_values)
