# cmake -DDIR=<dir> -DFORBIDDEN=<a;b;...> -P check_includes.cmake
# Fails when a source or header in DIR includes a header of a forbidden
# directory under src/ (a layer above it).
file(GLOB sources ${DIR}/*.h ${DIR}/*.cpp)
string(REPLACE ";" "|" forbidden "${FORBIDDEN}")
set(found "")
foreach(source ${sources})
  file(STRINGS ${source} lines REGEX "^[ \t]*#[ \t]*include[ \t]*[\"<](${forbidden})/")
  foreach(line ${lines})
    list(APPEND found "${source}: ${line}")
  endforeach()
endforeach()
if(found)
  list(JOIN found "\n" text)
  message(FATAL_ERROR "includes from a layer above:\n${text}")
endif()
