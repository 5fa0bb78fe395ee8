# Kernel homes on disk: creation, opening, durability across a close and a killed process, many sessions.
find_package(SQLite3 REQUIRED)
add_executable(zk_crash_writer ${CMAKE_CURRENT_LIST_DIR}/zk_crash_writer.cpp)
target_link_libraries(zk_crash_writer PRIVATE zdbsrtl64)
zarn_unit_test(kernel_home_test SOURCES ${CMAKE_CURRENT_LIST_DIR}/home_test.cpp LIBS zdbsrtl64 SQLite::SQLite3 crypt)
add_dependencies(kernel_home_test zk_crash_writer)
target_compile_definitions(kernel_home_test PRIVATE ZARN_DOCS="${CMAKE_SOURCE_DIR}/docs")
