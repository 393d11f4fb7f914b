# A library sees another's headers only by linking it, and names each header from its library's
# folder ("core/util.h"). An include that climbs with ".." ("../host/app.h", found beside the
# including file) would pass that fence, so none is allowed: this script fails when the C and C++
# files under any of DIRS (a comma-separated list of folders) hold one, and names each.
#   cmake -DDIRS=<folder>[,<folder>...] -P check_includes.cmake
if(NOT DIRS)
  message(FATAL_ERROR "check_includes: DIRS is not set")
endif()
string(REPLACE "," ";" dirs "${DIRS}")
set(found 0)
foreach(dir IN LISTS dirs)
  file(GLOB_RECURSE files LIST_DIRECTORIES false
    ${dir}/*.h ${dir}/*.hpp ${dir}/*.c ${dir}/*.cc ${dir}/*.cpp)
  list(SORT files)
  foreach(f IN LISTS files)
    # A ".." element anywhere in the included name: at its start or after a "/", ending at a "/"
    # or at the name's end.
    file(STRINGS ${f} hits REGEX "^[ \t]*#[ \t]*include[ \t]*[<\"]([^>\"]*/)?\\.\\.[/>\"]")
    foreach(h IN LISTS hits)
      string(STRIP "${h}" h)
      message("${f}: ${h}")
      math(EXPR found "${found} + 1")
    endforeach()
  endforeach()
endforeach()
if(found GREATER 0)
  message(FATAL_ERROR "${found} include(s) climb out of their folder with \"..\": "
                      "name the header from its library's folder instead")
endif()
