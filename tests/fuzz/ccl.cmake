# The CCL order parser on arbitrary bytes: orders can come from clients through the server.
zarn_fuzz_target(fuzz_ccl_parser SOURCES ${CMAKE_CURRENT_LIST_DIR}/ccl_fuzz.cpp
                 ${CMAKE_SOURCE_DIR}/platform/kernel/src/zk_ccl_parser.cpp
                 INCLUDES ${CMAKE_SOURCE_DIR}/platform/kernel/src ${CMAKE_SOURCE_DIR}/platform/kernel)
