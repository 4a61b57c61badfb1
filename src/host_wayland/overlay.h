#pragma once
// The Wayland overlay: one layer-shell surface per output on the overlay layer, anchored to every
// edge, exclusive zone -1, never given the keyboard and with an empty input region, so that every
// click, the wheel and the focus stay with the windows below. The core draws one canvas over the
// bounds of all outputs (logical pixels); each output shows its part through two wl_shm buffers
// (ARGB8888, premultiplied, as the canvas holds). A frame copies into a free buffer only what
// that buffer misses (the bands changed since it was last filled, each once), damages only what
// changed and waits for the output's frame callback.
// Outputs of a scale above 1 get logical-size buffers, which the compositor scales up: drawn at
// the output's own resolution the snow would cost the scale squared in pixels drawn, copied and
// uploaded, for flakes that look much the same a little soft.

#include <array>
#include <cstdint>
#include <memory>
#include <optional>
#include <span>
#include <vector>

#include "draw/canvas.h"
#include "host_wayland/client.h"
#include "host_wayland/present.h"

namespace nivalo {

// Shared memory the compositor reads: a sealed-off anonymous file mapped here.
struct shmMemory {
    int fd = -1;
    uint8_t* bytes = nullptr;
    int64_t size = 0;

    shmMemory() = default;
    shmMemory(const shmMemory&) = delete;
    shmMemory& operator=(const shmMemory&) = delete;
    ~shmMemory() { release(); }
    // Replaces the memory by size bytes; false (and none) when it cannot be had.
    bool make(int64_t bytes);
    void release();
};

// One of an output's two buffers.
struct shmBuffer {
    shmMemory memory;
    wlOwned<wl_buffer> buffer;
    int64_t width = 0;
    int64_t height = 0;
    bool busy = false;  // attached and not yet released by the compositor
    pendingBands stale; // what the buffer misses of the canvas, in output pixels
    bool whole = true;  // it misses everything

    // Whether the buffer exists and is width x height.
    bool sized(int64_t w, int64_t h) const { return buffer && width == w && height == h; }
    // Replaces the buffer by one of w x h ARGB8888 pixels over fresh shared memory (rows w * 4
    // bytes apart); false (and none) when the memory cannot be had.
    bool make(wl_shm* shm, int64_t w, int64_t h);
};

// The layer surface of one output.
struct outputSurface {
    uint32_t outputName = 0;
    outputPlace place; // the output's logical rectangle when made
    wlOwned<wl_surface> surface;
    wlOwned<zwlr_layer_surface_v1> layer;
    wlOwned<wl_callback> frame; // pending frame callback
    std::array<shmBuffer, 2> buffers;
    int64_t width = 0; // the configured size, in logical pixels
    int64_t height = 0;
    uint32_t configureSerial = 0;
    bool configured = false;
    bool closed = false; // the compositor will not show it any more
    pendingBands damage; // changes the compositor has not been shown, in output pixels
    bool damageWhole = true;
};

struct waylandOverlay {
    waylandClient* client = nullptr;
    std::vector<std::unique_ptr<outputSurface>> surfaces; // stable addresses for the listeners
    outputPlace bounds;                                   // the canvas in layout coordinates
    std::optional<canvas> canvasPixels; // what the core draws; absent while no output is known
    bool shown = false;

    // Follows the outputs: bounds and canvas anew when the layout's bounds changed (true: the
    // core is told with screenChanged), surfaces made for new outputs while shown and
    // dropped for gone or closed ones. False for the canvas when its size is not supported.
    bool followOutputs();
    // Presents what changed on the canvas (canvas pixels, the core's bands: sorted by band, then
    // left) on every output; shows the overlay if it was hidden.
    void present(std::span<const region> changed);
    // Drops every surface: nothing of the overlay is on screen until the next present.
    void hide();

  private:
    std::vector<outputPlace> scratchPlaces;
    std::vector<region> scratchPart; // present's: the changed rectangles on one output
    void makeSurface(const waylandOutput& output);
    void presentOn(outputSurface& s);
    bool readyBuffer(outputSurface& s, shmBuffer& b);
    void copyRect(const outputSurface& s, shmBuffer& b, const region& local);
};

} // namespace nivalo
