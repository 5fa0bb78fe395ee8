# The client console's reply model and display under any reply.
if(TARGET zisql)
  zarn_fuzz_harness(fuzz_isql_reply SOURCES ${CMAKE_CURRENT_LIST_DIR}/fuzz_isql_reply.cpp LIBS zisql)
endif()
