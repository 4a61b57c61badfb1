#include "draw/frame.h"

namespace nivalo {

void drawVignette(const scene&, canvas&) {}

} // namespace nivalo
