# A reporting tool browsing the catalog through the unixODBC Driver Manager against zdbsd (release build,
# label e2e): driver information, tables, columns, keys, statistics, best row id, types, first rows.
zarn_odbc_dm_test(odbc_browse ${CMAKE_CURRENT_LIST_DIR}/test_browse.cpp)
