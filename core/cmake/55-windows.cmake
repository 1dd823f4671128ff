# The window model and the scan plan: which applications and surfaces a scan reads.
glintkey_core_library(core_windows SOURCES core/WindowSnapshot.cpp core/ScanPlan.cpp DEPS core_values)
glintkey_test(core_windows_test SOURCES tests/core/WindowSnapshotTest.cpp tests/core/ScanPlanTest.cpp
              DEPS core_windows)
