# The shared fixture files and the fixture format of the kernel's test hooks.
zarn_unit_test(kernel_fixtures_test SOURCES ${CMAKE_CURRENT_LIST_DIR}/fixtures_test.cpp LIBS zdbsrtl64)
