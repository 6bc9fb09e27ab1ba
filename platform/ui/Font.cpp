/*
 * Maps a font request to one of four embedded faces, rasterises glyphs on demand, and decodes and
 * measures UTF-8 text. ScaledFont::get reduces a FontSpec to a Key and returns the shared instance
 * for it; glyph fills that instance's cache the first time a code point is asked for, and
 * textWidth adds up the cached advances. The instance list and the glyph caches sit behind one
 * mutex that is not recursive, so code holding it must not call get or glyph.
 */
#include "platform/ui/Font.h"

#define STBTT_STATIC
#define STB_TRUETYPE_IMPLEMENTATION
#if defined(__GNUC__)
#pragma GCC diagnostic push
#pragma GCC diagnostic ignored "-Wunused-function"
#pragma GCC diagnostic ignored "-Wsign-compare"
#pragma GCC diagnostic ignored "-Wmissing-field-initializers"
#endif
#include <stb/stb_truetype.h>
#if defined(__GNUC__)
#pragma GCC diagnostic pop
#endif

#include <algorithm>
#include <cctype>
#include <cmath>
#include <cstddef>
#include <memory>
#include <mutex>
#include <stdexcept>
#include <unordered_map>

namespace ui {
namespace fonts {
// Generated at build time from the Liberation fonts (EmbedFile.cmake).
extern const unsigned char kSansRegular[];
extern const std::size_t kSansRegularSize;
extern const unsigned char kSansBold[];
extern const std::size_t kSansBoldSize;
extern const unsigned char kMonoRegular[];
extern const std::size_t kMonoRegularSize;
extern const unsigned char kMonoBold[];
extern const std::size_t kMonoBoldSize;
} // namespace fonts

namespace {

// Indices into Faces::info. Adding 1 for bold works only while each bold face directly follows its
// regular one in the data array.
constexpr int kSans = 0, kMono = 2; // + 1 for bold
constexpr float kItalicShear = 0.2f;

struct Faces {
    stbtt_fontinfo info[4];
    Faces() {
        const unsigned char* data[4] = {fonts::kSansRegular, fonts::kSansBold, fonts::kMonoRegular,
                                        fonts::kMonoBold};
        for (int i = 0; i < 4; ++i)
            if (!stbtt_InitFont(&info[i], data[i], stbtt_GetFontOffsetForIndex(data[i], 0)))
                throw std::runtime_error("embedded font unreadable");
    }
};

const Faces& faces() {
    static const Faces f;
    return f;
}

std::mutex& cacheLock() {
    static std::mutex m;
    return m;
}

// A substring match on the lower-cased name, so "Courier New" is found through "courier".
bool isFixedPitchName(std::string_view name) {
    std::string n;
    for (char c : name) n += char(std::tolower(static_cast<unsigned char>(c)));
    for (const char* fixed :
         {"courier", "consolas", "lucida console", "fixedsys", "terminal", "mono", "fixed"})
        if (n.find(fixed) != std::string::npos) return true;
    return false;
}

} // namespace

// References into the map survive its growth, because an unordered_map does not move its elements
// when it rehashes; glyph hands out such references, so entries must not be erased.
struct ScaledFont::Cache {
    std::unordered_map<char32_t, Glyph> glyphs;
};

int FontSpec::emPixels(int ppi) const {
    if (height < 0) return -height;
    if (height > 0) return height; // a cell height; treated as the em, which it nearly is
    // Adding 36, half of 72, rounds to the nearest pixel: 8 points at 96 ppi give (768 + 36) / 72
    // = 11.
    const int px = (size * ppi + 36) / 72;
    return std::max(1, px);
}

ScaledFont::ScaledFont(const Key& key) : key_(key), cache_(new Cache) {
    const stbtt_fontinfo& f = faces().info[key.face];
    em_ = key.em;
    const float scale = stbtt_ScaleForMappingEmToPixels(&f, float(em_));
    int asc = 0, desc = 0, gap = 0;
    stbtt_GetFontVMetrics(&f, &asc, &desc, &gap);
    ascent_ = int(std::lround(asc * scale));
    // The face reports its descent as a negative number; the sign is turned so that height() can
    // add it to the ascent.
    descent_ = int(std::lround(-desc * scale));
    underline_ = key.underline;
    strikeOut_ = key.strikeOut;
}

ScaledFont::~ScaledFont() {
    delete cache_;
}

const ScaledFont& ScaledFont::get(const FontSpec& spec, int ppi) {
    const bool mono = isFixedPitchName(spec.name);
    // The key leaves out name and colour, so requests that differ only in colour, or in names
    // giving the same face, share an instance.
    const Key key{(mono ? kMono : kSans) + (spec.bold ? 1 : 0), std::clamp(spec.emPixels(ppi), 1, 1000),
                  spec.italic, spec.underline, spec.strikeOut};
    // Holding pointers keeps each font at a fixed address while the vector grows, so references
    // returned earlier stay valid.
    static std::vector<std::unique_ptr<ScaledFont>> all;
    std::lock_guard<std::mutex> lock(cacheLock());
    for (auto& f : all)
        if (f->key_ == key) return *f;
    all.push_back(std::make_unique<ScaledFont>(key));
    return *all.back();
}

const Glyph& ScaledFont::glyph(char32_t cp) const {
    std::lock_guard<std::mutex> lock(cacheLock());
    auto it = cache_->glyphs.find(cp);
    if (it != cache_->glyphs.end()) return it->second;

    const stbtt_fontinfo& f = faces().info[key_.face];
    const float scale = stbtt_ScaleForMappingEmToPixels(&f, float(em_));
    const int index = stbtt_FindGlyphIndex(&f, int(cp));
    Glyph g;
    int adv = 0, lsb = 0;
    stbtt_GetGlyphHMetrics(&f, index, &adv, &lsb);
    g.advance = int(std::lround(adv * scale));
    int x0 = 0, y0 = 0, x1 = 0, y1 = 0;
    stbtt_GetGlyphBitmapBox(&f, index, scale, scale, &x0, &y0, &x1, &y1);
    const int w = x1 - x0, h = y1 - y0;
    // A blank glyph such as the space has an empty box and is cached with just its advance.
    if (w > 0 && h > 0) {
        std::vector<uint8_t> upright(size_t(w) * size_t(h));
        stbtt_MakeGlyphBitmap(&f, upright.data(), w, h, w, scale, scale, index);
        if (!key_.italic) {
            g.width = w;
            g.height = h;
            g.left = x0;
            g.top = y0;
            g.coverage = std::move(upright);
        } else {
            // Shear about the baseline: rows above it move right.
            const int extra = int(std::ceil(std::max(-y0, 0) * kItalicShear)) + 1;
            // Rows below the baseline move left, so the bitmap also grows on that side and its
            // left offset follows. With w = 8, y0 = -12 and y1 = 3, extra is 4, below is 1 and the
            // width becomes 13.
            const int below = int(std::ceil(std::max(y1, 0) * kItalicShear));
            g.width = w + extra + below;
            g.height = h;
            g.left = x0 - below;
            g.top = y0;
            g.coverage.assign(size_t(g.width) * size_t(h), 0);
            for (int r = 0; r < h; ++r) {
                // Measured at the middle of the row: for y0 + r = -10 and below = 1 the shift is
                // 9.5 * 0.2 + 1 = 2.9, so a pixel puts 0.1 of its coverage two columns on and 0.9
                // three columns on.
                const float shift = -(float(y0 + r) + 0.5f) * kItalicShear + float(below);
                const int whole = int(std::floor(shift));
                const float frac = shift - float(whole);
                for (int c = 0; c < w; ++c) {
                    const int v = upright[size_t(r) * size_t(w) + size_t(c)];
                    if (!v) continue;
                    const int x = c + whole;
                    auto add = [&](int xx, float part) {
                        if (xx < 0 || xx >= g.width) return;
                        uint8_t& d = g.coverage[size_t(r) * size_t(g.width) + size_t(xx)];
                        // Two source pixels can meet in one column, and their parts are rounded
                        // separately: two full pixels split in half give 128 + 128 = 256, hence
                        // the cap.
                        d = uint8_t(std::min(255, int(d) + int(std::lround(v * part))));
                    };
                    add(x, 1.0f - frac);
                    add(x + 1, frac);
                }
            }
        }
    }
    return cache_->glyphs.emplace(cp, std::move(g)).first->second;
}

// Needs pos < s.size(), as the first byte is read unchecked. Each error path moves pos by a single
// byte, so decoding picks up again at the next byte and a caller's loop always advances.
char32_t nextCodePoint(std::string_view s, size_t& pos) {
    const auto byte = [&](size_t i) { return static_cast<unsigned char>(s[i]); };
    const unsigned char b0 = byte(pos);
    if (b0 < 0x80) {
        ++pos;
        return b0;
    }
    int len = 0;
    char32_t cp = 0, min = 0;
    if ((b0 & 0xE0) == 0xC0)
        len = 2, cp = b0 & 0x1F, min = 0x80;
    else if ((b0 & 0xF0) == 0xE0)
        len = 3, cp = b0 & 0x0F, min = 0x800;
    else if ((b0 & 0xF8) == 0xF0)
        len = 4, cp = b0 & 0x07, min = 0x10000;
    else {
        ++pos;
        return 0xFFFD;
    }
    if (pos + size_t(len) > s.size()) {
        ++pos;
        return 0xFFFD;
    }
    for (int i = 1; i < len; ++i) {
        const unsigned char b = byte(pos + size_t(i));
        if ((b & 0xC0) != 0x80) {
            ++pos;
            return 0xFFFD;
        }
        // Each continuation byte adds six bits: E2 82 AC goes from 0x2 to 0x82 to 0x20AC.
        cp = (cp << 6) | (b & 0x3F);
    }
    // min is the smallest value that needs this length, so overlong forms fail here (C0 80 decodes
    // to 0, below 0x80), as do surrogates and values past the Unicode range.
    if (cp < min || cp > 0x10FFFF || (cp >= 0xD800 && cp <= 0xDFFF)) {
        ++pos;
        return 0xFFFD;
    }
    pos += size_t(len);
    return cp;
}

void appendUtf8(std::string& out, char32_t cp) {
    if (cp < 0x80) {
        out += char(cp);
    } else if (cp < 0x800) {
        // For example, 0xE9 becomes C3 A9.
        out += char(0xC0 | (cp >> 6));
        out += char(0x80 | (cp & 0x3F));
    } else if (cp < 0x10000) {
        out += char(0xE0 | (cp >> 12));
        out += char(0x80 | ((cp >> 6) & 0x3F));
        out += char(0x80 | (cp & 0x3F));
    } else {
        out += char(0xF0 | (cp >> 18));
        out += char(0x80 | ((cp >> 12) & 0x3F));
        out += char(0x80 | ((cp >> 6) & 0x3F));
        out += char(0x80 | (cp & 0x3F));
    }
}

int textWidth(const ScaledFont& font, std::string_view text) {
    int w = 0;
    for (size_t i = 0; i < text.size();) w += font.advance(nextCodePoint(text, i));
    return w;
}

} // namespace ui
