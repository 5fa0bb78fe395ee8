# The ODBC driver under what applications and servers hand it: connection strings (and the data source
# names, users and passwords of SQLConnect).
if(TARGET zarnodbc)
  zarn_fuzz_harness(fuzz_odbc_connect SOURCES ${CMAKE_CURRENT_LIST_DIR}/fuzz_odbc_connect.cpp LIBS zarnodbc)
endif()
