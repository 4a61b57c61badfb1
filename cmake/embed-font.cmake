# Writes the font file FONT as a C++ byte array into OUTPUT, at build time, so that the font's
# bytes never live in the source tree. Usage:
#   cmake -DFONT=<file.ttf> -DOUTPUT=<file.cpp> -P embed-font.cmake
if(NOT EXISTS "${FONT}")
    message(FATAL_ERROR "embed-font: font file '${FONT}' not found (set NIVALO_FONT)")
endif()
file(READ "${FONT}" hex HEX)
string(LENGTH "${hex}" digits)
math(EXPR size "${digits} / 2")
if(size EQUAL 0)
    message(FATAL_ERROR "embed-font: font file '${FONT}' is empty")
endif()
# 32 bytes to a line keeps the generated file readable by tools.
set(pair "[0-9a-f][0-9a-f]")
string(REPEAT "${pair}" 32 line)
string(REGEX REPLACE "(${line})" "\\1\n" hex "${hex}")
string(REGEX REPLACE "(${pair})" "0x\\1," bytes "${hex}")
get_filename_component(name "${FONT}" NAME)
file(WRITE "${OUTPUT}.tmp"
"// Generated from ${name} by cmake/embed-font.cmake; do not edit.
#include \"pictures/font.h\"

namespace nivalo {

namespace {
const unsigned char fontBytes[] = {
${bytes}
};
} // namespace

std::span<const unsigned char> embeddedFont() { return {fontBytes, sizeof fontBytes}; }

} // namespace nivalo
")
file(RENAME "${OUTPUT}.tmp" "${OUTPUT}")
