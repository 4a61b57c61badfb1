#pragma once
// The Wayland overlay's bookkeeping that needs no Wayland call: where the outputs lie on the
// one canvas the core draws (the bounds of their logical rectangles), which part of a changed
// rectangle falls on an output, and the lists of bands a buffer or the compositor has not been
// given yet; where a click on the control window lands. Portable and unit-tested.

#include <cstdint>
#include <span>
#include <vector>

#include "draw/damage.h"
#include "scene/scene.h"

namespace nivalo {

// An output's logical rectangle in the compositor's layout (xdg-output).
struct outputPlace {
    int64_t x = 0;
    int64_t y = 0;
    int64_t width = 0;
    int64_t height = 0;
    bool operator==(const outputPlace&) const = default;
};

// The bounds of all outputs with a size: the canvas's origin and size in layout coordinates.
// All zero when no output has a size.
outputPlace layoutBounds(std::span<const outputPlace> outputs);

// The part of r (canvas pixels) on the output, in the output's own pixels: r moved by the
// output's offset from the canvas origin and clipped to the output; empty when they miss.
region outputPart(const region& r, const outputPlace& output, const outputPlace& canvasBounds);

// The outputs as the scene's monitors: each one's rectangle on the canvas (overlay pixels), ids
// counting from 1 in the order given. Replaces out's contents.
void monitorRects(std::span<const outputPlace> outputs, const outputPlace& canvasBounds,
                  std::vector<windowRect>& out);

// Rectangles not yet handed on, kept as the core presents them (app/present.h: bands of rows,
// sorted by band, then left): each list added is merged in, so that what several frames changed
// is handed on once, however often it changed.
struct pendingBands {
    // Merges in a list sorted by top, then left; empty rectangles are left out.
    void add(std::span<const region> sorted);
    void clear() { rects.clear(); }
    bool empty() const { return rects.empty(); }
    std::span<const region> list() const { return rects; }

  private:
    std::vector<region> rects;
    std::vector<region> incoming; // add's scratch: the list without its empty rectangles
    std::vector<region> merged;   // add's scratch: the union, swapped into rects
};

// Height of the title bar drawn when the compositor draws none, and its close button's width.
inline constexpr int64_t titleBarHeight = 28;
inline constexpr int64_t closeButtonWidth = 40;

// What lies under the pointer on the control window: nothing of it, the panel, the title bar
// drawn by us (dragging it moves the window) or its close button.
enum class controlHit : uint8_t { none, panel, title, close };
// The part of a window showing the panel of panelWidth pixels below a title bar of titleHeight
// (0 when the compositor draws the frame) under (x, y); panel clicks read y - titleHeight.
controlHit hitControl(double x, double y, int64_t panelWidth, int64_t titleHeight);

} // namespace nivalo
