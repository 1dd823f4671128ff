# Badge layout: which labels to draw on which display, and where.
glintkey_core_library(core_badge_layout SOURCES core/BadgeLayout.cpp DEPS core_values)
glintkey_test(core_badge_layout_test SOURCES tests/core/BadgeLayoutTest.cpp DEPS core_badge_layout)
glintkey_benchmark(labels_bench SOURCES bench/LabelsBench.cpp DEPS core_hint core_badge_layout)
