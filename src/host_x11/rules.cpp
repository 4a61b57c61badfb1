/*
 * Pure rules behind the X11 host. They decode 32-bit property replies and frame extents, and
 * compute window frames and which clients or children count as ledges or hide a monitor. They
 * gather backdrop exposures up to a limit, and pack canvas pixels into a server pixel format for
 * PutImage and size those requests. They also read launch times from startup identifiers, give the
 * Xwayland input marker and height for each turn, and read the shell's major version.
 */
#include "host_x11/rules.h"

#include <algorithm>
#include <bit>
#include <cstring>

#include "app/desktop.h"

namespace nivalo {

std::optional<std::span<const uint32_t>> items32(const propertyReply& reply, uint32_t expectedType) {
    // Any other type or format yields nothing, and trailing bytes short of four are ignored.
    if (reply.type != expectedType || reply.format != 32) return std::nullopt;
    // The reply's value sits 4-byte aligned in the server's reply buffer.
    const auto* first = reinterpret_cast<const uint32_t*>(reply.value.data());
    return std::span<const uint32_t>(first, reply.value.size() / 4);
}

std::optional<uint32_t> firstItem(const propertyReply& reply, uint32_t expectedType) {
    const auto items = items32(reply, expectedType);
    if (!items || items->empty()) return std::nullopt;
    return items->front();
}

frameExtents extentsFrom(std::span<const uint32_t> items) {
    constexpr uint32_t widest = 4096;
    // Any count other than four, or any value over 4096, yields default extents.
    if (items.size() != 4) return {};
    for (uint32_t v : items) {
        if (v > widest) return {};
    }
    return frameExtents{items[0], items[1], items[2], items[3]};
}

// Border and extents widen every side, e.g. x 100, y 50, w 800, h 600, border 1, extents 2/2/30/2
// give left 97, top 19, right 903, bottom 653.
windowRect outerFrame(uint64_t id, int64_t x, int64_t y, int64_t w, int64_t h, int64_t borderWidth,
                      const frameExtents& extents) {
    return windowRect{id, x - borderWidth - extents.left, y - borderWidth - extents.top,
                      x + w + borderWidth + extents.right, y + h + borderWidth + extents.bottom};
}

namespace {

bool bigFrame(const windowRect& r) {
    // Measures the outer frame, decorations included.
    return r.right - r.left >= minLedgeWidth && r.bottom - r.top >= minLedgeHeight;
}

} // namespace

std::optional<windowRect> keptClient(const clientFacts& c, std::optional<uint32_t> currentDesktop) {
    if (!c.known || !c.viewable || c.hidden || c.desktopType || c.own || c.root) return std::nullopt;
    // A client passes the desktop test when the current desktop is unknown, when it has no
    // desktop, or when it is on allDesktops.
    if (currentDesktop && c.desktop && *c.desktop != allDesktops && *c.desktop != *currentDesktop) {
        return std::nullopt;
    }
    if (!bigFrame(c.frame)) return std::nullopt;
    return c.frame;
}

std::optional<windowRect> keptChild(const childFacts& c) {
    // Input-only and override-redirect children are never ledges.
    if (!c.known || !c.viewable || c.inputOnly || c.overrideRedirect || c.own) return std::nullopt;
    if (!bigFrame(c.frame)) return std::nullopt;
    return c.frame;
}

bool activeMayHide(uint32_t active, uint32_t root, std::span<const uint32_t> own) {
    // Zero, the root or one of the program's own windows never counts as an active window that may
    // hide the weather.
    return active != 0 && active != root && std::find(own.begin(), own.end(), active) == own.end();
}

bool hidesMonitor(const windowRect& frame, bool stateFullscreen, std::span<const windowRect> monitors,
                  int64_t screenWidth, int64_t screenHeight) {
    if (stateFullscreen) return true;
    // The fullscreen state alone is enough. Without monitors, the whole screen is the area, with
    // id 0.
    if (monitors.empty()) return coversArea(frame, windowRect{0, 0, 0, screenWidth, screenHeight});
    return std::any_of(monitors.begin(), monitors.end(),
                       [&](const windowRect& m) { return coversArea(frame, m); });
}

void exposedArea::add(const region& rect, int64_t w, int64_t h) {
    // Clipped to the surface first, so an area wholly outside it adds nothing.
    const region clipped{std::max<int64_t>(rect.left, 0), std::max<int64_t>(rect.top, 0),
                         std::min(rect.right, w), std::min(rect.bottom, h)};
    if (whole || clipped.empty()) return;
    // The list holds at most most rectangles. One more turns it into whole, and later adds are
    // ignored until clear.
    if (rects.size() == most) {
        rects.clear();
        whole = true;
        return;
    }
    if (rects.capacity() < most) rects.reserve(most); // once: a frame allocates nothing
    rects.push_back(clipped);
}

int64_t pixelFormat::rowBytes(int64_t width) const {
    const int64_t pad = std::max<int64_t>(scanlinePad / 8, 1);
    // Rounded up to the scanline pad, e.g. width 3 at 16 bits with pad 32: 6 bytes become 8.
    return (width * bitsPerPixel / 8 + pad - 1) / pad * pad;
}

bool pixelFormat::native() const {
    // 32 bits, least significant byte first, with red, green and blue in bytes 2, 1 and 0.
    return bitsPerPixel == 32 && red == 0xFF0000 && green == 0xFF00 && blue == 0xFF && !msbFirst;
}

namespace {

bool usableMask(uint32_t mask) {
    if (mask == 0) return false;
    // Shifting out the trailing zeros must leave a run of ones, e.g. 0xF800 leaves 0x1F, and 0x1F
    // & 0x20 is 0; 0x0F0F fails.
    const uint32_t low = mask >> std::countr_zero(mask);
    return (low & (low + 1)) == 0 && std::popcount(mask) <= 8; // contiguous, at most 8 bits
}

uint32_t placed(uint8_t value, uint32_t mask) {
    // Keeps the top bits of the 8-bit value and moves them into the mask, e.g. 0xFF with 0xF800
    // gives 0x1F << 11 = 0xF800.
    return (uint32_t{value} >> (8 - std::popcount(mask))) << std::countr_zero(mask);
}

} // namespace

std::optional<pixelFormat> pixelFormatOf(int64_t bitsPerPixel, uint32_t red, uint32_t green, uint32_t blue,
                                         bool msbFirst, int64_t scanlinePad) {
    if (bitsPerPixel != 16 && bitsPerPixel != 32) return std::nullopt;
    if (!usableMask(red) || !usableMask(green) || !usableMask(blue)) return std::nullopt;
    if (scanlinePad != 8 && scanlinePad != 16 && scanlinePad != 32) return std::nullopt;
    return pixelFormat{bitsPerPixel, red, green, blue, msbFirst, scanlinePad};
}

void packRow(const uint8_t* bgra, int64_t n, const pixelFormat& format, uint8_t* out) {
    const int64_t bytes = format.bitsPerPixel / 8;
    // Canvas bytes come as B, G, R, A, and alpha is dropped. Each pixel's bytes are written
    // high-first when msbFirst is set, low-first otherwise.
    for (int64_t i = 0; i < n; ++i, bgra += 4, out += bytes) {
        const uint32_t v =
            placed(bgra[2], format.red) | placed(bgra[1], format.green) | placed(bgra[0], format.blue);
        for (int64_t b = 0; b < bytes; ++b) {
            const int64_t shift = 8 * (format.msbFirst ? bytes - 1 - b : b);
            out[b] = static_cast<uint8_t>(v >> shift);
        }
    }
}

int64_t rowsPerRequest(int64_t rowBytes, int64_t maxBytes) {
    // At least one row, even when a single row exceeds maxBytes, e.g. 7680-byte rows with 262144
    // bytes give 34.
    return std::max<int64_t>(maxBytes / std::max<int64_t>(rowBytes, 1), 1);
}

bool altHeld(uint16_t modifierMask) {
    // Bit 3 is the core protocol's Mod1 mask.
    constexpr uint16_t mod1 = 1u << 3;
    return (modifierMask & mod1) != 0;
}

std::string screenSelection(const char* prefix, int64_t screen) {
    return std::string(prefix) + std::to_string(screen);
}

namespace {

// The n of a trailing "_TIME<n>" that fits 32 bits, or 0.
uint32_t trailingTime(std::string_view id) {
    constexpr std::string_view mark = "_TIME";
    // The last _TIME counts, e.g. "x_TIME12345" gives 12345.
    const size_t at = id.rfind(mark);
    if (at == std::string_view::npos) return 0;
    const std::string_view digits = id.substr(at + mark.size());
    // More than ten digits cannot fit 32 bits.
    if (digits.empty() || digits.size() > 10) return 0;
    uint64_t time = 0;
    for (const char c : digits) {
        if (c < '0' || c > '9') return 0;
        time = time * 10 + static_cast<uint64_t>(c - '0');
    }
    return time <= UINT32_MAX ? static_cast<uint32_t>(time) : 0;
}

} // namespace

uint32_t launchTime(std::string_view startupId, std::string_view activationToken) {
    const uint32_t fromId = trailingTime(startupId);
    // Zero means no time, so the startup id is preferred and the token is read only when the id
    // gives none.
    return fromId != 0 ? fromId : trailingTime(activationToken);
}

region inputMarker(int64_t turn, int64_t width, int64_t height) {
    // At least one place, so the modulo holds even for width 0. The second modulo keeps x
    // non-negative, e.g. turn -1 with 4 places gives 3.
    const int64_t places = std::clamp<int64_t>(width, 1, inputMarkerTurns);
    const int64_t x = ((turn % places) + places) % places;
    return region{x, height, x + 1, height + 1};
}

int64_t xwaylandOverlayHeight(int64_t turn, int64_t height) {
    return height + 1 + (turn % 2 == 0 ? 0 : 1);
}

std::array<uint32_t, 5> dockRequest(uint32_t time, uint32_t icon) {
    // Five data words: the time, opcode 0, the icon window and two zeros.
    constexpr uint32_t requestDock = 0;
    return {time, requestDock, icon, 0, 0};
}

bool mutterForgetsInputShape(std::string_view shellVersion) {
    int64_t major = 0;
    size_t digits = 0;
    for (char ch : shellVersion) {
        // Reads at most four leading digits, e.g. "44.3" gives 44 and true, "46.0" gives false,
        // and no leading digit gives true.
        if (ch < '0' || ch > '9' || digits == 4) break;
        major = major * 10 + (ch - '0');
        ++digits;
    }
    return digits == 0 || major < 45;
}

} // namespace nivalo
