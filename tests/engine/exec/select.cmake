# SELECT and UNION execution, row fetch and value formatting.
zarn_unit_test(engine_select_exec SOURCES ${CMAKE_CURRENT_LIST_DIR}/select_exec_test.cpp
               LIBS zqlengine zdbsrtl64 ${CMAKE_DL_LIBS})
zarn_unit_test(engine_select_rows SOURCES ${CMAKE_CURRENT_LIST_DIR}/select_rows_test.cpp
               LIBS zqlengine zdbsrtl64 ${CMAKE_DL_LIBS})
zarn_unit_test(engine_select_union SOURCES ${CMAKE_CURRENT_LIST_DIR}/select_union_test.cpp
               LIBS zqlengine zdbsrtl64 ${CMAKE_DL_LIBS})
# The rules of the SQL a user writes: NOT and NULL, stars, quoted names, keys, subselects in data changes.
zarn_unit_test(engine_sql_rules SOURCES ${CMAKE_CURRENT_LIST_DIR}/sql_rules_test.cpp LIBS zqlengine zdbsrtl64)
target_compile_definitions(engine_sql_rules PRIVATE ZARN_FIXTURES="${CMAKE_SOURCE_DIR}/tests/fixtures")
# Answers that must match what SQL means: outer joins, ON terms, join chains, DISTINCT, NOT LIKE, BETWEEN.
zarn_unit_test(engine_sql_joins SOURCES ${CMAKE_CURRENT_LIST_DIR}/sql_joins_test.cpp LIBS zqlengine zdbsrtl64)
target_compile_definitions(engine_sql_joins PRIVATE ZARN_FIXTURES="${CMAKE_SOURCE_DIR}/tests/fixtures")
# Random statements over the SQL docs/sql.md lists, the engine's answers compared with SQLite's.
find_package(SQLite3 REQUIRED)
zarn_unit_test(engine_sql_differential SOURCES ${CMAKE_CURRENT_LIST_DIR}/sql_differential_test.cpp
               LIBS zqlengine zdbsrtl64 SQLite::SQLite3)
target_compile_definitions(engine_sql_differential PRIVATE ZARN_FIXTURES="${CMAKE_SOURCE_DIR}/tests/fixtures")
# The blocks after the first of a result, written from what the session kept of it.
zarn_unit_test(engine_select_kept SOURCES ${CMAKE_CURRENT_LIST_DIR}/select_kept_test.cpp LIBS zqlengine zdbsrtl64)
target_compile_definitions(engine_select_kept PRIVATE ZARN_FIXTURES="${CMAKE_SOURCE_DIR}/tests/fixtures")
