# Rows per second fetched through the unixODBC Driver Manager and the driver from zdbsd on loopback.
find_library(ODBC_DM_LIBRARY odbc REQUIRED)
add_executable(odbc_fetch_bench ${CMAKE_CURRENT_LIST_DIR}/odbc_fetch_bench.cpp)
target_include_directories(odbc_fetch_bench PRIVATE ${CMAKE_SOURCE_DIR}/tests/e2e ${CMAKE_SOURCE_DIR}/tests/odbc
                           ${CMAKE_SOURCE_DIR}/protocol ${CMAKE_SOURCE_DIR}/client/toolkit/zarnzdb)
target_link_libraries(odbc_fetch_bench PRIVATE ${ODBC_DM_LIBRARY} ${CMAKE_DL_LIBS})
add_dependencies(odbc_fetch_bench zarnodbc64 zdbsd zqlcore zdbs_fixture_loader)
# The engine's share of the round trip: execsql in a process of its own over the benchmark's kernel home.
add_executable(odbc_fetch_engine ${CMAKE_CURRENT_LIST_DIR}/odbc_fetch_engine.cpp)
target_link_libraries(odbc_fetch_engine PRIVATE zqlcore zdbsrtl64)
add_dependencies(odbc_fetch_bench odbc_fetch_engine)
