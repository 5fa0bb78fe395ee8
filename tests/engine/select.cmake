# The query processor's SELECT half: translation of conditions into CCL, SELECT and UNION execution, row
# fetch and value formatting, result sets and their XML, and the ZDBS catalog.
zarn_unit_test(engine_select_translate SOURCES ${CMAKE_CURRENT_LIST_DIR}/select_translate_test.cpp
               LIBS zqlengine zdbsrtl64 ${CMAKE_DL_LIBS})
zarn_unit_test(engine_select_resultset SOURCES ${CMAKE_CURRENT_LIST_DIR}/select_resultset_test.cpp
               LIBS zqlengine zdbsrtl64 ${CMAKE_DL_LIBS})
zarn_unit_test(engine_select_exec SOURCES ${CMAKE_CURRENT_LIST_DIR}/select_exec_test.cpp
               LIBS zqlengine zdbsrtl64 ${CMAKE_DL_LIBS})
zarn_unit_test(engine_select_rows SOURCES ${CMAKE_CURRENT_LIST_DIR}/select_rows_test.cpp
               LIBS zqlengine zdbsrtl64 ${CMAKE_DL_LIBS})
zarn_unit_test(engine_select_union SOURCES ${CMAKE_CURRENT_LIST_DIR}/select_union_test.cpp
               LIBS zqlengine zdbsrtl64 ${CMAKE_DL_LIBS})
zarn_unit_test(engine_select_catalog SOURCES ${CMAKE_CURRENT_LIST_DIR}/select_catalog_test.cpp
               LIBS zqlengine zdbsrtl64 ${CMAKE_DL_LIBS})
