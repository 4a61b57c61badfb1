/*
 * Opens the X connection and caches in xcbDisplay the screen, the EWMH atoms, the program's own
 * atoms and the root visual's pixel format; open must succeed before the rest is used, and the
 * destructor undoes it in reverse. Around it sit small helpers: blocking property, atom and
 * selection-owner reads, extension checks, a propertyReply view of a reply, a MIT-SHM segment with
 * its attach and detach, lookups for a 32-bit TrueColor visual and the root's format, canvas
 * uploads split under the request size limit, and writers for UTF-8 and atom-list properties.
 */
#include "host_x11/xcb.h"

#include <xcb/randr.h>

#include <sys/ipc.h>
#include <sys/shm.h>

#include <algorithm>
#include <cstring>

namespace nivalo {

xcbDisplay::~xcbDisplay() {
    // The EWMH atom data is wiped only when its initialisation succeeded, and before the
    // connection it came from is closed.
    if (ewmhReady) xcb_ewmh_connection_wipe(&ewmh);
    if (c) xcb_disconnect(c);
}

bool xcbDisplay::open() {
    // A null display name uses DISPLAY, and screenNumber receives its screen. xcb_connect returns
    // a connection object even on failure, reported by xcb_connection_has_error and still released
    // by the destructor.
    c = xcb_connect(nullptr, &screenNumber);
    if (xcb_connection_has_error(c)) return false;
    xcb_screen_iterator_t it = xcb_setup_roots_iterator(xcb_get_setup(c));
    for (int i = 0; it.rem > 0 && i < screenNumber; ++i) xcb_screen_next(&it);
    // rem reaching 0 means the setup lists fewer screens than the number asked for.
    if (it.rem == 0) return false;
    screen = it.data;
    xcb_intern_atom_cookie_t* cookies = xcb_ewmh_init_atoms(c, &ewmh);
    ewmhReady = xcb_ewmh_init_atoms_replies(&ewmh, cookies, nullptr) != 0;
    if (!ewmhReady) return false;
    // Per-screen names: screen 0 gives "_NET_WM_CM_S0".
    compositorSelection = atom(screenSelection("_NET_WM_CM_S", screenNumber));
    traySelection = atom(screenSelection("_NET_SYSTEM_TRAY_S", screenNumber));
    instanceSelection = atom(screenSelection("_NIVALO_INSTANCE_S", screenNumber));
    showPanel = atom("_NIVALO_SHOW_PANEL");
    xembedInfo = atom("_XEMBED_INFO");
    xembed = atom("_XEMBED");
    manager = ewmh.MANAGER;
    trayOpcode = atom("_NET_SYSTEM_TRAY_OPCODE");
    deleteWindow = atom("WM_DELETE_WINDOW");
    // When the root visual is not a usable TrueColor, formatKnown stays false and format keeps its
    // 32-bit ARGB default.
    if (const std::optional<pixelFormat> f = rootFormat(c, screen)) {
        format = *f;
        formatKnown = true;
    }
    // RandR answers monitor questions only to a client that said which version it speaks.
    if (hasExtension(c, &xcb_randr_id)) {
        // The reply is only awaited, so the version is declared before open returns.
        xcbPtr<xcb_randr_query_version_reply_t> randr(
            xcb_randr_query_version_reply(c, xcb_randr_query_version(c, 1, 5), nullptr));
    }
    return !broken();
}

xcb_atom_t xcbDisplay::atom(const std::string& name) const {
    // only_if_exists is 0, so the server creates the atom; one blocking round trip per call, NONE
    // when no reply.
    const auto cookie = xcb_intern_atom(c, 0, static_cast<uint16_t>(name.size()), name.c_str());
    xcbPtr<xcb_intern_atom_reply_t> reply(xcb_intern_atom_reply(c, cookie, nullptr));
    return reply ? reply->atom : xcb_atom_t{XCB_ATOM_NONE};
}

xcb_window_t xcbDisplay::owner(xcb_atom_t selection) const {
    xcbPtr<xcb_get_selection_owner_reply_t> reply(
        xcb_get_selection_owner_reply(c, xcb_get_selection_owner(c, selection), nullptr));
    return reply ? reply->owner : xcb_window_t{XCB_WINDOW_NONE};
}

xcbPtr<xcb_get_property_reply_t> xcbDisplay::property(xcb_window_t window, xcb_atom_t name,
                                                      uint32_t maxWords) const {
    const auto cookie = xcb_get_property(c, 0, window, name, XCB_GET_PROPERTY_TYPE_ANY, 0, maxWords);
    return xcbPtr<xcb_get_property_reply_t>(xcb_get_property_reply(c, cookie, nullptr));
}

bool hasExtension(xcb_connection_t* c, xcb_extension_t* extension) {
    const xcb_query_extension_reply_t* ext = xcb_get_extension_data(c, extension);
    return ext && ext->present;
}

// The span points into the reply: it is valid only while that reply lives. A null reply gives type
// 0, format 0 and no bytes.
propertyReply propertyOf(const xcb_get_property_reply_t* reply) {
    if (!reply) return {};
    const auto* value = static_cast<const uint8_t*>(xcb_get_property_value(reply));
    const auto length = static_cast<size_t>(xcb_get_property_value_length(reply));
    return propertyReply{reply->type, reply->format, std::span<const uint8_t>(value, length)};
}

bool shmSegment::make(xcb_connection_t* conn, int64_t wanted) {
    reset();
    // Private segment, readable and writable by the owner only; reset first lets a segment be
    // remade at a new size.
    const int shmid = shmget(IPC_PRIVATE, static_cast<size_t>(wanted), IPC_CREAT | 0600);
    if (shmid < 0) return false;
    void* at = shmat(shmid, nullptr, 0);
    // shmat reports failure as (void*)-1, not null; the segment id is then removed so nothing is
    // left behind.
    if (at == reinterpret_cast<void*>(-1)) {
        shmctl(shmid, IPC_RMID, nullptr);
        return false;
    }
    c = conn;
    id = xcb_generate_id(conn);
    xcbPtr<xcb_generic_error_t> error(
        xcb_request_check(conn, xcb_shm_attach_checked(conn, id, static_cast<uint32_t>(shmid), 0)));
    // Both sides hold it now (or the server refused): the segment goes when both detach.
    shmctl(shmid, IPC_RMID, nullptr);
    if (error) {
        shmdt(at);
        // Zeroed so reset never sends a detach for an id the server refused.
        id = 0;
        return false;
    }
    bytes = static_cast<uint8_t*>(at);
    size = wanted;
    return true;
}

void shmSegment::reset() {
    // The server detach is sent only for an attached id on a working connection; the local shmdt
    // happens regardless. A second call finds nothing to release.
    if (id && c && !xcb_connection_has_error(c)) xcb_shm_detach(c, id);
    if (bytes) shmdt(bytes);
    id = 0;
    bytes = nullptr;
    size = 0;
}

// Returns the first TrueColor visual of depth 32, or nothing when the screen offers none.
std::optional<xcb_visualid_t> argbVisual(const xcb_screen_t* screen) {
    for (auto depths = xcb_screen_allowed_depths_iterator(screen); depths.rem > 0; xcb_depth_next(&depths)) {
        if (depths.data->depth != 32) continue;
        for (auto v = xcb_depth_visuals_iterator(depths.data); v.rem > 0; xcb_visualtype_next(&v)) {
            if (v.data->_class == XCB_VISUAL_CLASS_TRUE_COLOR) return v.data->visual_id;
        }
    }
    return std::nullopt;
}

// Finds the root visual among all depths, then takes bits per pixel and scanline pad from the
// first pixmap format of the root depth and the byte order from the setup; pixelFormatOf may still
// refuse them.
std::optional<pixelFormat> rootFormat(xcb_connection_t* c, const xcb_screen_t* screen) {
    const xcb_setup_t* setup = xcb_get_setup(c);
    const xcb_visualtype_t* visual = nullptr;
    for (auto depths = xcb_screen_allowed_depths_iterator(screen); depths.rem > 0; xcb_depth_next(&depths)) {
        for (auto v = xcb_depth_visuals_iterator(depths.data); v.rem > 0; xcb_visualtype_next(&v)) {
            if (v.data->visual_id == screen->root_visual) visual = v.data;
        }
    }
    if (!visual || visual->_class != XCB_VISUAL_CLASS_TRUE_COLOR) return std::nullopt;
    for (auto f = xcb_setup_pixmap_formats_iterator(setup); f.rem > 0; xcb_format_next(&f)) {
        if (f.data->depth != screen->root_depth) continue;
        return pixelFormatOf(f.data->bits_per_pixel, visual->red_mask, visual->green_mask, visual->blue_mask,
                             setup->image_byte_order == XCB_IMAGE_ORDER_MSB_FIRST, f.data->scanline_pad);
    }
    return std::nullopt;
}

void putRows(xcb_connection_t* c, xcb_drawable_t target, xcb_gcontext_t gc, uint8_t depth,
             const pixelFormat& format, const canvas& image, const region& rect, std::vector<uint8_t>& rows) {
    const int64_t w = rect.right - rect.left;
    // An empty or inverted rectangle sends nothing.
    if (w <= 0) return;
    // The maximum request length counts 4-byte units, less 64 bytes for the request header: at
    // 65535 units that is 262076 bytes, so rows of 7680 bytes go 34 to a request.
    const int64_t maxBytes = static_cast<int64_t>(xcb_get_maximum_request_length(c)) * 4 - 64;
    const int64_t rowBytes = format.rowBytes(w);
    const int64_t step = rowsPerRequest(rowBytes, maxBytes);
    for (int64_t top = rect.top; top < rect.bottom; top += step) {
        const int64_t n = std::min(step, rect.bottom - top);
        // rows is reused across calls; the last band may be shorter.
        rows.resize(static_cast<size_t>(rowBytes * n));
        for (int64_t y = 0; y < n; ++y) {
            // Canvas rows are w * 4 bytes of BGRA, so rect must lie inside the canvas.
            const uint8_t* from = image.pix + ((top + y) * image.w + rect.left) * 4;
            if (format.native()) {
                std::memcpy(rows.data() + y * rowBytes, from, static_cast<size_t>(w * 4));
            } else {
                packRow(from, w, format, rows.data() + y * rowBytes);
            }
        }
        // Width, height and position are narrowed to the protocol's 16 bits, so rect must fit that
        // range.
        xcb_put_image(c, XCB_IMAGE_FORMAT_Z_PIXMAP, target, gc, static_cast<uint16_t>(w),
                      static_cast<uint16_t>(n), static_cast<int16_t>(rect.left), static_cast<int16_t>(top), 0,
                      depth, static_cast<uint32_t>(rows.size()), rows.data());
    }
}

void setUtf8(const xcbDisplay& d, xcb_window_t window, xcb_atom_t name, const char* text) {
    // Replaces the property with text's bytes in format 8, without the terminating NUL.
    xcb_change_property(d.c, XCB_PROP_MODE_REPLACE, window, name, d.ewmh.UTF8_STRING, 8,
                        static_cast<uint32_t>(std::strlen(text)), text);
}

void setAtoms(const xcbDisplay& d, xcb_window_t window, xcb_atom_t name,
              std::initializer_list<xcb_atom_t> atoms) {
    // Replaces the property with the atoms as a 32-bit list of type ATOM.
    xcb_change_property(d.c, XCB_PROP_MODE_REPLACE, window, name, XCB_ATOM_ATOM, 32,
                        static_cast<uint32_t>(atoms.size()), atoms.begin());
}

} // namespace nivalo
