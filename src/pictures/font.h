#pragma once
// The TrueType font embedded in the program for the control panel's text (Latin and Cyrillic).
// Its bytes are generated into the build tree from the file named by NIVALO_FONT.

#include <span>

namespace nivalo {

// The whole font file; static data that lives as long as the program.
std::span<const unsigned char> embeddedFont();

} // namespace nivalo
