# Bases, definitions, rules, rights, listings and stamps of the kernel runtime.
zarn_unit_test(kernel_definitions_test SOURCES ${CMAKE_CURRENT_LIST_DIR}/definitions_test.cpp LIBS zdbsrtl64)
