# The SQL consoles end to end, driven through pseudo-terminals as a user drives them: alone, the client
# console against zdbsd, and the server console on the kernel home zdbsd creates.
find_package(Python3 COMPONENTS Interpreter REQUIRED)
set(_console_e2e ${CMAKE_CURRENT_LIST_DIR}/console/test_consoles.py)

zarn_e2e_test(e2e_console_standalone COMMAND ${Python3_EXECUTABLE} ${_console_e2e} Standalone)
zarn_e2e_test(e2e_console_client COMMAND ${Python3_EXECUTABLE} ${_console_e2e} ClientConsole)
zarn_e2e_test(e2e_console_server COMMAND ${Python3_EXECUTABLE} ${_console_e2e} ServerConsole)
