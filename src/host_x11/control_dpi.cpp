/*
 * Reads the desktop's DPI out of resource text and works out where a resized window's frame goes,
 * with no X call. resourceDpi walks the text one line at a time and hands the last Xft.dpi value
 * to dpiOf. resizedFrame picks the monitor under the old frame's centre, and shiftBack moves each
 * axis back only by the extra overhang the growth adds.
 */
#include "host_x11/control_dpi.h"

#include <algorithm>
#include <charconv>
#include <cmath>

namespace nivalo {

namespace {

constexpr int64_t plainDpi = 96;
constexpr double largestDpi = 100000;

std::string_view trimmed(std::string_view s) {
    constexpr std::string_view blanks = " \t\r";
    const size_t first = s.find_first_not_of(blanks);
    if (first == std::string_view::npos) return {};
    // find_last_not_of cannot fail here, since a non-blank was found at first.
    return s.substr(first, s.find_last_not_of(blanks) - first + 1);
}

// The DPI a value names, or plainDpi for anything but a positive finite decimal number.
int64_t dpiOf(std::string_view value) {
    double dpi = 0;
    const auto [end, error] = std::from_chars(value.data(), value.data() + value.size(), dpi);
    if (error != std::errc{} || end != value.data() + value.size()) return plainDpi;
    if (!std::isfinite(dpi) || dpi <= 0) return plainDpi;
    // Clamping before llround keeps the result in range; 0.4 gives 1, not 0.
    return std::llround(std::clamp(dpi, 1.0, largestDpi));
}

// How far [low, high) must move back toward [0, limit) to reach no further past limit than
// [low, oldHigh) did, without its low end going below 0 where it was not already.
int64_t shiftBack(int64_t low, int64_t high, int64_t oldHigh, int64_t start, int64_t limit) {
    // Only the added overhang counts: limit 1920, old high 1900, new high 2000 gives 80; an old
    // overhang of 50 growing to 120 gives 70.
    const int64_t past = std::max<int64_t>(0, high - limit) - std::max<int64_t>(0, oldHigh - limit);
    if (past <= 0) return 0;
    // When low is already left of start, low - start is negative and the 0 floor leaves the frame
    // where it is.
    return std::max<int64_t>(0, std::min(past, low - start));
}

} // namespace

int64_t resourceDpi(std::string_view resources) {
    int64_t dpi = plainDpi;
    while (!resources.empty()) {
        const size_t end = std::min(resources.find('\n'), resources.size());
        const std::string_view line = resources.substr(0, end);
        // A last line without '\n' has end == size; the min keeps remove_prefix in range.
        resources.remove_prefix(std::min(end + 1, resources.size()));
        const size_t colon = line.find(':');
        if (colon == std::string_view::npos || trimmed(line.substr(0, colon)) != "Xft.dpi") continue;
        dpi = dpiOf(trimmed(line.substr(colon + 1)));
    }
    return dpi;
}

windowRect resizedFrame(const windowRect& frame, int64_t width, int64_t height,
                        std::span<const windowRect> monitors, int64_t screenWidth, int64_t screenHeight) {
    // The first monitor holding the centre wins; with none, the whole screen serves as the area.
    const int64_t cx = frame.left + (frame.right - frame.left) / 2;
    const int64_t cy = frame.top + (frame.bottom - frame.top) / 2;
    windowRect area{0, 0, 0, screenWidth, screenHeight};
    for (const windowRect& m : monitors) {
        if (cx >= m.left && cx < m.right && cy >= m.top && cy < m.bottom) {
            area = m;
            break;
        }
    }
    const int64_t left =
        frame.left - shiftBack(frame.left, frame.left + width, frame.right, area.left, area.right);
    const int64_t top =
        frame.top - shiftBack(frame.top, frame.top + height, frame.bottom, area.top, area.bottom);
    return windowRect{frame.id, left, top, left + width, top + height};
}

} // namespace nivalo
