// nivalo_icon: writes the program's icon (pictures/icon.h), drawn by Nivalo's own rasteriser, as
// a PNG of one size or as the Windows icon file that nivalo.exe's resources embed, so that every
// icon is made at build time from the same drawing.
//
//   nivalo_icon --size N --out FILE.png
//   nivalo_icon --ico FILE.ico

#include <cstdint>
#include <cstdio>
#include <string>
#include <vector>

#define STB_IMAGE_WRITE_IMPLEMENTATION
#include <stb_image_write.h>

#include "pictures/icon.h"

namespace {

using namespace nivalo;

// The sides Windows asks for at 100 to 250 % (small and large icons, Explorer's views).
constexpr int64_t icoSides[] = {16, 20, 24, 32, 40, 48, 64, 256};

// The canvas's premultiplied BGRA as straight RGBA, as PNG stores it.
std::vector<uint8_t> straightRgba(const canvas& cv) {
    std::vector<uint8_t> out;
    out.reserve(static_cast<size_t>(cv.bytes()));
    for (int64_t y = 0; y < cv.h; ++y) {
        for (int64_t x = 0; x < cv.w; ++x) {
            const shade c = straightPixel(cv, x, y);
            out.insert(out.end(), {c.r, c.g, c.b, c.a});
        }
    }
    return out;
}

void appendPng(std::vector<uint8_t>& out, const canvas& cv) {
    const std::vector<uint8_t> rgba = straightRgba(cv);
    const int side = static_cast<int>(cv.w);
    stbi_write_png_to_func(
        [](void* context, void* data, int size) {
            auto* bytes = static_cast<uint8_t*>(data);
            static_cast<std::vector<uint8_t>*>(context)->insert(
                static_cast<std::vector<uint8_t>*>(context)->end(), bytes, bytes + size);
        },
        &out, side, side, 4, rgba.data(), side * 4);
}

void put16(std::vector<uint8_t>& out, uint32_t v) {
    out.insert(out.end(), {static_cast<uint8_t>(v), static_cast<uint8_t>(v >> 8)});
}

void put32(std::vector<uint8_t>& out, uint32_t v) {
    put16(out, v & 0xFFFF);
    put16(out, v >> 16);
}

// An icon image as a 32-bit DIB: the header, straight BGRA rows bottom-up, then the mask (set
// where a pixel is fully transparent).
void appendDib(std::vector<uint8_t>& out, const canvas& cv) {
    const auto side = static_cast<uint32_t>(cv.w);
    const uint32_t maskStride = (side + 31) / 32 * 4;
    for (const uint32_t v : {40u, side, 2 * side}) put32(out, v);
    put16(out, 1);  // planes
    put16(out, 32); // bits per pixel
    for (const uint32_t v : {0u, side * side * 4 + maskStride * side, 0u, 0u, 0u, 0u}) put32(out, v);
    for (int64_t y = cv.h - 1; y >= 0; --y) {
        for (int64_t x = 0; x < cv.w; ++x) {
            const shade c = straightPixel(cv, x, y);
            out.insert(out.end(), {c.b, c.g, c.r, c.a});
        }
    }
    for (int64_t y = cv.h - 1; y >= 0; --y) {
        std::vector<uint8_t> row(maskStride, 0);
        for (int64_t x = 0; x < cv.w; ++x) {
            if (straightPixel(cv, x, y).a == 0)
                row[static_cast<size_t>(x / 8)] |= static_cast<uint8_t>(0x80 >> (x % 8));
        }
        out.insert(out.end(), row.begin(), row.end());
    }
}

// The icon file: a directory of every side, then the images (PNG for 256, which only Vista and
// later read, DIBs for the rest).
std::vector<uint8_t> icoFile() {
    std::vector<std::vector<uint8_t>> images;
    for (const int64_t side : icoSides) {
        const canvas cv = iconImage(side);
        images.emplace_back();
        if (side >= 256) {
            appendPng(images.back(), cv);
        } else {
            appendDib(images.back(), cv);
        }
    }
    std::vector<uint8_t> out;
    put16(out, 0);
    put16(out, 1); // an icon, not a cursor
    put16(out, static_cast<uint32_t>(images.size()));
    auto offset = static_cast<uint32_t>(6 + 16 * images.size());
    for (size_t i = 0; i < images.size(); ++i) {
        const auto side = static_cast<uint8_t>(icoSides[i] >= 256 ? 0 : icoSides[i]); // 0 means 256
        out.insert(out.end(), {side, side, 0, 0});
        put16(out, 1);
        put16(out, 32);
        put32(out, static_cast<uint32_t>(images[i].size()));
        put32(out, offset);
        offset += static_cast<uint32_t>(images[i].size());
    }
    for (const auto& image : images) out.insert(out.end(), image.begin(), image.end());
    return out;
}

bool writeFile(const std::string& path, const std::vector<uint8_t>& bytes) {
    FILE* f = std::fopen(path.c_str(), "wb");
    if (f == nullptr) return false;
    const bool written = std::fwrite(bytes.data(), 1, bytes.size(), f) == bytes.size();
    return std::fclose(f) == 0 && written;
}

} // namespace

int main(int argc, char** argv) {
    int64_t size = 0;
    std::string out;
    std::string ico;
    for (int i = 1; i + 1 < argc; i += 2) {
        const std::string key = argv[i];
        if (key == "--size") size = std::stoll(argv[i + 1]);
        if (key == "--out") out = argv[i + 1];
        if (key == "--ico") ico = argv[i + 1];
    }
    if (!ico.empty()) {
        if (writeFile(ico, icoFile())) return 0;
        std::fprintf(stderr, "nivalo_icon: cannot write %s\n", ico.c_str());
        return 1;
    }
    if (size < 16 || size > iconSideMax || out.empty()) {
        std::fprintf(stderr, "usage: nivalo_icon --size 16..1024 --out FILE.png | --ico FILE.ico\n");
        return 2;
    }
    std::vector<uint8_t> png;
    appendPng(png, iconImage(size));
    if (png.empty() || !writeFile(out, png)) {
        std::fprintf(stderr, "nivalo_icon: cannot write %s\n", out.c_str());
        return 1;
    }
    return 0;
}
