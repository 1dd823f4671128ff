# The breadth-first accessibility tree walk (header-only, generic over the
# element handle) and its in-memory test tree.
glintkey_test(core_traversal_test SOURCES tests/core/TraversalTest.cpp DEPS core_roles)
glintkey_benchmark(traversal_bench SOURCES bench/TraversalBench.cpp DEPS core_roles)
