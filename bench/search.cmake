# The search half of the kernel: searches through the kernel against SQLite on the same data, and paging.
find_package(SQLite3 REQUIRED)
add_executable(search_bench ${CMAKE_CURRENT_LIST_DIR}/search_bench.cpp)
target_link_libraries(search_bench PRIVATE zdbsrtl64 SQLite::SQLite3)
