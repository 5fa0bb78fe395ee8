# SELECT and UNION execution, row fetch and value formatting.
zarn_unit_test(engine_select_exec SOURCES ${CMAKE_CURRENT_LIST_DIR}/select_exec_test.cpp
               LIBS zqlengine zdbsrtl64 ${CMAKE_DL_LIBS})
zarn_unit_test(engine_select_rows SOURCES ${CMAKE_CURRENT_LIST_DIR}/select_rows_test.cpp
               LIBS zqlengine zdbsrtl64 ${CMAKE_DL_LIBS})
zarn_unit_test(engine_select_union SOURCES ${CMAKE_CURRENT_LIST_DIR}/select_union_test.cpp
               LIBS zqlengine zdbsrtl64 ${CMAKE_DL_LIBS})
