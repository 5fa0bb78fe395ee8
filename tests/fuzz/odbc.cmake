# The ODBC driver under what applications and servers hand it: connection strings (and the data source
# names, users and passwords of SQLConnect).
if(TARGET zarnodbc)
  zarn_fuzz_harness(fuzz_odbc_connect SOURCES ${CMAKE_CURRENT_LIST_DIR}/fuzz_odbc_connect.cpp LIBS zarnodbc)
endif()
# The driver's reply model and fetching under any reply.
if(TARGET zarnodbc)
  zarn_fuzz_harness(fuzz_odbc_reply SOURCES ${CMAKE_CURRENT_LIST_DIR}/fuzz_odbc_reply.cpp LIBS zarnodbc)
endif()
# Statement texts and parameter values: the engine's scanner (zqlengine) reads what the driver sends.
if(TARGET zarnodbc AND TARGET zqlengine)
  zarn_fuzz_harness(fuzz_odbc_markers SOURCES ${CMAKE_CURRENT_LIST_DIR}/fuzz_odbc_markers.cpp
                    ${CMAKE_CURRENT_LIST_DIR}/fuzz_sql_tokens.cpp
                    LIBS zarnodbc zqlengine)
endif()
# SQLDescribeParam's reading of a statement and of the catalog's answer about the tables it names (and
# SQLColumns over the same answers).
if(TARGET zarnodbc)
  zarn_fuzz_harness(fuzz_odbc_paramdesc SOURCES ${CMAKE_CURRENT_LIST_DIR}/fuzz_odbc_paramdesc.cpp LIBS zarnodbc)
endif()
