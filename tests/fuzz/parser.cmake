# Arbitrary bytes through the scanner and the parser.
zarn_fuzz_target(fuzz_parser SOURCES ${CMAKE_CURRENT_SOURCE_DIR}/fuzz_parser.cpp LIBS zqlengine)
# The keyword dictionary, made from the engine's token list (tests/fuzz/run finds it in the build), e.g.:
#   build/fuzz/bin/fuzz_parser -dict=build/fuzz/tests/fuzz/fuzz_parser.dict CORPUS_DIR
set(_token_list ${CMAKE_SOURCE_DIR}/sql/engine/src/parse/zsqltokenlist.h)
add_custom_command(OUTPUT ${CMAKE_CURRENT_BINARY_DIR}/fuzz_parser.dict
  COMMAND ${CMAKE_COMMAND} -DLIST=${_token_list} -DOPERATORS=${CMAKE_CURRENT_SOURCE_DIR}/sql_operators.dict
          -DOUT=${CMAKE_CURRENT_BINARY_DIR}/fuzz_parser.dict -P ${CMAKE_CURRENT_SOURCE_DIR}/sql_dict.cmake
  DEPENDS ${_token_list} ${CMAKE_CURRENT_SOURCE_DIR}/sql_operators.dict ${CMAKE_CURRENT_SOURCE_DIR}/sql_dict.cmake)
add_custom_target(fuzz_parser_dict ALL DEPENDS ${CMAKE_CURRENT_BINARY_DIR}/fuzz_parser.dict)
