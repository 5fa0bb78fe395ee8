zarn_unit_test(framework_runtime SOURCES ${CMAKE_CURRENT_LIST_DIR}/test_runtime.cpp LIBS zfx)
