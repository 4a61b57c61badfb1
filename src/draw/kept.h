#pragma once
// A kept layer: the still part of a frame drawn once and kept, so that a frame pays only for
// what moves. A frame's still shapes are recorded (primitive calls, not pixels) on a recording
// canvas; the layer compares them with the last frame's and draws its own pixels again only
// where the shapes differ. The surface then shows the layer again where the last frame drew
// over it and where the layer changed, and the frame draws its moving things over that.
//
// Exact: a pixel ends up as the recorded shapes followed by the moving things would leave it
// drawn over 0 in one pass, since every primitive's pixel depends only on its own arguments and
// the pixel beneath. The layer allocates when made; a frame allocates only while its lists grow
// past any frame before.

#include <array>
#include <cstdint>
#include <span>
#include <vector>

#include "draw/canvas.h"

namespace nivalo {

enum class shapeKind : uint8_t { pixel, box, oval, line, triangle, light, sphere, ovalPair, ovalPairs };

// One call of a primitive with its arguments, in the primitive's order (ovalPair and ovalPairs:
// the lower ellipse, the upper, then the step; pixel: x and y in whole). reach: the pixels it may
// change on the canvas it was recorded for, a little wider than the primitive's own box.
struct shapeCall {
    shapeKind kind = shapeKind::pixel;
    shade first;        // the colour; a pair's lower one
    shade second;       // a pair's upper colour
    int64_t whole[2]{}; // pixel's x and y; ovalPairs' count
    std::array<double, 9> v{};
    region reach;

    // The same primitive with bit for bit the same arguments, so the same pixels over the same
    // pixels beneath (reach aside).
    bool same(const shapeCall& o) const;
};

// Where a canvas with recording set puts its primitive calls instead of drawing them.
struct shapeRecording {
    std::vector<shapeCall> calls;
};

// Adds call, with its reach on cv, to cv's recording (set).
void recordCall(canvas& cv, shapeCall call);
// The pixels call may change on a w x h canvas: the primitive's box and a margin, the whole
// canvas for arguments that are not finite.
region reachOf(const shapeCall& call, int64_t w, int64_t h);
// Draws call on cv, as its primitive.
void drawCall(canvas& cv, const shapeCall& call);

// The still layer of one surface's frames. Made once per surface (make), then per frame:
// record() gives the canvas to draw the still shapes on, hidden lists where nothing may show,
// and update(surface) brings the layer and the surface up to date, after which the frame draws
// its moving things on the surface as on a freshly started frame.
struct keptLayer {
    // Where no monitor shows anything: the layer's pixels there stay 0. Set before update.
    std::vector<region> hidden;

    // A layer for a w x h surface, its one screen-sized buffer allocated here; empty until the
    // first update.
    void make(int64_t w, int64_t h);
    // A canvas (the surface's size) that records the shapes drawn on it; the last frame's
    // recording is dropped.
    canvas& record();
    // Makes the layer hold the recorded shapes, drawing again only where they differ from the
    // layer's, then starts surface's frame (as startFrame): what the last frame drew there shows
    // the layer again, and so do the places where the layer changed, which count as changed in
    // this frame (changed, changedBands) but not as drawn. False, touching nothing, when surface
    // is not the size the layer was made for.
    bool update(canvas& surface);
    // The rectangles where the last update drew the layer again.
    std::span<const region> redrawn() const;
    // The next update draws the whole layer again from its recording, as the first one does.
    void forget() { r.fresh = true; }

  private:
    struct layerRecord {
        canvas still;                // the kept shapes drawn in order over 0
        canvas recorder;             // records into recording
        shapeRecording recording;    // this frame's shapes
        std::vector<shapeCall> kept; // the shapes still holds, in order
        std::vector<region> groups;  // per groupSize kept shapes, the union of their reaches
        std::vector<region> changes; // where kept and the recording differ, merged
        std::vector<region> lastHidden;
        std::vector<size_t> crossing;    // scratch: the kept shapes within one change
        std::vector<uint8_t> saved;      // scratch: pixels of still kept around one change
        std::vector<uint64_t> cells;     // a bit per cell of 16 x 16 pixels: a kept shape reaches it
        std::vector<uint64_t> lastCells; // cells before the last change of kept
        layerBelow below;                // still's pixels and cells, for the surface's erase
        bool fresh = true;               // nothing drawn yet: the first update redraws everything
    };
    layerRecord r;

    bool findChanges();
    void takeRecording();
    void showChanges(canvas& surface);
    void showAll(canvas& surface);
    void startOver(canvas& surface);
    void addChange(const region& box);
    void redrawAll();
    void redrawWithin(region box);
    region gatherCrossing(const region& box);
    void cutHidden(const region& box);
};

} // namespace nivalo
