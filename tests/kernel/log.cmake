# The kernel's file layer: the log's writes gathered per commit.
find_package(SQLite3 REQUIRED)
zarn_unit_test(kernel_log_test SOURCES ${CMAKE_CURRENT_LIST_DIR}/log_test.cpp
               ${CMAKE_SOURCE_DIR}/platform/kernel/src/zk_storage.cpp
               ${CMAKE_SOURCE_DIR}/platform/kernel/src/zk_vfs.cpp LIBS SQLite::SQLite3)
target_include_directories(kernel_log_test PRIVATE ${CMAKE_SOURCE_DIR}/platform/kernel
                           ${CMAKE_SOURCE_DIR}/platform/kernel/src)
