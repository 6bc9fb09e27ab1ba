#pragma once
// Fonts: Liberation Sans and Liberation Mono, compiled into the library and rasterised with
// stb_truetype. "Arial" and every unknown name give Sans, "Courier New" (and other fixed-pitch
// names) Mono. A size in points gives an em of points x ppi / 72 pixels; a negative height gives the
// em in pixels directly. Advances are whole pixels, without kerning; the text height is the rounded
// ascent plus the rounded descent. Glyphs are drawn with grey anti-aliasing; italics are synthesised
// by a shear (only the upright regular and bold faces are embedded).
//
// The glyph cache is shared by the whole process (several windows and threads) behind one lock.
#include "platform/ui/Color.h"

#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

namespace ui {

struct FontSpec {
    std::string name = "Arial";
    int size = 9;   // points; used when height is 0
    int height = 0; // negative: the em in pixels
    bool bold = false, italic = false, underline = false, strikeOut = false;
    Color color = colors::Black;

    int emPixels(int ppi) const;
    friend bool operator==(const FontSpec&, const FontSpec&) = default;
};

struct Glyph {
    int width = 0, height = 0; // coverage bitmap size
    int left = 0, top = 0;     // offset of the bitmap from the pen position on the baseline
    int advance = 0;
    std::vector<uint8_t> coverage;
};

// One face at one pixel size. Instances live as long as the process and are shared.
class ScaledFont {
public:
    static const ScaledFont& get(const FontSpec& spec, int ppi);

    int ascent() const { return ascent_; }
    int descent() const { return descent_; }
    int height() const { return ascent_ + descent_; }
    int em() const { return em_; }
    bool underline() const { return underline_; }
    bool strikeOut() const { return strikeOut_; }
    // The glyph of a code point (the face's missing-glyph box when it has none); the reference
    // stays valid for the process's life.
    const Glyph& glyph(char32_t codePoint) const;
    int advance(char32_t codePoint) const { return glyph(codePoint).advance; }

    struct Key {
        int face, em;
        bool italic, underline, strikeOut;
        friend bool operator==(const Key&, const Key&) = default;
    };
    explicit ScaledFont(const Key& key);
    ScaledFont(const ScaledFont&) = delete;
    ScaledFont& operator=(const ScaledFont&) = delete;
    ~ScaledFont();

private:
    struct Cache;
    Key key_;
    int em_ = 0, ascent_ = 0, descent_ = 0;
    bool underline_ = false, strikeOut_ = false;
    Cache* cache_;
};

// UTF-8 decoding: every malformed byte gives U+FFFD. `pos` advances past what was read.
char32_t nextCodePoint(std::string_view text, size_t& pos);
void appendUtf8(std::string& out, char32_t cp);

// The width of a single line of text (prefix "&" not removed).
int textWidth(const ScaledFont& font, std::string_view text);

} // namespace ui
