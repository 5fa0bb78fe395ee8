# Statements through execsql against SQLite for growing tables: engine time, SQLite time, ratio, growth.
find_package(SQLite3 REQUIRED)
add_executable(speed_bench ${CMAKE_CURRENT_LIST_DIR}/speed_bench.cpp)
target_link_libraries(speed_bench PRIVATE zqlcore zdbsrtl64 SQLite::SQLite3)
