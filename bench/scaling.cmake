# Server scaling: point SELECTs through zdbsd from 1, 2, 4 and 8 clients, servers side by side.
add_executable(scaling_bench ${CMAKE_CURRENT_LIST_DIR}/scaling_bench.cpp)
target_include_directories(scaling_bench PRIVATE ${CMAKE_SOURCE_DIR}/tests/e2e)
target_link_libraries(scaling_bench PRIVATE zarnzdb Threads::Threads)
add_dependencies(scaling_bench zdbsd zqlcore)
