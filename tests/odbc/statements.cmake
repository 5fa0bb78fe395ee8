# Statement text, parameters, fetching and conversion, against the driver's static library (with the fake
# session where statements run).
zarn_unit_test(odbc_convert SOURCES ${CMAKE_CURRENT_LIST_DIR}/test_convert.cpp LIBS zarnodbc)
zarn_unit_test(odbc_params SOURCES ${CMAKE_CURRENT_LIST_DIR}/test_params.cpp LIBS odbc_fake_session)
# The driver's reading of strings, comments and markers against the engine's own scanner.
zarn_unit_test(odbc_sqltext SOURCES ${CMAKE_CURRENT_LIST_DIR}/test_sqltext.cpp
               ${CMAKE_SOURCE_DIR}/tests/engine/parse/parser_harness.cpp LIBS zarnodbc zqlengine)
target_include_directories(odbc_sqltext PRIVATE ${CMAKE_SOURCE_DIR}/tests/engine/parse)
zarn_unit_test(odbc_fetch SOURCES ${CMAKE_CURRENT_LIST_DIR}/test_fetch.cpp LIBS odbc_fake_session)
# The next block asked for while the application reads the current one, and what waits for it.
zarn_unit_test(odbc_prefetch SOURCES ${CMAKE_CURRENT_LIST_DIR}/test_prefetch.cpp LIBS odbc_fake_session)
# Through the unixODBC Driver Manager to a real zdbsd (release build, label e2e).
zarn_odbc_dm_test(odbc_statements_e2e ${CMAKE_CURRENT_LIST_DIR}/test_statements_e2e.cpp DEPENDS zqlcore)
# What applications written for any ODBC 3.51 driver rely on (standard answers, conversions, arrays).
zarn_odbc_dm_test(odbc_conformance_e2e ${CMAKE_CURRENT_LIST_DIR}/test_conformance_e2e.cpp DEPENDS zqlcore)
# The driver under a failing server: a scripted peer that breaks its replies, and a zdbsd killed during a
# fetch (release build, label e2e).
zarn_odbc_dm_test(odbc_failing_server ${CMAKE_CURRENT_LIST_DIR}/test_failing_server.cpp DEPENDS zqlcore)
target_include_directories(odbc_failing_server_test PRIVATE ${CMAKE_SOURCE_DIR}/tests/client
                           ${CMAKE_SOURCE_DIR}/protocol ${CMAKE_SOURCE_DIR}/client/toolkit/zarnzdb)
# The same with pyodbc under /usr/bin/python3 against a fake server written in Python.
find_package(Python3 COMPONENTS Interpreter REQUIRED)
zarn_e2e_test(odbc_failing_server_pyodbc COMMAND ${Python3_EXECUTABLE} ${CMAKE_CURRENT_LIST_DIR}/test_failing_server.py)
# The server's refusals of a request for its frame budget as the application sees them: zdbsd with
# --frame-budget 1M, and a raw client that holds the budget (release build, label e2e).
zarn_odbc_dm_test(odbc_refusals_e2e ${CMAKE_CURRENT_LIST_DIR}/test_refusals_e2e.cpp DEPENDS zqlcore)
target_include_directories(odbc_refusals_e2e_test PRIVATE ${CMAKE_SOURCE_DIR}/tests/client
                           ${CMAKE_SOURCE_DIR}/protocol)
# The requests a 10,000-row fetch costs in each way of reading, counted in the driver's log, with every
# row once and in order (release build, label e2e).
zarn_odbc_dm_test(odbc_fetch_blocks_e2e ${CMAKE_CURRENT_LIST_DIR}/test_fetch_blocks_e2e.cpp DEPENDS zqlcore)
