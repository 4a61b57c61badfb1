#include "draw/canvas.h"

namespace nivalo {

shade shade::alpha(double) const { return *this; }
canvas newCanvas(int64_t w, int64_t h) {
    canvas c;
    c.w = w;
    c.h = h;
    c.storage = std::make_unique<uint8_t[]>(static_cast<size_t>(w * h * 4));
    c.pix = c.storage.get();
    return c;
}
canvas canvasOver(uint8_t* bits, int64_t w, int64_t h) {
    canvas c;
    c.w = w;
    c.h = h;
    c.pix = bits;
    return c;
}
void pixel(canvas&, int64_t, int64_t, shade) {}
void box(canvas&, shade, double, double, double, double) {}
void oval(canvas&, shade, double, double, double, double) {}
void line(canvas&, shade, double, double, double, double, double) {}
void triangle(canvas&, shade, double, double, double, double, double, double) {}
void light(canvas&, shade, double, double, double, double) {}
void sphere(canvas&, double, double, double) {}

} // namespace nivalo
