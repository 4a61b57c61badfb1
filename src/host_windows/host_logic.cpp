#include "host_windows/host_logic.h"

namespace nivalo {

bool invisibleOverlay(uint32_t exStyle) {
    const uint32_t both = exLayered | exTransparent;
    return (exStyle & both) == both;
}

bool coversScreen(const windowRect& r, uint32_t style, int64_t screenWidth, int64_t screenHeight) {
    if ((style & captionBits) != 0) return false;
    return coversArea(r, windowRect{0, 0, 0, screenWidth, screenHeight});
}

bool trayRestores(uint64_t mouseMessage) {
    return mouseMessage == 0x0202 || mouseMessage == 0x0203 || mouseMessage == 0x0205;
}

} // namespace nivalo
