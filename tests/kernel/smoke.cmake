zarn_unit_test(kernel_smoke_test SOURCES ${CMAKE_CURRENT_LIST_DIR}/smoke_test.cpp LIBS zdbsrtl64)
