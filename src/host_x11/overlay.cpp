#include "host_x11/overlay.h"

#include <xcb/randr.h>
#include <xcb/shape.h>
#include <xcb/xcb_icccm.h>
#include <xcb/xfixes.h>

#include <cstring>
#include <string_view>

namespace nivalo {

namespace {

// Pixels this opaque or more belong to the bounding shape: the soft rims are left out, which
// gives hard edges but no dark fringe where nothing blends them with the desktop.
constexpr uint8_t shapeAlpha = 128;
// A change of the bounding shape by more rectangles than this is not sent: the overlay keeps its
// last shape rather than flood the server.
constexpr size_t shapeLimit = 60000;

bool extensionsReady(xcb_connection_t* c) {
    if (!hasExtension(c, &xcb_shape_id) || !hasExtension(c, &xcb_xfixes_id)) return false;
    xcbPtr<xcb_shape_query_version_reply_t> shape(
        xcb_shape_query_version_reply(c, xcb_shape_query_version(c), nullptr));
    xcbPtr<xcb_xfixes_query_version_reply_t> fixes(
        xcb_xfixes_query_version_reply(c, xcb_xfixes_query_version(c, 5, 0), nullptr));
    return shape && fixes && fixes->major_version >= 2;
}

bool shmReady(xcb_connection_t* c) {
    if (!hasExtension(c, &xcb_shm_id)) return false;
    xcbPtr<xcb_shm_query_version_reply_t> v(
        xcb_shm_query_version_reply(c, xcb_shm_query_version(c), nullptr));
    return v != nullptr;
}

// Xwayland names itself in an extension from 23.1 on, and in its RandR outputs (XWAYLAND0...)
// before that.
bool isXwayland(xcb_connection_t* c, xcb_window_t root) {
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

xcb_rectangle_t xrect(const region& r) {
    return xcb_rectangle_t{static_cast<int16_t>(r.left), static_cast<int16_t>(r.top),
                           static_cast<uint16_t>(r.right - r.left), static_cast<uint16_t>(r.bottom - r.top)};
}

} // namespace

bool overlayWindow::create(const xcbDisplay& display) {
    d = &display;
    xcb_connection_t* c = d->c;
    const std::optional<xcb_visualid_t> visual = argbVisual(d->screen);
    if (!visual || !extensionsReady(c)) return false;
    colormap = ownedColormap(c, xcb_generate_id(c));
    xcb_create_colormap(c, XCB_COLORMAP_ALLOC_NONE, colormap.id, d->root(), *visual);
    window = ownedWindow(c, xcb_generate_id(c));
    // Override-redirect: no window manager frames, focuses, lists or moves it.
    const uint32_t values[] = {0, 0, 1, XCB_EVENT_MASK_EXPOSURE | XCB_EVENT_MASK_STRUCTURE_NOTIFY,
                               colormap.id};
    xcb_create_window(c, 32, window.id, d->root(), 0, 0, 1, 1, 0, XCB_WINDOW_CLASS_INPUT_OUTPUT, *visual,
                      XCB_CW_BACK_PIXEL | XCB_CW_BORDER_PIXEL | XCB_CW_OVERRIDE_REDIRECT | XCB_CW_EVENT_MASK |
                          XCB_CW_COLORMAP,
                      values);
    xcb_icccm_set_wm_name(c, window.id, XCB_ATOM_STRING, 8, 14, "Nivalo Overlay");
    setAtoms(*d, window.id, d->ewmh._NET_WM_WINDOW_TYPE, {d->ewmh._NET_WM_WINDOW_TYPE_NOTIFICATION});
    // No input region: the pointer never sees this window.
    const xcb_xfixes_region_t none = xcb_generate_id(c);
    xcb_xfixes_create_region(c, none, 0, nullptr);
    xcb_xfixes_set_window_shape_region(c, window.id, XCB_SHAPE_SK_INPUT, 0, 0, none);
    xcb_xfixes_destroy_region(c, none);
    gc = ownedGC(c, xcb_generate_id(c));
    xcb_create_gc(c, gc.id, window.id, 0, nullptr);
    onXwayland = isXwayland(c, d->root());
    return !d->broken();
}

void overlayWindow::release() {
    surface.reset();
    shared.reset();
    local.reset();
}

bool overlayWindow::resize(int64_t w, int64_t h) {
    release();
    width = w;
    height = h;
    const int64_t bytes = w * h * 4;
    uint8_t* bits = nullptr;
    if (shmReady(d->c) && shared.make(d->c, bytes)) {
        bits = shared.bytes;
    } else {
        local.reset(new (std::nothrow) uint8_t[static_cast<size_t>(bytes)]);
        bits = local.get();
        if (!bits) return false;
    }
    surface = canvasOver(bits, w, h);
    setWindows({});
    const uint32_t geometry[] = {0, 0, static_cast<uint32_t>(w),
                                 static_cast<uint32_t>(h + (onXwayland ? 1 : 0))};
    xcb_configure_window(d->c, window.id,
                         XCB_CONFIG_WINDOW_X | XCB_CONFIG_WINDOW_Y | XCB_CONFIG_WINDOW_WIDTH |
                             XCB_CONFIG_WINDOW_HEIGHT,
                         geometry);
    setComposited(composited);
    return true;
}

void overlayWindow::putRect(const region& rect) {
    if (rect.empty()) return;
    xcb_connection_t* c = d->c;
    if (shared.bytes) {
        xcb_shm_put_image(c, window.id, gc.id, static_cast<uint16_t>(width), static_cast<uint16_t>(height),
                          static_cast<uint16_t>(rect.left), static_cast<uint16_t>(rect.top),
                          static_cast<uint16_t>(rect.right - rect.left),
                          static_cast<uint16_t>(rect.bottom - rect.top), static_cast<int16_t>(rect.left),
                          static_cast<int16_t>(rect.top), 32, XCB_IMAGE_FORMAT_Z_PIXMAP, 0, shared.id, 0);
        return;
    }
    // Without shared memory the rows travel in the requests.
    putRows(c, window.id, gc.id, 32, pixelFormat{}, *surface, rect, r.rows);
}

void overlayWindow::shapeOp(uint8_t op, const std::vector<region>& rects) {
    if (rects.empty()) return;
    r.xrects.clear();
    for (const region& rect : rects) r.xrects.push_back(xrect(rect));
    xcb_shape_rectangles(d->c, op, XCB_SHAPE_SK_BOUNDING, XCB_CLIP_ORDERING_UNSORTED, window.id, 0, 0,
                         static_cast<uint32_t>(r.xrects.size()), r.xrects.data());
}

void overlayWindow::applyShape() {
    opaqueWithin(*surface, shapeAlpha, r.allowed, r.next);
    rowsDifference(r.next, r.held, r.added, r.scratch);
    rowsDifference(r.held, r.next, r.removed, r.scratch);
    // Keep the last shape rather than flood the server; the next frame tries again.
    if (r.added.size() + r.removed.size() > shapeLimit) return;
    // Only the change travels: the windows beneath repaint just the pixels given back.
    shapeOp(XCB_SHAPE_SO_UNION, r.added);
    shapeOp(XCB_SHAPE_SO_SUBTRACT, r.removed);
    std::swap(r.held, r.next);
}

void overlayWindow::present(std::span<const region> rects) {
    if (!surface) return;
    if (!shown) {
        // The core hands a window that was hidden the whole frame.
        xcb_map_window(d->c, window.id);
        shown = true;
    }
    // The shape first: pixels the window takes in are then painted by the puts that follow.
    if (!composited) applyShape();
    // Before the puts: a picture that reaches Mutter in two parts finds the change between them.
    if (onXwayland) moveInputMarker();
    for (const region& rect : rects) putRect(rect);
    xcb_flush(d->c);
}

void overlayWindow::moveInputMarker() {
    const xcb_rectangle_t marker = xrect(inputMarker(inputTurn++, width, height));
    xcb_shape_rectangles(d->c, XCB_SHAPE_SO_SET, XCB_SHAPE_SK_INPUT, XCB_CLIP_ORDERING_UNSORTED, window.id, 0,
                         0, 1, &marker);
}

void overlayWindow::hide() {
    if (!shown) return;
    xcb_unmap_window(d->c, window.id);
    shown = false;
    xcb_flush(d->c);
}

void overlayWindow::setComposited(bool on) {
    composited = on;
    if (on) {
        xcb_shape_mask(d->c, XCB_SHAPE_SO_SET, XCB_SHAPE_SK_BOUNDING, window.id, 0, 0, XCB_PIXMAP_NONE);
    } else {
        // An empty shape that the next frame adds its pixels to.
        xcb_shape_rectangles(d->c, XCB_SHAPE_SO_SET, XCB_SHAPE_SK_BOUNDING, XCB_CLIP_ORDERING_UNSORTED,
                             window.id, 0, 0, 0, nullptr);
    }
    r.held.clear();
}

void overlayWindow::setWindows(std::span<const windowRect> windows) {
    coverableArea(windows, width, height, r.allowed, r.scratch);
}

void overlayWindow::keepOnTop(xcb_window_t topmostChild) {
    if (!shown || topmostChild == window.id) return;
    const uint32_t above[] = {XCB_STACK_MODE_ABOVE};
    xcb_configure_window(d->c, window.id, XCB_CONFIG_WINDOW_STACK_MODE, above);
}

} // namespace nivalo
