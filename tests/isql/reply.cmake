# The console's reply model and display, and the reply text on the terminal's character set.
zarn_unit_test(isql_reply_test SOURCES ${CMAKE_CURRENT_LIST_DIR}/test_reply.cpp ${CMAKE_CURRENT_LIST_DIR}/test_charset.cpp
               LIBS zisql)
# The engine's sample replies (tests/replies/) and the console's recorded readings of them.
target_include_directories(isql_reply_test PRIVATE ${CMAKE_SOURCE_DIR}/tests/replies)
target_compile_definitions(isql_reply_test PRIVATE ZARN_REPLY_SAMPLES="${CMAKE_SOURCE_DIR}/tests/replies")
