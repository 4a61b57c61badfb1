#pragma once
// Owning wrappers for the XCB handles the X11 host holds: the connection with its interned
// atoms, replies, windows, graphics contexts, regions and shared-memory segments. Each is
// released by its destructor, after the objects made from it (declare them in that order).

#include <xcb/shm.h>
#include <xcb/xcb.h>
#include <xcb/xcb_ewmh.h>

#include <cstdint>
#include <cstdlib>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "host_x11/rules.h"

namespace nivalo {

// A reply or event from XCB, freed with free().
struct freeDeleter {
    void operator()(void* p) const { std::free(p); }
};
template <typename T> using xcbPtr = std::unique_ptr<T, freeDeleter>;

// The connection to one display, its default screen and the atoms the host uses. Closed last.
struct xcbDisplay {
    xcb_connection_t* c = nullptr;
    xcb_screen_t* screen = nullptr;
    int screenNumber = 0;
    xcb_ewmh_connection_t ewmh{};
    bool ewmhReady = false;
    // Atoms not in xcb_ewmh.
    xcb_atom_t compositorSelection = 0; // _NET_WM_CM_S<screen>
    xcb_atom_t traySelection = 0;       // _NET_SYSTEM_TRAY_S<screen>
    xcb_atom_t instanceSelection = 0;   // this program's single-instance selection
    xcb_atom_t showPanel = 0;           // client message: a second instance asks for the panel
    xcb_atom_t xembedInfo = 0;
    xcb_atom_t xembed = 0; // _XEMBED, the embedder's messages
    xcb_atom_t manager = 0;
    xcb_atom_t trayOpcode = 0;   // _NET_SYSTEM_TRAY_OPCODE
    xcb_atom_t deleteWindow = 0; // WM_DELETE_WINDOW
    pixelFormat format;          // of windows of the root visual (control window, tray icon)
    bool formatKnown = false;    // false: this program cannot make the root visual's pixels

    xcbDisplay() = default;
    xcbDisplay(const xcbDisplay&) = delete;
    xcbDisplay& operator=(const xcbDisplay&) = delete;
    ~xcbDisplay();

    // Connects to $DISPLAY and interns the atoms; false when there is no usable display.
    bool open();
    xcb_window_t root() const { return screen->root; }
    xcb_atom_t atom(const std::string& name) const;
    // The selection's owner, or 0.
    xcb_window_t owner(xcb_atom_t selection) const;
    // A property of window as the server holds it (its first maxWords 32-bit words: 4096 items
    // of format 32), or null when the window is gone or the property absent. The value is checked
    // by the caller through propertyOf.
    xcbPtr<xcb_get_property_reply_t> property(xcb_window_t window, xcb_atom_t name,
                                              uint32_t maxWords = 4096) const;
    // True once the connection has failed (the display went away).
    bool broken() const { return xcb_connection_has_error(c) != 0; }
};

// True when the server has the extension. A request of an absent extension would close the
// connection, so every extension is asked about first.
bool hasExtension(xcb_connection_t* c, xcb_extension_t* extension);

// What a property reply holds, for the checks in rules.h (an empty reply for null).
propertyReply propertyOf(const xcb_get_property_reply_t* reply);

// A server resource this program created (window, graphics context, colormap), freed with
// release (xcb_destroy_window, xcb_free_gc, ...) unless the connection has failed.
template <xcb_void_cookie_t (*release)(xcb_connection_t*, uint32_t)> struct ownedId {
    xcb_connection_t* c = nullptr;
    uint32_t id = 0;

    ownedId() = default;
    ownedId(xcb_connection_t* conn, uint32_t resource) : c(conn), id(resource) {}
    ownedId(ownedId&& o) noexcept : c(o.c), id(o.id) { o.id = 0; }
    ownedId& operator=(ownedId&& o) noexcept {
        if (this != &o) {
            reset();
            c = o.c;
            id = o.id;
            o.id = 0;
        }
        return *this;
    }
    ownedId(const ownedId&) = delete;
    ~ownedId() { reset(); }
    void reset() {
        if (c && id && !xcb_connection_has_error(c)) release(c, id);
        id = 0;
    }
};
using ownedWindow = ownedId<xcb_destroy_window>;
using ownedGC = ownedId<xcb_free_gc>;
using ownedColormap = ownedId<xcb_free_colormap>;

// A System V shared-memory segment attached here and in the X server (MIT-SHM). The segment is
// marked for removal as soon as both have attached, so it cannot outlive the program.
struct shmSegment {
    xcb_connection_t* c = nullptr;
    xcb_shm_seg_t id = 0;
    uint8_t* bytes = nullptr;
    int64_t size = 0;

    shmSegment() = default;
    shmSegment(const shmSegment&) = delete;
    shmSegment& operator=(const shmSegment&) = delete;
    ~shmSegment() { reset(); }
    // Makes and attaches a segment of size bytes; false (and nothing held) on any failure.
    bool make(xcb_connection_t* conn, int64_t bytes);
    void reset();
};

// The screen's 32-bit TrueColor visual, or nothing.
std::optional<xcb_visualid_t> argbVisual(const xcb_screen_t* screen);

// The pixel format of windows of the screen's root visual, or nothing when this program cannot
// make its pixels (an 8-bit palette, 24 bits a pixel, ...).
std::optional<pixelFormat> rootFormat(xcb_connection_t* c, const xcb_screen_t* screen);

// Sends rect of the image to the drawable with PutImage (ZPixmap) in the given format, as many
// rows a request as fit. rows is scratch storage, kept between calls.
void putRows(xcb_connection_t* c, xcb_drawable_t target, xcb_gcontext_t gc, uint8_t depth,
             const pixelFormat& format, const canvas& image, const region& rect, std::vector<uint8_t>& rows);

// Sets a UTF-8 string property (_NET_WM_NAME and the like).
void setUtf8(const xcbDisplay& d, xcb_window_t window, xcb_atom_t name, const char* text);
// Sets a list of atoms.
void setAtoms(const xcbDisplay& d, xcb_window_t window, xcb_atom_t name,
              std::initializer_list<xcb_atom_t> atoms);

} // namespace nivalo
