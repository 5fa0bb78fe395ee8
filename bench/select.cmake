# SELECT through the engine's execsql against SQLite on the same data, and paging block after block.
find_package(SQLite3 REQUIRED)
add_executable(select_bench ${CMAKE_CURRENT_LIST_DIR}/select_bench.cpp)
target_link_libraries(select_bench PRIVATE zqlcore zdbsrtl64 SQLite::SQLite3)
