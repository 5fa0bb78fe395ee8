# Server memory under large replies: 8 clients asking for a 10^6-row reply at once, against the budgets.
add_executable(memory_bench ${CMAKE_CURRENT_LIST_DIR}/memory_bench.cpp)
target_include_directories(memory_bench PRIVATE ${CMAKE_SOURCE_DIR}/tests/e2e)
target_link_libraries(memory_bench PRIVATE zarnzdb Threads::Threads)
add_dependencies(memory_bench zdbsd zqlcore)
