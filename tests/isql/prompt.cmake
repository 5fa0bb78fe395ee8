# The login prompts on a pseudo-terminal: hidden input and the terminal's mode restored on every exit.
zarn_unit_test(isql_prompt_test SOURCES ${CMAKE_CURRENT_LIST_DIR}/test_prompt.cpp LIBS zisql util)
