/*
 * Draws shapes, text and pictures into a Bitmap. Callers give local coordinates; the drawing
 * methods add origin_ and compare the result with clip_, which is kept in the bitmap's own
 * coordinates. Shapes end in span() and plot(), which clip for themselves, while text and pictures
 * clip their boxes first and then write rows directly. Colours come from the current brush, pen
 * and font, and some methods borrow one of these or the pen position and put it back.
 */
#include "platform/ui/Canvas.h"

#include <algorithm>
#include <cmath>
#include <cstdlib>
#include <string>

namespace ui {
namespace {

inline uint32_t blendPixel(uint32_t dst, uint32_t src, unsigned a) {
    // Red and blue share one multiplication, as the empty byte between them takes the carry.
    // Adding half before the shift rounds, but dividing by 256 instead of 255 loses a little: 255
    // at a = 255 gives 254. That is why drawRun() writes full coverage directly.
    const uint32_t rb = (((src & 0xFF00FF) * a) + ((dst & 0xFF00FF) * (255 - a)) + 0x800080) >> 8;
    const uint32_t g = (((src & 0x00FF00) * a) + ((dst & 0x00FF00) * (255 - a)) + 0x008000) >> 8;
    return (rb & 0xFF00FF) | (g & 0x00FF00);
}

// The span [left, right] (inclusive) of row y of a rectangle with rounded corners of radii a, b;
// false when the row holds no pixel. The ellipse is the case a = width / 2, b = height / 2.
bool roundedSpan(const Rect& r, double a, double b, int y, int& left, int& right) {
    if (y < r.top || y >= r.bottom) return false;
    // Rows and columns are tested at pixel centres. For a 4 x 4 circle (a = b = 2), row 0 has dy =
    // 1.5 and dx = 1.32, so the edges lie at 0.68 and 3.32 and the span is columns 1 to 2. With b
    // = 0 the row keeps its full width.
    const double cy = y + 0.5;
    double dx = a; // how far the edge is from the corner centre's column
    if (b > 0) {
        double dy = 0;
        if (cy < r.top + b)
            dy = r.top + b - cy;
        else if (cy > r.bottom - b)
            dy = cy - (r.bottom - b);
        if (dy > b) return false;
        dx = a * std::sqrt(std::max(0.0, 1.0 - (dy / b) * (dy / b)));
    }
    const double l = r.left + a - dx, rr = r.right - a + dx;
    left = int(std::ceil(l - 0.5));
    right = int(std::floor(rr - 0.5));
    if (right >= r.right) right = r.right - 1;
    if (left < r.left) left = r.left;
    return left <= right;
}

} // namespace

// Removes the access-key marks and reports which character the first one precedes, or -1. The
// index counts code points, not bytes, because drawRun() counts the same way. "S&ave" gives "Save"
// and 1; "A&&B" gives "A&B" and -1.
std::string stripPrefix(std::string_view text, int* underlineIndex) {
    std::string out;
    int index = -1, cps = 0;
    for (size_t i = 0; i < text.size();) {
        if (text[i] == '&') {
            if (i + 1 < text.size() && text[i + 1] == '&') {
                out += '&';
                i += 2;
                ++cps;
                continue;
            }
            ++i;
            if (i < text.size() && index < 0) index = cps;
            continue;
        }
        const size_t start = i;
        nextCodePoint(text, i);
        out.append(text.substr(start, i - start));
        ++cps;
    }
    if (underlineIndex) *underlineIndex = index;
    return out;
}

Canvas::Canvas(Bitmap& target, int ppi) : target_(&target), ppi_(ppi), clip_(target.bounds()) {}

void Canvas::setClipRect(Rect local) {
    // Replaces the clip instead of narrowing it, but keeps it within the bitmap, as the row writes
    // rely on that.
    clip_ = local.offset(origin_).intersect(target_->bounds());
}

void Canvas::intersectClipRect(Rect local) {
    clip_ = clip_.intersect(local.offset(origin_));
}

// Takes bitmap coordinates, with x1 just past the last pixel; an empty or reversed range draws
// nothing.
void Canvas::span(int y, int x0, int x1, uint32_t pix) {
    if (y < clip_.top || y >= clip_.bottom) return;
    x0 = std::max(x0, clip_.left);
    x1 = std::min(x1, clip_.right);
    if (x0 >= x1) return;
    std::fill(target_->row(y) + x0, target_->row(y) + x1, pix);
}

void Canvas::plot(int x, int y, uint32_t pix) {
    if (clip_.contains({x, y})) target_->row(y)[x] = pix;
}

void Canvas::setPixel(int x, int y, Color c) {
    plot(x + origin_.x, y + origin_.y, toPixel(c));
}

Color Canvas::pixel(int x, int y) const {
    x += origin_.x, y += origin_.y;
    // Reading ignores the clip and checks only the bitmap's edges.
    if (!target_->bounds().contains({x, y})) return colors::Black;
    return target_->pixel(x, y);
}

void Canvas::fillRect(Rect r) {
    r = r.offset(origin_);
    const uint32_t pix = toPixel(brush.color);
    for (int y = r.top; y < r.bottom; ++y) span(y, r.left, r.right, pix);
}

// Draws a one-pixel border in the brush colour, not the pen's.
void Canvas::frameRect(Rect r) {
    if (r.empty()) return;
    r = r.offset(origin_);
    const uint32_t pix = toPixel(brush.color);
    span(r.top, r.left, r.right, pix);
    span(r.bottom - 1, r.left, r.right, pix);
    for (int y = r.top + 1; y < r.bottom - 1; ++y) {
        plot(r.left, y, pix);
        plot(r.right - 1, y, pix);
    }
}

void Canvas::rectangle(Rect r) {
    if (pen.style == PenStyle::Clear) {
        // Without a pen the last column and row stay unpainted: a 10 x 10 rectangle fills 9 x 9.
        if (brush.style == BrushStyle::Solid) fillRect({r.left, r.top, r.right - 1, r.bottom - 1});
        return;
    }
    const int w = std::max(1, pen.width);
    if (brush.style == BrushStyle::Solid) fillRect(r.inflate(-w, -w));
    if (pen.style == PenStyle::Dot) {
        dotPhase_ = 0;
        // Each side leaves out its end point and the next side starts there, so every corner is
        // handled once and the dots run on around it.
        const Point saved = penPos_;
        moveTo(r.left, r.top);
        lineTo(r.right - 1, r.top);
        lineTo(r.right - 1, r.bottom - 1);
        lineTo(r.left, r.bottom - 1);
        lineTo(r.left, r.top);
        penPos_ = saved;
        return;
    }
    const Color savedBrush = brush.color;
    // frameRect() paints with the brush, so the brush takes the pen's colour for the rings.
    brush.color = pen.color;
    for (int i = 0; i < w; ++i) frameRect(r.inflate(-i, -i));
    brush.color = savedBrush;
}

void Canvas::roundRect(Rect r, int ew, int eh) {
    // ew and eh are whole corner diameters, not radii; beyond the rectangle's size they are cut
    // down to it.
    drawRounded(r, std::clamp(ew, 0, r.width()), std::clamp(eh, 0, r.height()));
}

void Canvas::ellipse(Rect r) {
    drawRounded(r, r.width(), r.height());
}

// With a pen, the outline is built from one-pixel rings going inwards, and the innermost ring also
// fills what it encloses. Without a pen, only the filled spans are drawn.
void Canvas::drawRounded(Rect r, int ew, int eh) {
    if (r.empty()) return;
    if (pen.style == PenStyle::Clear) {
        if (brush.style != BrushStyle::Solid) return;
        Rect in{r.left, r.top, r.right - 1, r.bottom - 1};
        const double a = std::min(ew, in.width()) / 2.0, b = std::min(eh, in.height()) / 2.0;
        const uint32_t pix = toPixel(brush.color);
        for (int y = in.top; y < in.bottom; ++y) {
            int l, rr;
            if (roundedSpan(in, a, b, y, l, rr)) span(y + origin_.y, l + origin_.x, rr + 1 + origin_.x, pix);
        }
        return;
    }
    const uint32_t penPix = toPixel(pen.color), brushPix = toPixel(brush.color);
    const int w = std::max(1, pen.width);
    for (int ring = 0; ring < w; ++ring) {
        const Rect q = r.inflate(-ring, -ring);
        if (q.empty()) break;
        // The diameters shrink by 2 a ring, just as the rectangle does, so a circle stays a
        // circle: 10 wide becomes 8 wide with diameter 8.
        const double a = std::max(0, ew - 2 * ring) / 2.0, b = std::max(0, eh - 2 * ring) / 2.0;
        const bool fillInside = ring == w - 1 && brush.style == BrushStyle::Solid;
        for (int y = q.top; y < q.bottom; ++y) {
            int l = 0, rr = -1;
            if (!roundedSpan(q, a, b, y, l, rr)) continue;
            // A pixel is inside only if it is off the edge in its own row and in both neighbours,
            // which keeps the outline closed on slopes. In an 8 x 8 circle, rows 0 to 2 span 2-5,
            // 1-6 and 0-7, so in row 1 the inside is 3-4 and the pen takes 1-2 and 5-6. A missing
            // neighbour makes the whole row outline.
            int il = l + 1, ir = rr - 1; // the inside: within this row and both neighbours
            for (int n : {y - 1, y + 1}) {
                int nl, nr;
                if (!roundedSpan(q, a, b, n, nl, nr)) {
                    il = 1, ir = 0;
                    break;
                }
                il = std::max(il, nl + 1);
                ir = std::min(ir, nr - 1);
            }
            const int dy = y + origin_.y, dx = origin_.x;
            if (il > ir) {
                span(dy, l + dx, rr + 1 + dx, penPix);
            } else {
                span(dy, l + dx, il + dx, penPix);
                span(dy, ir + 1 + dx, rr + 1 + dx, penPix);
                if (fillInside) span(dy, il + dx, ir + 1 + dx, brushPix);
            }
        }
    }
}

void Canvas::moveTo(int x, int y) {
    penPos_ = {x, y};
    // Only a move restarts the dots; lineTo() carries the pattern on from one line to the next.
    dotPhase_ = 0;
}

void Canvas::penDot(int x, int y) {
    if (pen.style == PenStyle::Dot) {
        const bool on = dotPhase_ % 6 < 3; // three on, three off
        // The count must advance before the return, or the first gap would never end.
        ++dotPhase_;
        if (!on) return;
    }
    const uint32_t pix = toPixel(pen.color);
    const int w = std::max(1, pen.width);
    if (w == 1) {
        plot(x + origin_.x, y + origin_.y, pix);
        return;
    }
    // The square is centred on the point; an even width leans to the left and top: at x = 10,
    // width 3 covers 9 to 11 and width 2 covers 9 to 10.
    const int x0 = x - w / 2 + origin_.x, y0 = y - w / 2 + origin_.y;
    for (int j = 0; j < w; ++j) span(y0 + j, x0, x0 + w, pix);
}

// Steps along the line in whole numbers, with err deciding when to move in x, y or both. The end
// point is not drawn, so joined lines don't draw their joint twice, and a line of no length draws
// nothing. From (0,0) to (3,1) it draws (0,0), (1,0) and (2,1).
void Canvas::drawLine(int x0, int y0, int x1, int y1) {
    if (pen.style == PenStyle::Clear) return;
    const int dx = std::abs(x1 - x0), dy = -std::abs(y1 - y0);
    const int sx = x0 < x1 ? 1 : -1, sy = y0 < y1 ? 1 : -1;
    int err = dx + dy;
    while (x0 != x1 || y0 != y1) {
        penDot(x0, y0);
        const int e2 = 2 * err;
        if (e2 >= dy) err += dy, x0 += sx;
        if (e2 <= dx) err += dx, y0 += sy;
    }
}

void Canvas::lineTo(int x, int y) {
    drawLine(penPos_.x, penPos_.y, x, y);
    penPos_ = {x, y};
}

void Canvas::polyline(const std::vector<Point>& points) {
    if (points.empty()) return;
    const Point saved = penPos_;
    moveTo(points[0].x, points[0].y);
    for (size_t i = 1; i < points.size(); ++i) lineTo(points[i].x, points[i].y);
    penPos_ = saved;
}

int Canvas::textWidth(std::string_view s) const {
    return ui::textWidth(scaledFont(), s);
}

int Canvas::textHeight(std::string_view) const {
    return scaledFont().height();
}

// x, baseline and clip are in bitmap coordinates, so callers add origin_ first. The clip must lie
// within the bitmap, because rows are written without another check.
void Canvas::drawRun(int x, int baseline, std::string_view s, int underlineIndex, const Rect& clip) {
    const ScaledFont& f = scaledFont();
    const uint32_t pix = toPixel(font.color);
    int index = 0;
    for (size_t i = 0; i < s.size(); ++index) {
        const char32_t cp = nextCodePoint(s, i);
        const Glyph& g = f.glyph(cp);
        const int gx = x + g.left, gy = baseline + g.top;
        const Rect box = Rect::ofSize(gx, gy, g.width, g.height).intersect(clip);
        for (int y = box.top; y < box.bottom; ++y) {
            // Coverage is indexed from the glyph's own corner, so a glyph cut by the clip still
            // reads the right rows and columns.
            const uint8_t* cov = g.coverage.data() + size_t(y - gy) * size_t(g.width);
            uint32_t* row = target_->row(y);
            for (int xx = box.left; xx < box.right; ++xx) {
                const unsigned a = cov[xx - gx];
                if (a == 255)
                    row[xx] = pix;
                else if (a)
                    row[xx] = blendPixel(row[xx], pix, a);
            }
        }
        // A sixteenth of the em, but at least one pixel: em 12 gives 1, em 32 gives 2.
        const int thickness = std::max(1, f.em() / 16);
        if (f.underline() || index == underlineIndex) {
            const int uy = baseline + std::max(1, (f.descent() + 1) / 3);
            for (int t = 0; t < thickness; ++t)
                for (int xx = std::max(x, clip.left); xx < std::min(x + g.advance, clip.right); ++xx)
                    if (uy + t >= clip.top && uy + t < clip.bottom) target_->row(uy + t)[xx] = pix;
        }
        if (f.strikeOut()) {
            const int sy = baseline - f.ascent() / 3;
            for (int xx = std::max(x, clip.left); xx < std::min(x + g.advance, clip.right); ++xx)
                if (sy >= clip.top && sy < clip.bottom) target_->row(sy)[xx] = pix;
        }
        x += g.advance;
    }
}

void Canvas::textOut(int x, int y, std::string_view s) {
    const ScaledFont& f = scaledFont();
    // A solid brush paints the line's background first, so text over a picture needs a clear
    // brush.
    if (brush.style == BrushStyle::Solid) fillRect(Rect::ofSize(x, y, ui::textWidth(f, s), f.height()));
    drawRun(x + origin_.x, y + origin_.y + f.ascent(), s, -1, clip_);
    penPos_ = {x + ui::textWidth(f, s), y};
}

void Canvas::textRect(Rect r, int x, int y, std::string_view s) {
    const Rect saved = clip_;
    // The clip is narrowed for this call only and must be restored before returning.
    intersectClipRect(r);
    const ScaledFont& f = scaledFont();
    if (brush.style == BrushStyle::Solid) fillRect(r);
    drawRun(x + origin_.x, y + origin_.y + f.ascent(), s, -1, clip_);
    clip_ = saved;
}

// Splits the text into lines, then either measures them or places and draws them. It returns the
// height of all lines. With CalcRect nothing is drawn, and only r's right and bottom change.
int Canvas::drawText(Rect& r, std::string_view s, unsigned flags) {
    const ScaledFont& f = scaledFont();
    struct Line {
        std::string text;
        int underline;
    };
    std::vector<Line> lines;
    auto addLine = [&](std::string_view raw) {
        Line l;
        if (flags & text::NoPrefix)
            l.text = std::string(raw), l.underline = -1;
        else
            l.text = stripPrefix(raw, &l.underline);
        // The width is measured after the marks are removed, so an "&" takes no room.
        if (!(flags & text::WordBreak) || ui::textWidth(f, l.text) <= r.width()) {
            lines.push_back(std::move(l));
            return;
        }
        // Wrap at blanks; a word wider than the line stays whole. The access-key mark is kept only
        // on the first piece.
        std::string rest = l.text;
        int underline = l.underline;
        while (!rest.empty()) {
            // cut remembers the last blank that can end the line. With characters 10 wide and a
            // width of 50, "aaa bb cc" passes the limit at the second b, so the cut goes back to
            // the blank at 3, giving "aaa" and then "bb cc".
            size_t cut = std::string::npos, i = 0;
            int width = 0;
            while (i < rest.size()) {
                size_t next = i;
                const char32_t cp = nextCodePoint(rest, next);
                width += f.advance(cp);
                if (width > r.width() && cut != std::string::npos) break;
                if (cp == ' ') cut = i;
                i = next;
            }
            // Reaching the end takes all that is left, even a single word that is too wide.
            if (i >= rest.size()) cut = rest.size();
            if (cut == std::string::npos) cut = i;
            lines.push_back({rest.substr(0, cut), underline});
            underline = -1;
            // Blanks at the break are dropped so the next line doesn't start with them. This also
            // shortens the rest when the cut is at 0, so the loop ends.
            size_t skip = cut;
            while (skip < rest.size() && rest[skip] == ' ') ++skip;
            rest.erase(0, skip);
        }
    };
    if (flags & text::SingleLine) {
        addLine(s);
    } else {
        size_t start = 0;
        // Running to i == s.size() hands over the last piece, which has no line break after it. A
        // "\r\n" pair counts once: "a\r\nb" gives "a" and "b".
        for (size_t i = 0; i <= s.size(); ++i) {
            if (i == s.size() || s[i] == '\r' || s[i] == '\n') {
                addLine(s.substr(start, i - start));
                if (i < s.size() && s[i] == '\r' && i + 1 < s.size() && s[i + 1] == '\n') ++i;
                start = i + 1;
            }
        }
    }
    const int lineHeight = f.height();
    const int total = lineHeight * int(lines.size());
    if (flags & text::CalcRect) {
        int widest = 0;
        for (auto& l : lines) widest = std::max(widest, ui::textWidth(f, l.text));
        r.right = r.left + widest;
        r.bottom = r.top + total;
        return total;
    }
    int y = r.top;
    // Text taller than the rectangle sticks out on both sides: height 10 with a total of 14 starts
    // 2 above the top.
    if (flags & text::VCenter)
        y = r.top + (r.height() - total) / 2;
    else if (flags & text::Bottom)
        y = r.bottom - total;
    // NoClip lifts only the limit of r; the canvas's own clip still holds.
    const Rect clip = (flags & text::NoClip) ? clip_ : clip_.intersect(r.offset(origin_));
    for (auto& l : lines) {
        const int w = ui::textWidth(f, l.text);
        int x = r.left;
        if (flags & text::Center)
            x = r.left + (r.width() - w) / 2;
        else if (flags & text::Right)
            x = r.right - w;
        drawRun(x + origin_.x, y + origin_.y + f.ascent(), l.text, l.underline, clip);
        y += lineHeight;
    }
    return total;
}

void Canvas::draw(int x, int y, const Bitmap& picture) {
    const Rect to =
        Rect::ofSize(x + origin_.x, y + origin_.y, picture.width(), picture.height()).intersect(clip_);
    if (to.empty()) return;
    // The picture's columns and rows before the clip are skipped: drawn at -3 with the clip
    // starting at 0, reading begins at column 3. Pixels are copied as they are, without blending.
    const int sx = to.left - (x + origin_.x), sy = to.top - (y + origin_.y);
    for (int j = 0; j < to.height(); ++j)
        std::copy_n(picture.row(sy + j) + sx, to.width(), target_->row(to.top + j) + to.left);
}

} // namespace ui
