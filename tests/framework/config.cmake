zarn_unit_test(framework_config SOURCES ${CMAKE_CURRENT_LIST_DIR}/test_config.cpp LIBS zfx)
