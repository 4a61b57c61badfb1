#pragma once
// A deliberately plain transcription of the raster primitives, kept beside the tests as the
// reference that the real (and later optimised) primitives must match byte for byte. Written
// for clarity, not speed; it assumes sane, finite inputs. Depends only on the canvas types
// and the numeric helpers.

#include <cstdint>

#include "draw/canvas.h"

namespace nivalo::reference {

// The same colour with alpha trunc(clamp(v, 0, 1) * 255).
shade withAlpha(shade c, double v);

void pixel(canvas& cv, int64_t x, int64_t y, shade c);
void box(canvas& cv, shade c, double x, double y, double width, double height);
void oval(canvas& cv, shade c, double cx, double cy, double rx, double ry);
// Two reference ovals, one after the other.
void ovalPair(canvas& cv, shade under, ellipse u, shade over, ellipse o);
void line(canvas& cv, shade c, double x1, double y1, double x2, double y2, double width);
void triangle(canvas& cv, shade c, double x1, double y1, double x2, double y2, double x3, double y3);
void light(canvas& cv, shade c, double x, double y, double r, double g);
void sphere(canvas& cv, double x, double y, double r);

} // namespace nivalo::reference
