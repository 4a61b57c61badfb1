#include "host_x11/rules.h"

#include <algorithm>
#include <bit>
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
    if (!c.known || !c.viewable || c.hidden || c.desktopType || c.own || c.root) return std::nullopt;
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

bool activeMayHide(uint32_t active, uint32_t root, std::span<const uint32_t> own) {
    return active != 0 && active != root && std::find(own.begin(), own.end(), active) == own.end();
}

bool hidesMonitor(const windowRect& frame, bool stateFullscreen, std::span<const windowRect> monitors,
                  int64_t screenWidth, int64_t screenHeight) {
    if (stateFullscreen) return true;
    if (monitors.empty()) return coversArea(frame, windowRect{0, 0, 0, screenWidth, screenHeight});
    return std::any_of(monitors.begin(), monitors.end(),
                       [&](const windowRect& m) { return coversArea(frame, m); });
}

void pixelRows::add(int64_t left, int64_t right) {
    if (right <= left) return;
    if (runs.size() > rowStart.back() && runs.back().right >= left) {
        runs.back().right = std::max(runs.back().right, right);
        return;
    }
    runs.push_back(run{left, right});
}

namespace {

// Appends row of a less the runs of b's row: both sorted and disjoint.
void subtractRow(std::span<const pixelRows::run> a, std::span<const pixelRows::run> b, pixelRows& out) {
    size_t j = 0;
    for (const pixelRows::run& r : a) {
        int64_t left = r.left;
        while (j < b.size() && b[j].right <= left) ++j;
        for (size_t k = j; k < b.size() && b[k].left < r.right; ++k) {
            out.add(left, b[k].left);
            left = std::max(left, b[k].right);
        }
        out.add(left, r.right);
    }
}

// Merges each row's runs with the same runs of the row above into rectangles.
void mergeRows(const pixelRows& rows, std::vector<region>& out, rowsScratch& scratch) {
    out.clear();
    std::vector<size_t>& open = scratch.open;
    std::vector<size_t>& next = scratch.next;
    open.clear();
    for (int64_t y = 0; y < rows.height(); ++y) {
        next.clear();
        size_t above = 0;
        for (const pixelRows::run& r : rows.row(y)) {
            while (above < open.size() && out[open[above]].left < r.left) ++above;
            if (above < open.size() && out[open[above]].left == r.left && out[open[above]].right == r.right) {
                out[open[above]].bottom = y + 1;
                next.push_back(open[above]);
                continue;
            }
            next.push_back(out.size());
            out.push_back(region{r.left, y, r.right, y + 1});
        }
        open.swap(next);
    }
}

} // namespace

void coverableArea(std::span<const windowRect> windows, int64_t w, int64_t h, pixelRows& out,
                   rowsScratch& scratch) {
    out.clear();
    std::vector<pixelRows::run>& covered = scratch.runs;
    std::vector<pixelRows::run>& row = scratch.more;
    for (int64_t y = 0; y < h; ++y) {
        covered.clear();
        for (const windowRect& r : windows) {
            if (y >= r.top && y < r.bottom) covered.push_back({r.left, r.right});
        }
        std::sort(covered.begin(), covered.end(), [](auto a, auto b) { return a.left < b.left; });
        // The free desktop, less the windows; the ledge bands are added back below.
        const size_t first = out.runs.size();
        pixelRows::run screen{0, w};
        subtractRow(std::span(&screen, 1), covered, out);
        row.assign(out.runs.begin() + static_cast<std::ptrdiff_t>(first), out.runs.end());
        out.runs.resize(first);
        if (y >= h - ledgeBand) row.push_back({0, w});
        for (const windowRect& r : windows) {
            if (y >= r.top - ledgeBand && y < r.top) row.push_back({r.left, r.right});
        }
        std::sort(row.begin(), row.end(), [](auto a, auto b) { return a.left < b.left; });
        for (const pixelRows::run& r : row) out.add(std::max<int64_t>(r.left, 0), std::min(r.right, w));
        out.endRow();
    }
}

void opaqueWithin(const canvas& cv, uint8_t minAlpha, const pixelRows& allowed, pixelRows& out) {
    out.clear();
    for (int64_t y = 0; y < cv.h; ++y) {
        const uint8_t* pixels = cv.pix + y * cv.w * 4;
        const auto spans = y < allowed.height() ? allowed.row(y) : std::span<const pixelRows::run>{};
        for (const pixelRows::run& span : spans) {
            const int64_t end = std::min(span.right, cv.w);
            for (int64_t x = std::max<int64_t>(span.left, 0); x < end;) {
                if (pixels[x * 4 + 3] < minAlpha) {
                    ++x;
                    continue;
                }
                const int64_t left = x;
                while (x < end && pixels[x * 4 + 3] >= minAlpha) ++x;
                out.add(left, x);
            }
        }
        out.endRow();
    }
}

void rowsDifference(const pixelRows& a, const pixelRows& b, std::vector<region>& out, rowsScratch& scratch) {
    pixelRows& rest = scratch.rest;
    rest.clear();
    for (int64_t y = 0; y < a.height(); ++y) {
        subtractRow(a.row(y), y < b.height() ? b.row(y) : std::span<const pixelRows::run>{}, rest);
        rest.endRow();
    }
    mergeRows(rest, out, scratch);
}

int64_t pixelFormat::rowBytes(int64_t width) const {
    const int64_t pad = std::max<int64_t>(scanlinePad / 8, 1);
    return (width * bitsPerPixel / 8 + pad - 1) / pad * pad;
}

bool pixelFormat::native() const {
    return bitsPerPixel == 32 && red == 0xFF0000 && green == 0xFF00 && blue == 0xFF && !msbFirst;
}

namespace {

bool usableMask(uint32_t mask) {
    if (mask == 0) return false;
    const uint32_t low = mask >> std::countr_zero(mask);
    return (low & (low + 1)) == 0 && std::popcount(mask) <= 8; // contiguous, at most 8 bits
}

uint32_t placed(uint8_t value, uint32_t mask) {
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
    return std::max<int64_t>(maxBytes / std::max<int64_t>(rowBytes, 1), 1);
}

bool altHeld(uint16_t modifierMask) {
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
    const size_t at = id.rfind(mark);
    if (at == std::string_view::npos) return 0;
    const std::string_view digits = id.substr(at + mark.size());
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
    return fromId != 0 ? fromId : trailingTime(activationToken);
}

region inputMarker(int64_t turn, int64_t width, int64_t height) {
    const int64_t places = std::clamp<int64_t>(width, 1, inputMarkerTurns);
    const int64_t x = ((turn % places) + places) % places;
    return region{x, height, x + 1, height + 1};
}

std::array<uint32_t, 5> dockRequest(uint32_t time, uint32_t icon) {
    constexpr uint32_t requestDock = 0;
    return {time, requestDock, icon, 0, 0};
}

} // namespace nivalo
