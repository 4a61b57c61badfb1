#include "draw/kept.h"

#include <algorithm>
#include <bit>
#include <cmath>
#include <cstring>

#include "draw/raster.h"

namespace nivalo {

namespace {

// Shapes beyond this many changed in one frame redraw the whole layer: a new mode, a new
// scene, a lightning flash over everything.
constexpr size_t changeLimit = 256;
// How far ahead the comparison looks for a shape that was added or taken away.
constexpr size_t lookAhead = 8;
// Kept shapes are looked through in groups of this many, each with the union of their reaches.
constexpr size_t groupSize = 32;
// The share of the layer's pixels that one change may keep aside while it is drawn again (its
// neighbours' parts beyond it); more, and the change grows to take them in.
constexpr int64_t savedShare = 16;
// Two changes become one when their union is at most this many pixels larger than both.
constexpr int64_t mergeSlack = 512;

int64_t area(const region& r) {
    return r.empty() ? 0 : (r.right - r.left) * (r.bottom - r.top);
}

bool meets(const region& a, const region& b) {
    return a.left < b.right && b.left < a.right && a.top < b.bottom && b.top < a.bottom;
}

region within(const region& r, int64_t w, int64_t h) {
    return {std::max<int64_t>(r.left, 0), std::max<int64_t>(r.top, 0), std::min(r.right, w),
            std::min(r.bottom, h)};
}

// The columns or rows a shape spread over [low, high] may touch, with two pixels to spare.
interval spanOf(double low, double high, int64_t limit) {
    return clipped(std::floor(low) - 2, std::ceil(high) + 3, limit);
}

region boundsOn(double left, double top, double right, double bottom, int64_t w, int64_t h) {
    const interval cols = spanOf(left, right, w);
    const interval rows = spanOf(top, bottom, h);
    if (cols.empty() || rows.empty()) return {};
    return {cols.first, rows.first, cols.last, rows.last};
}

// The bounds an oval paints within: up to rimCut (1.2) times its radii out, and its box one to
// two pixels more.
struct bounds {
    double left;
    double top;
    double right;
    double bottom;

