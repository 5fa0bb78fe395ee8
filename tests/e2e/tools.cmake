# The repository's own tools: tools/check-format refuses merge leftovers.
zarn_e2e_test(check_format_leftovers COMMAND ${CMAKE_CURRENT_LIST_DIR}/tools/test_check_format.sh)
