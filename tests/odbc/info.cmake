# Driver information, attributes and cursor names, and the catalog functions, against the static library
# with the fake session.
zarn_unit_test(odbc_info
  SOURCES ${CMAKE_CURRENT_LIST_DIR}/test_info.cpp ${CMAKE_CURRENT_LIST_DIR}/test_attr.cpp
          ${CMAKE_CURRENT_LIST_DIR}/test_catalog.cpp
  LIBS odbc_fake_session)
