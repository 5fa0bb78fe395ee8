# The consoles' links to the engine over the real libraries: the client link against a scripted server.
if(TARGET zisql AND TARGET zarnzdb)
  zarn_unit_test(isql_link_client_test SOURCES ${CMAKE_CURRENT_LIST_DIR}/test_linkclient.cpp
                 ${CMAKE_SOURCE_DIR}/sql/isql/isqllinkclient.cpp LIBS zisql zarnzdb)
  target_include_directories(isql_link_client_test PRIVATE ${CMAKE_SOURCE_DIR}/tests/client)
endif()
