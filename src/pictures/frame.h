#pragma once
// Painting a scene into a canvas. The scene is only read: the simulation never depends on
// drawing.

#include "draw/canvas.h"
#include "scene/scene.h"
#include "scene/settings.h"

namespace nivalo {

// Paints one complete overlay frame: clear, flash, piles, scenery (when Scenes), snowmen,
// rolled ball, plow, particles.
void draw(const scene& s, canvas& cv, const settings& current);

// Snow mode's scenery: fir trees on the first wide ledges and the snow child.
void drawWinter(const scene& s, canvas& cv);
// A small standing person with its feet at (x, y); phase swings the legs.
void person(canvas& cv, shade colour, double x, double y, double phase);
// The snowplow; the scene gives the time for the beacon.
void drawPlow(const scene& s, canvas& cv, const plow& truck);
// The vignette of the scene's mode on the scenery ledge (nothing for snow or unknown modes).
void drawVignette(const scene& s, canvas& cv);

} // namespace nivalo
