#include "host_x11/rules.h"

#include <algorithm>
#include <cstring>

#include "app/desktop.h"

namespace nivalo {

std::optional<std::span<const uint32_t>> items32(const propertyReply& reply, uint32_t expectedType) {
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
    if (items.size() != 4) return {};
    for (uint32_t v : items) {
        if (v > widest) return {};
    }
    return frameExtents{items[0], items[1], items[2], items[3]};
}

windowRect outerFrame(uint64_t id, int64_t x, int64_t y, int64_t w, int64_t h, int64_t borderWidth,
                      const frameExtents& extents) {
    return windowRect{id, x - borderWidth - extents.left, y - borderWidth - extents.top,
                      x + w + borderWidth + extents.right, y + h + borderWidth + extents.bottom};
}

namespace {

bool bigFrame(const windowRect& r) {
    return r.right - r.left >= minLedgeWidth && r.bottom - r.top >= minLedgeHeight;
}

} // namespace

std::optional<windowRect> keptClient(const clientFacts& c, std::optional<uint32_t> currentDesktop) {
    if (!c.known || !c.viewable || c.hidden || c.desktopType || c.own) return std::nullopt;
    if (currentDesktop && c.desktop && *c.desktop != allDesktops && *c.desktop != *currentDesktop) {
        return std::nullopt;
    }
    if (!bigFrame(c.frame)) return std::nullopt;
    return c.frame;
}

std::optional<windowRect> keptChild(const childFacts& c) {
    if (!c.known || !c.viewable || c.inputOnly || c.overrideRedirect || c.own) return std::nullopt;
    if (!bigFrame(c.frame)) return std::nullopt;
    return c.frame;
}

bool hidesMonitor(const windowRect& frame, bool stateFullscreen, std::span<const windowRect> monitors,
                  int64_t screenWidth, int64_t screenHeight) {
    if (stateFullscreen) return true;
    if (monitors.empty()) return coversArea(frame, windowRect{0, 0, 0, screenWidth, screenHeight});
    return std::any_of(monitors.begin(), monitors.end(),
                       [&](const windowRect& m) { return coversArea(frame, m); });
}

void opaqueRuns::build(const canvas& cv, uint8_t minAlpha) {
    rects.clear();
    open.clear();
    for (int64_t y = 0; y < cv.h; ++y) {
        const uint8_t* row = cv.pix + y * cv.w * 4;
        next.clear();
        size_t above = 0;
        for (int64_t x = 0; x < cv.w;) {
            if (row[x * 4 + 3] < minAlpha) {
                ++x;
                continue;
            }
            const int64_t left = x;
            while (x < cv.w && row[x * 4 + 3] >= minAlpha) ++x;
            // The same run in the row above grows down instead of starting a new rectangle.
            while (above < open.size() && rects[open[above]].left < left) ++above;
            if (above < open.size() && rects[open[above]].left == left && rects[open[above]].right == x) {
                rects[open[above]].bottom = y + 1;
                next.push_back(open[above]);
                continue;
            }
            next.push_back(rects.size());
            rects.push_back(region{left, y, x, y + 1});
        }
        open.swap(next);
    }
}

int64_t rowsPerRequest(int64_t width, int64_t maxBytes) {
    const int64_t rowBytes = std::max<int64_t>(width, 1) * 4;
    return std::max<int64_t>(maxBytes / rowBytes, 1);
}

bool altHeld(uint16_t modifierMask) {
    constexpr uint16_t mod1 = 1u << 3;
    return (modifierMask & mod1) != 0;
}

std::string screenSelection(const char* prefix, int64_t screen) {
    return std::string(prefix) + std::to_string(screen);
}

std::array<uint32_t, 5> dockRequest(uint32_t time, uint32_t icon) {
    constexpr uint32_t requestDock = 0;
    return {time, requestDock, icon, 0, 0};
}

} // namespace nivalo
