// nivalo_icon: draws the program's icon with Nivalo's own rasteriser and writes it as a PNG, so
// that the icon is made at build time, at any size, from the same shapes the overlay draws: a
// snowman on a snowy ledge under falling snow, on the control panel's night blue.
//
//   nivalo_icon --size N --out FILE.png

#include <algorithm>
#include <cstdint>
#include <cstdio>
#include <string>
#include <vector>

#define STB_IMAGE_WRITE_IMPLEMENTATION
#include <stb_image_write.h>

#include "draw/canvas.h"
#include "pictures/looks.h"

namespace {

using namespace nivalo;

constexpr shade night = panelNight;
constexpr shade ledge = panelRow;

// The icon on a 64-unit grid scaled by s: a rounded tile, a ledge with snow, a snowman with a
// carrot nose and coal eyes, a few flakes.
void drawIcon(canvas& cv, double s) {
    const double corner = 12 * s;
    const double side = 64 * s;
    box(cv, night, corner, 0, side - 2 * corner, side);
    box(cv, night, 0, corner, side, side - 2 * corner);
    for (const double cx : {corner, side - corner}) {
        for (const double cy : {corner, side - corner}) oval(cv, night, cx, cy, corner, corner);
    }
    box(cv, ledge, 6 * s, 50 * s, 52 * s, 8 * s);
    oval(cv, frost, 32 * s, 50 * s, 27 * s, 4.5 * s);
    sphere(cv, 32 * s, 52 * s, 11 * s);
    sphere(cv, 32 * s, 34 * s, 8 * s);
    triangle(cv, amber, 32 * s, 24.5 * s, 32 * s, 27.5 * s, 40 * s, 26.5 * s);
    for (const double ex : {29.0, 35.0}) oval(cv, ink, ex * s, 22.5 * s, 1.3 * s, 1.3 * s);
    const double flakes[][3] = {{12, 14, 2.2}, {50, 10, 2.6}, {18, 32, 1.8}, {52, 30, 2.0}, {40, 8, 1.5}};
    for (const auto& f : flakes) oval(cv, frost, f[0] * s, f[1] * s, f[2] * s, f[2] * s);
}

// The canvas's premultiplied BGRA as straight RGBA, as PNG stores it.
std::vector<uint8_t> straightRgba(const canvas& cv) {
    std::vector<uint8_t> out(static_cast<size_t>(cv.bytes()));
    for (int64_t i = 0; i < cv.w * cv.h; ++i) {
        const uint8_t* p = cv.pix + i * 4;
        uint8_t* o = out.data() + i * 4;
        const uint32_t a = p[3];
        for (int c = 0; c < 3; ++c) {
            const uint32_t premultiplied = p[2 - c];
            o[c] =
                static_cast<uint8_t>(a == 0 ? 0 : std::min<uint32_t>(255, (premultiplied * 255 + a / 2) / a));
        }
        o[3] = static_cast<uint8_t>(a);
    }
    return out;
}

} // namespace

int main(int argc, char** argv) {
    int64_t size = 0;
    std::string out;
    for (int i = 1; i + 1 < argc; i += 2) {
        const std::string key = argv[i];
        if (key == "--size") size = std::stoll(argv[i + 1]);
        if (key == "--out") out = argv[i + 1];
    }
    if (size < 16 || size > 1024 || out.empty()) {
        std::fprintf(stderr, "usage: nivalo_icon --size 16..1024 --out FILE.png\n");
        return 2;
    }
    canvas cv = newCanvas(size, size);
    drawIcon(cv, static_cast<double>(size) / 64);
    const std::vector<uint8_t> rgba = straightRgba(cv);
    const int side = static_cast<int>(size);
    if (stbi_write_png(out.c_str(), side, side, 4, rgba.data(), side * 4) == 0) {
        std::fprintf(stderr, "nivalo_icon: cannot write %s\n", out.c_str());
        return 1;
    }
    return 0;
}
