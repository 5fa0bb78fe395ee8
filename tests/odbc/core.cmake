# The driver's foundation against its static library with the fake session: handles and the lock,
# diagnostics and their entry points, descriptor records, the logger, self-registration.
zarn_unit_test(odbc_core
  SOURCES ${CMAKE_CURRENT_LIST_DIR}/test_handles.cpp ${CMAKE_CURRENT_LIST_DIR}/test_diag.cpp
          ${CMAKE_CURRENT_LIST_DIR}/test_desc.cpp ${CMAKE_CURRENT_LIST_DIR}/test_log.cpp
  LIBS odbc_fake_session)
zarn_unit_test(odbc_register SOURCES ${CMAKE_CURRENT_LIST_DIR}/test_register.cpp LIBS zarnodbc)
