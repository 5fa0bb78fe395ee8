# Extension modules of the kernel runtime, with two small test modules built next to the kernel.
add_library(zktestmodule SHARED ${CMAKE_CURRENT_LIST_DIR}/zk_test_module.cpp)
target_link_libraries(zktestmodule PRIVATE zdbsrtl64)
add_library(zktestzud SHARED ${CMAKE_CURRENT_LIST_DIR}/zk_test_module.cpp)
target_link_libraries(zktestzud PRIVATE zdbsrtl64)
zarn_unit_test(kernel_modules_test SOURCES ${CMAKE_CURRENT_LIST_DIR}/modules_test.cpp LIBS zdbsrtl64)
add_dependencies(kernel_modules_test zktestmodule zktestzud)
