#pragma once
// The weather simulation: one scene per overlay size and weather mode. Positions are overlay
// pixels (origin at the virtual screen's top-left corner, y downward), times are seconds.
// The scene owns every record it holds; drawing only reads it.

#include <cstdint>
#include <optional>
#include <span>
#include <unordered_map>
#include <vector>

#include "scene/monitors.h"
#include "scene/settings.h"
#include "scene/shapes.h"

namespace nivalo {

// Weather modes, in the order of the control panel's rows.
enum : int64_t { modeSnow = 0, modeRain, modeLeaves, modeSakura, modeStarfall, modeFireflies, modeCount };

// Most particles that spawn and scatter will hold; splash sparks may go past it.
inline constexpr size_t particleLimit = 2400;
// Most snowmen a scene holds.
inline constexpr size_t figureLimit = 24;

// The snow lying on the ledges of one id: depth per bin (key binOf(x), helpers.h), every
// stored depth within [0.03, 19].
struct bank {
    uint64_t id = 0;
    double y = 0; // the ledge's y when the bank was made
    std::unordered_map<int64_t, double> bins;
};

struct particle {
    double x = 0;
    double y = 0;
    double vx = 0;    // pixels per second
    double vy = 0;    // pixels per second, positive downward
    double r = 0;     // size; each mode's drawing scales it
    double phase = 0; // radians, grows 1.8 per second
    double life = 0;  // sparks and fireflies only
    int64_t tone = 0; // colour variant 0..2; sparks have 0
    bool spark = false;
};

// A snowman ("figure") or the ball being rolled.
struct decoration {
    uint64_t id = 0;            // ledge it stands on
    double x = 0;               // foot / centre x
    double y = 0;               // the ledge's y; the lowest ball rests on it
    std::vector<double> masses; // bottom first; 1..3 for a figure, exactly 1 for the ball
};

struct plow {
    ledge edge; // copy of the ledge it drives along
    double x = 0;
    double load = 0; // snow carried, bank units
};

struct snowChild {
    ledge edge; // copy of the ledge it walks on
    double x = 0;
    double home = 0;   // where it sets its balls down
    double source = 0; // where each trip starts: edge.left + 15
    double mass = 0;   // snow gathered on the way home
    int64_t stage = 0; // arrivals at home so far
    bool headingHome = true;
    int64_t figure = 0; // unused, always 0
};

struct scene {
    int64_t width = 0;
    int64_t height = 0;
    int64_t mode = modeSnow;  // fixed for the scene's life
    double t = 0;             // scene clock: sum of the frame times advanced
    double budget = 0;        // weather particles owed but not yet emitted
    double nextPlow = 21;     // scene time of the next automatic plow attempt
    double nextKid = 8;       // scene time of the next attempt to bring a child
    std::vector<ledge> edges; // by y ascending; of equal y, windows before grounds
    // Qualifying windows of the last scan.
    std::unordered_map<uint64_t, windowRect> positions;
    std::unordered_map<uint64_t, bank> banks;
    std::vector<particle> particles;
    std::vector<decoration> figures; // at most 24, in order of creation
    std::optional<decoration> ball;
    std::optional<snowChild> child;
    std::optional<plow> truck;
    point mouse;      // cursor of the previous frame
    double flash = 0; // lightning brightness
    ledge art;        // copy of the scenery ledge
    // Where the monitors lie: grounds, skies and what no monitor shows (scene/monitors.h).
    monitorLayout layout;

    // Scratch storage reused every frame so that the hot path allocates nothing.
    std::vector<particle> splashes;
    spanList runs;
    spanList shownSpans;
    spanList spanScratch;
    std::unordered_map<uint64_t, windowRect> previousPositions;
    std::vector<windowRect> stacking; // the windows of the last scan, topmost first

    // --- Ledges (ledges.cpp) ---
    // Rebuilds edges, positions and art from the windows in z-order (topmost first), throws up
    // the snow of windows that moved or vanished and drops what lost its ledge.
    void windows(std::span<const windowRect> rects);
    // The monitors in overlay pixels, whenever they change (layMonitors takes any list): lays
    // them out and rebuilds the ledges from the last scan's windows. A ground that is gone takes
    // its snow along; what stood on it falls as after a scan.
    void setMonitors(std::span<const windowRect> monitors);
    // True when a ledge of that id lies exactly at y and left <= x <= right.
    bool support(uint64_t id, double x, double y) const;
    // art.left + 0.36 * (art.right - art.left): where the scenery stands.
    double anchor() const;

    // --- Snow banks (scene.cpp) ---
    // Adds one settled particle's snow (0.75..1.35) to the bin at x of the ledge's bank.
    void addSnow(const ledge& edge, double x);
    // Removes at most limit from the bins covering [x - half, x + half], leftmost first;
    // returns the amount removed.
    double takeSnow(uint64_t id, double x, double half, double limit);

    // --- Emission (emission.cpp) ---
    // One weather particle of the scene's mode; nothing at the particle limit.
    void spawn();
    // One spark at (x, y) with base horizontal speed s; nothing at the particle limit.
    void scatter(double x, double y, double s);

    // --- Frame advance (advance.cpp) ---
    // Moves the scene one frame of dt seconds; reads only Density and Scenes from the settings.
    // The cursor (cx, cy) is in overlay coordinates.
    void advance(bool alt, const settings& current, double dt, double cx, double cy);

    // --- Winter scenes (snowman.cpp, plow.cpp, child.cpp) ---
    void roll(bool alt, double cx, double cy);
    void placeBall(decoration ball);
    void callPlow(bool forced);
    void movePlow(bool scenes, double dt);
    void moveChild(double dt);
};

// A new scene of the given size and mode with only the ground ledge.
scene newScene(int64_t width, int64_t height, int64_t mode);

} // namespace nivalo
