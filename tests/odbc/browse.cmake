# A reporting tool browsing the catalog through the unixODBC Driver Manager against zdbsd (release build,
# label e2e): driver information, tables, columns, keys, statistics, best row id, types, first rows.
find_library(ODBC_DM_LIBRARY odbc REQUIRED)
add_executable(odbc_browse_test ${CMAKE_CURRENT_LIST_DIR}/test_browse.cpp)
target_include_directories(odbc_browse_test PRIVATE ${CMAKE_SOURCE_DIR}/tests/e2e ${CMAKE_CURRENT_LIST_DIR})
target_link_libraries(odbc_browse_test PRIVATE ${ODBC_DM_LIBRARY} GTest::gtest GTest::gtest_main)
add_dependencies(odbc_browse_test zarnodbc64 zdbsd zdbs_fixture_loader)
zarn_e2e_test(odbc_browse COMMAND odbc_browse_test --gtest_brief=1)
