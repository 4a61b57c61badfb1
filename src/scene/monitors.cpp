#include "scene/monitors.h"

#include <algorithm>

#include "scene/helpers.h"

namespace nivalo {

namespace {

constexpr double referenceWidth = 1400;
// Falling weather is also born a little beyond the overlay's left and right sides, so that it
// drifts in from there.
constexpr double skyMarginLeft = 30;
constexpr double skyMarginRight = 35;
// Particles are kept this far below the lowest monitor of their column.
constexpr double keptBelow = 30;
// Grounds above the overlay's bottom take ids from here on, one per row.
constexpr uint64_t groundIdBase = 0xFFFF'FFFF'0000'0000;
constexpr uint64_t groundIdRange = uint64_t{1} << 31;

struct rowRun {
    int64_t row = 0;
    int64_t left = 0;
    int64_t right = 0;
};

bool inside(const windowRect& inner, const windowRect& outer) {
    return outer.left <= inner.left && inner.right <= outer.right && outer.top <= inner.top &&
           inner.bottom <= outer.bottom;
}

// Every monitor clipped to the overlay; empty ones skipped, the list cut at monitorLimit.
std::vector<windowRect> clipped(std::span<const windowRect> monitors, int64_t width, int64_t height) {
    std::vector<windowRect> out;
    for (const windowRect& m : monitors) {
        if (out.size() >= monitorLimit) break;
        const windowRect c{0, std::max<int64_t>(m.left, 0), std::max<int64_t>(m.top, 0),
                           std::min(m.right, width), std::min(m.bottom, height)};
        if (c.left < c.right && c.top < c.bottom) out.push_back(c);
    }
    return out;
}

// A monitor inside another (a mirror) shows nothing the other does not: only the other counts.
// Of equal ones the first stays.
std::vector<windowRect> outermost(const std::vector<windowRect>& list) {
    std::vector<windowRect> out;
    for (size_t i = 0; i < list.size(); ++i) {
        bool within = false;
        for (size_t j = 0; j < list.size() && !within; ++j)
            within = j != i && inside(list[i], list[j]) && (list[i] != list[j] || j < i);
        if (!within) out.push_back(list[i]);
    }
    return out;
}

uint64_t groundId(int64_t row, int64_t height) {
    return row == height ? 0 : groundIdBase + static_cast<uint64_t>(row) % groundIdRange;
}

// Sorts runs by row then left and joins those of one row that touch or overlap.
std::vector<rowRun> joined(std::vector<rowRun> runs) {
    std::sort(runs.begin(), runs.end(), [](const rowRun& a, const rowRun& b) {
        return a.row != b.row ? a.row < b.row : a.left < b.left;
    });
    std::vector<rowRun> out;
    for (const rowRun& r : runs) {
        if (!out.empty() && out.back().row == r.row && r.left <= out.back().right)
            out.back().right = std::max(out.back().right, r.right);
        else
            out.push_back(r);
    }
    return out;
}

// Sorts spans by left and joins those that touch or overlap.
void join(spanList& spans) {
    std::sort(spans.begin(), spans.end());
    size_t kept = 0;
    for (const auto& s : spans) {
        if (kept > 0 && s.first <= spans[kept - 1].second)
            spans[kept - 1].second = std::max(spans[kept - 1].second, s.second);
        else
            spans[kept++] = s;
    }
    spans.resize(kept);
}

// Each monitor's bottom edge, less the columns where another monitor continues below it.
std::vector<ledge> groundsOf(const std::vector<windowRect>& monitors, int64_t height) {
    std::vector<rowRun> pieces;
    spanList runs;
    for (const windowRect& m : monitors) {
        runs.assign(1, {m.left, m.right});
        for (const windowRect& o : monitors)
            if (o.top <= m.bottom && m.bottom < o.bottom) cutSpan(runs, o.left, o.right);
        for (const auto& [a, b] : runs)
            if (a < b) pieces.push_back({m.bottom, a, b});
    }
    std::vector<ledge> grounds;
    for (const rowRun& r : joined(std::move(pieces)))
        grounds.push_back({groundId(r.row, height), static_cast<double>(r.left), static_cast<double>(r.right),
                           static_cast<double>(r.row - groundLift)});
    return grounds;
}

// Each monitor's top edge, less the columns where another monitor lies right above it and those
// an earlier monitor's sky at the same row holds already.
std::vector<birthArea> skiesOf(const std::vector<windowRect>& monitors, int64_t width) {
    std::vector<birthArea> skies;
    std::vector<rowRun> claimed;
    spanList runs;
    for (const windowRect& m : monitors) {
        runs.assign(1, {m.left, m.right});
        for (const windowRect& o : monitors)
            if (o.top < m.top && m.top <= o.bottom) cutSpan(runs, o.left, o.right);
        for (const rowRun& c : claimed)
            if (c.row == m.top) cutSpan(runs, c.left, c.right);
        const int64_t across = m.right - m.left;
        const double factor = widthFactor(static_cast<double>(across));
        for (const auto& [a, b] : runs) {
            if (a >= b) continue;
            claimed.push_back({m.top, a, b});
            const double share =
                b - a == across ? 1 : static_cast<double>(b - a) / static_cast<double>(across);
            const double left = a == 0 ? -skyMarginLeft : static_cast<double>(a);
            const double right =
                b == width ? static_cast<double>(b) + skyMarginRight : static_cast<double>(b);
            const auto top = static_cast<double>(m.top);
            skies.push_back({left, right, top, top, factor * share});
        }
    }
    return skies;
}

std::vector<birthArea> gladesOf(const std::vector<windowRect>& monitors) {
    std::vector<birthArea> glades;
    for (const windowRect& m : monitors) {
        glades.push_back({static_cast<double>(m.left), static_cast<double>(m.right),
                          static_cast<double>(m.top), static_cast<double>(m.bottom),
                          widthFactor(static_cast<double>(m.right - m.left))});
    }
    return glades;
}

double totalWeight(const std::vector<birthArea>& areas) {
    double total = 0;
    for (const birthArea& a : areas) total += a.weight;
    return total;
}

// Adds [left, right) x [top, bottom) to rects, growing a rectangle that ends at top over the
// same columns instead where there is one.
void addBand(std::vector<windowRect>& rects, int64_t left, int64_t right, int64_t top, int64_t bottom) {
    for (windowRect& r : rects) {
        if (r.bottom == top && r.left == left && r.right == right) {
            r.bottom = bottom;
            return;
        }
    }
    rects.push_back({0, left, top, right, bottom});
}

// Cuts the overlay into bands of rows between monitor edges; in each, the columns the monitors
// cover go to shown and the others to hidden.
void bandsOf(monitorLayout& layout, int64_t width, int64_t height) {
    std::vector<int64_t> rows{0, height};
    for (const windowRect& m : layout.monitors) {
        rows.push_back(m.top);
        rows.push_back(m.bottom);
    }
    std::sort(rows.begin(), rows.end());
    rows.erase(std::unique(rows.begin(), rows.end()), rows.end());
    spanList covered;
    for (size_t i = 0; i + 1 < rows.size(); ++i) {
        const int64_t top = rows[i];
        const int64_t bottom = rows[i + 1];
        covered.clear();
        for (const windowRect& m : layout.monitors)
            if (m.top <= top && bottom <= m.bottom) covered.emplace_back(m.left, m.right);
        join(covered);
        int64_t x = 0;
        for (const auto& [a, b] : covered) {
            if (a > x) addBand(layout.hidden, x, a, top, bottom);
            addBand(layout.shown, a, b, top, bottom);
            x = b;
        }
        if (x < width) addBand(layout.hidden, x, width, top, bottom);
    }
}

// Per run of columns, the row below the lowest monitor there (and keptBelow more), or 0 over
// columns without a monitor.
std::vector<dropSpan> dropsOf(const std::vector<windowRect>& monitors, int64_t width) {
    std::vector<int64_t> columns{0, width};
    for (const windowRect& m : monitors) {
        columns.push_back(m.left);
        columns.push_back(m.right);
    }
    std::sort(columns.begin(), columns.end());
    columns.erase(std::unique(columns.begin(), columns.end()), columns.end());
    std::vector<dropSpan> drops;
    for (size_t i = 0; i + 1 < columns.size(); ++i) {
        const int64_t left = columns[i];
        const int64_t right = columns[i + 1];
        int64_t lowest = INT64_MIN;
        for (const windowRect& m : monitors)
            if (m.left <= left && right <= m.right) lowest = std::max(lowest, m.bottom);
        const double y = lowest == INT64_MIN ? 0 : static_cast<double>(lowest) + keptBelow;
        if (!drops.empty() && drops.back().y == y)
            drops.back().right = right;
        else
            drops.push_back({left, right, y});
    }
    return drops;
}

// The layout of one monitor covering the overlay: the one-screen rules, in their own numbers.
monitorLayout wholeLayout(int64_t width, int64_t height) {
    monitorLayout layout;
    const auto w = static_cast<double>(width);
    const auto h = static_cast<double>(height);
    const double factor = widthFactor(w);
    layout.monitors = {{0, 0, 0, width, height}};
    layout.whole = true;
    layout.grounds = {{0, 0, w, static_cast<double>(height - groundLift)}};
    layout.skies = {{-skyMarginLeft, w + skyMarginRight, 0, 0, factor}};
    layout.skyWeight = factor;
    layout.glades = {{-skyMarginLeft, w + skyMarginRight, 0, h, factor}};
    layout.gladeWeight = factor;
    layout.shown = layout.monitors;
    layout.drops = {{0, width, h + keptBelow}};
    return layout;
}

} // namespace

monitorLayout layMonitors(std::span<const windowRect> monitors, int64_t width, int64_t height) {
    std::vector<windowRect> kept = outermost(clipped(monitors, width, height));
    if (kept.empty() || (kept.size() == 1 && kept.front() == windowRect{0, 0, 0, width, height}))
        return wholeLayout(width, height);
    monitorLayout layout;
    layout.monitors = std::move(kept);
    layout.whole = false;
    layout.grounds = groundsOf(layout.monitors, height);
    layout.skies = skiesOf(layout.monitors, width);
    layout.skyWeight = totalWeight(layout.skies);
    layout.glades = gladesOf(layout.monitors);
    layout.gladeWeight = totalWeight(layout.glades);
    bandsOf(layout, width, height);
    layout.drops = dropsOf(layout.monitors, width);
    return layout;
}

double widthFactor(double width) {
    return clamp(width / referenceWidth, 0.5, 2.4);
}

bool isGround(uint64_t id) {
    return id == 0 || id - groundIdBase < groundIdRange;
}

void ledgeSpans(const monitorLayout& layout, int64_t row, spanList& out) {
    out.clear();
    for (const windowRect& m : layout.monitors)
        if (m.top + topClearance < row && row < m.bottom - groundLift) out.emplace_back(m.left, m.right);
    join(out);
}

void cutSpan(spanList& runs, int64_t left, int64_t right) {
    if (right <= left) return;
    for (size_t i = 0; i < runs.size();) {
        const auto [a, b] = runs[i];
        if (!(right > a && b > left)) {
            ++i;
            continue;
        }
        runs.erase(runs.begin() + static_cast<std::ptrdiff_t>(i));
        size_t at = i;
        if (left > a) runs.insert(runs.begin() + static_cast<std::ptrdiff_t>(at++), {a, left});
        if (right < b) runs.insert(runs.begin() + static_cast<std::ptrdiff_t>(at++), {right, b});
        i = at;
    }
}

void keepWithin(spanList& runs, const spanList& spans, spanList& scratch) {
    scratch.clear();
    for (const auto& [a, b] : runs) {
        for (const auto& [c, d] : spans) {
            const int64_t from = std::max(a, c);
            const int64_t to = std::min(b, d);
            if (from < to) scratch.emplace_back(from, to);
        }
    }
    runs.swap(scratch);
}

const windowRect* monitorAt(const monitorLayout& layout, double x, double y) {
    for (const windowRect& m : layout.monitors) {
        if (static_cast<double>(m.left) <= x && x < static_cast<double>(m.right) &&
            static_cast<double>(m.top) <= y && y < static_cast<double>(m.bottom))
            return &m;
    }
    return nullptr;
}

double dropRow(const monitorLayout& layout, double x) {
    const auto after =
        std::upper_bound(layout.drops.begin(), layout.drops.end(), x,
                         [](double v, const dropSpan& d) { return v < static_cast<double>(d.left); });
    if (after == layout.drops.begin()) return layout.drops.empty() ? 0 : layout.drops.front().y;
    return std::prev(after)->y;
}

} // namespace nivalo
