# Runs the compiler over rows.cpp once per case: -DCXX=compiler -DINCLUDES=dirs (;-separated)
# -DSOURCE=file. The right row must compile, each wrong one must fail with the error its fault gives.
cmake_policy(SET CMP0007 NEW)
set(_cases
  "0|"
  "1|txet"
  "2|uint32_t"
  "3|CDATA"
  "4|no request item of this name"
  "5|no request item of this name")
set(_flags -std=c++20 -fsyntax-only)
foreach(_dir IN LISTS INCLUDES)
  if(_dir)
    list(APPEND _flags -I${_dir})
  endif()
endforeach()
foreach(_case IN LISTS _cases)
  string(REPLACE "|" ";" _parts "${_case}")
  list(GET _parts 0 _n)
  list(LENGTH _parts _count)
  set(_want "")
  if(_count GREATER 1)
    list(GET _parts 1 _want)
  endif()
  execute_process(COMMAND ${CXX} ${_flags} -DROW_CHECK=${_n} ${SOURCE}
    RESULT_VARIABLE _rc OUTPUT_VARIABLE _out ERROR_VARIABLE _err)
  if(_n EQUAL 0)
    if(NOT _rc EQUAL 0)
      message(FATAL_ERROR "the right row does not compile:\n${_err}")
    endif()
  else()
    if(_rc EQUAL 0)
      message(FATAL_ERROR "wrong row ${_n} compiles")
    endif()
    string(FIND "${_err}" "${_want}" _at)
    if(_at EQUAL -1)
      message(FATAL_ERROR "wrong row ${_n} fails for another reason:\n${_err}")
    endif()
  endif()
endforeach()
message(STATUS "row checks: the right row compiles, the wrong ones do not")
