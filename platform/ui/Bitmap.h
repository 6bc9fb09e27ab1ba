#pragma once
// An image of 32-bit pixels (0x00RRGGBB) with a canvas to draw on; forms keep their picture in one,
// and PNG files are written from one (tests, tools) and read into one (golden pictures).
#include "platform/ui/Color.h"
#include "platform/ui/Geometry.h"

#include <cstdint>
#include <string>
#include <vector>

namespace ui {

class Bitmap {
public:
    Bitmap() = default;
    Bitmap(int width, int height, Color fill = colors::Black) { resize(width, height, fill); }

    int width() const { return width_; }
    int height() const { return height_; }
    bool empty() const { return width_ == 0 || height_ == 0; }
    Rect bounds() const { return {0, 0, width_, height_}; }
    // Drops the contents and fills the new area.
    void resize(int width, int height, Color fill = colors::Black);

    uint32_t* row(int y) { return pixels_.data() + size_t(y) * size_t(width_); }
    const uint32_t* row(int y) const { return pixels_.data() + size_t(y) * size_t(width_); }
    const std::vector<uint32_t>& pixels() const { return pixels_; }
    Color pixel(int x, int y) const { return fromPixel(row(y)[x]); }
    void setPixel(int x, int y, Color c) { row(y)[x] = toPixel(c); }

    // Copies the part `from` of `source` to (x, y), clipped to both pictures.
    void copyFrom(const Bitmap& source, Rect from, int x, int y);
    // The part r as a picture of its own (clipped to this one).
    Bitmap crop(Rect r) const;

    bool savePng(const std::string& path) const;
    bool loadPng(const std::string& path);

private:
    int width_ = 0, height_ = 0;
    std::vector<uint32_t> pixels_;
};

} // namespace ui
