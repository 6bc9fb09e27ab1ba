/*
 * Turns the contour window's events into edits of one part record, either on one of its contours
 * or on one generator's harmonic amplitudes; which of the two is fixed at construction. Contour
 * commands run inside the session's ApplyEdit: the edit changes points or settings, the contour is
 * marked as not built, and GetContourWave runs last in the same callback. A contour has two
 * representations, its points in the patch and a spectrum buffer held here; analyse and synthesize
 * convert between them, and strokes on the spectrum reach the points at a later synthesis.
 * Generator edits write the patch and a view copy together, then ask the session to rebuild that
 * generator.
 */
#include "engine/auxeditors/ContourEditor.h"

#include <algorithm>
#include <cmath>
#include <cstring>

#include "common/Numbers.h"
#include "common/RelaxedCells.h"
#include "engine/auxeditors/AuxEditSession.h"
#include "engine/dsp/tables/Resample.h"
#include "engine/patch/ContourStore.h"
#include "platform/os/AsciiText.h"

namespace mv {
namespace {

// Room for 4096 harmonics as real and imaginary pairs, which matches the highest MaxWindowSetting
// of 4095 plus harmonic 0.
constexpr int kSpectrumFloats = 8192;
constexpr int kAmplitudes = 128;
constexpr int32_t kPointGrid[] = {0, 1, 2, 4, 8, 16, 32, 64, 128, 256, 512, 1024, 2048, 4096};
constexpr int32_t kGeneratorGrid[] = {0, 1, 2, 4, 8, 16, 32, 64};

int gLastCount = 1; // the multi-contour commands' last count, for every window of the process

// Gives the smallest k with 2^k >= size, so 256 gives 8; the sizes used here are powers of two,
// which makes the result exact.
int Log2Of(int size) {
    int k = 0;
    while ((1 << k) < size) ++k;
    return k;
}

} // namespace

// A view other than GeneratorView gets the point grid. The spans refer to static arrays, so
// callers may keep them.
std::span<const int32_t> ContourGridValues(int view) {
    if (view == GeneratorView) return kGeneratorGrid;
    return kPointGrid;
}

int ContourEditor::LastCount() {
    return std::max(gLastCount, 1);
}

void ContourEditor::SetLastCount(int count) {
    gLastCount = std::max(count, 1);
}

// Generator 0 selects contour mode. Generator buffers are allocated at once, because viewBuffer
// hands out their data unchecked; contour spectra start empty and are allocated by spectrum() on
// first use. The buffer list keeps its length afterwards, so pointers into it stay valid during an
// edit.
ContourEditor::ContourEditor(AuxEditSession& session, XPatch& patch, int generator)
    : session_(session), patch_(patch), generator_(std::clamp(generator, 0, kGeneratorCount)) {
    if (generator_) {
        buffers_.assign(kGeneratorCount, std::vector<float>(kAmplitudes, 0.0f));
        spectral_ = true;
        showContour(false);
    } else {
        buffers_.resize(kContourCount);
        SelectContour(std::clamp(patch_.EditedContour, 0, kContourCount - 1));
    }
}

ContourEditor::~ContourEditor() {
    if (!generator_) patch_.EditedContour = contour_;
}

// The upper bound keeps DisplayCount at 4096 harmonics or fewer, which is what a spectrum buffer
// holds.
int32_t ContourEditor::MaxWindowSetting() const {
    return std::clamp(session_.MaxWindowSetting(), 1, 4095);
}

// With 256 points and a setting of 100 the limit is min(127, 100) = 100. Two points give size / 2
// - 1 = 0, which is raised to 1 so that the clamps in showContour keep a valid range.
int32_t ContourEditor::WindowLimit() const {
    return std::max(std::min(size_ / 2 - 1, MaxWindowSetting()), 1);
}

// An unknown view is ignored, and a grid step absent from that view's list falls back to 0, no
// grid.
void ContourEditor::SetViewSettings(int view, int32_t range, int32_t grid, int32_t draw) {
    if (view < 0 || view > 2) return;
    Range[size_t(view)] = std::clamp(range, 0, 7);
    const std::span<const int32_t> values = ContourGridValues(view);
    Grid[size_t(view)] = std::find(values.begin(), values.end(), grid) != values.end() ? grid : 0;
    Draw[size_t(view)] = std::clamp(draw, 0, 2);
}

float* ContourEditor::points() const {
    return ContourPoints(patch_, contour_);
}

float* ContourEditor::spectrum() {
    std::vector<float>& b = buffers_[size_t(contour_)];
    if (b.empty()) b.assign(kSpectrumFloats, 0.0f);
    return b.data();
}

// Valid in generator mode only: generators count from 1 and buffers from 0, so generator_ 0 would
// index before the first buffer.
float* ContourEditor::viewBuffer() {
    return buffers_[size_t(generator_ - 1)].data();
}

// In the spectral view a contour of 1024 points with a setting of 255 shows min(512, 256) = 256
// harmonics.
int ContourEditor::DisplayCount() const {
    if (generator_) return kAmplitudes;
    if (spectral_) return std::min(size_ / 2, MaxWindowSetting() + 1);
    return size_;
}

// An index outside the display reads 0. Harmonic i lies at 2i (real) and 2i + 1 (imaginary), and
// component_ picks one of them. Being const, this cannot allocate a spectrum, so one not yet
// allocated also reads 0.
float ContourEditor::ValueAt(int i) const {
    if (i < 0 || i >= DisplayCount()) return 0.0f;
    if (generator_) return buffers_[size_t(generator_ - 1)][size_t(i)];
    if (spectral_) {
        const std::vector<float>& b = buffers_[size_t(contour_)];
        return b.empty() ? 0.0f : b[size_t(2 * i + component_)];
    }
    return LoadRelaxed(points()[i]);
}

std::string ContourEditor::ExpressionText() const {
    if (generator_) return std::string(patch_.GeneratorHarmonicsText[generator_ - 1].View());
    if (spectral_) return std::string(patch_.Contours.Harmonics[contour_].View());
    return std::string(patch_.Contours.Waveform[contour_].View());
}

// Besides the spectrum this replaces realScale_ and imagScale_. Both are shared by all contours of
// the editor and belong to the latest analysis, which synthesize relies on.
void ContourEditor::analyse() {
    AnalyseContour(points(), Log2Of(size_), MaxWindowSetting(), spectrum(), realScale_, imagScale_);
}

// The wave is computed in a local buffer first, so the shared points receive finished values one
// by one. The loop includes entry size_, the guard that SynthesizeContour sets.
void ContourEditor::synthesize() {
    float* p = points();
    std::vector<float> out(size_t(size_) + 1);
    SynthesizeContour(out.data(), Log2Of(size_), MaxWindowSetting(), spectrum(), realScale_, imagScale_);
    for (int i = 0; i <= size_; ++i) StoreRelaxed(p[i], out[size_t(i)]);
}

// Entry size_ repeats point 0, so that the table wraps. The value it held before this call goes
// into the slot of its power of two, slot 8 for 256 points, from where SetSizeIndex takes it when
// the size changes.
void ContourEditor::writeGuard() {
    float* p = points();
    const int k = Log2Of(size_);
    if (k < int(guardSave_.size())) guardSave_[size_t(k)] = LoadRelaxed(p[size_]);
    StoreRelaxed(p[size_], LoadRelaxed(p[0]));
}

// Brings the shown contour's stored settings into range and refreshes what the view needs. Pass
// setGuard false when the guard entry has already been written for the current size.
void ContourEditor::showContour(bool setGuard) {
    if (generator_) {
        const float* h = patch_.GeneratorHarmonics[generator_ - 1];
        std::copy(h, h + kAmplitudes, viewBuffer());
        size_ = 256;
        return;
    }
    XContours& c = patch_.Contours;
    // Voices bind the contour's size while it is shown.
    StoreRelaxed(c.Bits[contour_], std::clamp(LoadRelaxed(c.Bits[contour_]), 1, kContourMaxBits));
    size_ = 1 << LoadRelaxed(c.Bits[contour_]);
    // The windows are the sound's: showing a contour keeps them, brought into range.
    const int32_t limit = WindowLimit();
    // The upper window is settled first because the lower one is clamped against it. With 16
    // points and a large setting the limit is 7, so stored windows of 20 and 100 both become 7.
    StoreRelaxed(c.MaxWindow[contour_], std::clamp(LoadRelaxed(c.MaxWindow[contour_]), 1, limit));
    StoreRelaxed(c.MinWindow[contour_],
                 std::clamp(LoadRelaxed(c.MinWindow[contour_]), 1, LoadRelaxed(c.MaxWindow[contour_])));
    if (setGuard) writeGuard();
    // The spectrum is recomputed from the points, so a spectrum edit passed to closingSteps has to
    // synthesise before it returns or its changes are overwritten here.
    if (spectral_) analyse();
}

// Call this after the data has changed and, within an apply, before GetContourWave. It clears the
// flag of the shown contour alone; commands that change several contours clear the others
// themselves.
void ContourEditor::markChanged() {
    if (!generator_) patch_.Contours.Built[contour_] = 0;
    session_.SetModified();
}

// The edit and the GetContourWave call share one ApplyEdit callback, so the wave is fetched from
// the edited state. The edit is expected to call markChanged itself; closingSteps does that for
// its callers.
void ContourEditor::applyContourEdit(const std::function<void()>& edit) {
    session_.ApplyEdit(
        false,
        [&] {
            if (edit) edit();
            GetContourWave(patch_, contour_, true);
        },
        kAllPages, kAllPages);
}

// The order matters: the edit may change size, points or windows, showContour then clamps the
// settings and renews guard and spectrum, and markChanged comes last, just ahead of the wave fetch
// in applyContourEdit.
void ContourEditor::closingSteps(const std::function<void()>& edit) {
    applyContourEdit([&] {
        if (edit) edit();
        showContour(true);
        markChanged();
    });
}

// Applies without a callback of its own and with the refresh flag set; a generator edit names the
// wavetable pages instead of all pages.
void ContourEditor::applyPlain() {
    if (generator_)
        session_.ApplyEdit(true, nullptr, kFirstWavetablePage, kLastWavetablePage);
    else
        session_.ApplyEdit(true, nullptr, kAllPages, kAllPages);
}

// ---- Header controls ----

void ContourEditor::SelectContour(int c) {
    if (generator_) return;
    contour_ = std::clamp(c, 0, kContourCount - 1);
    XContours& s = patch_.Contours;
    StoreRelaxed(s.Bits[contour_], std::clamp(LoadRelaxed(s.Bits[contour_]), 1, kContourMaxBits));
    size_ = 1 << LoadRelaxed(s.Bits[contour_]);
    // Two points leave no harmonic above 0 (size / 2 - 1 = 0), so band limiting and the spectral
    // view are switched off before showContour could analyse.
    if (size_ < 4) {
        StoreRelaxed(s.Bandlimit[contour_], 0);
        spectral_ = false;
    }
    showContour(true);
}

void ContourEditor::SelectGenerator(int g) {
    if (!generator_) return;
    generator_ = std::clamp(g, 1, kGeneratorCount);
    showContour(false);
}

void ContourEditor::SetSizeIndex(int index) {
    if (generator_) return;
    // Index 0 means 1 bit or 2 points, index 7 means 8 bits or 256 points.
    const int bits = std::clamp(index + 1, 1, kContourMaxBits);
    applyContourEdit([&] {
        // The old guard entry goes back to the point it overwrote.
        const int old = Log2Of(size_);
        if (old < int(guardSave_.size())) StoreRelaxed(points()[size_], guardSave_[size_t(old)]);
        StoreRelaxed(patch_.Contours.Bits[contour_], bits);
        size_ = 1 << bits;
        if (size_ < 4) {
            StoreRelaxed(patch_.Contours.Bandlimit[contour_], 0);
            spectral_ = false;
        }
        // This has to follow the change of size_, since it saves and overwrites the entry at the
        // new size. showContour then gets false: a second writeGuard would save the copy of point
        // 0 in place of the entry's own value.
        writeGuard();
        showContour(false);
        markChanged();
    });
}

void ContourEditor::SetBandlimit(int32_t value) {
    if (generator_) return;
    StoreRelaxed(patch_.Contours.Bandlimit[contour_], size_ < 4 ? 0 : std::clamp(value, 0, 255));
    applyContourEdit([&] { markChanged(); });
}

void ContourEditor::SetMinWindow(int32_t value) {
    if (generator_) return;
    XContours& s = patch_.Contours;
    // The lower window stops at the upper one: with 64 points, an upper window of 20 and a value
    // of 50, the result is 20. The outer max keeps 1 as the floor even for 2 points, where size /
    // 2 - 1 is 0.
    StoreRelaxed(s.MinWindow[contour_],
                 std::max(std::min({value, s.MaxWindow[contour_], size_ / 2 - 1, MaxWindowSetting()}), 1));
    applyContourEdit([&] { markChanged(); });
}

void ContourEditor::SetMaxWindow(int32_t value) {
    if (generator_) return;
    XContours& s = patch_.Contours;
    // The value is first raised to the lower window and then cut to the size and the setting. With
    // 64 points, a lower window of 5 and a setting of at least 31, a value of 3 gives 5 and a
    // value of 100 gives 31.
    StoreRelaxed(
        s.MaxWindow[contour_],
        std::max(std::min({std::max(value, s.MinWindow[contour_]), size_ / 2 - 1, MaxWindowSetting()}), 1));
    applyContourEdit([&] { markChanged(); });
}

void ContourEditor::SetReduction(int32_t bits) {
    if (!generator_) return;
    patch_.GeneratorBits[generator_ - 1] = std::clamp(bits, 8, 11);
    markChanged();
    session_.ApplyEdit(true, nullptr, kFirstWavetablePage, kLastWavetablePage);
}

void ContourEditor::SetNormalize(bool on) {
    if (!generator_) return;
    patch_.GeneratorNormalize[generator_ - 1] = on ? 1 : 0;
    markChanged();
    session_.ApplyEdit(true, nullptr, kFirstWavetablePage, kLastWavetablePage);
}

// Ctrl in the spectral view swaps the real and imaginary display without an edit. Otherwise the
// click changes view: entering analyses the points, leaving writes them anew from the spectrum.
// Entering with Ctrl starts on the real part, while a plain click keeps the component last shown.
void ContourEditor::SpectralClick(bool ctrl) {
    if (generator_ || size_ < 4) return;
    if (ctrl && spectral_) {
        component_ = 1 - component_;
        return;
    }
    if (ctrl) component_ = 0;
    applyContourEdit([&] {
        spectral_ = !spectral_;
        if (spectral_) {
            analyse();
        } else {
            synthesize();
        }
        markChanged();
    });
}

// In the spectral view this carries the strokes into the points while the view stays open. The
// wavetables are rebuilt after the apply, when the contour's points are up to date.
void ContourEditor::Update() {
    if (generator_) return;
    applyContourEdit([&] {
        if (spectral_) synthesize();
        markChanged();
    });
    session_.RebuildCurrentWavetables();
}

// ---- Drawing ----

void ContourEditor::MouseDown(int x, int y, int W, int H, ContourModifiers mods) {
    drawing_ = true;
    // Starting the stroke at the pressed column makes the first step cover just the element under
    // the pointer.
    lastX_ = std::clamp(x, 0, std::max(W, 0));
    lastY_ = y;
    drawStep(x, y, W, H, mods);
}

void ContourEditor::MouseMove(int x, int y, int W, int H, ContourModifiers mods) {
    if (drawing_) drawStep(x, y, W, H, mods);
}

// Ends the stroke. A generator is rebuilt once more with the flag true, where the steps of the
// stroke pass false; a contour stroke has only been marked as changed and is not applied here.
void ContourEditor::MouseUp() {
    drawing_ = false;
    Status = generator_ ? "" : "Size";
    if (generator_) session_.RebuildGenerator(generator_, true);
}

void ContourEditor::ZDown() {
    // Repeated key-down events are ignored, so the value latched at the first one stays. Its sign
    // decides which side of zero drawStep permits until ZUp; a latched 0 restricts nothing.
    if (zHeld_) return;
    zHeld_ = true;
    zValue_ = lastValue_;
}

void ContourEditor::ZUp() {
    zHeld_ = false;
}

// Writes one value into all elements between the previous and the current column, so a fast
// pointer leaves no gaps. MouseDown must have set lastX_ first.
void ContourEditor::drawStep(int x, int y, int W, int H, ContourModifiers mods) {
    W = std::max(W, 0);
    H = std::max(H, 0);
    // A pointer still outside on the side where the last step ended at the edge adds nothing. The
    // first step past an edge does pass, and draws up to that edge.
    if ((x < 0 && lastX_ == 0) || (x > W && lastX_ == W)) return;
    x = std::clamp(x, 0, W);
    y = std::clamp(y, 0, H);
    const int view = View();
    // Range index r shows values from -(r + 1) to r + 1. With index 1, H = 100 and y = 25 the
    // value is (1 - 0.5) * 2 = 1.
    const float range = float(Range[size_t(view)] + 1);
    // A one-pixel display has no height to divide by: it draws the zero line.
    float v = H > 0 ? std::clamp(1.0f - 2.0f * float(y) / float(H), -1.0f, 1.0f) * range : 0.0f;
    if (mods.Alt) v = 0.0f;
    // Shift repeats the previous value and, being tested after Alt, wins when both are held.
    if (mods.Shift) v = lastValue_;
    if (zHeld_ && zValue_ > 0.0f && v < 0.0f) v = 0.0f;
    if (zHeld_ && zValue_ < 0.0f && v > 0.0f) v = 0.0f;
    lastValue_ = v;

    const int n = DisplayCount();
    // Lines map 0..W onto 0..n-1 with rounding, so both edges meet an end point. The other modes
    // cut the width into n columns: with n = 128 and W = 255, column 255 gives 128, which the min
    // brings back to 127.
    auto index = [&](int px) {
        if (W == 0) return 0;
        // Steps and Bars give the right edge its own column: the last element, not one past it.
        if (Draw[size_t(view)] == DrawLines) return int(std::lround(double(px) * (n - 1) / W));
        return std::min(int(int64_t(px) * n / W), n - 1);
    };
    int i0 = index(lastX_), i1 = index(x);
    lastX_ = x;
    lastY_ = y;
    if (i0 > i1) std::swap(i0, i1);
    Status = "[" + std::to_string(i0) + ": " + FormatDouble("####0.#######", v) + "]";

    if (generator_) {
        float* h = patch_.GeneratorHarmonics[generator_ - 1];
        for (int i = i0; i <= i1; ++i) {
            // The view copy and the patch get the same value, because ValueAt reads the copy.
            viewBuffer()[i] = v;
            StoreRelaxed(h[i], v);
        }
        // The generator's wave follows the stroke, so it is heard while it is drawn.
        session_.RebuildGenerator(generator_, false);
    } else if (spectral_) {
        float* s = spectrum();
        // Just the displayed component changes; the points stay as they are until the next
        // synthesize.
        for (int i = i0; i <= i1; ++i) s[2 * i + component_] = v;
    } else {
        float* p = points();
        for (int i = i0; i <= i1; ++i) StoreRelaxed(p[i], v);
        // The stroke may have changed point 0, so its copy is renewed. This bypasses writeGuard to
        // leave the saved entry in guardSave_ alone.
        StoreRelaxed(p[size_], LoadRelaxed(p[0]));
    }
    markChanged();
}

// ---- Menu commands ----

void ContourEditor::Linear(int sign) {
    if (generator_) return;
    closingSteps([&] { LinearContour(patch_, contour_, sign < 0 ? -1 : 1); });
}

void ContourEditor::Stretch() {
    if (generator_) return;
    // The result is not needed: a flat contour is left as it is and the closing steps run all the
    // same.
    closingSteps([&] { StretchContour(patch_, contour_); });
}

void ContourEditor::Expand() {
    if (generator_) return;
    closingSteps([&] { ExpandContour(patch_, contour_); });
}

void ContourEditor::NormalizeContours(int count) {
    if (generator_) return;
    // The run is cut at the last contour, so a count of 10 from contour 95 becomes 5, and that
    // reduced count is the one remembered.
    count = std::min(count, kContourCount - contour_);
    if (count <= 0) return;
    SetLastCount(count);
    closingSteps([&] {
        // closingSteps marks the shown contour only, so each contour reported as changed is marked
        // here.
        for (int c : mv::NormalizeContours(patch_, contour_, count)) patch_.Contours.Built[c] = 0;
    });
}

void ContourEditor::CopyContour() {
    // Only the number is kept, so a later paste takes the source as it stands at that time.
    if (!generator_) copySource_ = contour_;
}

void ContourEditor::PasteContours(int count) {
    if (generator_ || copySource_ < 0 || copySource_ == contour_) return;
    count = std::min(count, kContourCount - contour_);
    if (count <= 0) return;
    SetLastCount(count);
    closingSteps([&] {
        for (int c : mv::PasteContours(patch_, copySource_, contour_, count)) patch_.Contours.Built[c] = 0;
    });
}

// Saves the values for Uncalc, stores the text in the patch, then runs the expression. A failing
// expression comes back as a message, with the text kept and the values put back. Blank text
// changes nothing, not even the saved values.
std::string ContourEditor::Calc(const std::string& raw) {
    const std::string text(os::trimmed(raw));
    if (text.empty()) return {};
    std::string error;
    if (generator_) {
        float* h = patch_.GeneratorHarmonics[generator_ - 1];
        undoTarget_ = generator_;
        backupSpectrum_.assign(h, h + kAmplitudes);
        SetText(patch_.GeneratorHarmonicsText[generator_ - 1], text);
        try {
            // Elements I = 1..127 are h[1]..h[127]; amplitude 0 is left out. Run restores the
            // elements itself before it throws, so the handler has only the message to take.
            calculator_.Run(text, {h, 1, 1, kAmplitudes - 1});
        } catch (const std::exception& e) {
            error = e.what();
        }
        std::copy(h, h + kAmplitudes, viewBuffer());
        markChanged();
        session_.RebuildGenerator(generator_, true);
        return error;
    }
    undoTarget_ = contour_;
    float* p = points();
    float* s = spectrum();
    // Both representations are saved whole, since the calculation may change either, depending on
    // the view.
    backupPoints_.assign(p, p + kContourTableFloats);
    backupSpectrum_.assign(s, s + kSpectrumFloats);
    closingSteps([&] {
        try {
            if (spectral_) {
                SetText(patch_.Contours.Harmonics[contour_], text);
                const int n = size_ / 2 - 1;
                calculator_.Run(text, {s, 3, 2, n});
                // The expression defines the sine parts alone, so the real parts of the same
                // harmonics are cleared before the synthesis.
                for (int k = 1; k <= n; ++k) s[2 * k] = 0.0f;
                synthesize();
            } else {
                SetText(patch_.Contours.Waveform[contour_], text);
                calculator_.Run(text, {p, 0, 1, size_});
            }
        } catch (const std::exception& e) {
            // Caught inside the edit, so the closing steps still run, now on the restored values.
            error = e.what();
            std::copy(backupSpectrum_.begin(), backupSpectrum_.end(), s);
            for (int i = 0; i < kContourTableFloats; ++i) StoreRelaxed(p[i], backupPoints_[size_t(i)]);
        }
    });
    return error;
}

void ContourEditor::Uncalc() {
    if (generator_) {
        // The backup is used only for the generator it was taken from. An editor stays in one mode
        // for life, so undoTarget_ cannot confuse a generator with a contour number.
        if (undoTarget_ != generator_ || backupSpectrum_.size() != size_t(kAmplitudes)) return;
        std::copy(backupSpectrum_.begin(), backupSpectrum_.end(), patch_.GeneratorHarmonics[generator_ - 1]);
        std::copy(backupSpectrum_.begin(), backupSpectrum_.end(), viewBuffer());
        markChanged();
        session_.RebuildGenerator(generator_, true);
        return;
    }
    if (undoTarget_ != contour_ || backupPoints_.empty()) return;
    closingSteps([&] {
        if (spectral_) {
            std::copy(backupSpectrum_.begin(), backupSpectrum_.end(), spectrum());
            synthesize();
        } else {
            float* p = points();
            for (int i = 0; i < kContourTableFloats; ++i) StoreRelaxed(p[i], backupPoints_[size_t(i)]);
        }
    });
}

// ---- Wave sources and imports ----

void ContourEditor::TakeWaveSource(int32_t tag, int32_t wave, bool ctrl) {
    // A contour cannot be its own source.
    if (!generator_ && tag == kSourceContours && wave == contour_) return;
    if (generator_) {
        bool taken = false;
        session_.ApplyEdit(
            false,
            [&] {
                const SourceWave s = FindSourceWave(patch_, session_.WaveTables(), tag, wave);
                if (!s.Data) return;
                std::vector<float> padded = PaddedWave(s);
                SetGeneratorFromWave(patch_, generator_, padded);
                taken = true;
            },
            kAllPages, kAllPages);
        // The source is looked up inside the apply and may not exist; then nothing is marked as
        // changed or rebuilt.
        if (!taken) return;
        showContour(false);
        markChanged();
        session_.RebuildGenerator(generator_, true);
        return;
    }
    applyContourEdit([&] {
        const SourceWave s = FindSourceWave(patch_, session_.WaveTables(), tag, wave);
        if (!s.Data) return;
        // The source may be read in place (a contour without band limiting): copy it first.
        std::vector<float> padded = PaddedWave(s);
        float* p = points();
        std::vector<float> out(kContourTableFloats, 0.0f);
        XContours& c = patch_.Contours;
        if (ctrl) {
            // With Ctrl the contour takes over the source's own size and samples, where the plain
            // case fits the wave to the present size. The padded wave has two samples in front,
            // hence the copy from index 2.
            const int bits = std::min(s.Log2Size, kContourMaxBits);
            const int size = 1 << bits;
            // A longer wave than the block holds is resampled to its 8,192 points.
            if (bits < s.Log2Size)
                ResamplePolynomial(std::span<float>(out.data(), size_t(size)), false, padded);
            else
                std::copy_n(padded.begin() + 2, size, out.begin());
            StoreRelaxed(c.Bits[contour_], bits);
            StoreRelaxed(c.MinWindow[contour_], 1);
            // The upper window also stays within the source's TopLevel.
            StoreRelaxed(c.MaxWindow[contour_],
                         std::max(std::min({size / 2 - 1, s.TopLevel, MaxWindowSetting()}), 1));
            size_ = size;
        } else {
            ResamplePolynomial(std::span<float>(out.data(), size_t(size_)), true, padded);
        }
        // The whole block is written, so entries past the new size become 0 instead of keeping old
        // points.
        for (int i = 0; i < kContourTableFloats; ++i) StoreRelaxed(p[i], out[size_t(i)]);
        if (size_ < 4) StoreRelaxed(c.Bandlimit[contour_], 0);
        showContour(true);
        markChanged();
    });
}

void ContourEditor::ImportWave(std::vector<float> samples, bool synthetize) {
    // Two guard samples before and three after make 5, so 6 is the least that holds a sample.
    if (samples.size() < 6) return;
    if (generator_) {
        SetGeneratorFromWave(patch_, generator_, samples);
        showContour(false);
        markChanged();
        session_.RebuildGenerator(generator_, true);
        return;
    }
    std::vector<float> out(size_t(size_), 0.0f);
    if (synthetize)
        AnalyseSpectrum(out, true, true, samples);
    else
        ResamplePolynomial(out, true, samples);
    closingSteps([&] {
        float* p = points();
        for (int i = 0; i < kContourTableFloats; ++i) StoreRelaxed(p[i], i < size_ ? out[size_t(i)] : 0.0f);
    });
}

void ContourEditor::ImportArray(const std::vector<float>& samples, int count, bool synthetize) {
    if (generator_) return;
    count = std::min(count, kContourCount - contour_);
    if (count <= 0) return;
    SetLastCount(count);
    // Each contour gets an equal share and a remainder is dropped: 1000 samples over 3 contours
    // give 333 each, with the last one unused.
    const int64_t s = int64_t(samples.size()) / count;
    if (s <= 4) return;
    closingSteps([&] {
        XContours& c = patch_.Contours;
        // The run takes over the first contour's settings, because each share below is converted
        // to that contour's size_.
        for (int t = contour_ + 1; t < contour_ + count; ++t) {
            StoreRelaxed(c.Bandlimit[t], c.Bandlimit[contour_]);
            StoreRelaxed(c.Bits[t], c.Bits[contour_]);
            StoreRelaxed(c.MinWindow[t], c.MinWindow[contour_]);
            StoreRelaxed(c.MaxWindow[t], c.MaxWindow[contour_]);
        }
        std::vector<float> work(size_t(s) + 5);
        std::vector<float> out(static_cast<size_t>(size_));
        for (int j = 0; j < count; ++j) {
            std::copy_n(samples.begin() + j * s, s, work.begin() + 2);
            // The share is treated as one period of a cycle: its last two samples go in front and
            // its first three behind. With s = 8 the samples fill work[2..9], work[0..1] repeat
            // samples 6 and 7, and work[10..12] repeat samples 0 to 2.
            work[0] = work[size_t(s)];
            work[1] = work[size_t(s) + 1];
            work[size_t(s) + 2] = work[2];
            work[size_t(s) + 3] = work[3];
            work[size_t(s) + 4] = work[4];
            std::fill(out.begin(), out.end(), 0.0f);
            if (synthetize)
                AnalyseSpectrum(out, true, false, work);
            else
                ResamplePolynomial(out, false, work);
            float* p = ContourPoints(patch_, contour_ + j);
            for (int i = 0; i < kContourTableFloats; ++i)
                StoreRelaxed(p[i], i < size_ ? out[size_t(i)] : 0.0f);
            // The closing steps write the guard of the shown contour alone, so each contour of the
            // run gets its own here.
            StoreRelaxed(p[size_], LoadRelaxed(p[0]));
            c.Built[contour_ + j] = 0;
        }
        // Dividing by one common peak after all contours are written keeps their levels relative
        // to each other.
        mv::NormalizeContours(patch_, contour_, count);
    });
}

// Strokes on the spectrum would be lost with the buffers, so they are synthesised before the final
// apply.
void ContourEditor::Close() {
    if (!generator_ && spectral_) {
        applyContourEdit([&] {
            synthesize();
            markChanged();
        });
    }
    applyPlain();
}

// ---- The sound editor's handler ----

void ImportWaveIntoGenerator(AuxEditSession& session, int32_t tag, int32_t wave) {
    XPatch* patch = session.ShownPatch();
    const int g = std::clamp(session.CurrentGenerator(), 1, kGeneratorCount);
    // Generators count from 1 but wave numbers from 0, so generator g is wave g - 1.
    if (!patch || (tag == kSourceGenerators && wave == g - 1)) return;
    bool taken = false;
    session.ApplyEdit(
        false,
        [&] {
            const SourceWave s = FindSourceWave(*patch, session.WaveTables(), tag, wave);
            if (!s.Data) return;
            std::vector<float> padded = PaddedWave(s);
            SetGeneratorFromWave(*patch, g, padded);
            taken = true;
        },
        ContourEditor::kAllPages, ContourEditor::kAllPages);
    // A source that was not found leaves the sound unmodified and skips the rebuild.
    if (!taken) return;
    session.SetModified();
    session.RebuildGenerator(g, true);
}

} // namespace mv
