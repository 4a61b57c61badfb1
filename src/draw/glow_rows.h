// The rows of a glow, written once for any number of pixels at a time. Included by glow.cpp
// into a namespace that provides step (pixels per step), the vector types floats and ints and
// the operations on them; compiled there for that namespace's instruction set.

// Alphas of the disc for columns [from, to) of the row, written to out[0 .. to - from); up to
// step - 1 bytes after them may be overwritten.
void discAlphas(const disc& d, const glowArea& area, const glowRowState& row, int64_t from, int64_t to,
                uint8_t* out) {
    constexpr int all = (1 << step) - 1;
    const floats centre = splat(d.centre);
    const floats slack = splat(d.slack);
    const floats scale = splat(d.scale);
    const floats zero = splat(0);
    const floats one = splat(1);
    const floats solid = splat(d.solid);
    const floats none = splat(d.none);
    const floats cutAt = splat(d.cutAt);
    const floats band = splat(d.cutSlack);
    const floats hiddenFrom = splat(d.cutAt + d.cutSlack);
    for (int64_t x = from; x < to; x += step) {
        const floats dist = load(row.dist + (x - area.cols.first));
        const floats u = sub(centre, dist);
        uint8_t* o = out + (x - from);
        // Most steps lie wholly inside the disc or wholly outside its rim.
        if (atLeast(u, solid) == all) {
            std::memset(o, static_cast<int>(d.alpha), step);
            continue;
        }
        if (below(u, none) == all) {
            std::memset(o, 0, step);
            continue;
        }
        const floats low = least(most(sub(u, slack), zero), one);
        const floats high = least(most(add(u, slack), zero), one);
        const ints lowest = truncate(mul(low, scale));
        int unsure = differ(lowest, truncate(mul(high, scale)));
        ints alpha = lowest;
        if (d.cut) {
            alpha = unless(dist, hiddenFrom, alpha);
            unsure |= below(magnitude(sub(dist, cutAt)), band);
        }
        storeBytes(alpha, o);
        for (int i = 0; unsure != 0; ++i, unsure >>= 1) {
            if ((unsure & 1) != 0 && x + i < to)
                o[i] =
                    static_cast<uint8_t>(exactAlpha(d, static_cast<double>(x + i) + 0.5 - area.cx, row.dy));
        }
    }
}

// Blends n pixels from p with the colour at their alphas (0 leaves a pixel as it is). The
// alphas are read a step at a time: up to step - 1 after the n-th must be 0, and as many pixels
// after p's n-th must exist where room (the pixels from p to the end of the row) allows.
void blendAlphaRun(uint8_t* p, const uint8_t* alphas, int64_t n, int64_t room, uint64_t colour, ints tint) {
    const int64_t steps = std::min(n + step - 1, room) & ~(step - 1);
    int64_t i = 0;
    for (; i < steps; i += step) {
        uint64_t some = 0;
        std::memcpy(&some, alphas + i, step);
        if (some != 0) blendStep(p + 4 * i, alphas + i, tint);
    }
    for (; i < n; ++i) {
        if (alphas[i] != 0) blendPixel(blenderAt(colour, alphas[i]), p + 4 * i);
    }
}

// Draws one row of the glow, disc by disc: each pixel still gets the discs in order.
void glowRow(canvas& cv, const disc (&discs)[3], const glowArea& area, const glowRowState& row,
             const float* across, int64_t y, ints tint) {
    uint8_t alphas[widest + 32];
    const int64_t n = area.cols.last - area.cols.first;
    const float dy = static_cast<float>(row.dy);
    const floats dy2 = splat(dy * dy);
    // Lanes a disc's last step reads past the row are worked out too, then dropped.
    for (int64_t i = 0; i < n + step - 1; i += step) store(row.dist + i, root(add(load(across + i), dy2)));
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
void drawRows(canvas& cv, const disc (&discs)[3], const glowArea& area, const float* across) {
    float dist[widest + 32];
    glowRowState row;
    row.dist = dist;
    const ints tint = tintOf(narrow(area.colour));
    for (int64_t y = area.rows.first; y < area.rows.last; ++y) {
        row.dy = static_cast<double>(y) + 0.5 - area.cy;
        glowRow(cv, discs, area, row, across, y, tint);
    }
}
