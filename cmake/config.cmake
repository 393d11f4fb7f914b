# Turns the cache variables into one generated header, plenko/config.h.
function(plenko_cxx_string_list out var)
  set(items "")
  foreach(v IN LISTS ${var})
    string(APPEND items "\"${v}\", ")
  endforeach()
  list(LENGTH ${var} n)
  set(${out} "${items}" PARENT_SCOPE)
  set(${out}_N "${n}" PARENT_SCOPE)
endfunction()
plenko_cxx_string_list(PLENKO_HOST_ALLOW_LIST_ITEMS PLENKO_HOST_ALLOW_LIST)
plenko_cxx_string_list(PLENKO_SERVICE_HOSTS_ITEMS PLENKO_SERVICE_HOSTS)
configure_file(${CMAKE_SOURCE_DIR}/cmake/config.h.in ${CMAKE_BINARY_DIR}/generated/plenko/config.h @ONLY)
add_library(plenko_config INTERFACE)
target_include_directories(plenko_config INTERFACE ${CMAKE_BINARY_DIR}/generated)

# The include folder of one library: a folder holding only a link named for the library's
# folder, so that "core/util.h" is found but no other library's header is. A library sees
# another's headers only by linking it, and the direction of the links is the direction of
# the layers: an upward include does not compile.
function(plenko_include_folder name dir)
  get_filename_component(folder ${dir} NAME)
  set(root ${CMAKE_BINARY_DIR}/include/${name})
  file(MAKE_DIRECTORY ${root})
  file(CREATE_LINK ${dir} ${root}/${folder} SYMBOLIC)
  target_include_directories(${name} PUBLIC ${root})
endfunction()

# One static library per subsystem, made of every .cpp in its folder.
function(plenko_library name dir)
  file(GLOB_RECURSE srcs CONFIGURE_DEPENDS ${dir}/*.cpp ${dir}/*.c)
  if(NOT srcs)  # a subsystem with no code yet still links
    set(srcs ${CMAKE_BINARY_DIR}/generated/empty_${name}.cpp)
    file(WRITE ${srcs} "")
  endif()
  add_library(${name} STATIC ${srcs})
  plenko_include_folder(${name} ${dir})
  set_target_properties(${name} PROPERTIES LINKER_LANGUAGE CXX)
endfunction()
