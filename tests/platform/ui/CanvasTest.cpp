// The canvas against golden pictures (primitives and text), the integer model of shapes pixel by
// pixel, and the font rules (sizes, metrics, faces, UTF-8, access keys).
#include "platform/ui/Canvas.h"
#include "platform/ui/Bitmap.h"
#include "platform/ui/Font.h"
#include "tests/platform/ui/UiTestKit.h"

#include <gtest/gtest-spi.h>
#include <gtest/gtest.h>

#include <cstdlib>
#include <string>

namespace {

using namespace ui;

Bitmap primitives() {
    Bitmap b(200, 120, colors::White);
    Canvas c(b);
    c.brush.color = rgb(0x20, 0xD0, 0x80);
    c.fillRect({4, 4, 40, 20});
    c.brush.color = colors::Red;
    c.frameRect({44, 4, 80, 20});
    c.pen.color = colors::Black;
    c.brush.color = colors::Yellow;
    c.rectangle({84, 4, 120, 20});
    c.roundRect({124, 4, 160, 30}, 14, 12);
    c.ellipse({164, 4, 196, 30});
    c.pen.color = colors::Blue;
    c.line({4, 40}, {60, 70});
    c.line({60, 40}, {4, 40});
    c.pen.style = PenStyle::Dot;
    c.polyline({{70, 40}, {110, 40}, {110, 70}, {70, 55}});
    c.pen.style = PenStyle::Solid;
    c.pen.width = 3;
    c.line({120, 45}, {190, 65});
    c.pen.width = 1;
    c.brush.style = BrushStyle::Clear;
    c.pen.color = colors::Red;
    c.ellipse({4, 80, 44, 116});
    c.pen.style = PenStyle::Clear;
    c.brush.style = BrushStyle::Solid;
    c.brush.color = colors::Blue;
    c.ellipse({50, 80, 70, 100});
    // A moved origin and a clip: the square is cut to the clip.
    c.setOrigin({80, 80});
    c.setClipRect({0, 0, 20, 20});
    c.brush.color = colors::Lime;
    c.fillRect({10, 10, 40, 40});
    c.setOrigin({0, 0});
    c.setClipRect(b.bounds());
    Bitmap small(10, 6, colors::Red);
    small.setPixel(0, 0, colors::Black);
    c.draw(130, 90, small);
    return b;
}

TEST(Canvas, PrimitivesMatchGolden) {
    uitest::expectMatchesGolden(primitives(), "canvas_primitives.png");
}

// The comparison itself: a picture one step off in one channel of one pixel, or with a button's
// worth of pixels recoloured, does not match.
TEST(Canvas, GoldenComparisonCatchesSmallFaults) {
    struct Case {
        const char* what;
        Rect area;
        Color (*change)(Color);
    } cases[] = {
        {"one pixel, one step of blue", {7, 5, 8, 6}, [](Color c) { return c ^ 0x010000u; }},
        {"one pixel, one step of red", {150, 110, 151, 111}, [](Color c) { return c ^ 0x000001u; }},
        {"a 16 x 8 button inverted", {100, 20, 116, 28}, [](Color c) { return c ^ 0xFFFFFFu; }},
    };
    for (const Case& k : cases) {
        SCOPED_TRACE(k.what);
        Bitmap b = primitives();
        for (int y = k.area.top; y < k.area.bottom; ++y)
            for (int x = k.area.left; x < k.area.right; ++x) b.setPixel(x, y, k.change(b.pixel(x, y)));
        EXPECT_NONFATAL_FAILURE(uitest::expectMatchesGolden(b, "canvas_primitives.png"), "pixels differ");
    }
}

TEST(Canvas, TextMatchesGolden) {
    Bitmap b(240, 150, colors::White);
    Canvas c(b);
    c.brush.style = BrushStyle::Clear;
    c.font = FontSpec{};
    c.textOut(4, 2, "Arial 9: Cutoff 1234.5 Hz");
    c.font.bold = true;
    c.textOut(4, 18, "Bold: Osc/Main LFO/Comb");
    c.font = FontSpec{"Courier New", 11};
    c.textOut(4, 34, "Mono [0x7F] ;:");
    c.font = FontSpec{"Arial", 0, -15, true, true};
    c.font.color = colors::Blue;
    c.textOut(4, 54, "Italic -15 px");
    c.font = FontSpec{"Arial", 9};
    c.font.underline = true;
    c.textOut(130, 54, "under");
    c.font.underline = false;
    Rect r{4, 76, 236, 146};
    c.brush.style = BrushStyle::Solid;
    c.brush.color = colors::Face;
    c.fillRect(r);
    c.brush.style = BrushStyle::Clear;
    c.drawText(r, "&Load && save\rCentred second line", text::Center);
    Rect wrap{4, 110, 120, 146};
    c.drawText(wrap, "Words that wrap inside a narrow box", text::WordBreak | text::NoPrefix);
    Rect right{124, 110, 236, 146};
    c.drawText(right, "right", text::Right | text::Bottom | text::SingleLine);
    uitest::expectMatchesGolden(b, "canvas_text.png");
}

// The integer model, pixel by pixel: right and bottom edges are outside, a line's end is left out.
TEST(Canvas, ShapesFollowTheIntegerModel) {
    Bitmap b(20, 20, colors::White);
    Canvas c(b);
    c.pen.color = colors::Black;
    c.brush.color = colors::Red;
    c.rectangle({2, 3, 8, 9});
    EXPECT_EQ(b.pixel(2, 3), colors::Black); // top-left corner of the outline
    EXPECT_EQ(b.pixel(7, 8), colors::Black); // bottom-right corner: right - 1, bottom - 1
    EXPECT_EQ(b.pixel(8, 8), colors::White); // right edge outside
    EXPECT_EQ(b.pixel(7, 9), colors::White); // bottom edge outside
    EXPECT_EQ(b.pixel(3, 4), colors::Red);   // inside: the brush
    EXPECT_EQ(b.pixel(6, 7), colors::Red);

    Bitmap l(20, 20, colors::White);
    Canvas lc(l);
    lc.line({1, 1}, {10, 1});
    EXPECT_EQ(l.pixel(1, 1), colors::Black);
    EXPECT_EQ(l.pixel(9, 1), colors::Black);
    EXPECT_EQ(l.pixel(10, 1), colors::White); // last point left out
    lc.polyline({{1, 5}, {5, 5}, {5, 9}});
    EXPECT_EQ(l.pixel(5, 5), colors::Black); // joints are drawn by the next segment
    EXPECT_EQ(l.pixel(5, 9), colors::White); // the polyline's last point too

    Bitmap f(20, 20, colors::White);
    Canvas fc(f);
    fc.brush.color = colors::Blue;
    fc.fillRect({0, 0, 5, 5});
    fc.frameRect({10, 10, 15, 15});
    EXPECT_EQ(f.pixel(4, 4), colors::Blue);
    EXPECT_EQ(f.pixel(5, 4), colors::White);
    EXPECT_EQ(f.pixel(14, 14), colors::Blue);
    EXPECT_EQ(f.pixel(12, 12), colors::White); // a frame is hollow

    // An ellipse fills its box exactly: touching each edge's middle, never beyond.
    Bitmap e(30, 30, colors::White);
    Canvas ec(e);
    ec.brush.color = colors::Black;
    ec.ellipse({5, 5, 25, 15});
    EXPECT_EQ(e.pixel(15, 5), colors::Black);
    EXPECT_EQ(e.pixel(15, 14), colors::Black);
    EXPECT_EQ(e.pixel(5, 10), colors::Black);
    EXPECT_EQ(e.pixel(24, 10), colors::Black);
    EXPECT_EQ(e.pixel(25, 10), colors::White);
    EXPECT_EQ(e.pixel(15, 15), colors::White);
    EXPECT_EQ(e.pixel(5, 5), colors::White); // corners of the box stay empty
}

TEST(Canvas, ClearPenFillsOnePixelLess) {
    Bitmap b(10, 10, colors::White);
    Canvas c(b);
    c.pen.style = PenStyle::Clear;
    c.brush.color = colors::Red;
    c.rectangle({0, 0, 6, 6});
    EXPECT_EQ(b.pixel(4, 4), colors::Red);
    EXPECT_EQ(b.pixel(5, 4), colors::White);
    EXPECT_EQ(b.pixel(4, 5), colors::White);
}

TEST(Canvas, DottedPenSkipsPixels) {
    Bitmap b(30, 3, colors::White);
    Canvas c(b);
    c.pen.style = PenStyle::Dot;
    c.line({0, 1}, {30, 1});
    int on = 0;
    for (int x = 0; x < 30; ++x) on += b.pixel(x, 1) == colors::Black;
    EXPECT_EQ(on, 15);
    EXPECT_EQ(b.pixel(0, 1), colors::Black);
    EXPECT_EQ(b.pixel(3, 1), colors::White);
}

TEST(Canvas, ColoursKeepRedInTheLowByte) {
    Bitmap b(1, 1);
    Canvas c(b);
    c.brush.color = 0x0000FF; // the settings' red
    c.fillRect({0, 0, 1, 1});
    EXPECT_EQ(b.row(0)[0], 0xFF0000u); // stored as 0x00RRGGBB
    EXPECT_EQ(b.pixel(0, 0), 0x0000FFu);
}

struct SizeCase {
    FontSpec font;
    int ppi, em, height;
};

TEST(Font, SizesAndMetrics) {
    const SizeCase cases[] = {
        {{"Arial", 9}, 96, 12, 14}, // points x ppi / 72
        {{"Arial", 9}, 144, 18, 20},
        {{"Arial", 0, -12}, 144, 12, 14}, // a negative height is the em in pixels
        {{"Arial", 0, -15}, 96, 15, 17},
        {{"Courier New", 11}, 96, 15, 17},
    };
    for (const SizeCase& k : cases) {
        const ScaledFont& f = ScaledFont::get(k.font, k.ppi);
        EXPECT_EQ(f.em(), k.em) << k.font.name << " " << k.font.size << " " << k.ppi;
        EXPECT_EQ(f.height(), k.height) << k.font.name << " " << k.font.size << " " << k.ppi;
        EXPECT_EQ(f.height(), f.ascent() + f.descent());
    }
}

TEST(Font, NamesChooseTheFace) {
    const ScaledFont& mono = ScaledFont::get({"Courier New", 10}, 96);
    EXPECT_EQ(mono.advance('i'), mono.advance('W')); // fixed pitch
    const ScaledFont& arial = ScaledFont::get({"Arial", 10}, 96);
    const ScaledFont& unknown = ScaledFont::get({"No Such Font", 10}, 96);
    EXPECT_LT(arial.advance('i'), arial.advance('W'));
    EXPECT_EQ(&arial, &unknown);                                // unknown names give Sans
    EXPECT_EQ(textWidth(arial, "iii"), 3 * arial.advance('i')); // whole pixels, no kerning
    EXPECT_EQ(textWidth(arial, "AV"), arial.advance('A') + arial.advance('V'));
}

TEST(Font, Utf8DecodingReplacesBadBytes) {
    struct Case {
        std::string text;
        std::u32string expected;
    };
    const Case cases[] = {
        {"abc", U"abc"},
        {"\xC3\xA9t\xC3\xA9", U"\u00E9t\u00E9"},
        {"\xE2\x82\xAC", U"\u20AC"},
        {"\xF0\x9F\x8E\xB9", U"\U0001F3B9"},
        {"a\xFFz", U"a\uFFFDz"},                 // a byte that starts nothing
        {"\xC3(", U"\uFFFD("},                   // a sequence cut short
        {"\xC0\xAF", U"\uFFFD\uFFFD"},           // an overlong form
        {"\xED\xA0\x80", U"\uFFFD\uFFFD\uFFFD"}, // a surrogate
        {"\xE2\x82", U"\uFFFD\uFFFD"},           // the text ends inside a sequence
    };
    for (const Case& k : cases) {
        std::u32string got;
        for (size_t i = 0; i < k.text.size();) got += nextCodePoint(k.text, i);
        EXPECT_EQ(got, k.expected) << k.text;
    }
}

TEST(Font, AccessKeyMarks) {
    int index = -2;
    EXPECT_EQ(stripPrefix("&Load", &index), "Load");
    EXPECT_EQ(index, 0);
    EXPECT_EQ(stripPrefix("Sa&ve", &index), "Save");
    EXPECT_EQ(index, 2);
    EXPECT_EQ(stripPrefix("R&&B", &index), "R&B");
    EXPECT_EQ(index, -1);
    // The marked letter is underlined: a row below the baseline gets ink under "L" only.
    Bitmap b(60, 20, colors::White);
    Canvas c(b);
    c.brush.style = BrushStyle::Clear;
    Rect r{0, 0, 60, 20};
    c.drawText(r, "&Load", 0);
    const ScaledFont& f = c.scaledFont();
    const int uy = f.ascent() + std::max(1, (f.descent() + 1) / 3);
    EXPECT_EQ(b.pixel(1, uy), colors::Black);
    EXPECT_EQ(b.pixel(f.advance('L') + 2, uy), colors::White);
}

TEST(Font, TextIsAntiAliased) {
    Bitmap b(40, 20, colors::White);
    Canvas c(b);
    c.brush.style = BrushStyle::Clear;
    c.textOut(2, 2, "Os");
    int grey = 0;
    for (uint32_t p : b.pixels())
        if ((p & 0xFF) > 0 && (p & 0xFF) < 255) ++grey;
    EXPECT_GT(grey, 5);
}

} // namespace
