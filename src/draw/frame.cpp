/*
 * Defines draw for a scene, canvas and settings; its empty body leaves the canvas unchanged.
 */
#include "draw/frame.h"

namespace nivalo {

void draw(const scene&, canvas&, const settings&) {}

} // namespace nivalo
