# The writers of one process: their queue, the group sync of their commits, and the log those commits are
# written to (its writes gathered per commit).
find_package(SQLite3 REQUIRED)
set(zarn_kernel_write_side
    ${CMAKE_SOURCE_DIR}/platform/kernel/src/zk_storage.cpp ${CMAKE_SOURCE_DIR}/platform/kernel/src/zk_vfs.cpp
    ${CMAKE_SOURCE_DIR}/platform/kernel/src/zk_writeturn.cpp ${CMAKE_SOURCE_DIR}/platform/kernel/src/zk_homelog.cpp)
zarn_unit_test(kernel_writers_test SOURCES ${CMAKE_CURRENT_LIST_DIR}/writers_test.cpp
               ${CMAKE_CURRENT_LIST_DIR}/log_test.cpp
               ${zarn_kernel_write_side} LIBS SQLite::SQLite3)
target_include_directories(kernel_writers_test PRIVATE ${CMAKE_SOURCE_DIR}/platform/kernel
                           ${CMAKE_SOURCE_DIR}/platform/kernel/src)
# The write turn of a statement: its table of transitions, the checks of its calls, and a statement driven
# through its states on a home file, to the disk and through a failed sync.
zarn_unit_test(kernel_writeturn_test SOURCES ${CMAKE_CURRENT_LIST_DIR}/writeturn_test.cpp
               ${zarn_kernel_write_side} LIBS SQLite::SQLite3)
target_include_directories(kernel_writeturn_test PRIVATE ${CMAKE_SOURCE_DIR}/platform/kernel
                           ${CMAKE_SOURCE_DIR}/platform/kernel/src)
