/*
 * Geometry shared by the Wayland overlay and control window: the union of the outputs, an output's
 * piece of a canvas band, the monitors as canvas rectangles, the merging of pending bands, and
 * which part of the control window a point falls on. Only pendingBands::add changes state, reusing
 * its member vectors.
 */
#include "host_wayland/present.h"

#include <algorithm>

#include "app/present.h"

namespace nivalo {

outputPlace layoutBounds(std::span<const outputPlace> outputs) {
    bool any = false;
    int64_t left = 0, top = 0, right = 0, bottom = 0;
    for (const outputPlace& o : outputs) {
        // Outputs without a size do not widen the bounds; outputs 0,0 1920x1080 and 1920,0
        // 1280x1024 give 0,0 3200x1080.
        if (o.width <= 0 || o.height <= 0) continue;
        left = any ? std::min(left, o.x) : o.x;
        top = any ? std::min(top, o.y) : o.y;
        right = any ? std::max(right, o.x + o.width) : o.x + o.width;
        bottom = any ? std::max(bottom, o.y + o.height) : o.y + o.height;
        any = true;
    }
    return any ? outputPlace{left, top, right - left, bottom - top} : outputPlace{};
}

region outputPart(const region& r, const outputPlace& output, const outputPlace& canvasBounds) {
    const int64_t dx = output.x - canvasBounds.x;
    const int64_t dy = output.y - canvasBounds.y;
    region local{std::max<int64_t>(r.left - dx, 0), std::max<int64_t>(r.top - dy, 0),
                 std::min(r.right - dx, output.width), std::min(r.bottom - dy, output.height)};
    return local.empty() ? region{} : local;
}

void monitorRects(std::span<const outputPlace> outputs, const outputPlace& canvasBounds,
                  std::vector<windowRect>& out) {
    out.clear();
    uint64_t id = 0;
    for (const outputPlace& o : outputs) {
        const int64_t left = o.x - canvasBounds.x;
        const int64_t top = o.y - canvasBounds.y;
        // Ids count from 1 in the order the outputs are given.
        out.push_back({++id, left, top, left + o.width, top + o.height});
    }
}

void pendingBands::add(std::span<const region> sorted) {
    incoming.clear();
    for (const region& r : sorted) {
        if (!r.empty()) incoming.push_back(r);
    }
    // The new rectangles are merged with those already pending into merged, which then becomes
    // rects; the old list's storage is kept for the next merge.
    mergeBands(rects, incoming, bandGap, merged);
    rects.swap(merged);
}

controlHit hitControl(double x, double y, int64_t panelWidth, int64_t titleHeight) {
    if (!(x >= 0 && x < double(panelWidth) && y >= 0)) return controlHit::none; // NaN too
    if (y >= double(titleHeight)) return controlHit::panel;
    // The close button is the rightmost closeButtonWidth pixels of the title bar.
    return x >= double(panelWidth - closeButtonWidth) ? controlHit::close : controlHit::title;
}

} // namespace nivalo
