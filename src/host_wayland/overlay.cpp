/*
 * Shows the core's single canvas on every output through layer-shell surfaces backed by
 * shared-memory buffers. followOutputs drops surfaces whose output closed, went away or moved, and
 * remakes the canvas when the layout bounds change. present makes surfaces for ready outputs that
 * lack one and turns the changed canvas bands into each output's local rectangles. It records them
 * both as damage and as staleness in each buffer. presentOn then fills a free buffer with only its
 * stale parts, attaches it and asks for a frame callback. The listeners only set flags that the
 * next present reads.
 */
#include "host_wayland/overlay.h"

#include <sys/mman.h>
#include <unistd.h>

#include <algorithm>
#include <climits>
#include <cstring>

#include "app/desktop.h"

namespace nivalo {

namespace {

void onBufferRelease(void* data, wl_buffer*) {
    static_cast<shmBuffer*>(data)->busy = false;
}

const wl_buffer_listener bufferListener{onBufferRelease};

// The configure is acked before any buffer is committed; a changed size forces whole damage, and
// readyBuffer remakes the buffers at the new size.
void onConfigure(void* data, zwlr_layer_surface_v1* layer, uint32_t serial, uint32_t w, uint32_t h) {
    auto* s = static_cast<outputSurface*>(data);
    zwlr_layer_surface_v1_ack_configure(layer, serial);
    // The 16000 cap keeps width * height * 4 within the int32 range shmMemory::make accepts: 16000
    // * 16000 * 4 = 1,024,000,000.
    const int64_t width = std::min<int64_t>(w, 16000);
    const int64_t height = std::min<int64_t>(h, 16000);
    if (width != s->width || height != s->height) {
        s->width = width;
        s->height = height;
        s->damageWhole = true;
    }
    s->configured = width > 0 && height > 0;
}

void onClosed(void* data, zwlr_layer_surface_v1*) {
    static_cast<outputSurface*>(data)->closed = true;
}

const zwlr_layer_surface_v1_listener layerListener{onConfigure, onClosed};

// Clearing the callback lets presentOn draw on this output again, so at most one frame per surface
// is in flight.
void onFrameDone(void* data, wl_callback*, uint32_t) {
    static_cast<outputSurface*>(data)->frame.reset();
}

const wl_callback_listener frameListener{onFrameDone};

} // namespace

void shmMemory::release() {
    if (bytes) munmap(bytes, static_cast<size_t>(size));
    if (fd >= 0) close(fd);
    fd = -1;
    bytes = nullptr;
    size = 0;
}

bool shmMemory::make(int64_t wanted) {
    release();
    // wl_shm takes the pool size as int32_t, hence the upper bound; a zero or negative size yields
    // no memory.
    if (wanted <= 0 || wanted > INT32_MAX) return false;
    fd = memfd_create("nivalo-overlay", MFD_CLOEXEC);
    if (fd < 0) return false;
    if (ftruncate(fd, wanted) != 0) return false;
    void* map = mmap(nullptr, static_cast<size_t>(wanted), PROT_READ | PROT_WRITE, MAP_SHARED, fd, 0);
    if (map == MAP_FAILED) return false;
    bytes = static_cast<uint8_t*>(map);
    size = wanted;
    return true;
}

bool waylandOverlay::followOutputs() {
    client->places(scratchPlaces);
    // A surface is dropped when the compositor closed it, or its output is no longer listed, has
    // gone, is not ready, or sits elsewhere than when the surface was made; present then makes a
    // fresh one.
    std::erase_if(surfaces, [this](const std::unique_ptr<outputSurface>& s) {
        if (s->closed) return true;
        for (const auto& o : client->outputs) {
            if (o->name == s->outputName) return o->gone || !o->ready || o->place != s->place;
        }
        return true;
    });
    client->pruneOutputs();
    const outputPlace now = layoutBounds(scratchPlaces);
    // False only when the bounds are unchanged and either a canvas exists or there are no outputs;
    // unchanged bounds without a canvas (a size refused before) try again and return true.
    if (now == bounds && (canvasPixels || now.width == 0)) return false;
    bounds = now;
    canvasPixels.reset();
    if (now.width > 0 && screenSizeSupported(now.width, now.height)) {
        canvasPixels = newCanvas(now.width, now.height);
    }
    return true;
}

void waylandOverlay::makeSurface(const waylandOutput& output) {
    auto s = std::make_unique<outputSurface>();
    s->outputName = output.name;
    s->place = output.place;
    s->surface.reset(wl_compositor_create_surface(client->compositor.get()));
    // An empty input region: the pointer passes through to whatever lies below.
    wl_region* none = wl_compositor_create_region(client->compositor.get());
    wl_surface_set_input_region(s->surface.get(), none);
    wl_region_destroy(none);
    s->layer.reset(zwlr_layer_shell_v1_get_layer_surface(client->layerShell.get(), s->surface.get(),
                                                         output.output.get(),
                                                         ZWLR_LAYER_SHELL_V1_LAYER_OVERLAY, "nivalo"));
    zwlr_layer_surface_v1_add_listener(s->layer.get(), &layerListener, s.get());
    zwlr_layer_surface_v1_set_anchor(
        s->layer.get(), ZWLR_LAYER_SURFACE_V1_ANCHOR_TOP | ZWLR_LAYER_SURFACE_V1_ANCHOR_BOTTOM |
                            ZWLR_LAYER_SURFACE_V1_ANCHOR_LEFT | ZWLR_LAYER_SURFACE_V1_ANCHOR_RIGHT);
    zwlr_layer_surface_v1_set_exclusive_zone(s->layer.get(), -1);
    zwlr_layer_surface_v1_set_keyboard_interactivity(s->layer.get(),
                                                     ZWLR_LAYER_SURFACE_V1_KEYBOARD_INTERACTIVITY_NONE);
    zwlr_layer_surface_v1_set_size(s->layer.get(), 0, 0);
    wl_surface_commit(s->surface.get());
    surfaces.push_back(std::move(s));
}

bool shmBuffer::make(wl_shm* shm, int64_t w, int64_t h) {
    buffer.reset();
    width = height = 0;
    // Four bytes per ARGB8888 pixel: 1920 x 1080 gives a stride of 7680 and 8,294,400 bytes.
    const int64_t stride = w * 4;
    if (!memory.make(stride * h)) return false;
    wl_shm_pool* pool = wl_shm_create_pool(shm, memory.fd, static_cast<int32_t>(memory.size));
    buffer.reset(wl_shm_pool_create_buffer(pool, 0, static_cast<int32_t>(w), static_cast<int32_t>(h),
                                           static_cast<int32_t>(stride), WL_SHM_FORMAT_ARGB8888));
    wl_shm_pool_destroy(pool);
    wl_buffer_add_listener(buffer.get(), &bufferListener, this);
    width = w;
    height = h;
    return true;
}

bool waylandOverlay::readyBuffer(outputSurface& s, shmBuffer& b) {
    if (b.sized(s.width, s.height)) return true;
    b.whole = true;
    b.stale.clear();
    return b.make(client->shm.get(), s.width, s.height);
}

void waylandOverlay::copyRect(const outputSurface& s, shmBuffer& b, const region& local) {
    const canvas& cv = *canvasPixels;
    const int64_t dx = s.place.x - bounds.x;
    const int64_t dy = s.place.y - bounds.y;
    const region r{std::max<int64_t>({local.left, 0, -dx}), std::max<int64_t>({local.top, 0, -dy}),
                   std::min({local.right, b.width, cv.w - dx}),
                   std::min({local.bottom, b.height, cv.h - dy})};
    if (r.empty()) return;
    const size_t rowBytes = static_cast<size_t>((r.right - r.left) * 4);
    for (int64_t y = r.top; y < r.bottom; ++y) {
        std::memcpy(b.memory.bytes + (y * b.width + r.left) * 4, cv.pix + ((y + dy) * cv.w + r.left + dx) * 4,
                    rowBytes);
    }
}

void waylandOverlay::presentOn(outputSurface& s) {
    // An unconfigured surface, or one whose last frame is not done, is skipped; its bands stay in
    // damage and stale for a later present.
    if (!s.configured || s.frame) return;
    auto free = std::find_if(s.buffers.begin(), s.buffers.end(), [](const shmBuffer& b) { return !b.busy; });
    if (free == s.buffers.end() || !readyBuffer(s, *free)) return;
    shmBuffer& b = *free;
    // Each buffer copies only what it misses: a band changed last frame is also stale in the other
    // buffer and is copied there when that buffer is next used.
    if (b.whole) {
        copyRect(s, b, region{0, 0, b.width, b.height});
    } else {
        for (const region& r : b.stale.list()) copyRect(s, b, r);
    }
    b.stale.clear();
    b.whole = false;
    wl_surface* surface = s.surface.get();
    wl_surface_attach(surface, b.buffer.get(), 0, 0);
    // Damage is in buffer pixels; INT32_MAX covers the whole buffer at any size.
    if (s.damageWhole) {
        wl_surface_damage_buffer(surface, 0, 0, INT32_MAX, INT32_MAX);
    } else {
        for (const region& r : s.damage.list()) {
            wl_surface_damage_buffer(surface, static_cast<int32_t>(r.left), static_cast<int32_t>(r.top),
                                     static_cast<int32_t>(r.right - r.left),
                                     static_cast<int32_t>(r.bottom - r.top));
        }
    }
    s.damage.clear();
    s.damageWhole = false;
    s.frame.reset(wl_surface_frame(surface));
    wl_callback_add_listener(s.frame.get(), &frameListener, &s);
    wl_surface_commit(surface);
    b.busy = true;
}

void waylandOverlay::present(std::span<const region> changed) {
    if (!canvasPixels) return;
    shown = true;
    for (const auto& o : client->outputs) {
        const bool has =
            std::any_of(surfaces.begin(), surfaces.end(),
                        [&o](const std::unique_ptr<outputSurface>& s) { return s->outputName == o->name; });
        if (!has && o->ready && !o->gone) makeSurface(*o);
    }
    for (const auto& s : surfaces) {
        scratchPart.clear();
        // Each canvas band is clipped to this output in local coordinates; a band outside it
        // becomes an empty region, which pendingBands::add discards.
        for (const region& r : changed) scratchPart.push_back(outputPart(r, s->place, bounds));
        s->damage.add(scratchPart);
        // Every buffer records the change, busy or not, so whichever is filled next copies it.
        for (shmBuffer& b : s->buffers) b.stale.add(scratchPart);
        presentOn(*s);
    }
}

void waylandOverlay::hide() {
    surfaces.clear();
    shown = false;
}

} // namespace nivalo
