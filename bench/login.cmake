# What a connection and a login cost zdbsd: client time and server processor time per connection, and one
# password check at the system's default hash cost next to the kernel's.
add_executable(login_bench ${CMAKE_CURRENT_LIST_DIR}/login_bench.cpp)
target_include_directories(login_bench PRIVATE ${CMAKE_SOURCE_DIR}/tests/e2e)
target_link_libraries(login_bench PRIVATE zarnzdb crypt Threads::Threads)
add_dependencies(login_bench zdbsd zdbs_fixture_loader)
