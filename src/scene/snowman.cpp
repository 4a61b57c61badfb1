#include "scene/scene.h"

namespace nivalo {

void scene::roll(bool, double, double) {}
void scene::placeBall(decoration) {}

} // namespace nivalo
