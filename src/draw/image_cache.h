#pragma once
// Kept images of shapes drawn again and again (an oval of a pile, a pair of ovals, a row of
// pairs), so that each is worked out once and afterwards only blended. One cache shape with the
// policy as a parameter. Internal to the rasteriser.

#include <bit>
#include <cstdint>
#include <cstring>
#include <memory>

namespace nivalo {

// Mixes v into a key's hash h: one multiplication, after which the high bits, from which a
// place is chosen, depend on every bit of the key so far.
inline uint64_t mixHash(uint64_t h, uint64_t v) {
    return (h ^ v) * 0x9E3779B97F4A7C15ull;
}
inline uint64_t mixHash(uint64_t h, double v) {
    uint64_t bits;
    std::memcpy(&bits, &v, 8);
    return mixHash(h, bits);
}

// How a cache keeps its images: `places` (a power of two), one chosen by the key's hash; `ways`
// images in each place; and per place the last `remembered` keys met there without an image. A
// key earns an image when it is met while still remembered, in place of the image drawn from
// longest ago, so one-off shapes (moving particles) pass through without pushing out the
// shapes drawn every frame.
template <int64_t placeCount, int64_t wayCount, int64_t rememberedCount> struct cachePolicy {
    static_assert(std::has_single_bit(static_cast<uint64_t>(placeCount)) && wayCount > 0 &&
                  rememberedCount > 0);
    static constexpr int64_t places = placeCount;
    static constexpr int64_t ways = wayCount;
    static constexpr int64_t remembered = rememberedCount;
};

// Images of type Image, each built from a Key (comparable with ==; Image keeps it in its field
// `key`); hashOf(key) picks the place. Made on first use and kept for the program's life; only
// the one thread that draws touches it.
template <typename Key, typename Image, typename Policy> struct imageCache {
    // The image kept for key; when there is none, null, or, when the key earns one now, a new
    // image with its key set, filled in by build(image) first.
    template <typename Build> Image* find(const Key& key, Build&& build) {
        place& p = all[placeOf(key)];
        way* oldest = &p.ways[0];
        for (way& w : p.ways) {
            if (w.built && w.image.key == key) {
                w.used = ++clock;
                return &w.image;
            }
            if (w.used < oldest->used) oldest = &w;
        }
        if (!p.remembers(key)) {
            p.met[p.next] = key;
            p.next = (p.next + 1) % Policy::remembered;
            return nullptr;
        }
        oldest->used = ++clock;
        oldest->built = true;
        oldest->image.key = key;
        build(oldest->image);
        return &oldest->image;
    }

  private:
    struct way {
        bool built = false;
        uint64_t used = 0; // clock when last found or built
        Image image;
    };
    struct place {
        way ways[Policy::ways];
        Key met[Policy::remembered];
        int64_t next = 0; // the remembered key to give way next

        bool remembers(const Key& key) const {
            for (const Key& k : met)
                if (k == key) return true;
            return false;
        }
    };

    static size_t placeOf(const Key& key) {
        if constexpr (Policy::places == 1) {
            return 0;
        } else {
            constexpr int bits = std::countr_zero(static_cast<uint64_t>(Policy::places));
            return static_cast<size_t>(hashOf(key) >> (64 - bits));
        }
    }

    std::unique_ptr<place[]> all = std::make_unique<place[]>(Policy::places);
    uint64_t clock = 0;
};

} // namespace nivalo
