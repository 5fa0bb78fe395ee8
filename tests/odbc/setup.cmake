# The driver installer zdrvsetup64: its command line (unit), and the program itself against unixODBC's
# installer library in temporary configurations, checked with odbcinst (release build, label e2e).
zarn_unit_test(zdrvsetup_cmdline SOURCES ${CMAKE_CURRENT_LIST_DIR}/test_setup_cmdline.cpp LIBS zdrvsetup)
find_package(Python3 COMPONENTS Interpreter REQUIRED)
zarn_e2e_test(zdrvsetup COMMAND ${Python3_EXECUTABLE} ${CMAKE_CURRENT_LIST_DIR}/test_setup.py)
