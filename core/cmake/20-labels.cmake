# Label alphabet and the label generator.
glintkey_core_library(core_labels SOURCES core/Alphabet.cpp core/LabelGenerator.cpp)
glintkey_test(core_labels_test SOURCES tests/core/LabelGeneratorTest.cpp DEPS core_labels)
