# The consoles' links to the engine: the client link over the real session layer against a scripted server.
zarn_unit_test(isql_link_client_test SOURCES ${CMAKE_CURRENT_LIST_DIR}/test_linkclient.cpp
               ${CMAKE_SOURCE_DIR}/sql/isql/isqllinkclient.cpp LIBS zisql zarnzdb)
target_include_directories(isql_link_client_test PRIVATE ${CMAKE_SOURCE_DIR}/tests/client)

# The server link over the kernel runtime's calls, which the test plays itself (the runtime is not linked).
zarn_unit_test(isql_link_server_test SOURCES ${CMAKE_CURRENT_LIST_DIR}/test_linkserver.cpp
               ${CMAKE_SOURCE_DIR}/sql/isql/isqllinkserver.cpp LIBS zisql)
target_include_directories(isql_link_server_test PRIVATE ${CMAKE_SOURCE_DIR}/platform/kernel)
