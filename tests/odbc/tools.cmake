# The driver with the tools users run (release build, label e2e): the driver registered by zdrvsetup64
# and a data source added with odbcinst in a temporary configuration, then isql, iusql, Python's pyodbc
# (Debian's, under /usr/bin/python3) and odbc_client, a plain C program linked with -lodbc, against zdbsd.
find_library(ODBC_DM_LIBRARY odbc REQUIRED)
add_executable(odbc_client ${CMAKE_CURRENT_LIST_DIR}/odbc_client.c)
target_link_libraries(odbc_client PRIVATE ${ODBC_DM_LIBRARY})
target_include_directories(odbc_client PRIVATE ${ODBC_INCLUDE_DIR})
add_dependencies(odbc_client zarnodbc64 zdbsd zdbs_fixture_loader zdrvsetup64)
find_package(Python3 COMPONENTS Interpreter REQUIRED)
zarn_e2e_test(odbc_dm_tools COMMAND ${Python3_EXECUTABLE} ${CMAKE_CURRENT_LIST_DIR}/test_dm_tools.py)
# The driver's log of an isql and a pyodbc session compared line for line with driver_log.expected.
zarn_e2e_test(odbc_dm_log COMMAND ${Python3_EXECUTABLE} ${CMAKE_CURRENT_LIST_DIR}/test_dm_log.py)
# Four pyodbc processes racing with conditional UPDATEs and DELETEs over the same rows, through one zdbsd
# and through two zdbsd on one home: a job queue, a compare-and-set counter and DELETEs by key.
zarn_e2e_test(odbc_racing_writers COMMAND ${Python3_EXECUTABLE} ${CMAKE_CURRENT_LIST_DIR}/test_racing_writers.py)
# An UPDATE with a search of seconds beside other sessions' writers and readers of other tables, each a
# pyodbc process of its own through one zdbsd: the others end while it searches.
zarn_e2e_test(odbc_long_search_writer COMMAND ${Python3_EXECUTABLE} ${CMAKE_CURRENT_LIST_DIR}/test_long_search_writer.py)
# Connecting and statement texts as users write them, with pyodbc and isql: braced passwords, a final ';',
# the log set from the environment, what a failed connect says and how long it waits.
zarn_e2e_test(odbc_connect_tools COMMAND ${Python3_EXECUTABLE} ${CMAKE_CURRENT_LIST_DIR}/test_connect_tools.py)
# Values and conditions kept as written (dates, declared lengths, long and deep conditions) through the
# client console and pyodbc.
zarn_e2e_test(odbc_sql_values COMMAND ${Python3_EXECUTABLE} ${CMAKE_CURRENT_LIST_DIR}/test_sql_values.py)
# The rules of the SQL a user writes through pyodbc: NOT and NULL, stars beside other items, double-quoted
# column names, UPDATE and DELETE over a subselect of another table.
zarn_e2e_test(odbc_sql_rules COMMAND ${Python3_EXECUTABLE} ${CMAKE_CURRENT_LIST_DIR}/test_sql_rules.py)
# The server's busy refusal (40001: nothing done, the connection lives, run it again) against the driver's
# own deadline (HYT00: the connection is closed, the statement may be made), with the home's write lock
# held by another process, through pyodbc and one zdbsd.
zarn_e2e_test(odbc_busy_refusal COMMAND ${Python3_EXECUTABLE} ${CMAKE_CURRENT_LIST_DIR}/test_busy_refusal.py)
# A prepared SELECT, INSERT, UPDATE or DELETE run with other parameter values each time is parsed and
# validated once (counted in the engine's log), each execution answering as a statement of its own (values
# refused alike, the same rows left); a parameter of another type, another session or a changed definition
# validate anew: pyodbc through the Driver Manager against zdbsd.
zarn_e2e_test(odbc_prepared_validation COMMAND ${Python3_EXECUTABLE} ${CMAKE_CURRENT_LIST_DIR}/test_prepared_validation.py)
