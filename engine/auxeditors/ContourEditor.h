#pragma once
// The contour window's state and commands without the window: which contour or generator it
// shows, the point, spectral and generator views with their settings, drawing strokes, the menu
// commands and the calculator. TContoursForm draws it and feeds it events; tests drive it
// headless through a stub session.
#include <array>
#include <cstdint>
#include <functional>
#include <span>
#include <string>
#include <vector>

#include "engine/auxeditors/ContourCalc.h"
#include "engine/auxeditors/WaveSources.h"
#include "engine/patch/XPatch.h"

namespace mv {

class AuxEditSession;

enum ContourViewKind { PointView = 0, SpectralView = 1, GeneratorView = 2 };
enum ContourDrawMode { DrawLines = 0, DrawSteps = 1, DrawBars = 2 };

// The Grid selector's values per view (point and spectral views up to 4096, generators up to 64).
std::span<const int32_t> ContourGridValues(int view);

struct ContourModifiers {
    bool Alt = false;
    bool Shift = false;
    bool Ctrl = false;
};

class ContourEditor {
public:
    // Editor page numbers an apply refreshes (when it refreshes): every page, or the wavetable pages.
    static constexpr int32_t kAllPages = 27;
    static constexpr int32_t kFirstWavetablePage = 22;
    static constexpr int32_t kLastWavetablePage = 25;

    // generator 0: contour mode at the part's EditedContour; 1..4: that generator.
    ContourEditor(AuxEditSession& session, XPatch& patch, int generator);
    // Stores the shown contour as the part's EditedContour.
    ~ContourEditor();

    XPatch& Patch() const { return patch_; }
    int Generator() const { return generator_; }
    int Contour() const { return contour_; }
    int Size() const { return size_; }
    bool Spectral() const { return spectral_; }
    int Component() const { return component_; } // 1 imaginary (sine), 0 real
    int View() const { return generator_ ? GeneratorView : spectral_ ? SpectralView : PointView; }
    int32_t MaxWindowSetting() const;
    int32_t WindowLimit() const; // the window sliders' maximum for the shown contour

    // Per view: Range index 0..7, Grid step (0 none), draw mode; stored settings are clamped to
    // their selectors' items.
    std::array<int32_t, 3> Range{0, 0, 0};
    std::array<int32_t, 3> Grid{0, 0, 0};
    std::array<int32_t, 3> Draw{DrawLines, DrawBars, DrawBars};
    void SetViewSettings(int view, int32_t range, int32_t grid, int32_t draw);

    // The displayed count (points, harmonics or amplitudes) and value i of the shown view.
    int DisplayCount() const;
    float ValueAt(int i) const;
    std::string Status;                 // the status label's text
    std::string ExpressionText() const; // the calculator field's text for the shown view

    // Header controls.
    void SelectContour(int contour);
    void SelectGenerator(int generator);
    void SetSizeIndex(int index); // Bits := index + 1
    void SetBandlimit(int32_t value);
    void SetMinWindow(int32_t value);
    void SetMaxWindow(int32_t value);
    void SetReduction(int32_t bits); // 11, 10, 9 or 8
    void SetNormalize(bool on);
    void SpectralClick(bool ctrl);
    void Update();

    // Drawing on a display of width W + 1 and height H + 1 pixels (left button).
    void MouseDown(int x, int y, int W, int H, ContourModifiers mods);
    void MouseMove(int x, int y, int W, int H, ContourModifiers mods);
    void MouseUp();
    bool Drawing() const { return drawing_; }
    void ZDown();
    void ZUp();

    // Menu commands of the contour mode.
    void Linear(int sign);
    void Stretch();
    void Expand();
    void NormalizeContours(int count);
    void CopyContour();
    int CopySource() const { return copySource_; }
    void PasteContours(int count);
    // The calculator: empty on success, else the message to show (values restored, text kept).
    std::string Calc(const std::string& text);
    void Uncalc();

    // Wave sources and imports. TakeWaveSource is the window's wave-source handler (raw copy with
    // Ctrl). The imports take a WAV file's samples as read (guarded for ImportWave: two before,
    // three after; unguarded for ImportArray).
    void TakeWaveSource(int32_t tag, int32_t wave, bool ctrl);
    void ImportWave(std::vector<float> guardedSamples, bool synthetize);
    void ImportArray(const std::vector<float>& samples, int count, bool synthetize);

    // The window closes: the spectral view is synthesised and the edit applied with a refresh.
    void Close();

    // The process-wide count of the multi-contour commands (at least 1).
    static int LastCount();
    static void SetLastCount(int count);

private:
    void showContour(bool setGuard);
    void markChanged();
    void applyContourEdit(const std::function<void()>& edit);
    void applyPlain();
    void closingSteps(const std::function<void()>& edit);
    void writeGuard();
    void drawStep(int x, int y, int W, int H, ContourModifiers mods);
    float* points() const;
    float* spectrum();
    float* viewBuffer();
    void analyse();
    void synthesize();

    AuxEditSession& session_;
    XPatch& patch_;
    int generator_ = 0;
    int contour_ = 0;
    int copySource_ = -1;
    int size_ = 2;
    bool spectral_ = false;
    int component_ = 1;
    bool drawing_ = false;
    bool zHeld_ = false;
    float lastValue_ = 0.0f, zValue_ = 0.0f;
    int lastX_ = 0, lastY_ = 0;
    float realScale_ = 1.0f, imagScale_ = 1.0f;
    std::vector<std::vector<float>> buffers_; // per contour its spectrum, per generator its view copy
    std::array<float, 14> guardSave_{};       // the entry at 2^k before the guard entry overwrote it
    ContourCalculator calculator_;
    int undoTarget_ = -1;
    std::vector<float> backupSpectrum_, backupPoints_;
};

// The sound editor's wave-source handler: the wave an item names analysed into the editor's
// current generator (part wavetables give that wave too). A generator source equal to the
// target does nothing.
void ImportWaveIntoGenerator(AuxEditSession& session, int32_t tag, int32_t wave);

} // namespace mv
