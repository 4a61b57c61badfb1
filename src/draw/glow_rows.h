#pragma once
// The rows of a glow, written once for any number of pixels at a time. L gives step (pixels per
// step), the vector types floats and ints and the operations on them. sse2.cpp and avx2.cpp
// include this inside their target regions, so that it is compiled for their instruction set;
// they include everything it uses (draw/blend.h, draw/glow.h, <algorithm>, <cstring>) before
// those regions, so that nothing else is.

namespace nivalo::glow {

template <typename L> struct glowRows {
    using floats = typename L::floats;
    using ints = typename L::ints;
    static constexpr int64_t step = L::step;

    // A row of the glow under way: its offset from the centre and each column's distance from it.
    struct glowRowState {
        double dy = 0;         // y + 0.5 - cy
        float* dist = nullptr; // pixel distance of each of the area's columns, single precision
    };

    // Alphas of the disc for columns [from, to) of the row, written to out[0 .. to - from); up to
    // step - 1 bytes after them may be overwritten.
    static void discAlphas(const disc& d, const glowArea& area, const glowRowState& row, int64_t from,
                           int64_t to, uint8_t* out) {
        constexpr int all = (1 << step) - 1;
        const floats centre = L::splat(d.centre);
        const floats slack = L::splat(d.slack);
        const floats scale = L::splat(d.scale);
        const floats zero = L::splat(0);
        const floats one = L::splat(1);
        const floats solid = L::splat(d.solid);
        const floats none = L::splat(d.none);
        const floats cutAt = L::splat(d.cutAt);
        const floats band = L::splat(d.cutSlack);
        const floats hiddenFrom = L::splat(d.cutAt + d.cutSlack);
        for (int64_t x = from; x < to; x += step) {
            const floats dist = L::load(row.dist + (x - area.cols.first));
            const floats u = L::sub(centre, dist);
            uint8_t* o = out + (x - from);
            // Most steps lie wholly inside the disc or wholly outside its rim.
            if (L::atLeast(u, solid) == all) {
                std::memset(o, static_cast<int>(d.alpha), step);
                continue;
            }
            if (L::below(u, none) == all) {
                std::memset(o, 0, step);
                continue;
            }
            const floats low = L::least(L::most(L::sub(u, slack), zero), one);
            const floats high = L::least(L::most(L::add(u, slack), zero), one);
            const ints lowest = L::truncate(L::mul(low, scale));
            int unsure = L::differ(lowest, L::truncate(L::mul(high, scale)));
            ints alpha = lowest;
            if (d.cut) {
                alpha = L::unless(dist, hiddenFrom, alpha);
                unsure |= L::below(L::magnitude(L::sub(dist, cutAt)), band);
            }
            L::storeBytes(alpha, o);
            for (int i = 0; unsure != 0; ++i, unsure >>= 1) {
                if ((unsure & 1) != 0 && x + i < to)
                    o[i] = static_cast<uint8_t>(
                        exactAlpha(d, static_cast<double>(x + i) + 0.5 - area.cx, row.dy));
            }
        }
    }

    // Blends n pixels from p with the colour at their alphas (0 leaves a pixel as it is). The
    // alphas are read a step at a time: up to step - 1 after the n-th must be 0, and as many pixels
    // after p's n-th must exist where room (the pixels from p to the end of the row) allows.
    static void blendAlphaRun(uint8_t* p, const uint8_t* alphas, int64_t n, int64_t room, uint64_t colour,
                              ints tint) {
        const int64_t steps = std::min(n + step - 1, room) & ~(step - 1);
        int64_t i = 0;
        for (; i < steps; i += step) {
            uint64_t some = 0;
            std::memcpy(&some, alphas + i, step);
            if (some != 0) L::blendStep(p + 4 * i, alphas + i, tint);
        }
        for (; i < n; ++i) {
            if (alphas[i] != 0) blendPixel(blenderAt(colour, alphas[i]), p + 4 * i);
        }
    }

    // Draws one row of the glow, disc by disc: each pixel still gets the discs in order.
    static void glowRow(canvas& cv, const disc (&discs)[3], const glowArea& area, const glowRowState& row,
                        const float* across, int64_t y, ints tint) {
        uint8_t alphas[widest + 32];
        const int64_t n = area.cols.last - area.cols.first;
        const float dy = static_cast<float>(row.dy);
        const floats dy2 = L::splat(dy * dy);
        // Lanes a disc's last step reads past the row are worked out too, then dropped.
        for (int64_t i = 0; i < n + step - 1; i += step)
            L::store(row.dist + i, L::root(L::add(L::load(across + i), dy2)));
        for (const disc& d : discs) {
            if (d.alpha == 0 || y < d.rows.first || y >= d.rows.last) continue;
            const int64_t count = d.cols.last - d.cols.first;
            discAlphas(d, area, row, d.cols.first, d.cols.last, alphas);
            std::memset(alphas + count, 0, step);
            blendAlphaRun(at(cv, d.cols.first, y), alphas, count, cv.w - d.cols.first, area.colour, tint);
        }
    }

    // Draws every row of the glow; across holds each column's squared horizontal distance from the
    // centre, followed by zeros.
    static void drawRows(canvas& cv, const disc (&discs)[3], const glowArea& area, const float* across) {
        float dist[widest + 32];
        glowRowState row;
        row.dist = dist;
        const ints tint = L::tintOf(narrow(area.colour));
        for (int64_t y = area.rows.first; y < area.rows.last; ++y) {
            row.dy = static_cast<double>(y) + 0.5 - area.cy;
            glowRow(cv, discs, area, row, across, y, tint);
        }
    }
};

} // namespace nivalo::glow
