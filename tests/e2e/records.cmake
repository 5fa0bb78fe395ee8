# Records, cursors, items and parts over the wire against the real server, seen from SQL.
add_executable(records_e2e_test ${CMAKE_CURRENT_LIST_DIR}/records_e2e_test.cpp)
target_link_libraries(records_e2e_test PRIVATE zarnzdb GTest::gtest GTest::gtest_main Threads::Threads)
add_dependencies(records_e2e_test zdbsd zdbs_fixture_loader zqlcore)
zarn_e2e_test(records_e2e COMMAND records_e2e_test --gtest_brief=1)
