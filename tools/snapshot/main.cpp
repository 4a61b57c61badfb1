// nivalo_snapshot: runs the application core headless, through the scripted host and clock, and
// writes what the user would see as a PNG: the overlay composited over a sample desktop (a calm
// gradient with a few windows). With --panel it writes the control panel's image instead.
//
//   nivalo_snapshot [--mode 0..5] [--density 0..2] [--extras 0|1] [--size WxH] [--seconds S]
//                   [--seed N] [--alt] --out FILE.png
//   nivalo_snapshot --panel [--mode 0..5] [--paused] [--density 0..2] [--extras 0|1] [--dpi 96..480]
//                   --out FILE.png

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <cstdio>
#include <cstring>
#include <stdexcept>
#include <string>
#include <vector>

#define STB_IMAGE_WRITE_IMPLEMENTATION
#include <stb_image_write.h>

#include "app/app.h"
#include "app/scripted.h"
#include "draw/canvas.h"
#include "pictures/panel.h"
#include "scene/helpers.h"
#include "scene/scene.h"
#include "scene/settings.h"

namespace {

using namespace nivalo;

struct options {
    int64_t mode = 0;
    int64_t density = 1;
    bool extras = true;
    int64_t width = 1280;
    int64_t height = 720;
    double seconds = 30;
    uint64_t seed = 1;
    bool alt = false;
    bool panel = false;
    bool paused = false;
    int64_t dpi = 96; // the panel's scale is dpi / 96
    std::string out;
};

constexpr int64_t framesPerSecond = 30;

// --- Command line ---

void usage() {
    std::fputs("usage: nivalo_snapshot [--mode 0..5] [--density 0..2] [--extras 0|1] [--size WxH]\n"
               "                       [--seconds S] [--seed N] [--alt] --out FILE.png\n"
               "       nivalo_snapshot --panel [--mode 0..5] [--paused] [--density 0..2] [--extras 0|1]\n"
               "                       [--dpi 96..480] --out FILE.png\n",
               stderr);
}

int64_t wholeIn(const std::string& text, int64_t low, int64_t high) {
    size_t used = 0;
    const long long v = std::stoll(text, &used);
    if (used != text.size() || v < low || v > high) throw std::invalid_argument(text);
    return v;
}

options parse(int argc, char** argv) {
    options o;
    for (int i = 1; i < argc; ++i) {
        const std::string arg = argv[i];
        auto value = [&]() -> std::string {
            if (i + 1 >= argc) throw std::invalid_argument(arg + " needs a value");
            return argv[++i];
        };
        if (arg == "--mode") {
            o.mode = wholeIn(value(), 0, modeCount - 1);
        } else if (arg == "--density") {
            o.density = wholeIn(value(), 0, 2);
        } else if (arg == "--extras") {
            o.extras = wholeIn(value(), 0, 1) == 1;
        } else if (arg == "--size") {
            const std::string v = value();
            const size_t x = v.find('x');
            if (x == std::string::npos) throw std::invalid_argument(v);
            o.width = wholeIn(v.substr(0, x), 64, 8192);
            o.height = wholeIn(v.substr(x + 1), 64, 8192);
        } else if (arg == "--seconds") {
            const std::string v = value();
            size_t used = 0;
            o.seconds = std::stod(v, &used);
            if (used != v.size() || !(o.seconds >= 0 && o.seconds <= 600)) throw std::invalid_argument(v);
        } else if (arg == "--seed") {
            o.seed = static_cast<uint64_t>(wholeIn(value(), 0, INT64_MAX));
        } else if (arg == "--alt") {
            o.alt = true;
        } else if (arg == "--panel") {
            o.panel = true;
        } else if (arg == "--dpi") {
            o.dpi = wholeIn(value(), 96, 480);
        } else if (arg == "--paused") {
            o.paused = true;
        } else if (arg == "--out") {
            o.out = value();
        } else {
            throw std::invalid_argument(arg);
        }
    }
    if (o.out.empty()) throw std::invalid_argument("--out is required");
    return o;
}

// --- Sample desktop ---

// A few windows placed by fractions of the screen, topmost first. The top-right one is narrow
// enough to carry the scenery but no tree, so the trees go to the ledges below it.
std::vector<windowRect> sampleWindows(int64_t w, int64_t h) {
    struct fraction {
        double left, top, right, bottom;
    };
    const fraction layout[] = {
        {0.06, 0.62, 0.30, 0.90}, // a small window in front
        {0.38, 0.42, 0.78, 0.84}, // an editor over the browser
        {0.10, 0.24, 0.46, 0.70}, // a browser
        {0.72, 0.16, 0.89, 0.50}, // a narrow window at the top right
    };
    std::vector<windowRect> rects;
    uint64_t id = 0x20a4c;
    for (const fraction& f : layout) {
        const auto sx = static_cast<double>(w);
        const auto sy = static_cast<double>(h);
        rects.push_back(windowRect{id, std::llround(f.left * sx), std::llround(f.top * sy),
                                   std::llround(f.right * sx), std::llround(f.bottom * sy)});
        id += 0x1e2;
    }
    return rects;
}

struct rgb {
    uint8_t r, g, b;
};

struct picture {
    int64_t w = 0;
    int64_t h = 0;
    std::vector<uint8_t> bytes; // RGB rows, top-down

