# The console program: statement reader, options, prompts, commands, scripts and exit codes.
zarn_unit_test(isql_console_test SOURCES ${CMAKE_CURRENT_LIST_DIR}/test_console.cpp LIBS zisql util)
