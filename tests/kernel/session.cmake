# Sessions, handles, settings, symbols, date forms and the status stack of the kernel runtime.
zarn_unit_test(kernel_session_test SOURCES ${CMAKE_CURRENT_LIST_DIR}/session_test.cpp LIBS zdbsrtl64)
