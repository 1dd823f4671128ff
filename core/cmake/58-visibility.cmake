# Window matching and the visibility filter: which planned windows are which
# accessibility windows, and which candidates the user can actually see.
glintkey_core_library(core_visibility SOURCES core/Visibility.cpp DEPS core_windows)
glintkey_test(core_visibility_test SOURCES tests/core/WindowMatchingTest.cpp tests/core/VisibilityTest.cpp
              DEPS core_visibility)
glintkey_benchmark(scan_model_bench SOURCES bench/ScanModelBench.cpp DEPS core_visibility)
