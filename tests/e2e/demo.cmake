# The README's two ways in, end to end: tools/run on a fresh demo home (with this build, so nothing is built
# again), and the database server with the client console on the home it made.
find_package(Python3 COMPONENTS Interpreter REQUIRED)

zarn_e2e_test(e2e_demo_run COMMAND ${Python3_EXECUTABLE} ${CMAKE_CURRENT_LIST_DIR}/demo/test_demo.py)
