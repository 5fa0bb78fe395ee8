# Arbitrary bytes through the scanner and the parser.
zarn_fuzz_target(fuzz_parser SOURCES ${CMAKE_CURRENT_SOURCE_DIR}/fuzz_parser.cpp LIBS zqlengine)
