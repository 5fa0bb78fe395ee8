# The server zdbsd: its request decoder and connection loop with a kernel stand-in, and the real session
# layer talking to them.
zarn_unit_test(server_decoder SOURCES ${CMAKE_CURRENT_LIST_DIR}/test_server.cpp LIBS zdbscore zarnzdb)
target_sources(server_decoder PRIVATE ${CMAKE_CURRENT_LIST_DIR}/fake_backend.cpp)
target_include_directories(server_decoder PRIVATE ${CMAKE_SOURCE_DIR}/client/toolkit/com/wsa11)
# The server's kernel operations over the real kernel (no client library: its function names are the
# kernel's).
zarn_unit_test(server_operations SOURCES ${CMAKE_CURRENT_LIST_DIR}/test_server_ops.cpp LIBS zdbskernel)

# Deadlines, frame sizes, the frame budget, requests decoded in place and the log throttle.
zarn_unit_test(server_limits SOURCES ${CMAKE_CURRENT_LIST_DIR}/test_server_limits.cpp LIBS zdbscore zarnzdb)
target_sources(server_limits PRIVATE ${CMAKE_CURRENT_LIST_DIR}/fake_backend.cpp)
