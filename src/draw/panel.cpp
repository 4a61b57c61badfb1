/*
 * Renders the control panel and turns clicks on it into settings changes. controlImage paints the
 * background and row boxes onto a canvas, converts it to a straight RGBA image so drawTexts can
 * blend the title and row labels with the embedded font, then copies the result back; the boxes
 * must come first because the text blends over them. controlAction maps a click's y to a row
 * through rowAt, the inverse of rowTop, changes the settings and saves them. The plow row is
 * greyed out under the same condition in which controlAction ignores it.
 */
#include "draw/panel.h"

#include <algorithm>
#include <string>

#include "draw/font.h"
#include "draw/text.h"

namespace nivalo {

namespace {

constexpr shade backgroundColour{17, 26, 46, 255};
constexpr shade rowColour{29, 42, 64, 255};
constexpr shade highlightColour{32, 78, 99, 255};
constexpr shade titleColour{225, 240, 255, 255};
constexpr shade subtitleColour{151, 185, 210, 255};
constexpr shade labelColour{225, 240, 255, 255};
constexpr shade dimmedColour{119, 142, 169, 255};

constexpr int64_t titleEm64 = 1280; // 15 pt at 96 dpi
constexpr int64_t smallEm64 = 853;  // 10 pt at 96 dpi

constexpr int64_t rowPlow = 9;
constexpr int64_t rowExit = 10;
constexpr std::string_view separator = " \u00B7 ";
constexpr std::string_view densityNames[] = {"низкая", "средняя", "высокая"};

// Row i's text for these settings, with its variant.
std::string rowLabel(size_t i, bool paused, int64_t density, bool scenes) {
    std::string text{menuLabels[i]};
    if (i == 6 && paused) return "Продолжить";
    // Clamping keeps the name index in 0..2 for any stored density, so 5 shows the third name and
    // -1 the first.
    if (i == 7) return text.append(separator).append(densityNames[std::clamp<int64_t>(density, 0, 2)]);
    if (i == 8) return text.append(separator).append(scenes ? "вкл." : "выкл.");
    return text;
}

void drawBoxes(canvas& cv, int64_t mode) {
    box(cv, backgroundColour, 0, 0, static_cast<double>(panelWidth), static_cast<double>(panelHeight));
    for (size_t i = 0; i < menuLabels.size(); ++i) {
        // A mode at or past modeCount highlights no row, even though its index may match a row
        // such as Pause.
        const bool highlighted = static_cast<int64_t>(i) == mode && mode < modeCount; // mode rows only
        box(cv, highlighted ? highlightColour : rowColour, panelRowLeft, rowTop(static_cast<int64_t>(i)),
            panelRowWidth, panelRowHeight);
    }
}

void drawTexts(rgbaImage& image, int64_t mode, bool paused, int64_t density, bool scenes) {
    const fontFile font = parseFont(embeddedFont());
    const face title = makeFace(font, titleEm64);
    const face small = makeFace(font, smallEm64);
    // Positions are in 1/64 pixel, so this puts the title's pen at x 20 and its baseline at y 32.
    drawText(image, title, 1280, 2048, "Нивало", titleColour);
    drawText(image, small, 1280, 3264, "Эффекты поверх окон", subtitleColour);
    // This is the same condition under which controlAction ignores the plow row, so a dimmed label
    // never does anything.
    const bool plowDimmed = mode != modeSnow || paused;
    for (size_t i = 0; i < menuLabels.size(); ++i) {
        const shade colour = i == rowPlow && plowDimmed ? dimmedColour : labelColour;
        // Row 0's baseline is 5696 / 64 = 89 px, inside its box from 69 to 98; the step of 2048 /
        // 64 = 32 px matches panelRowPitch.
        const int64_t baseline64 = 5696 + 2048 * static_cast<int64_t>(i);
        drawText(image, small, 1344, baseline64, rowLabel(i, paused, density, scenes), colour);
    }
}

} // namespace

double rowTop(int64_t row) {
    // Row 2, for example, starts at 69 + 32 * 2 = 133.
    return static_cast<double>(panelRowsTop + panelRowPitch * row);
}

canvas controlImage(int64_t mode, bool paused, int64_t density, bool scenes) {
    canvas cv = newCanvas(panelWidth, panelHeight);
    drawBoxes(cv, mode);
    rgbaImage image = rgbaFrom(cv);
    drawTexts(image, mode, paused, density, scenes);
    copyInto(cv, image);
    return cv;
}

void refreshImage(canvas& image, const settings& current) {
    image = controlImage(current.Mode, current.Paused, current.Density, current.Scenes);
}

int64_t rowAt(int64_t y) {
    if (y < panelRowsTop) return -1;
    // Each band is 32 pixels, the 29-pixel box plus the gap: y 100 gives (100 - 69) / 32 = 0 and y
    // 101 gives 1. The last band ends at y 420, so 421 and beyond give -1.
    const int64_t row = (y - panelRowsTop) / panelRowPitch;
    return row < static_cast<int64_t>(menuLabels.size()) ? row : -1;
}

bool controlAction(int64_t y, settings& current, scene* active) {
    const int64_t row = rowAt(y);
    if (row < 0) return false;
    // Exit returns before the save below, so it writes nothing.
    if (row == rowExit) return true;
    if (row < modeCount) {
        current.Mode = row;
        current.Paused = false; // choosing a mode always resumes
    } else if (row == 6) {
        current.Paused = !current.Paused;
    } else if (row == 7) {
        // Cycles 0, 1, 2 and back to 0; a stored 7 clamps to 2 and becomes 0.
        current.Density = (std::clamp<int64_t>(current.Density, 0, 2) + 1) % 3;
    } else if (row == 8) {
        current.Scenes = !current.Scenes;
    } else if (row == rowPlow && current.Mode == modeSnow && !current.Paused && active != nullptr) {
        active->callPlow(true);
    }
    // Every row other than Exit reaches this save, including clicks that changed nothing.
    current.save();
    return false;
}

} // namespace nivalo
