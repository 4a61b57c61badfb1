#pragma once
// Small pieces shared by the winter scenes and the frame advance (scene library only).

#include "scene/scene.h"

namespace nivalo {

// A frame time every step can use safely: NaN, infinite or negative counts as 0.
double saneFrameTime(double dt);

// Total snow in the bank of the ledge's id over the bins whose left edge 7k lies in
// [left, right) — or [left, right] when rightIncluded. 0 when the ledge has no bank.
double snowOn(const scene& s, const ledge& e, bool rightIncluded);

} // namespace nivalo
