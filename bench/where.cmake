# Searches whose WHERE ANDs terms (a range as two comparisons, a key with a further term) and the driver's
# catalog query through zdbsd for growing tables, beside SQLite with an index, servers side by side.
find_package(SQLite3 REQUIRED)
add_executable(where_bench ${CMAKE_CURRENT_LIST_DIR}/where_bench.cpp)
target_include_directories(where_bench PRIVATE ${CMAKE_SOURCE_DIR}/tests/e2e)
target_link_libraries(where_bench PRIVATE zarnzdb SQLite::SQLite3)
add_dependencies(where_bench zdbsd zqlcore where_bench_home)
add_executable(where_bench_home ${CMAKE_CURRENT_LIST_DIR}/where_bench_home.cpp)
target_link_libraries(where_bench_home PRIVATE zdbsrtl64)
