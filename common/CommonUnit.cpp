/*
 * Gives the engine its text, path, tuning, random and raw memory helpers, and asks the desktop
 * provider for key states and screen metrics. A static object seeds the generator, reads the
 * counter frequency and fills the note table at load, so these are ready before ordinary calls.
 * Tuning, generator state and counter frequency are shared by the whole process, and of these only
 * the generator state is atomic. After SetTuningBase, InitNoteFrequencies must run again before
 * NoteFrequency follows the new tuning. The relative path functions form pairs: one writes the "@"
 * mark that the other resolves.
 */
#include "common/CommonUnit.h"

#include <array>
#include <atomic>
#include <bit>
#include <chrono>
#include <cmath>
#include <cstdlib>
#include <cstring>

#include "common/Numbers.h"
#include "platform/os/AsciiText.h"
#include "platform/os/Cpu.h"
#include "platform/os/Desktop.h"
#include "platform/os/Paths.h"
#include "platform/os/Time.h"
#include "platform/simd/Scalar.h"

namespace mv {
namespace {

bool isSlash(char c) {
    return c == '\\' || c == '/';
}
// Folder texts compare without regard to ASCII case, and "\" and "/" count as one separator.
bool samePathChar(char a, char b) {
    return (isSlash(a) && isSlash(b)) || os::lowerAscii(a) == os::lowerAscii(b);
}

// A plain text prefix. The callers pass a folder with its final separator, so "C:\Pat\" does not
// match "C:\Patches\a.wav".
bool startsWithPath(std::string_view s, std::string_view prefix) {
    if (s.size() < prefix.size()) return false;
    for (size_t i = 0; i < prefix.size(); ++i)
        if (!samePathChar(s[i], prefix[i])) return false;
    return true;
}

size_t nameStart(std::string_view path) {
    return os::folderOf(path).size();
}

// Built on the first call, so it also works during the start-up of other static objects.
const std::array<std::string, 257>& numberTexts() {
    static const std::array<std::string, 257> texts = [] {
        std::array<std::string, 257> t;
        for (int i = 0; i <= 256; ++i) t[size_t(i)] = std::to_string(i);
        return t;
    }();
    return texts;
}

struct TuningState {
    int32_t baseNote = 69;
    double basePitch = 440.0;
    std::array<float, 137> table{};
};
TuningState tuning;

std::atomic<uint32_t> xorState{0x2545F491u};
constexpr uint32_t kNonZeroSeed = 0x2545F491u;

int64_t counterFrequencyValue = 0;

// Runs when the library or program loads, before any engine code.
struct CommonUnitInitialization {
    CommonUnitInitialization() {
        auto ticks = std::chrono::high_resolution_clock::now().time_since_epoch().count();
        // Folds the high half of the clock into the low half and clears the top bit.
        uint32_t seed = static_cast<uint32_t>(ticks ^ (ticks >> 32)) & 0x7FFFFFFFu;
        SeedXorShift(seed);
        counterFrequencyValue = os::counterFrequency();
        InitNoteFrequencies();
    }
};
// Keep this below tuning, xorState and counterFrequencyValue: its constructor writes them, and
// statics of one file are initialized in order of definition.
const CommonUnitInitialization commonUnitInitialization;

} // namespace

const std::string& NumberText(int n) {
    if (n >= 0 && n <= 256) return numberTexts()[size_t(n)];
    // The next call on this thread with a number outside the table overwrites the text, so copy
    // the result before asking for another.
    thread_local std::string other;
    other = std::to_string(n);
    return other;
}

std::string Trim(std::string_view s) {
    return std::string(os::trimmed(s));
}

std::string TrimWithTrailingChar(std::string_view text, char ch) {
    std::string s = Trim(text);
    // Empty text stays empty, so a missing folder does not turn into a lone separator.
    if (!s.empty() && s.back() != ch) s += ch;
    return s;
}

std::string ExtractFilePath(std::string_view path) {
    return os::folderOf(path);
}

std::string ExtractFileName(std::string_view path) {
    return std::string(path.substr(nameStart(path)));
}

std::string ExtractFileTitle(std::string_view path) {
    std::string name = ExtractFileName(path);
    // Only the last dot of the name counts: "a.b.zq" gives "a.b", and a dot in a folder name has
    // no effect.
    size_t dot = name.find_last_of('.');
    return dot == std::string::npos ? name : name.substr(0, dot);
}

std::string ExtractTrimmedFileTitle(std::string_view path) {
    return ExtractFileTitle(Trim(path));
}

std::string TrimmedLeft(std::string_view text, size_t n) {
    return Trim(text.substr(0, n));
}

std::string TrimmedRest(std::string_view text, size_t n) {
    // substr throws when n lies past the end, hence the test first.
    return n >= text.size() ? std::string() : Trim(text.substr(n));
}

std::string FormatSingle(std::string_view format, float x) {
    return FormatDouble(format, double(x));
}

// The width includes the sign, so -7 at width 4 gives "-007". Longer numbers are not cut.
std::string ZeroPadInt(int32_t n, int width) {
    // Zeros go between the sign and the digits, so the text stays a number ("-07").
    std::string digits = std::to_string(n < 0 ? -int64_t(n) : int64_t(n));
    std::string sign = n < 0 ? "-" : "";
    while (static_cast<int>(sign.size() + digits.size()) < width) digits.insert(digits.begin(), '0');
    return sign + digits;
}

std::string HexText(int32_t n) {
    // Negated as unsigned, since INT32_MIN has no positive int32_t: it gives "-80000000", and -255
    // gives "-FF".
    uint32_t magnitude = n < 0 ? 0u - static_cast<uint32_t>(n) : static_cast<uint32_t>(n);
    static const char kDigits[] = "0123456789ABCDEF";
    std::string out;
    do {
        out.insert(out.begin(), kDigits[magnitude & 15]);
        magnitude >>= 4;
    } while (magnitude);
    return n < 0 ? "-" + out : out;
}

int32_t HexToInt(std::string_view text) {
    std::string s = Trim(text);
    // Puts the "$" mark after a minus sign if it is absent: "1F" becomes "$1F" and "-1F" becomes
    // "-$1F". Text from the first dot on is then dropped, and a text with no digits left gives 0.
    if (s.empty() || (s.front() != '$' && s.rfind("-$", 0) != 0)) {
        if (!s.empty() && s.front() == '-')
            s.insert(1, "$");
        else
            s.insert(0, "$");
    }
    if (size_t dot = s.find('.'); dot != std::string::npos) s.resize(dot);
    s = Trim(s);
    if (s == "$" || s == "-$" || s.empty()) return 0;
    int32_t value = 0;
    if (!TryParseInt(s, value)) throw EConvertError("\"" + s + "\" is an invalid integer");
    return value;
}

void TakeFrac(double& x) {
    // The sign stays with the fraction: -2.75 gives -0.75. The whole part must fit an int32_t.
    x -= double(TruncToInt(x));
}

void SetTuningBase(int32_t baseNote, double basePitch) {
    tuning.baseNote = baseNote;
    tuning.basePitch = basePitch;
}

float NoteToFrequency(float note) {
    // Notes above 139 count as 139. With the default tuning, note 81 is 12 above the base and
    // gives 880 Hz, while 139 would give about 25088 Hz and meets the 24000 limit below.
    if (note > 139.0f) note = 139.0f; // NaN passes unchanged
    long double hz =
        std::pow(2.0L, (static_cast<long double>(note) - tuning.baseNote) / 12.0L) * tuning.basePitch;
    float result = static_cast<float>(hz);
    if (result > 24000.0f) result = 24000.0f;
    return result;
}

void InitNoteFrequencies() {
    for (int i = 0; i < 137; ++i) tuning.table[size_t(i)] = NoteToFrequency(float(i));
}

float NoteFrequency(int note) {
    // Clamped while still signed; a negative note cast to size_t would index far outside the
    // table.
    return tuning.table[size_t(note < 0 ? 0 : note > 136 ? 136 : note)];
}

// The smallest prime at or above x, so a prime returns itself: 8 goes through 9 and 10 to 11. Zero
// and 1 give 1, and negative values come back unchanged.
int32_t NextPrime(int32_t x) {
    if (x == 0) return 1;
    if (x < 0) return x;
    for (;;) {
        // The integer square root, exact also where a single cannot hold x.
        int32_t count = TruncToInt(std::sqrt(float(x)));
        while (count > 0 && int64_t(count) * count > x) --count;
        while (int64_t(count + 1) * (count + 1) <= x) ++count;
        bool divided = false;
        // A composite number has a divisor no larger than its square root, so the search can stop
        // there.
        for (int32_t d = 2; d <= count; ++d)
            if (x % d == 0) {
                divided = true;
                break;
            }
        // The INT32_MAX test keeps ++x from overflowing.
        if (!divided || x == INT32_MAX) return x;
        ++x;
    }
}

void XorShiftRandom(float& r) {
    // Relaxed load and store: a lost step between two engines is harmless, a lock is not.
    uint32_t s = xorState.load(std::memory_order_relaxed);
    s ^= s << 13;
    s ^= s >> 17;
    s ^= s << 5;
    xorState.store(s, std::memory_order_relaxed);
    // The top 24 bits of s go under the exponent of 1.0. The highest of them falls on a bit that
    // is already set, leaving 23 random mantissa bits: s = 0x40000000 gives 0x3FC00000, which is
    // 1.5.
    r = std::bit_cast<float>((s >> 8) | 0x3F800000u);
}

void SeedXorShift(uint32_t seed) {
    xorState.store(seed ? seed : kNonZeroSeed, std::memory_order_relaxed);
}

uint32_t XorShiftState() {
    return xorState.load(std::memory_order_relaxed);
}

bool HasSSE3() {
    return os::cpuHasSse3();
}

int64_t CounterFrequency() {
    return counterFrequencyValue;
}

void EmptyProc() {}

void AllocZeroed(void*& p, size_t size) {
    // At least one byte is requested, so a null p means failure and not an empty block. The old p
    // is overwritten, not freed.
    p = std::calloc(1, size ? size : 1);
}

void ReallocZeroed(void*& p, size_t size) {
    void* q = std::realloc(p, size ? size : 1);
    if (!q) return; // the old block stays with the owner
    p = q;
    // Clears the whole block, so the former contents are lost even when it grows.
    std::memset(p, 0, size);
}

void* AlignedAlloc(void*& p, size_t size) {
    // Rounding up moves the address by at most 15 bytes, which the 16 extra cover: 0x1008 becomes
    // 0x1010. Free p, not the returned pointer.
    AllocZeroed(p, size + 16);
    if (!p) return nullptr;
    auto addr = reinterpret_cast<uintptr_t>(p);
    return reinterpret_cast<void*>((addr + 15) & ~uintptr_t(15));
}

void FreeBlock(void*& p) {
    std::free(p);
    p = nullptr;
}

std::string MakeRelativePath(std::string_view path, std::string_view base) {
    if (path.empty()) return {};
    std::string baseDir = ExtractFilePath(base);
    if (baseDir.empty()) return std::string(path);
    std::string pathDir = ExtractFilePath(path);
    // With base "C:\Bank\x.zq", "C:\Bank\a.wav" becomes "a.wav" and "C:\Bank\Kits\a.wav" becomes
    // "@Kits\a.wav"; others stay as they are. The same folder is tested first, or its files would
    // get the "@" too.
    if (pathDir.size() == baseDir.size() && startsWithPath(pathDir, baseDir)) return ExtractFileName(path);
    if (startsWithPath(path, baseDir)) return "@" + std::string(path.substr(baseDir.size()));
    return std::string(path);
}

std::string ExpandRelativePath(std::string_view path, std::string_view base) {
    if (path.empty()) return {};
    bool relative = path.front() == '@';
    if (relative) path.remove_prefix(1);
    std::string baseDir = ExtractFilePath(base);
    // A bare name or an "@" path gets the base's folder; "Kits\a.wav" without the mark stays
    // unchanged. If the base has no folder, only the "@" is removed.
    if (!baseDir.empty() && (relative || nameStart(path) == 0)) return baseDir + std::string(path);
    return std::string(path);
}

std::string MakeRelativeBackslashPath(std::string_view path, std::string_view base) {
    std::string r = MakeRelativePath(path, base);
    for (char& c : r)
        if (c == '/') c = '\\';
    return r;
}

std::string ExpandRelativeBackslashPath(std::string_view path, std::string_view base) {
    std::string p(path);
    // Converts only the given path; the base's folder keeps its own separators.
    for (char& c : p)
        if (c == '/') c = '\\';
    return ExpandRelativePath(p, base);
}

int16_t ReadKeyState(int virtualKey) {
    return os::desktop().keyState(virtualKey);
}

int16_t ReadAsyncKeyState(int virtualKey) {
    return os::desktop().asyncKeyState(virtualKey);
}

FormGeometry KeepOnScreen(FormGeometry form) {
    os::DesktopProvider& d = os::desktop();
    os::DesktopMetrics m = d.metrics();
    int w = form.width;
    int h = form.height + m.captionHeight;
    if (!form.dialogBorder) {
        w += 2 * m.frameWidth - 9;
        h += 2 * m.frameHeight - 1;
    }
    os::ScreenRect area = d.primaryWorkArea();
    // Right and bottom are corrected before left and top, so a form larger than the work area
    // keeps its top left corner visible: 2000 wide in an area from 0 to 1920, left becomes -80 and
    // then 0.
    if (form.left + w >= area.right) form.left = area.right - w;
    if (form.left < area.left) form.left = area.left;
    if (form.top + h >= area.bottom) form.top = area.bottom - h;
    if (form.top < area.top) form.top = area.top;
    return form;
}

} // namespace mv
