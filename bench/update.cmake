# Changes by key through zdbsd: UPDATE by primary key over growing tables, 1 and 8 sessions, and a job
# queue claimed by 8 clients; servers side by side. bench_rows fills their tables in one transaction.
add_executable(bench_rows ${CMAKE_CURRENT_LIST_DIR}/bench_rows.cpp)
target_link_libraries(bench_rows PRIVATE zdbsrtl64)
add_executable(update_bench ${CMAKE_CURRENT_LIST_DIR}/update_bench.cpp)
target_include_directories(update_bench PRIVATE ${CMAKE_SOURCE_DIR}/tests/e2e)
# The job claim's peer: PostgreSQL through its ODBC driver, by the unixODBC Driver Manager.
find_library(ODBC_DM_LIBRARY odbc REQUIRED)
target_link_libraries(update_bench PRIVATE zarnzdb Threads::Threads ${ODBC_DM_LIBRARY})
add_dependencies(update_bench zdbsd zqlcore bench_rows)
