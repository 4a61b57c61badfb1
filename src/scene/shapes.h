#pragma once
// The plain shapes the scene and its monitor geometry share: a point, a window's rectangle and a
// ledge, all in overlay pixels (origin at the overlay's top-left corner, y downward).

#include <cstdint>

namespace nivalo {

struct point {
    double x = 0;
    double y = 0;
};

// One visible top-level window (or a monitor, id 0) in overlay coordinates; right and bottom are
// exclusive.
struct windowRect {
    uint64_t id = 0; // window handle
    int64_t left = 0;
    int64_t top = 0;
    int64_t right = 0;
    int64_t bottom = 0;
    bool operator==(const windowRect&) const = default;
};

// A horizontal run of a window's top edge on which things land and stand, or a run of the ground
// (ids that isGround in scene/monitors.h tells apart: 0 for the ground along the overlay's bottom).
struct ledge {
    uint64_t id = 0;
    double left = 0;
    double right = 0;
    double y = 0;
};

} // namespace nivalo
