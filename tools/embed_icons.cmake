# Build step: writes a C++ source that carries the application's icons (the PNG files
# named tavrino-<size>.png in ICON_DIR) and defines tavrino::app::app_icons().
#   cmake -DOUT=<file.cpp> -DICON_DIR=<folder> -P embed_icons.cmake
file(GLOB ICONS "${ICON_DIR}/tavrino-*.png")
list(SORT ICONS COMPARE NATURAL)
set(arrays "")
set(rows "")
set(index 0)
foreach(icon IN LISTS ICONS)
  get_filename_component(name "${icon}" NAME_WE)
  string(REGEX REPLACE "^.*-([0-9]+)$" "\\1" size "${name}")
  file(READ "${icon}" hex HEX)
  string(REGEX REPLACE "([0-9a-f][0-9a-f])" "0x\\1," bytes "${hex}")
  string(APPEND arrays "const unsigned char kIcon${index}[] = {${bytes}};\n")
  string(APPEND rows "    {${size}, bytes(kIcon${index}, sizeof kIcon${index})},\n")
  math(EXPR index "${index} + 1")
endforeach()
file(WRITE "${OUT}.tmp"
"// Generated from assets/icons by tools/embed_icons.cmake. Do not edit.
#include \"app/app_icons.h\"

namespace tavrino::app {
namespace {

std::string_view bytes(const unsigned char* data, std::size_t size) {
    return {reinterpret_cast<const char*>(data), size};
}

${arrays}
const platform::DesktopIcon kIcons[] = {
${rows}};

}  // namespace

std::span<const platform::DesktopIcon> app_icons() { return kIcons; }

}  // namespace tavrino::app
")
execute_process(COMMAND ${CMAKE_COMMAND} -E copy_if_different "${OUT}.tmp" "${OUT}")
file(REMOVE "${OUT}.tmp")
