#pragma once
// The control panel: a 330 x 445 image of the title and the eleven menu rows, and the mapping
// of a click's y to a row's action.

#include <array>
#include <cstdint>
#include <string_view>

#include "canvas.h"
#include "scene/scene.h"
#include "scene/settings.h"

namespace nivalo {

inline constexpr int64_t panelWidth = 330;
inline constexpr int64_t panelHeight = 445;

// Menu geometry in client pixels: row i's box is panelRowWidth x panelRowHeight at
// (panelRowLeft, rowTop(i)); a click's band for row i is the box plus the 3-pixel gap below it.
inline constexpr int64_t panelRowsTop = 69;
inline constexpr int64_t panelRowPitch = 32;
inline constexpr double panelRowLeft = 12;
inline constexpr double panelRowWidth = 306;
inline constexpr double panelRowHeight = 29;

// Row labels, top to bottom; the first six are also the weather modes' names.
inline constexpr std::array<std::string_view, 11> menuLabels{"Снег",
                                                             "Дождь",
                                                             "Листопад",
                                                             "Сакура",
                                                             "Звездопад",
                                                             "Светлячки",
                                                             "Пауза",
                                                             "Плотность",
                                                             "Дополнительные анимации",
                                                             "Вызвать снегоуборщик",
                                                             "Выход"};

// The panel for these settings: a new 330 x 445 canvas, every pixel opaque. Density 0..2.
canvas controlImage(int64_t mode, bool paused, int64_t density, bool scenes);

// Top edge of row i's box: 69 + 32 i.
double rowTop(int64_t row);

// The menu row whose click band holds client y, or -1 above the first row and below the last.
int64_t rowAt(int64_t y);

// Replaces image with the panel for the current settings (the portable part of the host's
// refresh; the host then repaints the control window).
void refreshImage(canvas& image, const settings& current);

// Handles a click at client y: changes current, calls the plow on active (may be null), saves.
// Returns true when the program is to end (Exit), which saves nothing.
bool controlAction(int64_t y, settings& current, scene* active);

} // namespace nivalo
