# Connecting: SQLConnect, SQLDriverConnect, SQLDisconnect and ConfigDSN with the fake session behind the
# seam and the data sources in a private odbc.ini (the installer library is the real one).
zarn_unit_test(odbc_connect SOURCES ${CMAKE_CURRENT_LIST_DIR}/test_connect.cpp LIBS odbc_fake_session)
# Through the unixODBC Driver Manager to a real zdbsd (release build, label e2e).
zarn_odbc_dm_test(odbc_connect_e2e ${CMAKE_CURRENT_LIST_DIR}/test_connect_e2e.cpp DEPENDS zqlcore)
