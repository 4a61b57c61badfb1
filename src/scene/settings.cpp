#include "scene/settings.h"

namespace nivalo {

void settings::save() const {}
std::string settingsPath() { return {}; }
settings loadSettings() { return {}; }
std::string encodeSettings(const settings&) { return {}; }
settings decodeSettings(const std::string&) { return {}; }

} // namespace nivalo
