# The SQL consoles end to end, driven through pseudo-terminals as a user drives them. The groups that need
# a session join once the programs they need are built: zdbsd for the client console, the kernel home it
# creates for both.
find_package(Python3 COMPONENTS Interpreter REQUIRED)
set(_console_e2e ${CMAKE_CURRENT_LIST_DIR}/console/test_consoles.py)

if(TARGET zarnisqlc AND TARGET zarnisqls)
  zarn_e2e_test(e2e_console_standalone COMMAND ${Python3_EXECUTABLE} ${_console_e2e} Standalone)
  if(TARGET zdbsd)
    zarn_e2e_test(e2e_console_client COMMAND ${Python3_EXECUTABLE} ${_console_e2e} ClientConsole)
    zarn_e2e_test(e2e_console_server COMMAND ${Python3_EXECUTABLE} ${_console_e2e} ServerConsole)
  endif()
endif()
