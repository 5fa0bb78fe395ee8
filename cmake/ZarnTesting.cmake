# Test helpers shared by every tests/ folder.
#
# zarn_unit_test(name SOURCES a.cpp b.cpp LIBS zfx ...)
#   A GoogleTest program registered as one ctest test labelled "unit"; unit tests run in the
#   sanitizer build.
# zarn_e2e_test(name COMMAND prog args...)
#   A script or program driving the real programs, labelled "e2e"; end-to-end tests run in the
#   release build. ZARN_BIN (programs and libraries) and ZARN_SOURCE_DIR are set for it.
find_package(GTest REQUIRED)
find_package(Threads REQUIRED)

function(zarn_unit_test name)
  cmake_parse_arguments(T "" "" "SOURCES;LIBS" ${ARGN})
  add_executable(${name} ${T_SOURCES})
  target_link_libraries(${name} PRIVATE ${T_LIBS} GTest::gtest GTest::gtest_main GTest::gmock Threads::Threads)
  add_test(NAME ${name} COMMAND ${name} --gtest_brief=1)
  set_tests_properties(${name} PROPERTIES LABELS unit TIMEOUT 600
    ENVIRONMENT "ZARN_BIN=${CMAKE_BINARY_DIR}/bin;ZARN_LIB=${CMAKE_BINARY_DIR}/lib;ZARN_SOURCE_DIR=${CMAKE_SOURCE_DIR};ASAN_OPTIONS=detect_leaks=1")
endfunction()

function(zarn_e2e_test name)
  cmake_parse_arguments(T "" "" "COMMAND" ${ARGN})
  add_test(NAME ${name} COMMAND ${T_COMMAND})
  set_tests_properties(${name} PROPERTIES LABELS e2e TIMEOUT 900
    ENVIRONMENT "ZARN_BIN=${CMAKE_BINARY_DIR}/bin;ZARN_LIB=${CMAKE_BINARY_DIR}/lib;ZARN_SOURCE_DIR=${CMAKE_SOURCE_DIR}")
endfunction()
