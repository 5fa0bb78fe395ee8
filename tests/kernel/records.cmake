# Records, typed values, integrity, positions, lines, binary values and part records of the kernel runtime.
zarn_unit_test(kernel_records_test SOURCES ${CMAKE_CURRENT_LIST_DIR}/records_test.cpp LIBS zdbsrtl64)
