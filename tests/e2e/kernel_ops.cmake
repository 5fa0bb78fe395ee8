# The remote kernel API's user, group, profile, definition and search operations against the real server.
add_executable(kernel_ops_e2e_test ${CMAKE_CURRENT_LIST_DIR}/kernel_ops_e2e_test.cpp)
target_link_libraries(kernel_ops_e2e_test PRIVATE zarnzdb GTest::gtest GTest::gtest_main Threads::Threads)
add_dependencies(kernel_ops_e2e_test zdbsd zdbs_fixture_loader zqlcore)
zarn_e2e_test(kernel_ops_e2e COMMAND kernel_ops_e2e_test --gtest_brief=1)
# Rights for the life of a session, passwords a login carries whole, a field's foreign key mark, hit parts
# and access values, against the real server.
add_executable(security_e2e_test ${CMAKE_CURRENT_LIST_DIR}/security_e2e_test.cpp)
target_link_libraries(security_e2e_test PRIVATE zarnzdb GTest::gtest GTest::gtest_main Threads::Threads)
add_dependencies(security_e2e_test zdbsd zdbs_fixture_loader zqlcore)
zarn_e2e_test(security_e2e COMMAND security_e2e_test --gtest_brief=1)
