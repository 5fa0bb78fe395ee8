# Joins and whole-table reads through zdbsd over loopback for the tables of join_data.h, servers side by
# side, beside PostgreSQL (through its ODBC driver) when it is installed.
add_executable(join_bench ${CMAKE_CURRENT_LIST_DIR}/join_bench.cpp)
target_include_directories(join_bench PRIVATE ${CMAKE_SOURCE_DIR}/tests/e2e)
find_library(ODBC_DM_LIBRARY odbc REQUIRED)
target_link_libraries(join_bench PRIVATE zarnzdb ${ODBC_DM_LIBRARY})
add_dependencies(join_bench zdbsd zqlcore join_bench_home)
add_executable(join_bench_home ${CMAKE_CURRENT_LIST_DIR}/join_bench_home.cpp)
target_link_libraries(join_bench_home PRIVATE zdbsrtl64)
