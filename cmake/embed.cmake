# Run as a script: turns every file of FRONTEND_DIR into a byte array in OUT.
# In the markup, "@PLENKO_MAKER_URL@" becomes the configured maker's address (MAKER_URL).
file(GLOB files RELATIVE ${FRONTEND_DIR} ${FRONTEND_DIR}/*)
list(SORT files)
set(body "")
set(table "")
set(i 0)
foreach(f IN LISTS files)
  if(IS_DIRECTORY ${FRONTEND_DIR}/${f})
    continue()
  endif()
  if(f MATCHES "\\.html$")
    file(READ ${FRONTEND_DIR}/${f} text)
    string(REPLACE "@PLENKO_MAKER_URL@" "${MAKER_URL}" text "${text}")
    file(WRITE ${OUT}.page.tmp "${text}")
    file(READ ${OUT}.page.tmp hex HEX)
    file(REMOVE ${OUT}.page.tmp)
  else()
    file(READ ${FRONTEND_DIR}/${f} hex HEX)
  endif()
  string(LENGTH "${hex}" hexlen)
  math(EXPR size "${hexlen} / 2")
  string(REGEX REPLACE "([0-9a-f][0-9a-f])" "0x\\1," bytes "${hex}")
  string(APPEND body "alignas(8) const unsigned char a${i}[] = {${bytes}0};\n")
  string(APPEND table "    {\"/${f}\", {reinterpret_cast<const char*>(a${i}), ${size}}},\n")
  math(EXPR i "${i} + 1")
endforeach()
file(WRITE ${OUT}.tmp "// Generated from frontend/ at build time; do not edit.
#include \"host/assets.h\"
namespace plenko {
namespace {
${body}}
std::span<const Asset> embeddedAssets() {
  static const Asset all[] = {
${table}    {\"\", {}}};
  return {all, sizeof all / sizeof all[0] - 1};
}
}
")
file(COPY_FILE ${OUT}.tmp ${OUT} ONLY_IF_DIFFERENT)
