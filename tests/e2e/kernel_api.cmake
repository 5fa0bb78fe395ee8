# The C program of docs/kernel-api.md, built with the compile and link line that page gives (both read from
# the page), run against a real zdbsd.
find_package(Python3 COMPONENTS Interpreter REQUIRED)

zarn_e2e_test(e2e_kernel_api_program COMMAND ${Python3_EXECUTABLE} ${CMAKE_CURRENT_LIST_DIR}/kernel_api/test_kernel_api_program.py)
