# The console's reply model and display, and the reply text on the terminal's character set.
zarn_unit_test(isql_reply_test SOURCES ${CMAKE_CURRENT_LIST_DIR}/test_reply.cpp ${CMAKE_CURRENT_LIST_DIR}/test_charset.cpp
               LIBS zisql)
