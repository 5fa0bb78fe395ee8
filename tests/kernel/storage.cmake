# The stored form of items and words that the search orders rely on.
find_package(SQLite3 REQUIRED)
zarn_unit_test(kernel_storage_test SOURCES ${CMAKE_CURRENT_LIST_DIR}/storage_test.cpp LIBS zdbsrtl64 SQLite::SQLite3)
