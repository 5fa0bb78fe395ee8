# Client session layer: packet items, error stack, trace log, and the session against a scripted peer.
zarn_unit_test(client_items SOURCES ${CMAKE_CURRENT_LIST_DIR}/test_items.cpp LIBS zarnzdb)
zarn_unit_test(client_errstack SOURCES ${CMAKE_CURRENT_LIST_DIR}/test_errstack.cpp LIBS zarnzdb)
zarn_unit_test(client_trace SOURCES ${CMAKE_CURRENT_LIST_DIR}/test_trace.cpp LIBS zarnzdb)
zarn_unit_test(client_session SOURCES ${CMAKE_CURRENT_LIST_DIR}/test_session.cpp LIBS zarnzdb)
add_library(client_filter_module MODULE ${CMAKE_CURRENT_LIST_DIR}/filter_module.cpp)
target_include_directories(client_filter_module PRIVATE ${CMAKE_SOURCE_DIR}/protocol
                           ${CMAKE_SOURCE_DIR}/client/toolkit/zarnzdb)
zarn_unit_test(client_transport SOURCES ${CMAKE_CURRENT_LIST_DIR}/test_transport.cpp LIBS zarnzdb)
target_compile_definitions(client_transport PRIVATE ZC_TEST_FILTER_MODULE="$<TARGET_FILE:client_filter_module>")
add_dependencies(client_transport client_filter_module)
# The remote kernel API: its operation table against its fixture (tools/gen-op-fixture), and its call
# pattern, copy rules and parameter blocks against the scripted peer.
zarn_unit_test(client_optable SOURCES ${CMAKE_CURRENT_LIST_DIR}/test_optable.cpp LIBS zarnzdb)
target_compile_definitions(client_optable PRIVATE ZC_OP_FIXTURE="${CMAKE_CURRENT_LIST_DIR}/operations.fixture")
add_test(NAME client_row_checks COMMAND ${CMAKE_COMMAND} -DCXX=${CMAKE_CXX_COMPILER}
  "-DINCLUDES=$<JOIN:$<TARGET_PROPERTY:zarnzdb,INCLUDE_DIRECTORIES>;$<TARGET_PROPERTY:zfx,INTERFACE_INCLUDE_DIRECTORIES>,;>"
  -DSOURCE=${CMAKE_CURRENT_LIST_DIR}/rowcheck/rows.cpp -P ${CMAKE_CURRENT_LIST_DIR}/rowcheck/run.cmake)
set_tests_properties(client_row_checks PROPERTIES LABELS unit TIMEOUT 300)
zarn_unit_test(client_kernel_api SOURCES ${CMAKE_CURRENT_LIST_DIR}/test_kernel_api.cpp LIBS zarnzdb)
zarn_unit_test(client_param_blocks SOURCES ${CMAKE_CURRENT_LIST_DIR}/test_param_blocks.cpp LIBS zarnzdb)
# Every function of the session, search, procedure, user and definition operations against a peer that
# answers from the operation fixture alone.
zarn_unit_test(client_every_operation SOURCES ${CMAKE_CURRENT_LIST_DIR}/test_every_operation.cpp LIBS zarnzdb)
target_compile_definitions(client_every_operation PRIVATE ZC_OP_FIXTURE="${CMAKE_CURRENT_LIST_DIR}/operations.fixture")
