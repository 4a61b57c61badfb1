/*
 * Three drawing entry points over a canvas; each leaves it unchanged.
 */
#include "draw/frame.h"

namespace nivalo {

void drawWinter(const scene&, canvas&) {}
void person(canvas&, shade, double, double, double) {}
void drawPlow(const scene&, canvas&, const plow&) {}

} // namespace nivalo
