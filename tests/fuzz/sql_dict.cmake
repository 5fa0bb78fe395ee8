# Writes the parser's fuzzing dictionary: one entry per keyword of the engine's token list, then the
# operator and literal entries of sql_operators.dict. Run with -DLIST=<zsqltokenlist.h>
# -DOPERATORS=<sql_operators.dict> -DOUT=<dictionary>.
file(STRINGS ${LIST} _lines REGEX "^ZSQL_(TOKEN|KEYWORD)\\(")
set(_dict "")
set(_n 0)
foreach(_line IN LISTS _lines)
  if(_line MATCHES "\"([a-z_]+)\"")
    math(EXPR _n "${_n} + 1")
    string(APPEND _dict "kw${_n}=\"${CMAKE_MATCH_1}\"\n")
  endif()
endforeach()
file(READ ${OPERATORS} _operators)
file(WRITE ${OUT} "${_dict}${_operators}")
