# Kernel homes as an operator makes and restarts them with zdbsd: the character set a home records, the
# administrator password a network login can carry, the engine's settings from the server's environment and
# from the home's settings file.
find_package(Python3 COMPONENTS Interpreter REQUIRED)

zarn_e2e_test(e2e_home COMMAND ${Python3_EXECUTABLE} ${CMAKE_CURRENT_LIST_DIR}/home/test_home.py)
