# Every reply of the engine byte for byte against the recorded transcript.
zarn_unit_test(engine_reply_bytes SOURCES ${CMAKE_CURRENT_LIST_DIR}/reply_bytes_test.cpp
                                         ${CMAKE_CURRENT_LIST_DIR}/reply_transcript.cpp
               LIBS zdbsrtl64 zqlcore zfx)
target_compile_definitions(engine_reply_bytes PRIVATE ZARN_FIXTURES="${CMAKE_SOURCE_DIR}/tests/fixtures"
                                                      ZARN_REPLY_DIR="${CMAKE_CURRENT_LIST_DIR}")
# Result sets and their XML.
zarn_unit_test(engine_select_resultset SOURCES ${CMAKE_CURRENT_LIST_DIR}/select_resultset_test.cpp
               LIBS zqlengine zdbsrtl64 ${CMAKE_DL_LIBS})
