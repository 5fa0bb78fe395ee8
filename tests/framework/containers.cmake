zarn_unit_test(framework_containers SOURCES ${CMAKE_CURRENT_LIST_DIR}/test_containers.cpp LIBS zfx)
# The budget whose refused requests keep their turns.
zarn_unit_test(framework_turnbudget SOURCES ${CMAKE_CURRENT_LIST_DIR}/test_turnbudget.cpp LIBS zfx)
