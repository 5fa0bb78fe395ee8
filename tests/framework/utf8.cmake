zarn_unit_test(framework_utf8 SOURCES ${CMAKE_CURRENT_LIST_DIR}/test_utf8.cpp LIBS zfx)
