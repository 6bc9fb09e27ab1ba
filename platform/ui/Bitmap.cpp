/*
 * Keeps a picture as rows of 32-bit pixels, copies parts between pictures and converts them to and
 * from PNG files. Copies are clipped to both pictures before a row pointer is formed, since row()
 * checks nothing. The PNG code is compiled in with static linkage, so it cannot clash with another
 * copy at link time.
 */
#include "platform/ui/Bitmap.h"

#define STB_IMAGE_WRITE_STATIC
#define STB_IMAGE_WRITE_IMPLEMENTATION
#define STB_IMAGE_STATIC
#define STB_IMAGE_IMPLEMENTATION
#define STBI_ONLY_PNG
#if defined(__GNUC__)
#pragma GCC diagnostic push
#pragma GCC diagnostic ignored "-Wunused-function"
#pragma GCC diagnostic ignored "-Wmissing-field-initializers"
#pragma GCC diagnostic ignored "-Wsign-compare"
#pragma GCC diagnostic ignored "-Wunused-but-set-variable"
#endif
#include <stb/stb_image.h>
#include <stb/stb_image_write.h>
#if defined(__GNUC__)
#pragma GCC diagnostic pop
#endif

#include <algorithm>

namespace ui {

void Bitmap::resize(int width, int height, Color fill) {
    width_ = std::max(0, width);
    height_ = std::max(0, height);
    pixels_.assign(size_t(width_) * size_t(height_), toPixel(fill));
}

void Bitmap::copyFrom(const Bitmap& source, Rect from, int x, int y) {
    from = from.intersect(source.bounds());
    Rect to = Rect::ofSize(x, y, from.width(), from.height()).intersect(bounds());
    if (to.empty()) return;
    // What is cut off at the target's left or top is skipped in the source too: x = -5 gives
    // to.left = 0, so reading starts 5 columns further in.
    const int sx = from.left + (to.left - x), sy = from.top + (to.top - y);
    for (int j = 0; j < to.height(); ++j)
        std::copy_n(source.row(sy + j) + sx, to.width(), row(to.top + j) + to.left);
}

Bitmap Bitmap::crop(Rect r) const {
    r = r.intersect(bounds());
    Bitmap out(r.width(), r.height());
    out.copyFrom(*this, r, 0, 0);
    return out;
}

bool Bitmap::savePng(const std::string& path) const {
    if (empty()) return false;
    std::vector<uint8_t> rgba(size_t(width_) * size_t(height_) * 4);
    for (size_t i = 0; i < pixels_.size(); ++i) {
        const uint32_t p = pixels_[i];
        rgba[i * 4 + 0] = uint8_t(p >> 16);
        rgba[i * 4 + 1] = uint8_t(p >> 8);
        rgba[i * 4 + 2] = uint8_t(p);
        // A pixel's top byte is not alpha, so the file gets full opacity.
        rgba[i * 4 + 3] = 255;
    }
    return stbi_write_png(path.c_str(), width_, height_, 4, rgba.data(), width_ * 4) != 0;
}

bool Bitmap::loadPng(const std::string& path) {
    int w = 0, h = 0, n = 0;
    // Asking for 4 channels fixes the step at 4 bytes whatever the file holds. A failed load
    // leaves the picture as it was.
    uint8_t* data = stbi_load(path.c_str(), &w, &h, &n, 4);
    if (!data) return false;
    resize(w, h);
    for (size_t i = 0; i < pixels_.size(); ++i)
        pixels_[i] = (uint32_t(data[i * 4]) << 16) | (uint32_t(data[i * 4 + 1]) << 8) | data[i * 4 + 2];
    stbi_image_free(data);
    return true;
}

} // namespace ui