    void fill(int64_t left, int64_t top, int64_t right, int64_t bottom, rgb c) {
        for (int64_t y = std::max<int64_t>(0, top); y < std::min(h, bottom); ++y) {
            for (int64_t x = std::max<int64_t>(0, left); x < std::min(w, right); ++x) {
                uint8_t* p = &bytes[static_cast<size_t>(3 * (y * w + x))];
                p[0] = c.r;
                p[1] = c.g;
                p[2] = c.b;
            }
        }
    }
};

uint8_t mix(int a, int b, double t) {
    return static_cast<uint8_t>(std::lround(a + (b - a) * t));
}

// A calm evening gradient from top to bottom.
picture wallpaper(int64_t w, int64_t h) {
    picture pic{w, h, std::vector<uint8_t>(static_cast<size_t>(w * h * 3))};
    for (int64_t y = 0; y < h; ++y) {
        const double t = static_cast<double>(y) / static_cast<double>(std::max<int64_t>(1, h - 1));
        pic.fill(0, y, w, y + 1, rgb{mix(24, 74, t), mix(38, 96, t), mix(66, 124, t)});
    }
    return pic;
}

void drawWindow(picture& pic, const windowRect& r) {
    constexpr int64_t titleHeight = 28;
    pic.fill(r.left, r.top, r.right, r.bottom, rgb{120, 130, 146});                      // frame
    pic.fill(r.left + 1, r.top + 1, r.right - 1, r.bottom - 1, rgb{240, 242, 246});      // body
    pic.fill(r.left + 1, r.top + 1, r.right - 1, r.top + titleHeight, rgb{52, 82, 128}); // title bar
    pic.fill(r.left + 10, r.top + 10, r.left + 110, r.top + 18, rgb{196, 210, 230});     // title
    for (int64_t b = 0; b < 3; ++b) {
        const int64_t x = r.right - 22 - 22 * b;
        pic.fill(x, r.top + 9, x + 12, r.top + 19, rgb{150, 172, 204});
    }
    for (int64_t line = 0; r.top + titleHeight + 16 + 18 * line < r.bottom - 12; ++line) {
        const int64_t y = r.top + titleHeight + 16 + 18 * line;
        const int64_t length = (r.right - r.left - 40) * (5 + (line * 7) % 5) / 9;
        pic.fill(r.left + 16, y, r.left + 16 + length, y + 6, rgb{204, 210, 220});
    }
}

// The desktop under the overlay: wallpaper, then the windows from the bottom of the Z order up.
picture desktop(int64_t w, int64_t h, const std::vector<windowRect>& rects) {
    picture pic = wallpaper(w, h);
    for (auto r = rects.rbegin(); r != rects.rend(); ++r) drawWindow(pic, *r);
    return pic;
}

// Premultiplied BGRA over an opaque RGB picture.
void composite(picture& pic, const canvas& overlay) {
    for (int64_t i = 0; i < pic.w * pic.h; ++i) {
        const uint8_t* s = overlay.pix + 4 * i;
        uint8_t* d = &pic.bytes[static_cast<size_t>(3 * i)];
        const int keep = 255 - s[3];
        d[0] = static_cast<uint8_t>(std::min(255, s[2] + (d[0] * keep + 127) / 255));
        d[1] = static_cast<uint8_t>(std::min(255, s[1] + (d[1] * keep + 127) / 255));
        d[2] = static_cast<uint8_t>(std::min(255, s[0] + (d[2] * keep + 127) / 255));
    }
}

// --- The scripted run ---

// The cursor rests in the top-right corner, then in the last seconds either rolls a snowball
// along the editor's top edge with Alt held (released before the end so it is set down) or
// glides slowly to just beside the scenery, where the vignettes react to it.
pointerState cursorAt(const options& o, const scene& s, const std::vector<windowRect>& rects, double t) {
    const point rest{0.97 * static_cast<double>(o.width), 0.05 * static_cast<double>(o.height)};
    const double start = o.seconds - 5;
    if (t < start) return {rest, false};
    const double u = t - start;
    if (o.alt) {
        const windowRect& editor = rects[1];
        const double travel = std::min(u, 3.5);
        return {{static_cast<double>(editor.left) + 40 + 60 * travel, static_cast<double>(editor.top) - 4},
                u < 3.5};
    }
    const point target{s.anchor() + 40, s.art.y - 40};
    const double k = std::min(1.0, u / 2);
    return {{rest.x + (target.x - rest.x) * k, rest.y + (target.y - rest.y) * k}, false};
}

int writeScene(const options& o) {
    seedRandom(o.seed);
    appCore core;
    core.current = settings{.Mode = o.mode, .Paused = false, .Density = o.density, .Scenes = o.extras};
    scriptedHost host;
    host.windows = sampleWindows(o.width, o.height);
    if (core.screenChanged(host, o.width, o.height)) return 1;
    scriptedClock clock;
    clock.ticksPerSecond = framesPerSecond;
    core.startClock(clock.now());
    const auto frames = static_cast<int64_t>(std::llround(o.seconds * framesPerSecond));
    for (int64_t f = 0; f < frames; ++f) {
        host.at = cursorAt(o, *core.activeScene, host.windows,
                           static_cast<double>(f) / static_cast<double>(framesPerSecond));
        core.tick(host, clock.next());
    }
    picture pic = desktop(o.width, o.height, host.windows);
    composite(pic, host.surface);
    const int ok = stbi_write_png(o.out.c_str(), static_cast<int>(pic.w), static_cast<int>(pic.h), 3,
                                  pic.bytes.data(), static_cast<int>(pic.w * 3));
    return ok ? 0 : 1;
}

int writePanel(const options& o) {
    const canvas image = controlImage(o.mode, o.paused, o.density, o.extras, panelScale(o.dpi));
    std::vector<uint8_t> rgba(static_cast<size_t>(image.bytes()));
    for (int64_t i = 0; i < image.w * image.h; ++i) {
        const uint8_t* s = image.pix + 4 * i;
        uint8_t* d = &rgba[static_cast<size_t>(4 * i)];
        d[0] = s[2];
        d[1] = s[1];
        d[2] = s[0];
        d[3] = s[3];
    }
    const int ok = stbi_write_png(o.out.c_str(), static_cast<int>(image.w), static_cast<int>(image.h), 4,
                                  rgba.data(), static_cast<int>(image.w * 4));
    return ok ? 0 : 1;
}

} // namespace

int main(int argc, char** argv) {
    options o;
    try {
        o = parse(argc, argv);
    } catch (const std::exception& e) {
        std::fprintf(stderr, "nivalo_snapshot: bad arguments (%s)\n", e.what());
        usage();
        return 2;
    }
    const int result = o.panel ? writePanel(o) : writeScene(o);
    if (result != 0) std::fprintf(stderr, "nivalo_snapshot: could not write %s\n", o.out.c_str());
    return result;
}
