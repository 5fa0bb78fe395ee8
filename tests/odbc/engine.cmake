# The shared pieces under the driver's engine calls: the type table, the character-set conversions, the
# reply parser and the engine calls through the fake session.
zarn_unit_test(odbc_engine
  SOURCES ${CMAKE_CURRENT_LIST_DIR}/test_types_charset.cpp ${CMAKE_CURRENT_LIST_DIR}/test_reply_exec.cpp
  LIBS odbc_fake_session)