    region on(int64_t w, int64_t h) const { return boundsOn(left, top, right, bottom, w, h); }
    bounds with(const bounds& o) const {
        return {std::min(left, o.left), std::min(top, o.top), std::max(right, o.right),
                std::max(bottom, o.bottom)};
    }
};

bounds ovalBounds(double cx, double cy, double rx, double ry) {
    const double ax = 1.2 * std::abs(rx) + 2;
    const double ay = 1.2 * std::abs(ry) + 2;
    return {cx - ax, cy - ay, cx + ax, cy + ay};
}

// A row of pairs: the first pair and the last, shift to the right of it.
bounds pairBounds(const std::array<double, 9>& v, double shift) {
    const bounds first = ovalBounds(v[0], v[1], v[2], v[3]).with(ovalBounds(v[4], v[5], v[6], v[7]));
    return first.with({first.left + shift, first.top, first.right + shift, first.bottom});
}

size_t argumentsOf(shapeKind kind) {
    switch (kind) {
    case shapeKind::pixel:
        return 0;
    case shapeKind::sphere:
        return 3;
    case shapeKind::box:
    case shapeKind::oval:
    case shapeKind::light:
        return 4;
    case shapeKind::line:
        return 5;
    case shapeKind::triangle:
        return 6;
    case shapeKind::ovalPair:
        return 8;
    case shapeKind::ovalPairs:
        return 9;
    }
    return 9;
}

// How many of calls[i], calls[i + 1], ... (before end) are the pairs ovalPairs draws from
// calls[i] on, at the step between the first two: equal neighbouring bins of a pile, drawn again
// as one row.
size_t rowLength(const std::vector<shapeCall>& calls, size_t i, size_t end, double& step) {
    const shapeCall& a = calls[i];
    if (a.kind != shapeKind::ovalPair || i + 1 >= end) return 1;
    step = calls[i + 1].v[0] - a.v[0];
    if (!(step > 0) || !std::isfinite(step)) return 1;
    size_t n = 1;
    for (; i + n < end; ++n) {
        const shapeCall& c = calls[i + n];
        const double x = static_cast<double>(n) * step;
        const std::array<double, 9> v{a.v[0] + x, a.v[1], a.v[2], a.v[3], a.v[4] + x,
                                      a.v[5],     a.v[6], a.v[7], 0};
        if (c.kind != shapeKind::ovalPair || !(c.first == a.first) || !(c.second == a.second) ||
            std::memcmp(c.v.data(), v.data(), 8 * sizeof(double)) != 0)
            break;
    }
    return n;
}

// Draws calls[i] and as many following calls before end as continue a row with it; returns how
// many it drew.
size_t drawFrom(canvas& cv, const std::vector<shapeCall>& calls, size_t i, size_t end) {
    double step = 0;
    const size_t n = rowLength(calls, i, end, step);
    const shapeCall& a = calls[i];
    if (n == 1) {
        drawCall(cv, a);
    } else {
        ovalPairs(cv, a.first, {a.v[0], a.v[1], a.v[2], a.v[3]}, a.second, {a.v[4], a.v[5], a.v[6], a.v[7]},
                  step, static_cast<int64_t>(n));
    }
    return n;
}

// Calls fn with the pixels of each run of cells along a row of the cell bitmap (words words a
// row; bitsAt(row, k) is word k of row) on a w x h canvas, runs over word boundaries joined.
template <typename Bits, typename Fn>
void eachCellRun(int64_t words, int64_t w, int64_t h, Bits bitsAt, Fn fn) {
    constexpr int64_t shift = layerBelow::cellShift;
    for (int64_t row = 0; row << shift < h; ++row) {
        const int64_t top = row << shift;
        const int64_t bottom = std::min(h, top + (int64_t{1} << shift));
        const auto emit = [&](int64_t first, int64_t end) {
            fn(region{first << shift, top, std::min(w, end << shift), bottom});
        };
        int64_t start = -1; // the first cell of the run under way
        for (int64_t k = 0; k < words; ++k) {
            const uint64_t bits = bitsAt(row, k);
            int bit = 0;
            while (bit < 64) {
                if (start < 0) {
                    if ((bits >> bit) == 0) break;
                    bit += std::countr_zero(bits >> bit);
                    start = 64 * k + bit;
                } else {
                    if ((~bits >> bit) == 0) break; // the run goes on into the next word
                    bit += std::countr_zero(~bits >> bit);
                    emit(start, 64 * k + bit);
                    start = -1;
                }
            }
        }
        if (start >= 0) emit(start, 64 * words);
    }
}

void fillRows(canvas& cv, const region& box, const uint8_t* from) {
    for (int64_t y = box.top; y < box.bottom; ++y) {
        const auto n = static_cast<size_t>(4 * (box.right - box.left));
        if (from == nullptr) {
            std::memset(at(cv, box.left, y), 0, n);
        } else {
            std::memcpy(at(cv, box.left, y), from + 4 * (y * cv.w + box.left), n);
        }
    }
}

} // namespace

bool shapeCall::same(const shapeCall& o) const {
    return kind == o.kind && first == o.first && second == o.second && whole[0] == o.whole[0] &&
           whole[1] == o.whole[1] &&
           std::memcmp(v.data(), o.v.data(), sizeof(double) * argumentsOf(kind)) == 0;
}

region reachOf(const shapeCall& c, int64_t w, int64_t h) {
    const size_t n = argumentsOf(c.kind);
    for (size_t i = 0; i < n; ++i)
        if (!std::isfinite(c.v[i])) return within({0, 0, w, h}, w, h);
    const auto& v = c.v;
    switch (c.kind) {
    case shapeKind::pixel:
        return within({c.whole[0], c.whole[1], c.whole[0] + 1, c.whole[1] + 1}, w, h);
    case shapeKind::box:
        return boundsOn(std::min(v[0], v[0] + v[2]), std::min(v[1], v[1] + v[3]), std::max(v[0], v[0] + v[2]),
                        std::max(v[1], v[1] + v[3]), w, h);
    case shapeKind::oval:
        return ovalBounds(v[0], v[1], v[2], v[3]).on(w, h);
    case shapeKind::light:
        return ovalBounds(v[0], v[1], v[2], v[2]).on(w, h);
    case shapeKind::sphere: // the ice ball rests on (x, y); the frost lies within it
        return ovalBounds(v[0], v[1] - v[2], v[2], v[2]).on(w, h);
    case shapeKind::line: {
        const double pad = std::abs(v[4]) / 2 + 2;
        return boundsOn(std::min(v[0], v[2]) - pad, std::min(v[1], v[3]) - pad, std::max(v[0], v[2]) + pad,
                        std::max(v[1], v[3]) + pad, w, h);
    }
    case shapeKind::triangle:
        return boundsOn(std::min({v[0], v[2], v[4]}), std::min({v[1], v[3], v[5]}),
                        std::max({v[0], v[2], v[4]}), std::max({v[1], v[3], v[5]}), w, h);
    case shapeKind::ovalPair:
        return pairBounds(v, 0).on(w, h);
    case shapeKind::ovalPairs: {
        if (c.whole[0] <= 0) return {};
        const double last = static_cast<double>(c.whole[0] - 1) * v[8];
        if (!std::isfinite(last)) return within({0, 0, w, h}, w, h);
        return pairBounds(v, last).on(w, h);
    }
    }
    return within({0, 0, w, h}, w, h);
}

void recordCall(canvas& cv, shapeCall call) {
    call.reach = reachOf(call, cv.w, cv.h);
    if (!call.reach.empty()) cv.recording->calls.push_back(call);
}

void drawCall(canvas& cv, const shapeCall& c) {
    const auto& v = c.v;
    switch (c.kind) {
    case shapeKind::pixel:
        return pixel(cv, c.whole[0], c.whole[1], c.first);
    case shapeKind::box:
        return box(cv, c.first, v[0], v[1], v[2], v[3]);
    case shapeKind::oval:
        return oval(cv, c.first, v[0], v[1], v[2], v[3]);
    case shapeKind::line:
        return line(cv, c.first, v[0], v[1], v[2], v[3], v[4]);
    case shapeKind::triangle:
        return triangle(cv, c.first, v[0], v[1], v[2], v[3], v[4], v[5]);
    case shapeKind::light:
        return light(cv, c.first, v[0], v[1], v[2], v[3]);
    case shapeKind::sphere:
        return sphere(cv, v[0], v[1], v[2]);
    case shapeKind::ovalPair:
        return ovalPair(cv, c.first, {v[0], v[1], v[2], v[3]}, c.second, {v[4], v[5], v[6], v[7]});
    case shapeKind::ovalPairs:
        return ovalPairs(cv, c.first, {v[0], v[1], v[2], v[3]}, c.second, {v[4], v[5], v[6], v[7]}, v[8],
                         c.whole[0]);
    }
}

void keptLayer::make(int64_t w, int64_t h) {
    r.still = canvas{}; // the old layer goes before the new one is had
    r.still = newCanvas(w, h);
    r.still.record.keepChunks(); // its shapes pile up over many frames between two whole ones
    r.recorder = canvas{};
    r.recorder.w = r.still.w;
    r.recorder.h = r.still.h;
    r.recorder.recording = &r.recording;
    r.recording.calls.clear();
    r.kept.clear();
    r.groups.clear();
    r.changes.clear();
    r.lastHidden.clear();
    constexpr int64_t shift = layerBelow::cellShift;
    r.below.words = std::max<int64_t>(1, (((r.still.w + (1 << shift) - 1) >> shift) + 63) / 64);
    r.cells.assign(static_cast<size_t>(r.below.words * ((r.still.h >> shift) + 1)), 0);
    r.lastCells.assign(r.cells.size(), 0);
    r.below.cells = r.cells.data();
    r.below.pix = r.still.pix;
    r.saved.assign(static_cast<size_t>(4 * std::max<int64_t>(1024, r.still.w * r.still.h / savedShare)), 0);
    r.fresh = true;
}

canvas& keptLayer::record() {
    r.recording.calls.clear();
    return r.recorder;
}

std::span<const region> keptLayer::redrawn() const {
    return r.changes;
}

// Two changes close together become one: each change redraws the shapes crossing it.
void keptLayer::addChange(const region& box) {
    if (box.empty()) return;
    for (region& c : r.changes) {
        const region both = unite(c, box);
        if (area(both) <= area(c) + area(box) + mergeSlack) {
            c = both;
            return;
        }
    }
    r.changes.push_back(box);
}

// The shapes of kept and of the recording that no common subsequence of equal shapes pairs up,
// found walking both in order with a short look ahead. Where no such shape lies, every pixel
// meets the same shapes in the same order as before, so only their reaches need drawing again.
// False, as soon as they are more than changeLimit or one of them covers everything (a
// lightning flash): the layer is then drawn whole.
bool keptLayer::findChanges() {
    r.changes.clear();
    const std::vector<shapeCall>& was = r.kept;
    const std::vector<shapeCall>& now = r.recording.calls;
    size_t i = 0;
    size_t j = 0;
    size_t changed = 0;
    const auto lost = [&](size_t k) { ++changed, addChange(was[k].reach); };
    const auto found = [&](size_t k) { ++changed, addChange(now[k].reach); };
    while (i < was.size() && j < now.size() && changed <= changeLimit) {
        if (was[i].same(now[j])) {
            ++i, ++j;
            continue;
        }
        size_t d = 1;
        for (; d <= lookAhead; ++d) {
            if (i + d < was.size() && was[i + d].same(now[j])) {
                for (size_t k = i; k < i + d; ++k) lost(k);
                i += d;
                break;
            }
            if (j + d < now.size() && was[i].same(now[j + d])) {
                for (size_t k = j; k < j + d; ++k) found(k);
                j += d;
                break;
            }
        }
        if (d > lookAhead) lost(i++), found(j++);
    }
    for (; i < was.size() && changed <= changeLimit; ++i) lost(i);
    for (; j < now.size() && changed <= changeLimit; ++j) found(j);
    const region all{0, 0, r.still.w, r.still.h};
    return changed <= changeLimit && std::none_of(r.changes.begin(), r.changes.end(), [&](const region& c) {
               return within(c, r.still.w, r.still.h) == all;
           });
}

void keptLayer::cutHidden(const region& box) {
    for (const region& hide : hidden) {
        const region cut = within({std::max(hide.left, box.left), std::max(hide.top, box.top),
                                   std::min(hide.right, box.right), std::min(hide.bottom, box.bottom)},
                                  r.still.w, r.still.h);
        if (cut.empty()) continue;
        for (int64_t y = cut.top; y < cut.bottom; ++y)
            std::memset(at(r.still, cut.left, y), 0, static_cast<size_t>(4 * (cut.right - cut.left)));
    }
}

// Only what was drawn since the last time holds anything but 0.
void keptLayer::redrawAll() {
    r.still.record.erase(r.still.pix, r.still.w, r.still.h);
    for (size_t i = 0; i < r.kept.size();) i += drawFrom(r.still, r.kept, i, r.kept.size());
    cutHidden({0, 0, r.still.w, r.still.h});
}

// The kept shapes whose reach meets box, into crossing; returns the union of their reaches.
region keptLayer::gatherCrossing(const region& box) {
    r.crossing.clear();
    region all;
    for (size_t g = 0; g < r.groups.size(); ++g) {
        if (!meets(r.groups[g], box)) continue;
        const size_t end = std::min(r.kept.size(), (g + 1) * groupSize);
        for (size_t k = g * groupSize; k < end; ++k) {
            if (!meets(r.kept[k].reach, box)) continue;
            r.crossing.push_back(k);
            all = unite(all, r.kept[k].reach);
        }
    }
    return all;
}

// Draws the layer again within box, exactly: the shapes crossing box are drawn whole over box
// cleared, and their pixels beyond box, which already hold them, are put back as they were.
void keptLayer::redrawWithin(region box) {
    region reach = unite(box, gatherCrossing(box));
    // Too much to keep aside: the change takes in its neighbours until nothing reaches beyond.
    while (area(reach) - area(box) > static_cast<int64_t>(r.saved.size() / 4)) {
        box = reach;
        reach = unite(box, gatherCrossing(box));
    }
    uint8_t* keep = r.saved.data();
    const auto aside = [&](bool back) {
        uint8_t* s = keep;
        for (int64_t y = reach.top; y < reach.bottom; ++y) {
            const bool crossed = y >= box.top && y < box.bottom;
            const interval parts[2] = {{reach.left, crossed ? box.left : reach.right},
                                       {crossed ? box.right : reach.right, reach.right}};
            for (const interval& p : parts) {
                if (p.empty()) continue;
                const auto n = static_cast<size_t>(4 * (p.last - p.first));
                if (back) {
                    std::memcpy(at(r.still, p.first, y), s, n);
                } else {
                    std::memcpy(s, at(r.still, p.first, y), n);
                }
                s += n;
            }
        }
    };
    aside(false);
    for (int64_t y = box.top; y < box.bottom; ++y)
        std::memset(at(r.still, box.left, y), 0, static_cast<size_t>(4 * (box.right - box.left)));
    for (size_t j = 0; j < r.crossing.size();) {
        size_t run = 1; // crossing shapes that follow each other in kept
        while (j + run < r.crossing.size() && r.crossing[j + run] == r.crossing[j] + run) ++run;
        j += drawFrom(r.still, r.kept, r.crossing[j], r.crossing[j] + run);
    }
    aside(true);
    cutHidden(box);
}

// The recording becomes what the layer holds, looked through by groups of shapes.
void keptLayer::takeRecording() {
    r.kept.swap(r.recording.calls);
    r.groups.clear();
    for (size_t k = 0; k < r.kept.size(); ++k) {
        if (k % groupSize == 0) r.groups.emplace_back();
        r.groups.back() = unite(r.groups.back(), r.kept[k].reach);
    }
    if (r.changes.empty()) return; // the same reaches as before
    r.lastCells.swap(r.cells);
    r.below.cells = r.cells.data();
    std::fill(r.cells.begin(), r.cells.end(), 0);
    constexpr int64_t shift = layerBelow::cellShift;
    const auto mark = [this](const region& cells) {
        for (int64_t y = cells.top; y < cells.bottom; ++y) {
            uint64_t* row = r.cells.data() + y * r.below.words;
            for (int64_t x = cells.left; x < cells.right; ++x) row[x >> 6] |= uint64_t{1} << (x & 63);
        }
    };
    // Neighbouring shapes on the same rows of cells, as the bins of a pile, are marked at once.
    region run;
    for (const shapeCall& c : r.kept) {
        const region cells{c.reach.left >> shift, c.reach.top >> shift, ((c.reach.right - 1) >> shift) + 1,
                           ((c.reach.bottom - 1) >> shift) + 1};
        if (cells.top == run.top && cells.bottom == run.bottom && cells.left <= run.right &&
            cells.right >= run.left) {
            run = unite(run, cells);
            continue;
        }
        mark(run);
        run = cells;
    }
    mark(run);
}

// The last frame's moving things on surface give way to the layer, and so do the changes.
void keptLayer::showChanges(canvas& surface) {
    surface.record.erase(surface.pix, surface.w, surface.h, &r.below);
    for (const region& c : r.changes) {
        const region box = within(c, surface.w, surface.h);
        if (box.empty()) continue;
        fillRows(surface, box, r.still.pix);
        surface.record.show(box);
    }
    startOver(surface);
}

// A layer drawn whole replaces the last one on surface: what the last frame drew there is set
// to 0, and what the layer held and holds now is copied; the rest of surface is 0 already. The
// last layer's cells and the new one's count as changed.
void keptLayer::showAll(canvas& surface) {
    surface.record.erase(surface.pix, surface.w, surface.h);
    r.still.record.copyChanged(r.still.pix, surface.pix, surface.w);
    eachCellRun(
        r.below.words, surface.w, surface.h,
        [this](int64_t row, int64_t k) {
            const auto i = static_cast<size_t>(row * r.below.words + k);
            return r.cells[i] | r.lastCells[i];
        },
        [&surface](const region& box) { surface.record.show(box); });
    startOver(surface);
}

void keptLayer::startOver(canvas& surface) {
    surface.record.startFrame();
    // What the layer holds is not 0 beneath the frame: no shape may claim it as empty.
    for (const region& g : r.groups) surface.record.cover(g);
}

bool keptLayer::update(canvas& surface) {
    if (surface.w != r.still.w || surface.h != r.still.h || surface.pix == nullptr) return false;
    // Another implementation's primitives (canvas::substitute) draw the layer too; they keep no
    // record of the surface, so the surface shows the whole layer again each frame.
    r.still.substitute = surface.substitute;
    if (surface.substitute) surface.record.forget(), r.still.record.forget();
    // A layer drawn whole needs no comparison: nothing of the last one stays.
    const bool whole = r.fresh || hidden != r.lastHidden || !findChanges();
    r.lastHidden.assign(hidden.begin(), hidden.end());
    r.fresh = false;
    if (whole) r.changes.assign(1, region{0, 0, r.still.w, r.still.h});
    takeRecording();
    if (whole) {
        redrawAll();
        showAll(surface);
    } else {
        for (const region& c : r.changes) redrawWithin(within(c, r.still.w, r.still.h));
        showChanges(surface);
    }
    return true;
}

} // namespace nivalo
