zarn_unit_test(framework_zos SOURCES ${CMAKE_CURRENT_LIST_DIR}/test_zos.cpp LIBS zfx)
