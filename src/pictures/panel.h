#pragma once
// The control panel: a 330 x 445 image of the title and the eleven menu rows, and which row
// a click's y hits. On a monitor of another scale the panel is drawn at that
// scale: every length times the scale, row edges rounded to whole pixels, so that a click's
// band is always exactly the row drawn there. At scale 1 it is the 330 x 445 panel.

#include <array>
#include <cstdint>
#include <string_view>

#include "draw/canvas.h"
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

// The rows after the six weather modes' (what a click on each does is the app core's).
inline constexpr int64_t panelRowPause = 6;
inline constexpr int64_t panelRowDensity = 7;
inline constexpr int64_t panelRowExtras = 8;
inline constexpr int64_t panelRowPlow = 9;
inline constexpr int64_t panelRowExit = 10;

// The pause row's caption: "Пауза", or "Продолжить" while paused. The tray menu's pause entry
// reads the same.
constexpr std::string_view pauseLabel(bool paused) {
    return paused ? std::string_view{"Продолжить"} : menuLabels[panelRowPause];
}
// The tray menu's other entries (linux_dbus/menu.h): show the control window, and quit in the
// Exit row's words.
inline constexpr std::string_view showPanelLabel = "Показать окно";
inline constexpr std::string_view quitLabel = menuLabels[panelRowExit];

// Scales the panel is drawn at: those of 96 to 480 dots per inch.
inline constexpr double minPanelScale = 1;
inline constexpr double maxPanelScale = 5;

// The scale of a window at dpi dots per inch: dpi / 96, with dpi clamped to [96, 480].
double panelScale(int64_t dpi);

// A length of the scale-1 panel at scale, rounded to whole pixels (scale clamped to the range
// above). The panel's size at scale is scaledLength(panelWidth) x scaledLength(panelHeight).
int64_t scaledLength(double length, double scale);

// The panel for these settings: a new canvas of the panel's size at scale, every pixel opaque.
// Density 0..2.
canvas controlImage(int64_t mode, bool paused, int64_t density, bool scenes, double scale = 1);

// Top edge of row i's box at scale 1: 69 + 32 i.
double rowTop(int64_t row);

// The menu row whose click band at scale holds client y, or -1 above the first row and below
// the last. Row i's band runs from its box's top edge to the next row's.
int64_t rowAt(int64_t y, double scale = 1);

// Replaces image with the panel for the current settings (the panel's part of a
// refresh; the control window is then repainted from it).
void refreshImage(canvas& image, const settings& current, double scale = 1);

} // namespace nivalo
