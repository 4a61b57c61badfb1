#include "draw/panel.h"

namespace nivalo {

canvas controlImage(int64_t, bool, int64_t, bool) { return newCanvas(panelWidth, panelHeight); }
bool controlAction(int64_t, settings&, scene*) { return false; }

} // namespace nivalo
