# Record layouts and message table of the kernel runtime interface.
zarn_unit_test(kernel_layout_test SOURCES ${CMAKE_CURRENT_LIST_DIR}/layout_test.cpp
               ${CMAKE_CURRENT_LIST_DIR}/layout_test.c LIBS zdbsrtl64)
