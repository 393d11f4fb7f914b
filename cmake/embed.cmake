# Stores every file of a folder in the program, as a table of byte arrays in a generated source.
# Included, this file offers plenko_embed_folder(); run as a script (cmake -P), it writes the table.
if(NOT CMAKE_SCRIPT_MODE_FILE)
  # Adds to `target` the table of `dir`'s files, answered by the function `function` that `header`
  # declares: std::span<const EmbeddedFile> function(). Paths are root paths: "/index.html".
  function(plenko_embed_folder target dir header function)
    file(GLOB files CONFIGURE_DEPENDS ${dir}/*)
    set(out ${CMAKE_BINARY_DIR}/generated/${target}_${function}.cpp)
    add_custom_command(OUTPUT ${out}
      COMMAND ${CMAKE_COMMAND} -DSOURCE_DIR=${dir} -DOUT=${out} -DHEADER=${header} -DFUNCTION=${function}
              -DMAKER_URL=${PLENKO_MAKER_URL}
              -P ${CMAKE_CURRENT_FUNCTION_LIST_FILE}
      DEPENDS ${files} ${CMAKE_CURRENT_FUNCTION_LIST_FILE} ${CMAKE_BINARY_DIR}/generated/plenko/config.h
      COMMENT "Embedding the files of ${dir}")
    target_sources(${target} PRIVATE ${out})
  endfunction()
  return()
endif()

# In the markup, "@PLENKO_MAKER_URL@" becomes the configured maker's address (MAKER_URL).
file(GLOB files RELATIVE ${SOURCE_DIR} ${SOURCE_DIR}/*)
list(SORT files)
set(body "")
set(table "")
set(i 0)
foreach(f IN LISTS files)
  if(IS_DIRECTORY ${SOURCE_DIR}/${f})
    continue()
  endif()
  if(f MATCHES "\\.html$")
    file(READ ${SOURCE_DIR}/${f} text)
    string(REPLACE "@PLENKO_MAKER_URL@" "${MAKER_URL}" text "${text}")
    file(WRITE ${OUT}.page.tmp "${text}")
    file(READ ${OUT}.page.tmp hex HEX)
    file(REMOVE ${OUT}.page.tmp)
  else()
    file(READ ${SOURCE_DIR}/${f} hex HEX)
  endif()
  string(LENGTH "${hex}" hexlen)
  math(EXPR size "${hexlen} / 2")
  string(REGEX REPLACE "([0-9a-f][0-9a-f])" "0x\\1," bytes "${hex}")
  string(APPEND body "alignas(8) const unsigned char a${i}[] = {${bytes}0};\n")
  string(APPEND table "    {\"/${f}\", {reinterpret_cast<const char*>(a${i}), ${size}}},\n")
  math(EXPR i "${i} + 1")
endforeach()
get_filename_component(folder ${SOURCE_DIR} NAME)
file(WRITE ${OUT}.tmp "// Generated from ${folder}/ at build time; do not edit.
#include \"${HEADER}\"
namespace plenko {
namespace {
${body}}
std::span<const EmbeddedFile> ${FUNCTION}() {
  static const EmbeddedFile all[] = {
${table}    {\"\", {}}};
  return {all, sizeof all / sizeof all[0] - 1};
}
}
")
file(COPY_FILE ${OUT}.tmp ${OUT} ONLY_IF_DIFFERENT)
