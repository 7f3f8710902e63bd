# cmake -DIN=header -DOUT=copy -DPUBLIC="a.h|b.h" -P PublicHeader.cmake
# Writes the installed copy of a public header: each of its own includes ("search/Dowser.h")
# becomes the installed name (<dowser/search/Dowser.h>), so that users need only the prefix's
# include directory and no name of ours can clash with theirs. A header that includes one that is
# not installed is refused: an install must never depend on the internals it leaves out.
cmake_minimum_required(VERSION 3.25)
string(REPLACE "|" ";" public "${PUBLIC}")
file(READ "${IN}" text)
string(REGEX MATCHALL "#include \"[^\"]+\"" includes "${text}")
foreach(line ${includes})
  string(REGEX REPLACE "#include \"([^\"]+)\"" "\\1" name "${line}")
  if(name MATCHES "^dowser/")
    string(REPLACE "${line}" "#include <${name}>" text "${text}")
  elseif(name IN_LIST public)
    string(REPLACE "${line}" "#include <dowser/${name}>" text "${text}")
  else()
    message(FATAL_ERROR "${IN}: the installed header includes \"${name}\", which is not installed")
  endif()
endforeach()
file(WRITE "${OUT}.new" "${text}")
file(COPY_FILE "${OUT}.new" "${OUT}" ONLY_IF_DIFFERENT)
file(REMOVE "${OUT}.new")
