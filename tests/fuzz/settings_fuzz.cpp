// Feeds arbitrary text to the settings decoder. Whatever the text, decoding must end without a
// crash and give a valid record; a record that is not the defaults must survive being written
// and read back.
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <string>

#include "scene/settings.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    const std::string text(reinterpret_cast<const char*>(data), size);
    const nivalo::settings s = nivalo::decodeSettings(text);
    const bool valid = s.Mode >= 0 && s.Mode < 6 && s.Density >= 0 && s.Density <= 2;
    if (!valid || nivalo::decodeSettings(nivalo::encodeSettings(s)) != s) std::abort();
    return 0;
}
