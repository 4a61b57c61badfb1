/*
 * Builds and drives the overlay: create checks Shape, XFixes and Render, then makes the 32-bit
 * ARGB window with an empty input region and a backdrop window of the root's depth with a Render
 * picture over it. resize lays a canvas over MIT-SHM or local memory and sizes both windows to it.
 * present maps the window and either puts the frame's rectangles into it (composited) or blends
 * them onto the backdrop from a weather pixmap, which is made on first use. setComposited switches
 * the window's bounding shape between full and empty and unmaps the backdrop. On Xwayland each
 * present also moves the one-pixel input marker and, when resizeEachFrame is set, changes the
 * height. The calls need this order: create, then resize, then present; release drops the weather
 * pixmap along with the surface, so it is rebuilt for each new size.
 */
#include "host_x11/overlay.h"

#include <xcb/randr.h>
#include <xcb/shape.h>
#include <xcb/xcb_icccm.h>
#include <xcb/xfixes.h>

#include <cstring>
#include <string_view>

namespace nivalo {

namespace {

// The two formats create needs: one for the weather pixmap's picture and one for the backdrop's
// picture. Zero means not found.
struct renderFormats {
    xcb_render_pictformat_t argb = 0; // 32-bit premultiplied ARGB, as the canvas holds it
    xcb_render_pictformat_t root = 0; // the root visual's
};

// Render counts as ready only when it is present and answers a version query for 0.11; a failed
// reply counts as absent.
bool renderReady(xcb_connection_t* c) {
    if (!hasExtension(c, &xcb_render_id)) return false;
    xcbPtr<xcb_render_query_version_reply_t> v(
        xcb_render_query_version_reply(c, xcb_render_query_version(c, 0, 11), nullptr));
    return v != nullptr;
}

// The XFixes reply must report major version 2 or more, since the region requests in create come
// with that version.
bool extensionsReady(xcb_connection_t* c) {
    if (!hasExtension(c, &xcb_shape_id) || !hasExtension(c, &xcb_xfixes_id) || !renderReady(c)) return false;
    xcbPtr<xcb_shape_query_version_reply_t> shape(
        xcb_shape_query_version_reply(c, xcb_shape_query_version(c), nullptr));
    xcbPtr<xcb_xfixes_query_version_reply_t> fixes(
        xcb_xfixes_query_version_reply(c, xcb_xfixes_query_version(c, 5, 0), nullptr));
    return shape && fixes && fixes->major_version >= 2;
}

// Matches only a direct depth-32 format with 8-bit alpha in bits 24-31, red in 16-23, green in
// 8-15 and blue in 0-7, which is the layout the canvas writes.
bool isArgb32(const xcb_render_pictforminfo_t& f) {
    const xcb_render_directformat_t& d = f.direct;
    return f.type == XCB_RENDER_PICT_TYPE_DIRECT && f.depth == 32 && d.alpha_mask == 0xFF &&
           d.alpha_shift == 24 && d.red_mask == 0xFF && d.red_shift == 16 && d.green_mask == 0xFF &&
           d.green_shift == 8 && d.blue_mask == 0xFF && d.blue_shift == 0;
}

// Scans every format, then every visual of every depth of every screen. When several match, the
// last one wins. Both must be found, and a zero id counts as not found.
std::optional<renderFormats> findRenderFormats(xcb_connection_t* c, xcb_visualid_t rootVisual) {
    xcbPtr<xcb_render_query_pict_formats_reply_t> reply(
        xcb_render_query_pict_formats_reply(c, xcb_render_query_pict_formats(c), nullptr));
    if (!reply) return std::nullopt;
    renderFormats found;
    for (auto f = xcb_render_query_pict_formats_formats_iterator(reply.get()); f.rem;
         xcb_render_pictforminfo_next(&f)) {
        if (isArgb32(*f.data)) found.argb = f.data->id;
    }
    for (auto s = xcb_render_query_pict_formats_screens_iterator(reply.get()); s.rem;
         xcb_render_pictscreen_next(&s)) {
        for (auto d = xcb_render_pictscreen_depths_iterator(s.data); d.rem; xcb_render_pictdepth_next(&d)) {
            for (auto v = xcb_render_pictdepth_visuals_iterator(d.data); v.rem;
                 xcb_render_pictvisual_next(&v)) {
                if (v.data->visual == rootVisual) found.root = v.data->format;
            }
        }
    }
    if (found.argb == 0 || found.root == 0) return std::nullopt;
    return found;
}

// MIT-SHM's version answer, or null when the server has no MIT-SHM.
xcbPtr<xcb_shm_query_version_reply_t> shmVersion(xcb_connection_t* c) {
    if (!hasExtension(c, &xcb_shm_id)) return nullptr;
    return xcbPtr<xcb_shm_query_version_reply_t>(
        xcb_shm_query_version_reply(c, xcb_shm_query_version(c), nullptr));
}

// The version is asked again on each call, so each resize checks it anew.
bool shmReady(xcb_connection_t* c) {
    return shmVersion(c) != nullptr;
}

// The server can lay a pixmap over a shared segment: the weather is then blended from our
// memory with nothing copied.
bool shmPixmapsReady(xcb_connection_t* c) {
    // Shared pixmaps must be offered, and in Z pixmap format, which is the layout of the segment's
    // pixels.
    const auto v = shmVersion(c);
    return v && v->shared_pixmaps && v->pixmap_format == XCB_IMAGE_FORMAT_Z_PIXMAP;
}

// Xwayland names itself in an extension from 23.1 on, and in its RandR outputs (XWAYLAND0...)
// before that.
bool isXwayland(xcb_connection_t* c, xcb_window_t root) {
    // The extension is queried by its name directly, with no extension id.
    constexpr std::string_view name = "XWAYLAND";
    xcbPtr<xcb_query_extension_reply_t> ext(xcb_query_extension_reply(
        c, xcb_query_extension(c, static_cast<uint16_t>(name.size()), name.data()), nullptr));
    if (ext && ext->present) return true;
    if (!hasExtension(c, &xcb_randr_id)) return false;
    xcbPtr<xcb_randr_get_screen_resources_current_reply_t> screen(
        xcb_randr_get_screen_resources_current_reply(c, xcb_randr_get_screen_resources_current(c, root),
                                                     nullptr));
    if (!screen) return false;
    const xcb_randr_output_t* outputs = xcb_randr_get_screen_resources_current_outputs(screen.get());
    const int count = xcb_randr_get_screen_resources_current_outputs_length(screen.get());
    // Outputs whose info cannot be fetched are skipped; any name that begins with the prefix
    // matches, e.g. XWAYLAND0.
    for (int i = 0; i < count; ++i) {
        xcbPtr<xcb_randr_get_output_info_reply_t> info(xcb_randr_get_output_info_reply(
            c, xcb_randr_get_output_info(c, outputs[i], screen->config_timestamp), nullptr));
        if (!info) continue;
        const std::string_view output(
            reinterpret_cast<const char*>(xcb_randr_get_output_info_name(info.get())),
            static_cast<size_t>(xcb_randr_get_output_info_name_length(info.get())));
        if (output.starts_with(name)) return true;
    }
    return false;
}

} // namespace

bool overlayWindow::create(const xcbDisplay& display) {
    // The display is kept for every later method.
    d = &display;
    xcb_connection_t* c = d->c;
    const std::optional<xcb_visualid_t> visual = argbVisual(d->screen);
    if (!visual || !extensionsReady(c)) return false;
    const std::optional<renderFormats> formats = findRenderFormats(c, d->screen->root_visual);
    if (!formats) return false;
    // A window whose visual is not the root's needs a colormap made for that visual.
    colormap = ownedColormap(c, xcb_generate_id(c));
    xcb_create_colormap(c, XCB_COLORMAP_ALLOC_NONE, colormap.id, d->root(), *visual);
    window = ownedWindow(c, xcb_generate_id(c));
    // Override-redirect: no window manager frames, focuses, lists or moves it.
    const uint32_t values[] = {0, 0, 1, XCB_EVENT_MASK_EXPOSURE | XCB_EVENT_MASK_STRUCTURE_NOTIFY,
                               colormap.id};
    // The values follow the masks' bit order: back pixel 0, border pixel 0, override-redirect 1,
    // the events, then the colormap. The window starts 1x1 at the origin, and resize gives it its
    // size.
    xcb_create_window(c, 32, window.id, d->root(), 0, 0, 1, 1, 0, XCB_WINDOW_CLASS_INPUT_OUTPUT, *visual,
                      XCB_CW_BACK_PIXEL | XCB_CW_BORDER_PIXEL | XCB_CW_OVERRIDE_REDIRECT | XCB_CW_EVENT_MASK |
                          XCB_CW_COLORMAP,
                      values);
    // 14 is the byte length of the name.
    xcb_icccm_set_wm_name(c, window.id, XCB_ATOM_STRING, 8, 14, "Nivalo Overlay");
    setAtoms(*d, window.id, d->ewmh._NET_WM_WINDOW_TYPE, {d->ewmh._NET_WM_WINDOW_TYPE_NOTIFICATION});
    // No input region: the pointer never sees this window.
    const xcb_xfixes_region_t none = xcb_generate_id(c);
    // Zero rectangles give an empty region. It serves as the input shape of both windows and is
    // destroyed only after both are set.
    xcb_xfixes_create_region(c, none, 0, nullptr);
    xcb_xfixes_set_window_shape_region(c, window.id, XCB_SHAPE_SK_INPUT, 0, 0, none);
    gc = ownedGC(c, xcb_generate_id(c));
    // The GC takes the window's depth of 32, so it serves the window and the 32-bit weather
    // pixmap, not the backdrop.
    xcb_create_gc(c, gc.id, window.id, 0, nullptr);
    // The weather's destination when no compositor blends the window. Of the root's depth and
    // visual, so that its background can be the root's.
    backdrop = ownedWindow(c, xcb_generate_id(c));
    // Values in mask order: ParentRelative background, override-redirect 1, Exposure events. Depth
    // and visual are copied from the root.
    const uint32_t backdropValues[] = {XCB_BACK_PIXMAP_PARENT_RELATIVE, 1, XCB_EVENT_MASK_EXPOSURE};
    xcb_create_window(c, XCB_COPY_FROM_PARENT, backdrop.id, d->root(), 0, 0, 1, 1, 0,
                      XCB_WINDOW_CLASS_INPUT_OUTPUT, XCB_COPY_FROM_PARENT,
                      XCB_CW_BACK_PIXMAP | XCB_CW_OVERRIDE_REDIRECT | XCB_CW_EVENT_MASK, backdropValues);
    xcb_icccm_set_wm_name(c, backdrop.id, XCB_ATOM_STRING, 8, 15, "Nivalo Backdrop");
    xcb_xfixes_set_window_shape_region(c, backdrop.id, XCB_SHAPE_SK_INPUT, 0, 0, none);
    r.desktop = ownedPicture(c, xcb_generate_id(c));
    xcb_render_create_picture(c, r.desktop.id, backdrop.id, formats->root, 0, nullptr);
    xcb_xfixes_destroy_region(c, none);
    // Kept for the weather picture, which makeWeatherPixmap creates later.
    r.argbFormat = formats->argb;
    onXwayland = isXwayland(c, d->root());
    if (onXwayland) {
        // Its height changes every frame there: the pixels stay where they are.
        const uint32_t gravity[] = {XCB_GRAVITY_NORTH_WEST};
        xcb_change_window_attributes(c, window.id, XCB_CW_BIT_GRAVITY, gravity);
    }
    // Any error on the connection during these requests makes creation fail.
    return !d->broken();
}

void overlayWindow::release() {
    // Pictures and pixmap go before the surface, and the surface before shared and local, because
    // the pixmap can lie over the segment and the canvas points into the memory.
    r.weatherPicture.reset();
    r.weather.reset();
    r.weatherShared = false;
    surface.reset();
    shared.reset();
    local.reset();
}

bool overlayWindow::resize(int64_t w, int64_t h) {
    // Releasing first also drops the weather pixmap, so the next uncomposited frame makes it at
    // the new size.
    release();
    width = w;
    height = h;
    // Four bytes a pixel, e.g. 1920 x 1080 gives 8,294,400 bytes.
    const int64_t bytes = w * h * 4;
    uint8_t* bits = nullptr;
    // Shared memory is tried first; when it is missing or the segment cannot be made, plain memory
    // is used instead.
    if (shmReady(d->c) && shared.make(d->c, bytes)) {
        bits = shared.bytes;
    } else {
        local.reset(new (std::nothrow) uint8_t[static_cast<size_t>(bytes)]);
        bits = local.get();
        // On allocation failure it returns false and there is no surface.
        if (!bits) return false;
    }
    surface = canvasOver(bits, w, h);
    const uint32_t geometry[] = {0, 0, static_cast<uint32_t>(w),
                                 static_cast<uint32_t>(onXwayland ? xwaylandOverlayHeight(inputTurn, h) : h)};
    xcb_configure_window(d->c, window.id,
                         XCB_CONFIG_WINDOW_X | XCB_CONFIG_WINDOW_Y | XCB_CONFIG_WINDOW_WIDTH |
                             XCB_CONFIG_WINDOW_HEIGHT,
                         geometry);
    const uint32_t backdropGeometry[] = {0, 0, static_cast<uint32_t>(w), static_cast<uint32_t>(h)};
    xcb_configure_window(d->c, backdrop.id,
                         XCB_CONFIG_WINDOW_X | XCB_CONFIG_WINDOW_Y | XCB_CONFIG_WINDOW_WIDTH |
                             XCB_CONFIG_WINDOW_HEIGHT,
                         backdropGeometry);
    // Reapplies the bounding shape for the current mode and unmaps the backdrop, so its stale
    // exposures are dropped too.
    setComposited(composited);
    return true;
}

bool overlayWindow::makeWeatherPixmap() {
    xcb_connection_t* c = d->c;
    r.weather = ownedPixmap(c, xcb_generate_id(c));
    const auto w = static_cast<uint16_t>(width);
    const auto h = static_cast<uint16_t>(height);
    // The pixmap lies over the segment only with both a segment and shared-pixmap support;
    // blendOnDesktop then skips putting pixels into it.
    r.weatherShared = shared.bytes != nullptr && shmPixmapsReady(c);
    if (r.weatherShared) {
        // The pixmap covers the segment from offset 0 at the surface's size and depth 32.
        xcb_shm_create_pixmap(c, r.weather.id, d->root(), w, h, 32, shared.id, 0);
    } else {
        xcb_create_pixmap(c, 32, r.weather.id, d->root(), w, h);
    }
    r.weatherPicture = ownedPicture(c, xcb_generate_id(c));
    xcb_render_create_picture(c, r.weatherPicture.id, r.weather.id, r.argbFormat, 0, nullptr);
    return !d->broken();
}

void overlayWindow::putRect(xcb_drawable_t target, const region& rect) {
    if (rect.empty()) return;
    xcb_connection_t* c = d->c;
    // The segment holds the whole width x height image; the server reads the rectangle from it and
    // places it at the same coordinates in the target.
    if (shared.bytes) {
        xcb_shm_put_image(c, target, gc.id, static_cast<uint16_t>(width), static_cast<uint16_t>(height),
                          static_cast<uint16_t>(rect.left), static_cast<uint16_t>(rect.top),
                          static_cast<uint16_t>(rect.right - rect.left),
                          static_cast<uint16_t>(rect.bottom - rect.top), static_cast<int16_t>(rect.left),
                          static_cast<int16_t>(rect.top), 32, XCB_IMAGE_FORMAT_Z_PIXMAP, 0, shared.id, 0);
        return;
    }
    // Without shared memory the rows travel in the requests.
    putRows(c, target, gc.id, 32, pixelFormat{}, *surface, rect, r.rows);
}

// The desktop's own background first, then the frame over it: the weather a pixel showed before
// is gone, whatever the frame has there now.
void overlayWindow::blendOnDesktop(const region& rect) {
    if (rect.empty()) return;
    // A shared pixmap already holds the frame.
    if (!r.weatherShared) putRect(r.weather.id, rect);
    const auto x = static_cast<int16_t>(rect.left);
    const auto y = static_cast<int16_t>(rect.top);
    const auto w = static_cast<uint16_t>(rect.right - rect.left);
    const auto h = static_cast<uint16_t>(rect.bottom - rect.top);
    // Exposures off (0): the backdrop repaints its ParentRelative background with no Expose event
    // coming back.
    xcb_clear_area(d->c, 0, backdrop.id, x, y, w, h);
    // Over with no mask: where the weather's alpha is zero, the background just painted stays.
    xcb_render_composite(d->c, XCB_RENDER_PICT_OP_OVER, r.weatherPicture.id, XCB_NONE, r.desktop.id, x, y, 0,
                         0, x, y, w, h);
}

void overlayWindow::drawOnDesktop(std::span<const region> rects) {
    // The weather pixmap is made once. If that fails, nothing is drawn this frame.
    if (!r.weather.id && !makeWeatherPixmap()) return;
    showBackdrop();
    // Once the exposures overflowed into whole, one full-surface blend covers both them and the
    // frame's rectangles.
    if (r.exposed.whole) {
        blendOnDesktop(region{0, 0, width, height});
        r.exposed.clear();
        return;
    }
    for (const region& rect : rects) blendOnDesktop(rect);
    // Exposed areas are drawn again along with the frame, and may overlap it.
    for (const region& rect : r.exposed.rects) blendOnDesktop(rect);
    r.exposed.clear();
}

// Beneath every window: mapped there, it shows only where the desktop would.
void overlayWindow::showBackdrop() {
    if (r.backdropShown) return;
    // Below with no sibling sends it to the bottom of the root's children.
    const uint32_t below[] = {XCB_STACK_MODE_BELOW};
    xcb_configure_window(d->c, backdrop.id, XCB_CONFIG_WINDOW_STACK_MODE, below);
    xcb_map_window(d->c, backdrop.id);
    r.backdropShown = true;
}

// The root shows again, and repaints itself where the weather was.
void overlayWindow::hideBackdrop() {
    // Exposures are dropped even when the backdrop is already unmapped.
    r.exposed.clear();
    if (!r.backdropShown) return;
    xcb_unmap_window(d->c, backdrop.id);
    r.backdropShown = false;
}

void overlayWindow::present(std::span<const region> rects) {
    // Nothing is presented before resize has made a surface.
    if (!surface) return;
    if (!shown) {
        // The core hands a window that was hidden the whole frame.
        xcb_map_window(d->c, window.id);
        shown = true;
    }
    if (composited) {
        for (const region& rect : rects) putRect(window.id, rect);
    } else {
        drawOnDesktop(rects);
    }
    // Runs after the puts, as its comment explains.
    if (onXwayland) reshapeForMutter();
    xcb_flush(d->c);
}

// After the puts: should Xwayland hand Mutter the frame in two pictures, the one with the new
// size comes last, and the window takes clicks for no longer than between the two.
void overlayWindow::reshapeForMutter() {
    // The turn advances before use, so each present gives a new marker.
    const int64_t turn = ++inputTurn;
    // The marker is one pixel on row height, the first row below the screen, at x = turn modulo
    // the number of places.
    const region m = inputMarker(turn, width, height);
    const xcb_rectangle_t marker{static_cast<int16_t>(m.left), static_cast<int16_t>(m.top),
                                 static_cast<uint16_t>(m.right - m.left),
                                 static_cast<uint16_t>(m.bottom - m.top)};
    // SET replaces the whole input shape with this one rectangle.
    xcb_shape_rectangles(d->c, XCB_SHAPE_SO_SET, XCB_SHAPE_SK_INPUT, XCB_CLIP_ORDERING_UNSORTED, window.id, 0,
                         0, 1, &marker);
    if (!resizeEachFrame) return;
    // Odd turns give height + 2, even ones height + 1.
    const uint32_t rows[] = {static_cast<uint32_t>(xwaylandOverlayHeight(turn, height))};
    xcb_configure_window(d->c, window.id, XCB_CONFIG_WINDOW_HEIGHT, rows);
}

void overlayWindow::hide() {
    // Clearing shown makes the next present map the window again.
    if (!shown) return;
    xcb_unmap_window(d->c, window.id);
    hideBackdrop();
    shown = false;
    xcb_flush(d->c);
}

void overlayWindow::setComposited(bool on) {
    composited = on;
    if (on) {
        // A NONE mask removes the bounding shape, so the window shows as its full rectangle.
        xcb_shape_mask(d->c, XCB_SHAPE_SO_SET, XCB_SHAPE_SK_BOUNDING, window.id, 0, 0, XCB_PIXMAP_NONE);
    } else {
        // Mapped but empty: the weather goes on the desktop.
        xcb_shape_rectangles(d->c, XCB_SHAPE_SO_SET, XCB_SHAPE_SK_BOUNDING, XCB_CLIP_ORDERING_UNSORTED,
                             window.id, 0, 0, 0, nullptr);
    }
    // In both modes the backdrop goes. Without a compositor, the next present maps it again.
    hideBackdrop();
}

void overlayWindow::desktopExposed(const region& rect) {
    // Exposures count only while the weather is on a mapped backdrop; add clips them to the
    // surface.
    if (!composited && r.backdropShown) r.exposed.add(rect, width, height);
}

void overlayWindow::keepInPlace(xcb_window_t topmostChild, xcb_window_t bottommostChild) {
    // Restacks only when the given top or bottom child differs, so no request is sent while both
    // are in place.
    if (shown && topmostChild != window.id) {
        const uint32_t above[] = {XCB_STACK_MODE_ABOVE};
        xcb_configure_window(d->c, window.id, XCB_CONFIG_WINDOW_STACK_MODE, above);
    }
    if (r.backdropShown && bottommostChild != backdrop.id) {
        const uint32_t below[] = {XCB_STACK_MODE_BELOW};
        xcb_configure_window(d->c, backdrop.id, XCB_CONFIG_WINDOW_STACK_MODE, below);
    }
}

} // namespace nivalo
