# The console's session object: login, statements and their display, paging, OBJECT.
zarn_unit_test(isql_session_test SOURCES ${CMAKE_CURRENT_LIST_DIR}/test_session.cpp LIBS zisql)
