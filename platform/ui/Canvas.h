#pragma once
// A software canvas on a Bitmap. Shapes are aliased and follow the integer model of the system the
// windows come from, so pixel figures carry over: a rectangle (l, t, r, b) covers columns l .. r - 1
// and rows t .. b - 1; a line leaves out its last point; an outline is drawn with the pen inside
// the rectangle and the rest filled with the brush; a clear pen fills one pixel less to the right
// and bottom, as there. Text is anti-aliased (Font.h).
//
// Coordinates are local to an origin (a control's top-left in its form's picture); everything is
// clipped to the clip rectangle. A canvas is cheap: make one per paint.
#include "platform/ui/Bitmap.h"
#include "platform/ui/Color.h"
#include "platform/ui/Font.h"
#include "platform/ui/Geometry.h"

#include <string_view>
#include <vector>

namespace ui {

enum class PenStyle { Solid, Dot, Clear };
enum class BrushStyle { Solid, Clear };

struct Pen {
    Color color = colors::Black;
    PenStyle style = PenStyle::Solid;
    int width = 1;
};

struct Brush {
    Color color = colors::White;
    BrushStyle style = BrushStyle::Solid;
};

// Flags of Canvas::drawText.
namespace text {
constexpr unsigned Left = 0, Center = 1, Right = 2;
constexpr unsigned Top = 0, VCenter = 4, Bottom = 8;
constexpr unsigned WordBreak = 16;  // wrap at blanks to the rectangle's width
constexpr unsigned SingleLine = 32; // line breaks are not honoured
constexpr unsigned NoPrefix = 64;   // "&" is shown, not taken as the access-key mark
constexpr unsigned NoClip = 128;
constexpr unsigned CalcRect = 256; // only measure: the rectangle's right and bottom are set
} // namespace text

class Canvas {
public:
    explicit Canvas(Bitmap& target, int ppi = 96);

    Pen pen;
    Brush brush;
    FontSpec font;

    Bitmap& target() { return *target_; }
    int ppi() const { return ppi_; }
    Point origin() const { return origin_; }
    // Moves the origin; the clip keeps its place on the picture.
    void setOrigin(Point p) { origin_ = p; }
    // The clip in local coordinates.
    Rect clipRect() const { return clip_.offset(-origin_.x, -origin_.y); }
    void setClipRect(Rect local);
    void intersectClipRect(Rect local);

    void fillRect(Rect r);  // brush colour, whatever its style
    void frameRect(Rect r); // a one-pixel border in the brush colour
    void rectangle(Rect r); // pen outline, brush inside
    void roundRect(Rect r, int ellipseWidth, int ellipseHeight);
    void ellipse(Rect r);
    void moveTo(int x, int y);
    void lineTo(int x, int y); // from the pen position; the end is left out
    void line(Point a, Point b) { moveTo(a.x, a.y), lineTo(b.x, b.y); }
    void polyline(const std::vector<Point>& points);
    Point penPos() const { return penPos_; }
    void setPixel(int x, int y, Color c);
    Color pixel(int x, int y) const;

    // Text at (x, y) as its top-left; with a solid brush the text's box is filled first.
    void textOut(int x, int y, std::string_view utf8);
    // textOut clipped to r.
    void textRect(Rect r, int x, int y, std::string_view utf8);
    // Lines in r by the flags of `text`; "&x" underlines x unless NoPrefix. Returns the text's height;
    // with CalcRect r's right and bottom are set to the text's extent and nothing is drawn.
    int drawText(Rect& r, std::string_view utf8, unsigned flags);
    int textWidth(std::string_view utf8) const;
    int textHeight(std::string_view utf8 = "X") const;
    Size textExtent(std::string_view utf8) const { return {textWidth(utf8), textHeight(utf8)}; }
    const ScaledFont& scaledFont() const { return ScaledFont::get(font, ppi_); }

    void draw(int x, int y, const Bitmap& picture);

private:
    void span(int y, int x0, int x1, uint32_t pix); // device coordinates, x1 exclusive
    void plot(int x, int y, uint32_t pix);
    void penDot(int x, int y); // local coordinates
    void drawRounded(Rect r, int ellipseWidth, int ellipseHeight);
    void drawLine(int x0, int y0, int x1, int y1);
    // Draws one line of text with its baseline at (x, baseline), device coordinates, clipped to clip.
    void drawRun(int x, int baseline, std::string_view text, int underlineIndex, const Rect& clip);

    Bitmap* target_;
    int ppi_;
    Point origin_;
    Rect clip_; // device coordinates
    Point penPos_;
    int dotPhase_ = 0;
};

// Removes the "&" marks of access keys; underlineIndex receives the code-point index of the marked
// character or -1.
std::string stripPrefix(std::string_view text, int* underlineIndex = nullptr);

} // namespace ui
