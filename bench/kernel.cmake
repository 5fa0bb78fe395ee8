# The kernel runtime: storing and reading back records through the kernel API.
add_executable(kernel_bench ${CMAKE_CURRENT_LIST_DIR}/kernel_bench.cpp)
target_link_libraries(kernel_bench PRIVATE zdbsrtl64)
