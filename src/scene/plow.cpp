#include "scene/scene.h"

namespace nivalo {

void scene::callPlow(bool) {}
void scene::movePlow(bool, double) {}

} // namespace nivalo
