# The search half of the kernel: the CCL order parser on its own (built from its source, it needs no
# kernel), and the search orders, sets and rows through the kernel API.
zarn_unit_test(kernel_search_parser_test
               SOURCES ${CMAKE_CURRENT_LIST_DIR}/search_parser_test.cpp
                       ${CMAKE_SOURCE_DIR}/platform/kernel/src/zk_ccl_parser.cpp)
target_include_directories(kernel_search_parser_test PRIVATE ${CMAKE_SOURCE_DIR}/platform/kernel/src
                                                           ${CMAKE_SOURCE_DIR}/platform/kernel)
zarn_unit_test(kernel_search_find_test SOURCES ${CMAKE_CURRENT_LIST_DIR}/search_find_test.cpp LIBS zdbsrtl64)
zarn_unit_test(kernel_search_select_test SOURCES ${CMAKE_CURRENT_LIST_DIR}/search_select_test.cpp LIBS zdbsrtl64)
zarn_unit_test(kernel_search_sets_test SOURCES ${CMAKE_CURRENT_LIST_DIR}/search_sets_test.cpp LIBS zdbsrtl64)
find_package(SQLite3 REQUIRED)
zarn_unit_test(kernel_search_order_test SOURCES ${CMAKE_CURRENT_LIST_DIR}/search_order_test.cpp
               LIBS zdbsrtl64 SQLite::SQLite3)
zarn_unit_test(kernel_search_break_test SOURCES ${CMAKE_CURRENT_LIST_DIR}/search_break_test.cpp LIBS zdbsrtl64)
zarn_unit_test(kernel_search_narrow_test SOURCES ${CMAKE_CURRENT_LIST_DIR}/search_narrow_test.cpp LIBS zdbsrtl64)
zarn_unit_test(kernel_search_join_test SOURCES ${CMAKE_CURRENT_LIST_DIR}/search_join_test.cpp LIBS zdbsrtl64)
