# Connecting: SQLConnect, SQLDriverConnect, SQLDisconnect and ConfigDSN with the fake session behind the
# seam and the data sources in a private odbc.ini (the installer library is the real one).
zarn_unit_test(odbc_connect SOURCES ${CMAKE_CURRENT_LIST_DIR}/test_connect.cpp LIBS odbc_fake_session)
# Through the unixODBC Driver Manager to a real zdbsd (release build, label e2e).
find_library(ODBC_DM_LIBRARY odbc REQUIRED)
add_executable(odbc_connect_e2e_test ${CMAKE_CURRENT_LIST_DIR}/test_connect_e2e.cpp)
target_include_directories(odbc_connect_e2e_test PRIVATE ${CMAKE_SOURCE_DIR}/tests/e2e ${CMAKE_CURRENT_LIST_DIR})
target_link_libraries(odbc_connect_e2e_test PRIVATE ${ODBC_DM_LIBRARY} GTest::gtest GTest::gtest_main)
add_dependencies(odbc_connect_e2e_test zarnodbc64 zdbsd zdbs_fixture_loader zqlcore)
zarn_e2e_test(odbc_connect_e2e COMMAND odbc_connect_e2e_test --gtest_brief=1)
