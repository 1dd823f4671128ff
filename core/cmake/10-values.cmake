# Geometry, identifiers and the plain records the hint machine exchanges.
glintkey_core_library(core_values SOURCES core/Geometry.cpp)
glintkey_test(core_values_test SOURCES tests/core/GeometryTest.cpp DEPS core_values)
