# The shipped library itself (release build, label e2e): it loads with every symbol resolved, exports
# exactly its set of names, sets up its log at load; and the unixODBC Driver Manager loads it.
add_executable(odbc_library_test ${CMAKE_CURRENT_LIST_DIR}/test_library.cpp)
target_link_libraries(odbc_library_test PRIVATE GTest::gtest GTest::gtest_main ${CMAKE_DL_LIBS})
add_dependencies(odbc_library_test zarnodbc64)
zarn_e2e_test(odbc_library COMMAND odbc_library_test --gtest_brief=1)

zarn_odbc_dm_test(odbc_dm ${CMAKE_CURRENT_LIST_DIR}/test_dm.cpp)
