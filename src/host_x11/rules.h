#pragma once
// The X11 host's decisions that need no X call: which property replies are usable, where a
// managed window's frame lies, which windows carry ledges, when a window hides its monitor and
// which pixels a bounding shape keeps. The XCB glue fetches the facts and applies these
// verdicts; here they are plain functions, unit-tested.

#include <array>
#include <cstdint>
#include <optional>
#include <span>
#include <string>
#include <vector>

#include "draw/canvas.h"
#include "scene/scene.h"

namespace nivalo {

// A property reply as the server sent it: its type atom, item format (8, 16 or 32 bits) and
// value. Nothing in it is trusted: another program may store anything under any name.
struct propertyReply {
    uint32_t type = 0;
    uint8_t format = 0;
    std::span<const uint8_t> value;
};

// The reply's 32-bit items when it has the expected type and format 32 (a value whose length is
// not a whole number of items loses the tail); nothing otherwise.
std::optional<std::span<const uint32_t>> items32(const propertyReply& reply, uint32_t expectedType);

// The first item of a 32-bit property of the expected type, or nothing.
std::optional<uint32_t> firstItem(const propertyReply& reply, uint32_t expectedType);

// Widths of a window manager's frame around a client (_NET_FRAME_EXTENTS).
struct frameExtents {
    int64_t left = 0;
    int64_t right = 0;
    int64_t top = 0;
    int64_t bottom = 0;
};

// Frame extents from the property's items: exactly four, each at most 4096 pixels; anything
// else counts as no frame (all zero).
frameExtents extentsFrom(std::span<const uint32_t> items);

// The outer rectangle of a client at (x, y) on the root (its inside corner), w x h inside a
// border of borderWidth, within a frame of these extents.
windowRect outerFrame(uint64_t id, int64_t x, int64_t y, int64_t w, int64_t h, int64_t borderWidth,
                      const frameExtents& extents);

// The desktop number meaning "shown on every desktop".
inline constexpr uint32_t allDesktops = 0xFFFFFFFF;

// What the scan learnt about one managed window (an entry of _NET_CLIENT_LIST_STACKING).
struct clientFacts {
    uint64_t id = 0;
    bool known = true;               // false when it vanished before its geometry was read
    bool viewable = true;            // mapped with all its ancestors
    bool hidden = false;             // _NET_WM_STATE_HIDDEN (minimised)
    bool desktopType = false;        // _NET_WM_WINDOW_TYPE_DESKTOP
    bool own = false;                // one of this program's windows
    std::optional<uint32_t> desktop; // _NET_WM_DESKTOP, when set
    windowRect frame;                // outer frame on the root
};

// The client's ledge-carrying frame, or nothing when it is skipped: vanished, not viewable,
// minimised, on another desktop than current (when both are known), the desktop window, ours,
// or smaller than 45 x 25. Docks and panels count like any other window.
std::optional<windowRect> keptClient(const clientFacts& c, std::optional<uint32_t> currentDesktop);

// What the scan learnt about a child of the root when no window manager lists the clients.
struct childFacts {
    uint64_t id = 0;
    bool known = true;
    bool viewable = true;
    bool inputOnly = false;        // an InputOnly window shows nothing
    bool overrideRedirect = false; // menus, tooltips, other overlays
    bool own = false;
    windowRect frame;
};

// The child's frame when it carries ledges, like keptClient without a window manager.
std::optional<windowRect> keptChild(const childFacts& c);

// True when the active window hides its monitor: it says so (_NET_WM_STATE_FULLSCREEN), or its
// frame reaches every edge of one of the monitors within 2 pixels. With no monitor known the
// whole screen counts as one.
bool hidesMonitor(const windowRect& frame, bool stateFullscreen, std::span<const windowRect> monitors,
                  int64_t screenWidth, int64_t screenHeight);

// Rectangles of the pixels whose alpha is at least minAlpha: runs of a row, runs of equal extent
// in consecutive rows merged, in rows top-down and left to right. The bounding shape of the
// overlay without a compositor. Storage is kept between builds.
struct opaqueRuns {
    std::vector<region> rects;

    void build(const canvas& cv, uint8_t minAlpha);

  private:
    std::vector<size_t> open; // rects reaching the previous row, left to right
    std::vector<size_t> next;
};

// Rows of a w-pixel-wide 32-bit image that fit one request of maxBytes (at least 1).
int64_t rowsPerRequest(int64_t width, int64_t maxBytes);

// True when the pointer's modifier mask holds Mod1, where the Alt keys sit.
bool altHeld(uint16_t modifierMask);

// The per-screen selection name used by compositors, trays and this program: prefix + screen.
std::string screenSelection(const char* prefix, int64_t screen);

// The five data items of the XEmbed tray's dock request for icon at time.
std::array<uint32_t, 5> dockRequest(uint32_t time, uint32_t icon);

} // namespace nivalo
