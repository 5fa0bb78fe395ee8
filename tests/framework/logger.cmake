zarn_unit_test(framework_logger SOURCES ${CMAKE_CURRENT_LIST_DIR}/test_logger.cpp LIBS zfx)
