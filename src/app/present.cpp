/*
 * Builds the per-frame list of rectangles to present. presentList::next takes either the whole
 * surface, once after presentWhole or construction, or the changed bands. It clips them to the
 * surface, drops empty ones, and counts the result in the tally. mergeBands joins two band-sorted
 * lists into one, and presentBounds reduces a list to its single bounding rectangle.
 */
#include "app/present.h"

#include <algorithm>

namespace nivalo {

void mergeBands(std::span<const region> a, std::span<const region> b, int64_t gap, std::vector<region>& out) {
    out.clear();
    const auto before = [](const region& x, const region& y) {
        return x.top != y.top ? x.top < y.top : x.left < y.left;
    };
    size_t i = 0;
    size_t j = 0;
    while (i < a.size() || j < b.size()) {
        // Standard two-way merge by (top, left); once b is exhausted, every remaining element
        // comes from a.
        const bool fromA = j == b.size() || (i < a.size() && before(a[i], b[j]));
        const region& next = fromA ? a[i++] : b[j++];
        // Joins only within one band. If the last right edge is 100, a next left of 120 with gap
        // 32 joins (20 < 32), and overlaps give a negative difference, so they join too.
        if (!out.empty() && out.back().top == next.top && next.left - out.back().right < gap) {
            out.back().right = std::max(out.back().right, next.right);
            out.back().bottom = std::max(out.back().bottom, next.bottom);
        } else {
            out.push_back(next);
        }
    }
}

region presentBounds(std::span<const region> rects) {
    region out;
    for (const region& r : rects) {
        if (r.empty()) continue;
        if (out.empty()) {
            out = r;
            continue;
        }
        // Empty rectangles are skipped above, so they never stretch the bounds toward the origin.
        out = region{std::min(out.left, r.left), std::min(out.top, r.top), std::max(out.right, r.right),
                     std::max(out.bottom, r.bottom)};
    }
    return out;
}

void presentTally::add(std::span<const region> list) {
    ++frames;
    rects += static_cast<int64_t>(list.size());
    // Area of each rectangle as handed out, which next has already clipped and made non-empty.
    for (const region& r : list) pixels += (r.right - r.left) * (r.bottom - r.top);
}

std::span<const region> presentList::next(const canvas& surface) {
    both.clear();
    // The flag is used once and then cleared, so only the next list after presentWhole is the
    // whole surface.
    if (whole) {
        both.assign(1, region{0, 0, surface.w, surface.h});
        whole = false;
    } else {
        changedBands(surface, bandHeight, bandGap, both);
    }
    size_t kept = 0;
    // Compacts in place: kept never passes the read position, and order is preserved.
    for (const region& r : both) {
        const region inside{std::max<int64_t>(r.left, 0), std::max<int64_t>(r.top, 0),
                            std::min(r.right, surface.w), std::min(r.bottom, surface.h)};
        if (!inside.empty()) both[kept++] = inside;
    }
    both.resize(kept);
    tally.add(both);
    return both;
}

void presentList::presentWhole() {
    whole = true;
}

} // namespace nivalo
