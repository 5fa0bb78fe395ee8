# The engine library's entry points, filter object, session properties and character sets.
zarn_unit_test(engine_filter_exports SOURCES ${CMAKE_CURRENT_LIST_DIR}/filter_exports_test.cpp
               LIBS zdbsrtl64 zqlcore ${CMAKE_DL_LIBS})
target_compile_definitions(engine_filter_exports PRIVATE ZQLCORE_PATH="$<TARGET_FILE:zqlcore>"
                                                         ZARN_FIXTURES="${CMAKE_SOURCE_DIR}/tests/fixtures")
add_dependencies(engine_filter_exports zqlcore)
zarn_unit_test(engine_filter_object SOURCES ${CMAKE_CURRENT_LIST_DIR}/filter_object_test.cpp
               LIBS zqlengine zdbsrtl64)
