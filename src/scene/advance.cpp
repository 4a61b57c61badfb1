#include "scene/scene.h"

namespace nivalo {

void scene::advance(bool, const settings&, double, double, double) {}

} // namespace nivalo
