# The shipped library itself (release build, label e2e): it loads with every symbol resolved, exports
# exactly its set of names, sets up its log at load; and the unixODBC Driver Manager loads it.
add_executable(odbc_library_test ${CMAKE_CURRENT_LIST_DIR}/test_library.cpp)
target_link_libraries(odbc_library_test PRIVATE GTest::gtest GTest::gtest_main ${CMAKE_DL_LIBS})
add_dependencies(odbc_library_test zarnodbc64)
zarn_e2e_test(odbc_library COMMAND odbc_library_test --gtest_brief=1)

find_library(ODBC_DM_LIBRARY odbc REQUIRED)
add_executable(odbc_dm_test ${CMAKE_CURRENT_LIST_DIR}/test_dm.cpp)
target_include_directories(odbc_dm_test PRIVATE ${CMAKE_SOURCE_DIR}/tests/e2e ${CMAKE_CURRENT_LIST_DIR})
target_link_libraries(odbc_dm_test PRIVATE ${ODBC_DM_LIBRARY} GTest::gtest GTest::gtest_main)
add_dependencies(odbc_dm_test zarnodbc64 zdbsd zdbs_fixture_loader)
zarn_e2e_test(odbc_dm COMMAND odbc_dm_test --gtest_brief=1)

find_package(Python3 COMPONENTS Interpreter REQUIRED)
zarn_e2e_test(odbc_dm_tools COMMAND ${Python3_EXECUTABLE} ${CMAKE_CURRENT_LIST_DIR}/test_dm_tools.py)
