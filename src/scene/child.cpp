#include "scene/scene.h"

namespace nivalo {

void scene::moveChild(double) {}

} // namespace nivalo
