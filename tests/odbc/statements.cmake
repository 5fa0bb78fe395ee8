# Statement text, parameters, fetching and conversion, against the driver's static library (with the fake
# session where statements run).
zarn_unit_test(odbc_convert SOURCES ${CMAKE_CURRENT_LIST_DIR}/test_convert.cpp LIBS zarnodbc)
