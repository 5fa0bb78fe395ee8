zarn_unit_test(framework_stringbuffer SOURCES ${CMAKE_CURRENT_LIST_DIR}/test_stringbuffer.cpp LIBS zfx)
