#pragma once
// Painting a scene into a canvas. The scene is only read: the simulation never depends on
// drawing.

#include "draw/canvas.h"
#include "draw/kept.h"
#include "scene/scene.h"
#include "scene/settings.h"

namespace nivalo {

// Paints one complete overlay frame: clear, flash, piles, scenery (when Scenes), snowmen,
// rolled ball, plow, particles.
void draw(const scene& s, canvas& cv, const settings& current);
// The same frame on a surface that keeps it from frame to frame, over layer (made for the
// surface's size): everything but the particles is kept in the layer and drawn again only
// where it changed, so the surface changes, and its record says changed, only where the
// picture did. Byte for byte the frame draw paints. Falls back to draw when the sizes differ.
void drawKept(const scene& s, keptLayer& layer, canvas& surface, const settings& current);
// Everything of a frame but the particles, in the order draw paints it, without the clear.
void drawScenery(const scene& s, canvas& cv, const settings& current);

// Snow mode's scenery: fir trees on the first wide ledges and the snow child.
void drawWinter(const scene& s, canvas& cv);
// A small standing person with its feet at (x, y); phase swings the legs.
void person(canvas& cv, shade colour, double x, double y, double phase);
// The snowplow; the scene gives the time for the beacon.
void drawPlow(const scene& s, canvas& cv, const plow& truck);
// The vignette of the scene's mode on the scenery ledge (nothing for snow or unknown modes).
void drawVignette(const scene& s, canvas& cv);

} // namespace nivalo
