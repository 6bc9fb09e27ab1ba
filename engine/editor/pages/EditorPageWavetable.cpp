// Pages 22..25, "WT #1".."WT #4": the main view edits part wavetable w (its 128 wave slots in eight
// columns of sixteen, and its build settings in a row below), the alternate view the generator of
// the same number (its 128 harmonic amplitudes and its size and normalisation). The pages are
// built on demand (EditorHooksWavetable.cpp); the sample label and the expression field are made
// there, beside the rows.
#include "engine/editor/pages/EditorPageTables.h"
#include "engine/patch/XPatch.h"
#include "engine/patch/XPatchFields.h"

#include <algorithm>
#include <array>
#include <cstddef>
#include <string>

namespace mv {

namespace {

using namespace rows;
using H = XHookId;
using S = XRowStep;

// Eight columns of sixteen. The division must leave no remainder, or the last waves would get
// neither captions for their column nor rows.
constexpr int32_t kWaves = 128, kColumnWaves = 16, kColumns = kWaves / kColumnWaves;
// Offset of the wavetable block within the patch; member offsets inside XPartWavetables are added
// to it.
constexpr int32_t kTables = int32_t(offsetof(XPatch, PartWavetables));
// w counts from 0. Each setting is an array with one 4-byte element per wavetable, so Count of the
// third table is 8 bytes past that of the first.
#define WT(name, w) (kTables + int32_t(offsetof(XPartWavetables, name)) + 4 * (w))

// The captions the rows point at, made once at compile time.
struct XWavetableNames {
    // The first index is the view, the second the page number 1..4 itself; entry 0 stays empty so
    // that no caller has to subtract 1.
    char Page[2][5][12];   // "WT1".."WT4", "Generator1".."Generator4"
    char Wave[kWaves][10]; // "Wave0".."Wave127"
    // "Harmonic127" with its terminator fills the 12 bytes exactly; a longer word needs a larger
    // array.
    char Harmonic[kWaves][12];
    char Waves[kColumns][16]; // "Waves 0..15"
    char Harmonics[kColumns][20];
};

// Joins text, number, tail and second number into out; a negative number or a null tail is left
// out. It gets no buffer size, but as kNames is built at compile time, writing past a caption's
// array stops the build.
constexpr void put(char* out, const char* text, int number = -1, const char* tail = nullptr,
                   int second = -1) {
    int i = 0;
    for (; *text; ++text) out[i++] = *text;
    auto num = [&](int n) {
        char digits[4]{};
        int d = 0;
        // Digits come out lowest first and are then copied backwards: 112 gives 2, 1, 1. The do
        // loop runs once even for 0, which "Wave0" needs.
        do digits[d++] = char('0' + n % 10), n /= 10;
        while (n);
        while (d) out[i++] = digits[--d];
    };
    if (number >= 0) num(number);
    if (tail)
        for (; *tail; ++tail) out[i++] = *tail;
    if (second >= 0) num(second);
    out[i] = 0;
}

constexpr XWavetableNames MakeNames() {
    XWavetableNames n{};
    for (int w = 1; w <= 4; ++w) {
        put(n.Page[0][w], "WT", w);
        put(n.Page[1][w], "Generator", w);
    }
    for (int k = 0; k < kWaves; ++k) {
        put(n.Wave[k], "Wave", k);
        // Harmonic 0 is the constant part of the wave, so it gets a name in place of a number.
        if (k == 0)
            put(n.Harmonic[k], "DC Offset");
        else
            put(n.Harmonic[k], "Harmonic", k);
    }
    for (int c = 0; c < kColumns; ++c) {
        // The last number is inclusive: column 7 gives "Waves 112..127".
        put(n.Waves[c], "Waves ", c * kColumnWaves, "..", c * kColumnWaves + kColumnWaves - 1);
        put(n.Harmonics[c], "Harmonics ", c * kColumnWaves, "..", c * kColumnWaves + kColumnWaves - 1);
    }
    return n;
}

// Must have static storage, because the rows keep pointers to these captions.
constexpr XWavetableNames kNames = MakeNames();

// 2 page sections and the columns step, 8 x (a column, 2 sections, 16 x 2 controls), the settings row.
constexpr size_t kRowCount = 3 + kColumns * (3 + 2 * kColumnWaves) + 23;

// Builds the page of wavetable W. W, from 1, picks the captions and is the lane that tells the
// four pages' rows apart in the shared hooks.
template <int W>
constexpr std::array<XPageRow, kRowCount> MakeRows() {
    // The patch arrays count from 0, so offsets use w and never W.
    constexpr int w = W - 1;
    std::array<XPageRow, kRowCount> r{};
    size_t i = 0;
    r[i++] = Section(kNames.Page[0][W]).Main();
    r[i++] = Section(kNames.Page[1][W]).Alt();
    // The wave slots (main view) over the harmonics (alternate view), a column per sixteen.
    r[i++] = Columns(1, 2, true);
    for (int c = 0; c < kColumns; ++c) {
        r[i++] = Step(S::Column);
        r[i++] = Section(kNames.Waves[c]).Main();
        r[i++] = Section(kNames.Harmonics[c]).Alt().OnClick(H::HarmonicsHeaderClick);
        // k runs through all 128 waves, not from 0 in each column.
        for (int k = c * kColumnWaves; k < (c + 1) * kColumnWaves; ++k) {
            // WaveRefs holds 128 references per table in one run, so WT gets 0 and the index is
            // added here: wave 5 of table 2 is at (128 + 5) * 4 = 532 bytes.
            r[i++] = Combo(kNames.Wave[k], WT(WaveRefs, 0) + (w * kWaves + k) * 4, XOptionList::WaveSlot,
                           kListShared, false)
                         .Main()
                         .AsLane(int8_t(W))
                         .OnChange(H::WaveSlotChanged);
            // Same index as the wave slot, but the generator's arrays lie directly in XPatch,
            // outside the block WT addresses.
            r[i++] = Slider(kNames.Harmonic[k],
                            int32_t(offsetof(XPatch, GeneratorHarmonics)) + (w * kWaves + k) * 4, false)
                         .Range(-1, 1)
                         .Limits(-8, 8)
                         .Fmt("0.####")
                         .Alt()
                         .AsLane(int8_t(W))
                         .OnChange(H::HarmonicChanged);
        }
    }
    // The settings row below the columns, a column per group.
    r[i++] = Columns(1, 6, true);
    r[i++] = Step(S::Column);
    r[i++] = Integer("Count", WT(Count, w), false)
                 .Range(1, 128)
                 .Limits(-8192, 8192)
                 .Def(1)
                 .Main()
                 .AsLane(int8_t(W))
                 .OnChange(H::CountChanged);
    // Default 11 is the "None" item of kReductionItems, the full size.
    r[i++] = Combo("Reduction", int32_t(offsetof(XPatch, GeneratorBits)) + 4 * w,
                   XOptionList::GeneratorReduction, 0, false)
                 .Def(11)
                 .Alt()
                 .AsLane(int8_t(W))
                 .OnChange(H::ReductionChanged);
    r[i++] = Step(S::Column);
    r[i++] = Mark(0);
    r[i++] = Combo("Size", WT(Bits, w), XOptionList::WavetableSize, 0, false)
                 .Def(11)
                 .Main()
                 .Stack()
                 .AsLane(int8_t(W))
                 .OnChange(H::WavetableSizeChanged);
    r[i++] = Combo("Bandlimit", WT(Bandlimit, w), XOptionList::WavetableBandlimit, 0, false)
                 .Def(1)
                 .Main()
                 .AsLane(int8_t(W))
                 .OnChange(H::WavetableSettingChanged);
    // Back to the column's top, so the alternate view's Normalize starts where the main view's
    // Size does and not below Bandlimit.
    r[i++] = ToMark(0, {});
    r[i++] = Button("Normalize", int32_t(offsetof(XPatch, GeneratorNormalize)) + 4 * w, false)
                 .OnOff(1, 0)
                 .Alt()
                 .OnChange(H::GeneratorNormalizeChanged);
    r[i++] = Step(S::Column);
    r[i++] = Integer("MinWindow", WT(MinWindow, w), false)
                 .Range(1, 128)
                 .Def(1)
                 .Main()
                 .AsLane(int8_t(W))
                 .OnChange(H::MinWindowChanged);
    r[i++] = Command("Graphical", {.W = 1}, 0, H::GeneratorGraphicalClick).Alt();
    r[i++] = Step(S::Column);
    r[i++] = Integer("MaxWindow", WT(MaxWindow, w), false)
                 .Range(1, 128)
                 .Def(127)
                 .Main()
                 .AsLane(int8_t(W))
                 .OnChange(H::MaxWindowChanged);
    r[i++] = Step(S::Column);
    r[i++] = Combo("Source", WT(Source, w), XOptionList::WavetableSource, 0, false)
                 .Main()
                 .Stack()
                 .AsLane(int8_t(W))
                 .OnChange(H::WavetableSettingChanged);
    r[i++] = Button("Normalize", WT(Normalize, w), false)
                 .OnOff(1, 0)
                 .Main()
                 .Stack()
                 .OnChange(H::WavetableNormalizeChanged);
    r[i++] = Command("Update", {.W = 1}, 0, H::RebuildCurrentWavetables).Main();
    r[i++] = Step(S::Column);
    r[i++] = Command("Sample Import", {.W = 1}, 0, H::WavetableSampleClick).Main();
    r[i++] = Step(S::Column);
    r[i++] = Label("Expression").Main();
    // The total is 3 + 8 * 35 + 23 = 306. Adding or removing a settings row means changing the 23
    // in kRowCount; too few rows would otherwise leave blank ones at the end.
    if (i != r.size()) throw "the row count is wrong"; // fails the constant evaluation
    return r;
}

#undef WT

// constexpr forces MakeRows to run in the build, which is what makes its count check work.
constexpr auto kWt1 = MakeRows<1>();
constexpr auto kWt2 = MakeRows<2>();
constexpr auto kWt3 = MakeRows<3>();
constexpr auto kWt4 = MakeRows<4>();

// The Size items stand for 2^(i + 1) and store the exponent; Reduction stores the generator's
// log2 size.
const std::string kSizeItems = [] {
    std::string s;
    // Gives "2#1", "4#2" up to "2048#11": the caption, then the stored value after "#". The
    // separator goes before each item but the first, so no empty item arises.
    for (int b = 1; b <= 11; ++b) s += (b > 1 ? "\r" : "") + std::to_string(1 << b) + "#" + std::to_string(b);
    return s;
}();
const std::string kBandlimitItems = [] {
    std::string s;
    for (int n = 1; n <= 256; ++n) s += (n > 1 ? "\r" : "") + std::to_string(n) + "#" + std::to_string(n);
    return s;
}();
// These items have no "#" value, so their order numbers them; insert a new one only at the end, or
// the stored sources shift.
const std::string kSourceItems =
    "Waves\rFile\rSample1\rSample2\rSample3\rSample4\rGrain1\rGrain2\rGrain3\rGrain4\r"
    "+File\r+Sample1\r+Sample2\r+Sample3\r+Sample4\r+Grain1\r+Grain2\r+Grain3\r+Grain4";
// The stored values fall from 11 to 8, so each item needs its own "#". 1/4 is 2^9 = 512 of 2048.
const std::string kReductionItems = "None#11\r1/2#10\r1/4#9\r1/8#8";

} // namespace

// Maps the run-time page number to one of the four compiled tables; any other number gives an
// empty span.
std::span<const XPageRow> WavetableRows(int32_t w) {
    switch (w) {
    case 1:
        return kWt1;
    case 2:
        return kWt2;
    case 3:
        return kWt3;
    case 4:
        return kWt4;
    default:
        return {};
    }
}

// The pointers lead to strings of this file that live until the program ends. They are filled at
// start-up, so don't call this from another file's static initialiser.
const std::string* WavetableListText(XOptionList list) {
    switch (list) {
    case XOptionList::WavetableSize:
        return &kSizeItems;
    case XOptionList::WavetableBandlimit:
        return &kBandlimitItems;
    case XOptionList::WavetableSource:
        return &kSourceItems;
    case XOptionList::GeneratorReduction:
        return &kReductionItems;
    default:
        return nullptr;
    }
}

std::span<const XPatchField> WavetablePageFields() {
    constexpr auto I = XFieldKind::Int;
    constexpr auto L = XFieldShape::Local;
    // Only for members of XPartWavetables; the two generator fields below give their XPatch offset
    // directly.
    auto at = [](int32_t offset) { return uint32_t(kTables + offset); };
    // Static because the returned span points into it after the call has ended.
    static const XPatchField fields[] = {
        {"PartWavetables.Count", "Count", nullptr, at(offsetof(XPartWavetables, Count)), 4, 0, I, L},
        {"PartWavetables.Bits", "Bits", nullptr, at(offsetof(XPartWavetables, Bits)), 4, 0, I, L},
        {"PartWavetables.MinWindow", "MinWindow", nullptr, at(offsetof(XPartWavetables, MinWindow)), 4, 0, I,
         L},
        {"PartWavetables.MaxWindow", "MaxWindow", nullptr, at(offsetof(XPartWavetables, MaxWindow)), 4, 0, I,
         L},
        {"PartWavetables.Bandlimit", "Bandlimit", nullptr, at(offsetof(XPartWavetables, Bandlimit)), 4, 0, I,
         L},
        {"PartWavetables.Normalize", "Normalize", nullptr, at(offsetof(XPartWavetables, Normalize)), 4, 0, I,
         L},
        {"PartWavetables.Source", "Source", nullptr, at(offsetof(XPartWavetables, Source)), 4, 0, I, L},
        {"PartWavetables.WaveRefs", "0", nullptr, at(offsetof(XPartWavetables, WaveRefs)),
         kPartWavetableCount * kWaveRefCount, 0, I, L},
        {"GeneratorBits", "Reduction", nullptr, uint32_t(offsetof(XPatch, GeneratorBits)), kGeneratorCount, 0,
         I, L},
        {"GeneratorNormalize", "Normalize", nullptr, uint32_t(offsetof(XPatch, GeneratorNormalize)),
         kGeneratorCount, 0, I, L},
    };
    return fields;
}

std::string WaveSlotItemText(const std::string& bankWaveNames) {
    // "-" (0), the bank waves 1..717 (their names start with a line break), the contours 718..817,
    // the basic waves 818..832, the generators 833..836, then the user-wave slots from 1024.
    std::string s = "-" + bankWaveNames;
    // Pads with zeros on the left. The max keeps a number longer than digits from giving a
    // negative count, which size_t would turn into a huge one.
    auto pad = [](int n, int digits) {
        std::string t = std::to_string(n);
        return std::string(size_t(std::max(0, digits - int(t.size()))), '0') + t;
    };
    // "#718" fixes the value of the first contour, and the items after it count on from there:
    // Contour 99 is 817 and the first TG item 818.
    for (int c = 0; c < 100; ++c) s += "\rContour " + pad(c, 2) + (c == 0 ? "#718" : "");
    for (int b = 0; b < 15; ++b) s += "\rTG " + pad(b + 2, 2);
    for (int g = 1; g <= 4; ++g) s += "\rGenerator " + std::to_string(g);
    // An entry such as "\rUW 00/000" has 10 characters; 11 leaves room for the one "#1024" and
    // avoids repeated growth over 12,800 entries.
    s.reserve(s.size() + 100 * 128 * 11);
    for (int f = 0; f < 100; ++f)
        for (int n = 0; n < 128; ++n) {
            s += "\rUW " + pad(f, 2) + "/" + pad(n, 3);
            // Jumps from 836 to 1024. After that a slot's value is 1024 + f * 128 + n, so "UW
            // 02/005" is 1285.
            if (f == 0 && n == 0) s += "#1024";
        }
    return s;
}

} // namespace mv
