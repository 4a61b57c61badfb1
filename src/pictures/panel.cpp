#include "pictures/panel.h"

#include <algorithm>
#include <cmath>
#include <string>

#include "draw/text.h"
#include "pictures/font.h"
#include "pictures/looks.h"

namespace nivalo {

namespace {

constexpr double titlePoints = 15; // 20 pixels per em at 96 dpi
constexpr double smallPoints = 10;

// Pen positions at scale 1, in pixels: the title's and subtitle's baseline origins, and each
// label's origin from its row box's top-left corner.
constexpr double titleX = 20;
constexpr double titleBaseline = 32;
constexpr double subtitleBaseline = 51;
constexpr double labelIndent = 9;
constexpr double labelDrop = 20;

constexpr std::string_view separator = " \u00B7 ";
constexpr std::string_view densityNames[] = {"низкая", "средняя", "высокая"};

// Row i's text for these settings, with its variant.
std::string rowLabel(size_t i, bool paused, int64_t density, bool scenes) {
    std::string text{menuLabels[i]};
    if (i == panelRowPause) return std::string{pauseLabel(paused)};
    if (i == panelRowDensity)
        return text.append(separator).append(densityNames[std::clamp<int64_t>(density, 0, 2)]);
    if (i == panelRowExtras) return text.append(separator).append(scenes ? "вкл." : "выкл.");
    return text;
}

double validScale(double scale) {
    return std::isnan(scale) ? minPanelScale : std::clamp(scale, minPanelScale, maxPanelScale);
}

// The top edge of row i's box at scale, in whole pixels; row 11's is where row 10's band ends.
int64_t scaledRowTop(int64_t row, double scale) {
    return scaledLength(rowTop(row), scale);
}

// A position of the scale-1 panel at scale, in 1/64 pixel.
int64_t scaled64(double length, double scale) {
    return static_cast<int64_t>(std::llround(length * 64 * validScale(scale)));
}

// Em size in 1/64 pixel of a face of this many points at 96 * scale dots per inch.
int64_t faceEm64(double points, double scale) {
    return static_cast<int64_t>(0.5 + points * 96 * validScale(scale) * 64 / 72);
}

void drawBoxes(canvas& cv, int64_t mode, double scale) {
    box(cv, panelNight, 0, 0, static_cast<double>(cv.w), static_cast<double>(cv.h));
    const int64_t left = scaledLength(panelRowLeft, scale);
    const int64_t right = scaledLength(panelRowLeft + panelRowWidth, scale);
    for (size_t i = 0; i < menuLabels.size(); ++i) {
        const auto row = static_cast<int64_t>(i);
        const bool highlighted = row == mode && mode < modeCount; // mode rows only
        const int64_t top = scaledRowTop(row, scale);
        const int64_t bottom = scaledLength(rowTop(row) + panelRowHeight, scale);
        box(cv, highlighted ? panelHighlight : panelRow, static_cast<double>(left), static_cast<double>(top),
            static_cast<double>(right - left), static_cast<double>(bottom - top));
    }
}

void drawTexts(rgbaImage& image, int64_t mode, bool paused, int64_t density, bool scenes, double scale) {
    const fontFile font = parseFont(embeddedFont());
    const face title = makeFace(font, faceEm64(titlePoints, scale));
    const face small = makeFace(font, faceEm64(smallPoints, scale));
    const int64_t titleX64 = scaled64(titleX, scale);
    drawText(image, title, titleX64, scaled64(titleBaseline, scale), "Нивало", panelTitle);
    drawText(image, small, titleX64, scaled64(subtitleBaseline, scale), "Эффекты поверх окон", panelSubtitle);
    const bool plowDimmed = mode != modeSnow || paused;
    // Labels keep their place in their row's box, whose edges were rounded.
    const int64_t labelX64 = scaledLength(panelRowLeft, scale) * 64 + scaled64(labelIndent, scale);
    for (size_t i = 0; i < menuLabels.size(); ++i) {
        const shade colour = i == panelRowPlow && plowDimmed ? panelDimmed : panelLabel;
        const int64_t baseline64 =
            scaledRowTop(static_cast<int64_t>(i), scale) * 64 + scaled64(labelDrop, scale);
        drawText(image, small, labelX64, baseline64, rowLabel(i, paused, density, scenes), colour);
    }
}

} // namespace

double panelScale(int64_t dpi) {
    return static_cast<double>(std::clamp<int64_t>(dpi, 96, 480)) / 96.0;
}

int64_t scaledLength(double length, double scale) {
    return static_cast<int64_t>(std::llround(length * validScale(scale)));
}

double rowTop(int64_t row) {
    return static_cast<double>(panelRowsTop + panelRowPitch * row);
}

canvas controlImage(int64_t mode, bool paused, int64_t density, bool scenes, double scale) {
    canvas cv = newCanvas(scaledLength(static_cast<double>(panelWidth), scale),
                          scaledLength(static_cast<double>(panelHeight), scale));
    drawBoxes(cv, mode, scale);
    rgbaImage image = rgbaFrom(cv);
    drawTexts(image, mode, paused, density, scenes, scale);
    copyInto(cv, image);
    return cv;
}

void refreshImage(canvas& image, const settings& current, double scale) {
    image = controlImage(current.Mode, current.Paused, current.Density, current.Scenes, scale);
}

int64_t rowAt(int64_t y, double scale) {
    const auto rows = static_cast<int64_t>(menuLabels.size());
    if (y < scaledRowTop(0, scale)) return -1;
    for (int64_t row = 0; row < rows; ++row) {
        if (y < scaledRowTop(row + 1, scale)) return row;
    }
    return -1;
}

} // namespace nivalo
