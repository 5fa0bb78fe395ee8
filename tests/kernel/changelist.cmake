# A statement's list of changes: recorded on its snapshot, handed to the kernel, made under the lock.
zarn_unit_test(kernel_changelist_test SOURCES ${CMAKE_CURRENT_LIST_DIR}/changelist_test.cpp LIBS zdbsrtl64)
