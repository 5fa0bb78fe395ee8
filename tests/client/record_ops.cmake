# The form, record, status, extension and item operations of the remote kernel API: their edges on the
# wire against the scripted peer, and every function once against a peer that answers from the operation
# fixture.
zarn_unit_test(client_record_ops SOURCES ${CMAKE_CURRENT_LIST_DIR}/test_record_ops.cpp LIBS zarnzdb)
zarn_unit_test(client_record_op_calls SOURCES ${CMAKE_CURRENT_LIST_DIR}/test_record_op_calls.cpp LIBS zarnzdb)
target_compile_definitions(client_record_op_calls PRIVATE ZC_OP_FIXTURE="${CMAKE_CURRENT_LIST_DIR}/operations.fixture")
# The server's handlers of these operations over the real kernel.
zarn_unit_test(server_record_operations SOURCES ${CMAKE_CURRENT_LIST_DIR}/test_server_record_ops.cpp LIBS zdbskernel)
