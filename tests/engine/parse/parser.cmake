# Keyword table, scanner and grammar.
zarn_unit_test(engine_parser
  SOURCES ${CMAKE_CURRENT_LIST_DIR}/parser_harness.cpp ${CMAKE_CURRENT_LIST_DIR}/parser_keywords_test.cpp
          ${CMAKE_CURRENT_LIST_DIR}/parser_scanner_test.cpp ${CMAKE_CURRENT_LIST_DIR}/parser_grammar_test.cpp
  LIBS zqlengine)
