# Looking before sleeping: busy processors, the pace of looks, the turns of lookers.
zarn_unit_test(framework_look SOURCES ${CMAKE_CURRENT_LIST_DIR}/test_look.cpp LIBS zfx)
