# Keyword table, scanner and grammar.
zarn_unit_test(engine_parser
  SOURCES parser_harness.cpp parser_keywords_test.cpp parser_scanner_test.cpp parser_grammar_test.cpp
  LIBS zqlengine)
