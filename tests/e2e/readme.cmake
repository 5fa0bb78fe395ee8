# The README's shell blocks, read from README.md and run in order as a new user runs them (tools/run, the
# server and the client console, the ODBC driver with isql, iusql and pyodbc), in a private top directory.
find_package(Python3 COMPONENTS Interpreter REQUIRED)

zarn_e2e_test(e2e_readme COMMAND ${Python3_EXECUTABLE} ${CMAKE_CURRENT_LIST_DIR}/readme/test_readme.py)
