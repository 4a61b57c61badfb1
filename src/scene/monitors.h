#pragma once
// Where the monitors lie on the overlay, and what that means for the weather. The overlay spans
// the bounding box of all monitors, which may hold space that no monitor shows (beside a short
// monitor, in a gap, under an offset). So every monitor has its own ground and its own sky:
//   - a monitor's bottom edge is ground, lifted 8 pixels, except where another monitor continues
//     right below it (snow falls on into that one);
//   - weather begins just above a monitor's top edge, except where another monitor lies right
//     above it, and each monitor gets the weather it would get alone;
//   - window ledges, fireflies, lightning and every drawn pixel stay where a monitor shows.
// One monitor covering the overlay (or none reported) gives exactly the one-screen rules.
// Portable: each host reports the monitors in overlay pixels.

#include <cstddef>
#include <cstdint>
#include <span>
#include <utility>
#include <vector>

#include "scene/shapes.h"

namespace nivalo {

// Most monitors a layout keeps; the rest of a longer list is ignored.
inline constexpr size_t monitorLimit = 64;
// How far above a monitor's bottom edge its ground lies.
inline constexpr int64_t groundLift = 8;
// A window's top must lie more than this below the top of the screen to carry a ledge.
inline constexpr int64_t topClearance = 27;

// Integer column runs [left, right] (a ledge's ends, both included when landing).
using spanList = std::vector<std::pair<int64_t, int64_t>>;

// Where weather particles are born: x in [left, right); falling weather at y = top - 15,
// fireflies at a y in [top, bottom). weight is the area's share of the emission in the units of
// widthFactor: its monitor's factor times the share of the monitor's width it spans.
struct birthArea {
    double left = 0;
    double right = 0;
    double top = 0;
    double bottom = 0;
    double weight = 0;
};

// Particles in the columns [left, right) have left every monitor once they reach row y.
struct dropSpan {
    int64_t left = 0;
    int64_t right = 0;
    double y = 0;
};

struct monitorLayout {
    // The monitors kept: clipped to the overlay, not empty, none inside another, at most
    // monitorLimit; the whole overlay when none was left. Never empty.
    std::vector<windowRect> monitors;
    // One monitor covering the overlay: every rule is the one-screen rule.
    bool whole = true;
    // The ground runs, by y then left to right; runs of one y share one id.
    std::vector<ledge> grounds;
    // Falling weather's birth areas and their total weight (the emission's width factor).
    std::vector<birthArea> skies;
    double skyWeight = 0;
    // Fireflies' birth areas (the monitors) and their total weight.
    std::vector<birthArea> glades;
    double gladeWeight = 0;
    // Disjoint rectangles covering what the monitors show, and the rest of the overlay.
    std::vector<windowRect> shown;
    std::vector<windowRect> hidden;
    // By column, left to right, covering [0, width): where particles are dropped.
    std::vector<dropSpan> drops;
};

// The layout of these monitors (overlay pixels, ids ignored) on a width x height overlay. Bad
// input never fails: empty monitors are skipped, monitors are clipped to the overlay, a list
// longer than monitorLimit is cut, and no monitor left means the whole overlay.
monitorLayout layMonitors(std::span<const windowRect> monitors, int64_t width, int64_t height);

// Weather per second on a monitor of this width, relative to one 1400 pixels wide:
// clamp(width / 1400, 0.5, 2.4).
double widthFactor(double width);

// True for the ids of ground runs: 0 (the ground at the overlay's bottom) and the ids of grounds
// higher up, which no window handle takes (X11 ids have 29 bits, a Win32 handle widened from
// 32 bits never has the form these take).
bool isGround(uint64_t id);

// The columns where a window's top edge at this row may carry a ledge, appended to out as
// merged runs: on a monitor that shows the row, more than 27 rows below its top and above its
// ground.
void ledgeSpans(const monitorLayout& layout, int64_t row, spanList& out);

// Cuts the columns (left, right) out of every run, keeping their order: a run that reaches into
// them keeps [a, left] and [right, b] where those are not empty. Nothing when right <= left.
void cutSpan(spanList& runs, int64_t left, int64_t right);

// Keeps of runs only what lies within spans (both sorted and disjoint), in order.
void keepWithin(spanList& runs, const spanList& spans, spanList& scratch);

// The monitor showing overlay point (x, y), or null.
const windowRect* monitorAt(const monitorLayout& layout, double x, double y);

// The row from which a particle at column x (0 <= x < width) has left every monitor.
double dropRow(const monitorLayout& layout, double x);

} // namespace nivalo
