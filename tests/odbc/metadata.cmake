# Column metadata (the IRD, SQLColAttribute, SQLDescribeCol, SQLNumResultCols) and the descriptor entry
# points, on replies of the fake session.
zarn_unit_test(odbc_metadata SOURCES ${CMAKE_CURRENT_LIST_DIR}/test_metadata.cpp LIBS odbc_fake_session)
