zarn_unit_test(framework_containers SOURCES ${CMAKE_CURRENT_LIST_DIR}/test_containers.cpp LIBS zfx)
