# Arbitrary bytes through the scanner and the parser.
zarn_fuzz_target(fuzz_parser SOURCES ${CMAKE_CURRENT_SOURCE_DIR}/fuzz_parser.cpp LIBS zqlengine)
# Run with the keyword dictionary, e.g.: build/fuzz/bin/fuzz_parser -dict=tests/fuzz/sql.dict CORPUS_DIR
