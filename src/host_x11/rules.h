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
#include <string_view>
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
    bool own = false;                // this program's overlay (its control window counts as any)
    bool root = false;               // the root window, which a confused list may name
    std::optional<uint32_t> desktop; // _NET_WM_DESKTOP, when set
    windowRect frame;                // outer frame on the root
};

// The client's ledge-carrying frame, or nothing when it is skipped: vanished, not viewable,
// minimised, on another desktop than current (when both are known), the desktop window, the
// root, our overlay, or smaller than 45 x 25. Docks, panels and our control window count like
// any other window: they cover the ledges beneath them.
std::optional<windowRect> keptClient(const clientFacts& c, std::optional<uint32_t> currentDesktop);

// What the scan learnt about a child of the root when no window manager lists the clients.
struct childFacts {
    uint64_t id = 0;
    bool known = true;
    bool viewable = true;
    bool inputOnly = false;        // an InputOnly window shows nothing
    bool overrideRedirect = false; // menus, tooltips, other overlays
    bool own = false;              // this program's overlay
    windowRect frame;
};

// The child's frame when it carries ledges, like keptClient without a window manager.
std::optional<windowRect> keptChild(const childFacts& c);

// True when the window named by _NET_ACTIVE_WINDOW may hide the overlay as a fullscreen window
// would: never none, the root, or one of this program's own windows.
bool activeMayHide(uint32_t active, uint32_t root, std::span<const uint32_t> own);

// True when the active window hides its monitor: it says so (_NET_WM_STATE_FULLSCREEN), or its
// frame reaches every edge of one of the monitors within 2 pixels. With no monitor known the
// whole screen counts as one.
bool hidesMonitor(const windowRect& frame, bool stateFullscreen, std::span<const windowRect> monitors,
                  int64_t screenWidth, int64_t screenHeight);

// The root window's exposures since the overlay last drew on the desktop: the rectangles whose
// background the server repainted, clipped to the screen, for the next frame to draw the weather
// on again. More than `most` of them (a window dragged over a busy desktop) count as the whole
// screen, so that a frame never goes through a long list.
struct exposedArea {
    static constexpr size_t most = 64;
    std::vector<region> rects;
    bool whole = false;

    // Records rect of a w x h screen; nothing for a rectangle outside it.
    void add(const region& rect, int64_t w, int64_t h);
    void clear() {
        rects.clear();
        whole = false;
    }
    bool empty() const { return rects.empty() && !whole; }
};

// How the pixels of a window of the screen's own visual travel in a ZPixmap PutImage: bits a
// pixel (16 or 32), the colour masks, the byte order and the row padding the server asks for.
// The control window and the tray icon use it; the overlay's 32-bit ARGB is the default.
struct pixelFormat {
    int64_t bitsPerPixel = 32;
    uint32_t red = 0xFF0000;
    uint32_t green = 0xFF00;
    uint32_t blue = 0xFF;
    bool msbFirst = false;
    int64_t scanlinePad = 32; // bits

    int64_t rowBytes(int64_t width) const;
    // True when a canvas row is already in this format: 32 bits, 0xRRGGBB masks, LSB first.
    bool native() const;
};

// The format of a TrueColor visual with these masks whose depth the server sends at
// bitsPerPixel, or nothing when this program cannot make such pixels (not 16 or 32 bits a
// pixel, or a mask that is empty, wider than 8 bits or not contiguous).
std::optional<pixelFormat> pixelFormatOf(int64_t bitsPerPixel, uint32_t red, uint32_t green, uint32_t blue,
                                         bool msbFirst, int64_t scanlinePad);

// Writes n pixels of a canvas row (premultiplied BGRA, opaque where it matters) into out in the
// format: each colour's top bits placed at its mask.
void packRow(const uint8_t* bgra, int64_t n, const pixelFormat& format, uint8_t* out);

// Rows of an image rowBytes wide that fit one request of maxBytes (at least 1).
int64_t rowsPerRequest(int64_t rowBytes, int64_t maxBytes);

// True when the pointer's modifier mask holds Mod1, where the Alt keys sit.
bool altHeld(uint16_t modifierMask);

// The per-screen selection name used by compositors, trays and this program: prefix + screen.
std::string screenSelection(const char* prefix, int64_t screen);

// Whether the tray icon can be seen, from what the tray did with it. A tray may take the dock
// request and never embed the icon, or destroy it: the icon counts as shown only while it is
// embedded (reparented away from the root, or told so by XEMBED_EMBEDDED_NOTIFY) and mapped.
// Only then may closing the control window hide it to the tray.
struct iconDocking {
    bool embedded = false;
    bool mapped = false;

    // The icon's window was reparented: into the tray when the parent is not the root.
    void reparented(bool toRoot) {
        embedded = !toRoot;
        if (toRoot) mapped = false;
    }
    void embeddedNotify() { embedded = true; }
    void mapChanged(bool nowMapped) { mapped = nowMapped; }
    // The icon window is gone, or a new one is being docked.
    void reset() { *this = {}; }
    bool shown() const { return embedded && mapped; }
};

// The size an XEmbed tray icon asks for (WM_NORMAL_HINTS minimum and base size): GTK trays give
// an icon without size hints a single pixel.
inline constexpr int32_t trayIconSize = 22;

// The source indication of a _NET_ACTIVE_WINDOW request: 2 (a pager, acting for the user) when
// the user asked for the window (a tray click, a second start), 1 (the application) otherwise.
inline constexpr uint32_t activationSource(bool userAsked) {
    return userAsked ? 2 : 1;
}

// The time of the user's action that started this program, for a _NET_ACTIVE_WINDOW request: the
// "_TIME<n>" a launcher puts at the end of the startup id (DESKTOP_STARTUP_ID on X11, the same id
// as XDG_ACTIVATION_TOKEN where a launcher hands that over instead); the first id that carries
// one wins. 0 when neither does: the caller then asks the server for its time.
uint32_t launchTime(std::string_view startupId, std::string_view activationToken);

// Where the overlay's input region lies at its turn-th frame on Xwayland: one pixel of the row
// just below a screen of width x height (the window reaches below the screen), which no pointer
// reaches. Mutter 43 forgets an Xwayland window's input shape with every new picture it gets
// (the whole window takes clicks again) and reads it anew only when it changed, so it moves
// each frame, to one of inputMarkerTurns places in turn.
inline constexpr int64_t inputMarkerTurns = 61;
region inputMarker(int64_t turn, int64_t width, int64_t height);

// The overlay window's height at its turn-th frame on Xwayland over a screen this high: one or
// two rows taller than the screen, in turn. Mutter 43 applies an Xwayland window's input shape
// within the very picture whose size changed, whatever the order in which the picture and the
// shape's notice reach it; the marker alone loses that race.
int64_t xwaylandOverlayHeight(int64_t turn, int64_t height);

// Whether the shell (GNOME Shell's version, as it states it: "43.9"; empty when unknown) has a
// Mutter that forgets an Xwayland window's input shape with every picture, so that the overlay
// must change its height every frame (which costs Xwayland a copy of the window a frame). Mutter
// 45 keeps the shape; an unknown or unreadable version counts as forgetful, never taking a click
// being worth the cost.
bool mutterForgetsInputShape(std::string_view shellVersion);

// The five data items of the XEmbed tray's dock request for icon at time.
std::array<uint32_t, 5> dockRequest(uint32_t time, uint32_t icon);

} // namespace nivalo
