# Concurrent writers through zdbsd: latency percentiles and statements per second for 1, 8 and 32 clients.
add_executable(writer_bench ${CMAKE_CURRENT_LIST_DIR}/writer_bench.cpp)
target_include_directories(writer_bench PRIVATE ${CMAKE_SOURCE_DIR}/tests/e2e)
target_link_libraries(writer_bench PRIVATE zarnzdb Threads::Threads)
add_dependencies(writer_bench zdbsd zqlcore)
