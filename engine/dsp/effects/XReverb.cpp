#include "engine/dsp/effects/XReverb.h"

#include "common/RelaxedCells.h"

#include <algorithm>
#include <bit>
#include <cmath>
#include <cstddef>
#include <cstring>
#include <iterator>
#include <memory>
#include <numbers>
#include <utility>

#include "common/CommonUnit.h"
#include "engine/dsp/effects/EffectLanes.h"
#include "engine/dsp/effects/EffectTable.h"
#include "engine/dsp/effects/XEffects.h"
#include "engine/dsp/tables/XorShiftSkip.h"
#include "engine/patch/PatchInit.h"

namespace mv {

using namespace fx;

namespace {

// Destination ids: reverb 1's eighteen cells from 63, reverb 2's from 81, in this order.
enum : int {
    kWet,
    kDry,
    kCross,
    kRoomSize,
    kEarlyDelay,
    kEarlyLevel,
    kEarlyDamp,
    kEarlyFeedback,
    kLowPass,
    kLowPass2,
    kHighPass,
    kHighPass2,
    kDamp,
    kDiffuse,
    kWidth,
    kPan,
    kInput,
    kMix
};
constexpr int kReverb1 = 63, kReverb2 = 81, kRoutingCell = 99, kFeedback1 = 108, kFeedback2 = 109;
// Gain, InputLate, EarlyLate, EarlyThru of reverb 1 from 110, of reverb 2 from 114.
constexpr int kLate1 = 110, kLate2 = 114, kEarlyDiffuse1 = 118, kEarlyDiffuse2 = 119;
constexpr int kAuxverb = 128; // Wet, Thru, WetInput, DryInput, Pass, Output

// The base of the default lengths' power law where the patch has none (0 or below): with it the
// default lines of a run grow from density / base^((N - 1) / N) to density.
constexpr float kDefaultLengthBase = 2.0f;

// The fixed Timeverb lengths in seconds, lanes 1..4 of tank 1, then of tank 2.
constexpr float kTankDelays[2][4] = {{0.153129f, 0.210389f, 0.127837f, 0.256891f},
                                     {0.174713f, 0.192303f, 0.125f, 0.219991f}};
constexpr float kTankDiffusors[2][4] = {{0.020346f, 0.024421f, 0.031604f, 0.027333f},
                                        {0.022904f, 0.029291f, 0.013458f, 0.019123f}};
// The shortest decay time the Timeverb takes (a time of 0 or below would make the gains undefined).
constexpr float kMinDecayTime = 0.01f;

uint32_t SeedOf() {
    const uint32_t k = DrawPatchRandom(3072) + 1024;
    const int64_t sum = int64_t(DrawPatchRandom(0x7FFFFFFFu)) + int64_t(DrawPatchRandom(0x7FFFFFFFu));
    uint32_t s = std::bit_cast<uint32_t>(float(sum));
    if (s == 0) s = 0x9E3779B9u; // a zero state would stay zero
    return XorShiftJump(s, int(k));
}

float RandomUnit() {
    return float(DrawPatchRandom(1u << 24)) * (1.0f / 16777216.0f);
}

float Base(float b) {
    return std::isfinite(b) && b > 0.0f ? b : kDefaultLengthBase;
}

// The four lane lengths of line j of one kind, per reverb (lanes 2 r, 2 r + 1), in seconds.
struct Run {
    int Count;
    const float* Taps;
    const float* TapL; // null: the all-pass reflections
    const float* TapR;
    float Dispersion, Density, Spread, ReflL, ReflR;
    float Default(int j, int total, int first, float base) const {
        const int k = first + j;
        const float len = (1.0f + float(k + 1) * Dispersion / float(total)) * Density /
                          std::pow(base, float(total - 1 - k) / float(total));
        return len < 0.0f ? 0.0f : len;
    }
};

// A line's length in samples: lengths that are not finite or negative give 0, above one second 1.
int32_t LineSamples(float seconds, float rate) {
    const float s = std::min(Seconds(seconds), 1.0f);
    // A rate beyond any real one (or not a number) must not overflow the conversion; a second at
    // four times 192 kHz is the longest line a real rate needs.
    const double samples = double(s) * double(rate);
    if (!(samples > 0.0)) return NextPrime(0);
    return NextPrime(int32_t(std::min(std::trunc(samples), double(1 << 20))));
}

void TakeLine(XEffectLines& lines, XWaveMemory* memory, const int32_t (&n)[4], float* (&buffers)[4],
              int32_t (&lengths)[4], int32_t (&write)[4], int32_t (&cleared)[4], int32_t advanced) {
    if (memory == nullptr) {
        // The lengths alone: the lines come when the reverb is switched on.
        for (int l = 0; l < 4; ++l) {
            lengths[l] = std::max(n[l], 1);
            buffers[l] = nullptr;
            write[l] = 0;
        }
        return;
    }
    // Early and comb lines keep a copy of their position 0 after their end (see ReverbProcess).
    int32_t longest = 2;
    for (int32_t v : n) longest = std::max(longest, v + 1);
    // Sizes of powers of two, so a new object finds the blocks an old one gave back; a rebuild keeps
    // the lines it holds where they are long enough.
    const int32_t size = int32_t(std::bit_ceil(uint32_t(longest)));
    // Each lane reads and writes its own length only.
    int32_t used[4];
    bool written = lines.Taken() && lines.Count() == 4 && size <= lines.Capacity();
    for (int l = 0; l < 4; ++l) {
        lengths[l] = std::max(n[l], 1);
        used[l] = lengths[l] + 1;
        written = written && lengths[l] <= cleared[l] && cleared[l] < lines.Capacity();
    }
    // Kept lanes no longer than when last cleared: the runs since wrote only their first positions
    // and the copy of position 0 after the end, so a rebuild after a short run clears little.
    if (written)
        for (int l = 0; l < 4; ++l) {
            lines.Line(l)[cleared[l]] = 0.0f;
            used[l] = std::min(advanced, cleared[l]);
        }
    lines.Take(*memory, {4, size, true}, used);
    for (int l = 0; l < 4; ++l) {
        buffers[l] = lines.Line(l);
        write[l] = 0;
        cleared[l] = lengths[l];
    }
}

void Derive(ReverbState& s, const XPatch& p, bool mod) {
    auto pair = [&](int c) { return mod ? CellPair(p, kReverb1 + c, kReverb2 + c) : Zero(); };
    auto cells = [&](int a, int b) { return mod ? CellPair(p, a, b) : Zero(); };
    const F4 scale = Load(p.Derived.FxFilterScale);
    (LoadLanesRelaxed(p.ReverbInput) + pair(kInput)).Store(s.InputLevel);
    const float r = LoadRelaxed(p.ReverbRouting) + (mod ? Cell(p, kRoutingCell) : 0.0f);
    F4(0.0f, 0.0f, r, r).Store(s.Routing);
    (LoadLanesRelaxed(p.ReverbGain) + cells(kLate1, kLate2)).Store(s.Gain);
    FilterCoefficient(LoadLanesRelaxed(p.ReverbLowPass) + pair(kLowPass), scale).Store(s.InLowCoef);
    FilterCoefficient(LoadLanesRelaxed(p.ReverbLowPass2) + pair(kLowPass2), scale).Store(s.OutLowCoef);
    FilterCoefficient(LoadLanesRelaxed(p.ReverbHighPass) + pair(kHighPass), scale).Store(s.InHighCoef);
    FilterCoefficient(LoadLanesRelaxed(p.ReverbHighPass2) + pair(kHighPass2), scale).Store(s.OutHighCoef);
    (LoadLanesRelaxed(p.ReverbDry) + pair(kDry)).Store(s.Dry);
    const F4 c = LoadLanesRelaxed(p.ReverbCross) + pair(kCross);
    c.Store(s.InputCross);
    (F4(1.0f) - c).Store(s.InputDirect);
    PanGains(LoadLanesRelaxed(p.ReverbPan) + pair(kPan)).Store(s.PanGain);
    const F4 w = LoadLanesRelaxed(p.ReverbStereoWidth) + pair(kWidth);
    const F4 wet = LoadLanesRelaxed(p.ReverbWet) + pair(kWet);
    ((F4(0.5f) + F4(0.5f) * w) * wet).Store(s.WetDirect);
    (F4(0.5f) * (F4(1.0f) - w) * wet).Store(s.WetCross);
    const F4 room = Clamp(LoadLanesRelaxed(p.ReverbRoomSize) + pair(kRoomSize), 0.0f, 1.0f);
    const F4 inv = F4(1.0f) - room;
    const F4 curve = F4(1.0f) - inv * inv * inv;
    curve.Store(s.RoomCurve);
    const F4 feedback = F4(0.99f) * curve;
    feedback.Store(s.CombFeedback);
    (F4(0.6f) * feedback + LoadLanesRelaxed(p.ReverbDistance)).Store(s.RoomLength);
    const F4 damp = Clamp(LoadLanesRelaxed(p.ReverbDamp) + pair(kDamp), 0.0f, 1.0f);
    (F4(0.95f) * damp * damp).Store(s.DampBase);
    (LoadLanesRelaxed(p.ReverbMix) + pair(kMix)).Store(s.OutputMix);
    Clamp(LoadLanesRelaxed(p.ReverbEarlyDelay) + pair(kEarlyDelay), 0.0f, 1.0f).Store(s.EarlyDelay);
    Clamp(LoadLanesRelaxed(p.ReverbEarlyDamp) + pair(kEarlyDamp), 0.0f, 1.0f).Store(s.EarlyDamp);
    Clamp(LoadLanesRelaxed(p.ReverbEarlyFeedback) + pair(kEarlyFeedback), 0.0f, 1.0f).Store(s.EarlyFeedback);
    (LoadLanesRelaxed(p.ReverbEarlyLevel) + pair(kEarlyLevel)).Store(s.EarlyLevel);
    (LoadLanesRelaxed(p.ReverbEarlyLate) + cells(kLate1 + 2, kLate2 + 2)).Store(s.EarlyLate);
    (LoadLanesRelaxed(p.ReverbEarlyThru) + cells(kLate1 + 3, kLate2 + 3)).Store(s.EarlyThru);
    (LoadLanesRelaxed(p.ReverbInputLate) + cells(kLate1 + 1, kLate2 + 1)).Store(s.InputLate);
    Clamp(LoadLanesRelaxed(p.ReverbEarlyDiffuse) + cells(kEarlyDiffuse1, kEarlyDiffuse2), 0.0001f, 1.0f)
        .Store(s.EarlySize);
    Clamp(LoadLanesRelaxed(p.ReverbDiffuse) + pair(kDiffuse), 0.012f, 1.0f).Store(s.CombSize);
    Clamp(LoadLanesRelaxed(p.ReverbFeedback) + cells(kFeedback1, kFeedback2), -1.0f, 1.0f)
        .Store(s.AllPassGain);
    LoadLanesRelaxed(p.ReverbMod).Store(s.Mod);
    LoadLanesRelaxed(p.ReverbRate).Store(s.Rate);
    LoadLanesRelaxed(p.ReverbRandom).Store(s.Random);
    // Above 1 the modulators' smoothing grows without bound.
    Clamp(LoadLanesRelaxed(p.ReverbSmooth), 0.0f, 1.0f).Store(s.Smooth);
    Clamp(LoadLanesRelaxed(p.ReverbInterpolate), 0.0f, 1.0f).Store(s.Interpolate);
    // The Timeverb's lane gains: the cells add to lanes 1 and 2.
    const float* gains[6] = {p.TimeverbWet,      p.TimeverbThru, p.TimeverbWetInput,
                             p.TimeverbDryInput, p.TimeverbPass, p.TimeverbOutput};
    float* out[6] = {s.TvWet, s.TvThru, s.TvWetInput, s.TvDryInput, s.TvPass, s.TvOutput};
    for (int k = 0; k < 6; ++k) {
        const float m = mod ? Cell(p, kAuxverb + k) : 0.0f;
        (LoadLanesRelaxed(gains[k]) + F4(m, m, 0.0f, 0.0f)).Store(out[k]);
    }
    s.EffectRate = EffectRate(p);
}

} // namespace

XReverb::XReverb(XPatch* patch)
    : patch_(patch), block_(new XEffectBlock(sizeof(ReverbState))), early_(new XEffectLines[kReverbLines]),
      comb_(new XEffectLines[kReverbLines]), allPass_(new XEffectLines[kReverbLines]) {}

XReverb::~XReverb() {
    FreeNetwork();
    FreeTimeverb();
    delete block_;
}

XReverb* XReverb::Create(XPatch* patch) {
    return BuildEffect(new XReverb(patch), [](XReverb& r) { r.Rebuild(); });
}

void XReverb::Rebuild() {
    // The lines stay: what was written into them since their clear is still to clear.
    const int32_t advanced = State().Advanced;
    std::memset(block_->Data(), 0, sizeof(ReverbState));
    State().Advanced = advanced;
    builtRate_ = 0.0f;
    SeedModulators();
    BuildNetwork();
    AllocTimeverb();
}

void XReverb::ClearSignal() {
    ReverbState& s = State();
    for (int j = 0; j < kReverbLines; ++j) {
        early_[j].Clear();
        comb_[j].Clear();
        allPass_[j].Clear();
    }
    timeverb_.Clear();
    auto zero = [](float* state) { std::memset(state, 0, 4 * sizeof(float)); };
    for (float* state : {s.InLowState, s.OutLowState, s.InHighState, s.OutHighState, s.EarlyOut, s.InputLate})
        zero(state);
    for (ReverbLine* lines : {s.Early, s.Comb})
        for (int j = 0; j < kReverbLines; ++j) {
            zero(lines[j].DampState);
            zero(lines[j].InterpState);
            zero(lines[j].DCState);
        }
    for (AllPassLine& line : s.AllPass) zero(line.DCState);
    for (TimeverbTank& tank : s.Tank) {
        zero(tank.LowState);
        zero(tank.DampState);
    }
    s.QuietRun = 0;
    s.TankQuietRun = 0;
}

void* XReverb::NetworkBlock() const {
    return block_->Data();
}
ReverbState& XReverb::State() const {
    return *static_cast<ReverbState*>(block_->Data());
}

void XReverb::SeedModulators() {
    for (ReverbModulator& m : State().Modulators) {
        for (uint32_t& s : m.JitterSeed) s = SeedOf();
        for (int l = 0; l < 4; ++l) {
            m.Countdown[l] = int32_t(RandomUnit() * 22768.0f) + 22188;
            m.TargetSeed[l] = SeedOf();
        }
        m.TargetSteps = 0;
    }
}

namespace {

// What the network's lengths are made of, read as a host's automation may store it meanwhile.
struct NetworkInputs {
    int32_t Counts[3]; // early, comb, all-pass, held to 0..16
    float Taps[2][3][16];
    float TapL[2][2][16], TapR[2][2][16]; // early and comb lines
    float EarlyDispersion[2], EarlyDensity[2], EarlySpread[2];
    float Dispersion[2], Density[2], Spread[2], Reflections[4];
    float Bases[2][3];
    float Rate;
};

template <size_t N>
void LoadCells(float (&to)[N], const float (&from)[N]) {
    for (size_t i = 0; i < N; ++i) to[i] = LoadRelaxed(from[i]);
}

NetworkInputs InputsOf(const XPatch& p) {
    NetworkInputs in{};
    in.Counts[0] = std::clamp(LoadRelaxed(p.ReverbEarlyCombLines), 0, kReverbLines);
    in.Counts[1] = std::clamp(LoadRelaxed(p.ReverbCombLines), 0, kReverbLines);
    in.Counts[2] = std::clamp(LoadRelaxed(p.ReverbAllPassLines), 0, kReverbLines);
    for (int r = 0; r < 2; ++r) {
        const bool aux = r == 1;
        LoadCells(in.Taps[r][0], aux ? p.AuxReverbEarlyCombTap : p.ReverbEarlyCombTap);
        LoadCells(in.Taps[r][1], aux ? p.AuxReverbCombTap : p.ReverbCombTap);
        LoadCells(in.Taps[r][2], aux ? p.AuxReverbAllPassTap : p.ReverbAllPassTap);
        LoadCells(in.TapL[r][0], aux ? p.AuxReverbEarlyCombTapL : p.ReverbEarlyCombTapL);
        LoadCells(in.TapR[r][0], aux ? p.AuxReverbEarlyCombTapR : p.ReverbEarlyCombTapR);
        LoadCells(in.TapL[r][1], aux ? p.AuxReverbCombTapL : p.ReverbCombTapL);
        LoadCells(in.TapR[r][1], aux ? p.AuxReverbCombTapR : p.ReverbCombTapR);
        const int lane = 2 * r;
        in.EarlyDispersion[r] = LoadRelaxed(p.ReverbEarlyDispersion[lane]);
        in.EarlyDensity[r] = LoadRelaxed(p.ReverbEarlyDensity[lane]);
        in.EarlySpread[r] = LoadRelaxed(p.ReverbEarlyStereoSpread[lane]);
        in.Dispersion[r] = LoadRelaxed(p.ReverbDispersion[lane]);
        in.Density[r] = LoadRelaxed(p.ReverbDensity[lane]);
        in.Spread[r] = LoadRelaxed(p.ReverbStereoSpread[lane]);
        in.Bases[r][0] = Base(LoadRelaxed(aux ? p.AuxReverbEarlyCombBase : p.ReverbEarlyCombBase));
        in.Bases[r][1] = Base(LoadRelaxed(aux ? p.AuxReverbCombBase : p.ReverbCombBase));
        in.Bases[r][2] = Base(LoadRelaxed(aux ? p.AuxReverbAllPassBase : p.ReverbAllPassBase));
    }
    LoadCells(in.Reflections, p.ReverbReflections);
    in.Rate = EffectRate(p);
    return in;
}

// Equal for equal inputs: whether a network built aside still is the one the patch asks for.
uint64_t KeyOf(const NetworkInputs& in) {
    static_assert(sizeof(NetworkInputs) % 4 == 0);
    uint32_t words[sizeof(NetworkInputs) / 4];
    std::memcpy(words, &in, sizeof words);
    uint64_t h = 0xCBF29CE484222325ull;
    for (const uint32_t w : words) h = (h ^ w) * 0x100000001B3ull;
    return h;
}

// Lengths in samples per kind, line and lane.
void NetworkLengths(const NetworkInputs& in, int32_t (&lengths)[3][kReverbLines][4]) {
    const int early = in.Counts[0], comb = in.Counts[1], allPass = in.Counts[2];
    const float rate = in.Rate;
    for (int r = 0; r < 2; ++r) {
        const int lane = 2 * r;
        const Run e{early,
                    in.Taps[r][0],
                    in.TapL[r][0],
                    in.TapR[r][0],
                    in.EarlyDispersion[r],
                    in.EarlyDensity[r],
                    in.EarlySpread[r],
                    0.0f,
                    0.0f};
        const Run c{comb,          in.Taps[r][1], in.TapL[r][1], in.TapR[r][1], in.Dispersion[r],
                    in.Density[r], in.Spread[r],  0.0f,          0.0f};
        const Run a{allPass, in.Taps[r][2],        nullptr,
                    nullptr, in.Dispersion[r],     in.Density[r],
                    0.0f,    in.Reflections[lane], in.Reflections[lane + 1]};
        const float earlyBase = in.Bases[r][0], combBase = in.Bases[r][1], allPassBase = in.Bases[r][2];
        const int late = comb + allPass;
        auto tapped = [](const Run& run, int j, float deflt) {
            const float t = run.Taps[j];
            float d = (t > 0.0f || std::isnan(t))
                          ? (1.0f + float(j + 1) * run.Dispersion / float(run.Count)) * run.Density * t
                          : deflt + t;
            return d < 0.0f ? 0.0f : d;
        };
        for (int j = 0; j < early; ++j) {
            const float d = tapped(e, j, e.Default(j, early, 0, earlyBase));
            float left = e.TapL[j] * d, right = e.TapR[j] * d * (1.0f + e.Spread / 100.0f);
            if ((j & 1) == 0) std::swap(left, right);
            lengths[0][j][lane] = LineSamples(left, rate);
            lengths[0][j][lane + 1] = LineSamples(right, rate);
        }
        for (int j = 0; j < comb; ++j) {
            const float d = tapped(c, j, c.Default(j, late, 0, combBase));
            float left = c.TapL[j] * d, right = c.TapR[j] * d * (1.0f + c.Spread / 100.0f);
            if ((j & 1) == 1) std::swap(left, right);
            lengths[1][j][lane] = LineSamples(left, rate);
            lengths[1][j][lane + 1] = LineSamples(right, rate);
        }
        for (int j = 0; j < allPass; ++j) {
            const float d = 10.0f * tapped(a, j, a.Default(j, late, comb, allPassBase));
            lengths[2][j][lane] = LineSamples(a.ReflL * d, rate);
            lengths[2][j][lane + 1] = LineSamples(a.ReflR * d, rate);
        }
    }
}

} // namespace

void XReverb::BuildNetwork() {
    ClearNetwork();
    XPatch& p = *patch_;
    XWaveMemory& memory = RecordMemory(p);
    // A reverb never switched on sets its lengths and takes no lines (nothing runs it): TakeLines
    // builds them when it is on; lines once taken stay.
    networkLines_ = networkLines_ || Wanted();
    const NetworkInputs in = InputsOf(p);
    int32_t lengths[3][kReverbLines][4] = {};
    NetworkLengths(in, lengths);
    XWaveMemory* lines = networkLines_ ? &memory : nullptr;
    XEffectLines* kinds[3] = {early_.get(), comb_.get(), allPass_.get()};
    const int32_t advanced = State().Advanced;
    for (int k = 0; k < 3; ++k)
        for (int j = 0; j < in.Counts[k]; ++j) {
            float* buffers[4];
            int32_t used[4], write[4];
            TakeLine(kinds[k][j], lines, lengths[k][j], buffers, used, write, cleared_[k][j], advanced);
        }
    placeNetwork(lengths, in.Counts, in.Rate);
}

void XReverb::placeNetwork(const int32_t (&lengths)[3][kReverbLines][4], const int32_t (&counts)[3],
                           float rate) {
    ReverbState& s = State();
    const XEffectLines* kinds[3] = {early_.get(), comb_.get(), allPass_.get()};
    auto place = [&](int k, int j, float*(&buffers)[4], int32_t(&length)[4], int32_t(&write)[4]) {
        const XEffectLines& held = kinds[k][j];
        for (int l = 0; l < 4; ++l) {
            length[l] = std::max(lengths[k][j][l], 1);
            buffers[l] = networkLines_ && held.Taken() ? held.Line(l) : nullptr;
            write[l] = 0;
        }
    };
    for (int j = 0; j < counts[0]; ++j) {
        ReverbLine& line = s.Early[j];
        place(0, j, line.Buffer, line.Length, line.Write);
        for (int l = 0; l < 4; ++l) line.LengthScale[l] = float(line.Length[l] - 2);
    }
    for (int j = 0; j < counts[1]; ++j) {
        ReverbLine& line = s.Comb[j];
        place(1, j, line.Buffer, line.Length, line.Write);
        for (int l = 0; l < 4; ++l) line.LengthScale[l] = float(line.Length[l] - 2);
    }
    for (int j = 0; j < counts[2]; ++j) {
        AllPassLine& line = s.AllPass[j];
        place(2, j, line.Buffer, line.Length, line.Write);
    }
    // Lines left out of this network were written in runs this count does not hold: their next
    // take clears them whole.
    for (int k = 0; k < 3; ++k)
        for (int j = counts[k]; j < kReverbLines; ++j)
            for (int32_t& c : cleared_[k][j]) c = 0;
    s.Advanced = 0;
    s.EarlyCount = counts[0];
    s.CombCount = counts[1];
    s.AllPassCount = counts[2];
    builtRate_ = rate;
}

void XReverb::StageNetwork() {
    ReleaseSpentNetwork();
    staged_ = nullptr;
    auto fresh = [](std::unique_ptr<XEffectLines[]>& set) {
        if (set == nullptr)
            set.reset(new XEffectLines[kReverbLines]);
        else
            for (int j = 0; j < kReverbLines; ++j) set[j].Release();
    };
    fresh(asideEarly_);
    fresh(asideComb_);
    fresh(asideAllPass_);
    if (staging_ == nullptr) staging_ = std::make_unique<StagedNetwork>();
    StagedNetwork& st = *staging_;
    const NetworkInputs in = InputsOf(*patch_);
    st = StagedNetwork{};
    NetworkLengths(in, st.Lengths);
    std::copy(std::begin(in.Counts), std::end(in.Counts), std::begin(st.Counts));
    st.Rate = in.Rate;
    st.Key = KeyOf(in);
    st.Lines = networkLines_ || Wanted();
    XEffectLines* kinds[3] = {asideEarly_.get(), asideComb_.get(), asideAllPass_.get()};
    if (st.Lines)
        for (int k = 0; k < 3; ++k)
            for (int j = 0; j < st.Counts[k]; ++j) {
                // Lines new to the set: cleared whole.
                float* buffers[4];
                int32_t used[4], write[4], cleared[4] = {};
                TakeLine(kinds[k][j], &RecordMemory(*patch_), st.Lengths[k][j], buffers, used, write, cleared,
                         0);
            }
    staged_ = staging_.get();
}

bool XReverb::InstallStagedNetwork() {
    if (staged_ == nullptr) return false;
    const StagedNetwork& st = *std::exchange(staged_, nullptr);
    ClearNetwork();
    early_.swap(asideEarly_);
    comb_.swap(asideComb_);
    allPass_.swap(asideAllPass_);
    spent_ = true;
    networkLines_ = st.Lines;
    // The lines new to the set are clear as far as they reach.
    for (int k = 0; k < 3; ++k)
        for (int j = 0; j < st.Counts[k]; ++j)
            for (int l = 0; l < 4; ++l) cleared_[k][j][l] = st.Lines ? std::max(st.Lengths[k][j][l], 1) : 0;
    placeNetwork(st.Lengths, st.Counts, st.Rate);
    return st.Key == KeyOf(InputsOf(*patch_));
}

bool XReverb::StagedCurrent() const {
    return staged_ != nullptr && staged_->Key == KeyOf(InputsOf(*patch_)) &&
           staged_->Lines == (networkLines_ || Wanted());
}

bool XReverb::StagedFits() const {
    return staged_ != nullptr && staged_->Rate == EffectRate(*patch_) && (staged_->Lines || !Wanted());
}

void XReverb::DropStaged() {
    if (staged_ == nullptr) return;
    staged_ = nullptr;
    for (auto* set : {&asideEarly_, &asideComb_, &asideAllPass_})
        for (int j = 0; j < kReverbLines; ++j) (*set)[j].Release();
}

bool XReverb::ReleaseSpentNetwork() {
    if (!spent_) return false;
    for (auto* set : {&asideEarly_, &asideComb_, &asideAllPass_})
        for (int j = 0; j < kReverbLines; ++j) (*set)[j].Release();
    spent_ = false;
    return true;
}

bool XReverb::NetworkTakesNothing() const {
    return !networkLines_ && !Wanted();
}

void XReverb::ClearNetwork() {
    ReverbState& s = State();
    s.EarlyCount = s.CombCount = s.AllPassCount = 0;
    for (int j = 0; j < kReverbLines; ++j) {
        s.Early[j] = ReverbLine{};
        s.Comb[j] = ReverbLine{};
        s.AllPass[j] = AllPassLine{};
    }
    std::memset(s.MixSlots, 0, sizeof s.MixSlots);
}

void XReverb::FreeNetwork() {
    ClearNetwork();
    for (int j = 0; j < kReverbLines; ++j) {
        // Given back to the memory, where the next object's build of the same size finds them.
        early_[j].Release();
        comb_[j].Release();
        allPass_[j].Release();
    }
}

void XReverb::UpdateParams() {
    Derive(State(), *patch_, false);
}

void ReverbControl(void* state, XPatch* p) {
    Derive(*static_cast<ReverbState*>(state), *p, true);
}

bool XReverb::Wanted() const {
    const float* wet = patch_->ReverbWet;
    // A host's automation stores the cells meanwhile.
    return LoadRelaxed(wet[0]) != 0.0f || LoadRelaxed(wet[1]) != 0.0f || LoadRelaxed(wet[2]) != 0.0f ||
           LoadRelaxed(wet[3]) != 0.0f;
}

bool XReverb::LinesFit() const {
    return !Wanted() || (networkLines_ && timeverb_.Taken() &&
                         timeverb_.Length() >= ReverbLineSpec(EffectRate(*patch_)).Length);
}

void XReverb::TakeLines() {
    if (LinesFit()) return;
    BuildNetwork();
    AllocTimeverb();
    UpdateParams();
    UpdateTimeverb();
}

void XReverb::AllocTimeverb() {
    ReverbState& s = State();
    XEffectLineSpec spec = ReverbLineSpec(EffectRate(*patch_));
    if (spec.Length < 2) spec.Length = 2;
    if (timeverb_.Capacity() < spec.Length) FreeTimeverb(); // no tank may name lines given back
    if (!Wanted() && !timeverb_.Taken()) return;            // taken when the reverb is switched on
    // The tanks read no further than their lengths: one sample until UpdateTimeverb sets the
    // lengths and clears that far. Kept lines need no more clearing here.
    std::int32_t used[16];
    std::fill(std::begin(used), std::end(used), 1);
    timeverb_.Take(RecordMemory(*patch_), spec, spec.Count == 16 ? used : nullptr);
    for (int t = 0; t < 2; ++t) {
        TimeverbTank& tank = s.Tank[t];
        for (int l = 0; l < 4; ++l) {
            tank.Delay[l] = timeverb_.Line(8 * t + l);
            tank.Diffusor[l] = timeverb_.Line(8 * t + 4 + l);
            // One sample until the lengths are set.
            tank.DelayLength[l] = tank.DiffusorLength[l] = 1;
            tank.DelayPos[l] = tank.DiffusorPos[l] = 0;
        }
    }
}

void XReverb::FreeTimeverb() {
    ReverbState& s = State();
    for (TimeverbTank& tank : s.Tank) {
        for (int l = 0; l < 4; ++l) {
            tank.Delay[l] = tank.Diffusor[l] = nullptr;
            tank.DelayLength[l] = tank.DiffusorLength[l] = 0;
        }
    }
    timeverb_.Release();
}

void XReverb::UpdateTimeverb() {
    ReverbState& s = State();
    if (!timeverb_.Taken()) return;
    const float rate = EffectRate(*patch_);
    const int32_t capacity = timeverb_.Length();
    auto samples = [&](float seconds) {
        const int32_t n = int32_t(std::trunc(double(seconds) * double(rate)));
        return std::clamp(n, 1, capacity);
    };
    for (int t = 0; t < 2; ++t) {
        TimeverbTank& tank = s.Tank[t];
        for (int l = 0; l < 4; ++l) {
            tank.DelayLength[l] = samples(kTankDelays[t][l]);
            tank.DiffusorLength[l] = samples(kTankDiffusors[t][l]);
            tank.DelayPos[l] = tank.DiffusorPos[l] = 0;
            std::memset(tank.Delay[l], 0, std::size_t(tank.DelayLength[l]) * sizeof(float));
            std::memset(tank.Diffusor[l], 0, std::size_t(tank.DiffusorLength[l]) * sizeof(float));
        }
    }
    s.TankQuietRun = kQuietCap; // cleared: no tail until the Timeverb runs
    SetTimeverbFeedback(LoadRelaxed(patch_->TimeverbFeedback));
    SetTimeverbBands();
}

void XReverb::SetTimeverbFeedback(float g) {
    g = Hold(g, -0.99f, 0.99f);
    for (TimeverbTank& tank : State().Tank) F4(g, -g, g, -g).Store(tank.DiffusorGain);
}

void XReverb::SetTimeverbBands() {
    const XPatch& p = *patch_;
    const double rate = EffectRate(p);
    const double pi2 = 2.0 * std::numbers::pi;
    // Above 1 the crossover low-pass boosts near half the rate, and from rate / pi on it diverges.
    const double crossover = Hold(float(pi2 * double(LoadRelaxed(p.TimeverbCrossover)) / rate), 0.0f, 1.0f);
    const double dampHz = double(LoadRelaxed(p.TimeverbDamp));
    double a = 2.0;
    if (!(dampHz > 0.49 * rate))
        a = std::isfinite(dampHz) && dampHz > 0.0 ? 1.0 - std::cos(pi2 * dampHz / rate) : 0.0;
    auto time = [](float t) {
        return std::isfinite(t) && t > kMinDecayTime ? double(t) : double(kMinDecayTime);
    };
    const double mid = time(LoadRelaxed(p.TimeverbMidTime)), low = time(LoadRelaxed(p.TimeverbLowTime));
    for (int t = 0; t < 2; ++t) {
        TimeverbTank& tank = State().Tank[t];
        for (int l = 0; l < 4; ++l) {
            const double len = kTankDelays[t][l];
            const double f = std::pow(0.001, len / mid);
            tank.MidGain[l] = float(f);
            // The low gain (1 + k) f stays at most 1; k alone may not overflow where f is tiny.
            tank.LowBoost[l] = float(std::min(std::pow(0.001, len / low) / f - 1.0, 1e30));
            tank.CrossoverCoef[l] = float(crossover);
            // The damping low-pass's gain at TimeverbDamp is f; its limits where m is 0 (f = 1)
            // or infinite (no damping frequency) are 1 and 0.
            const double m = a > 0.0 ? (1.0 - f * f) / (2.0 * f * f * a) : HUGE_VAL;
            double coef;
            if (!(m > 1e-12))
                coef = 1.0;
            else if (!std::isfinite(m))
                coef = 0.0;
            else
                coef = (std::sqrt(1.0 + 4.0 * m) - 1.0) / (2.0 * m);
            tank.DampCoef[l] = float(coef);
        }
    }
}

// The reverb in the effect table.
namespace {

// The routines in the ids of its stage.
constexpr XFxRoutineId kProcessId = FxRoutineIdOf(int(XFxStage::Reverb), 0);
constexpr XFxRoutineId kProcessMatrixId = FxRoutineIdOf(int(XFxStage::Reverb), 1);
constexpr XFxRoutineId kControlId = FxRoutineIdOf(int(XFxStage::Reverb), 2);

const XFxRoutineEntry kReverbRoutines[] = {
    {kProcessId, ReverbProcess, "ReverbProcess"},
    {kProcessMatrixId, ReverbProcessMatrix, "ReverbProcessMatrix"},
    {kControlId, ReverbControl, "ReverbControl"},
};

XFxStageChoice ChooseReverb(const XPatch& p, const bool (&on)[kFxStages], XFxChainChoice&) {
    if (!on[int(XFxStage::Reverb)]) return {};
    return LoadRelaxed(p.MatrixReverb) < 16
               ? ActiveStage(p.Reverb->NetworkBlock(), kControlId, kProcessMatrixId, ReverbQuiet,
                             ReverbProcessMatrix, ReverbRunMatrix)
               : ActiveStage(p.Reverb->NetworkBlock(), kControlId, kProcessId, ReverbQuiet, ReverbProcess,
                             ReverbRun);
}

} // namespace

extern const XEffectRow kReverbRow;
const XEffectRow kReverbRow = {
    .Name = "Reverb",
    .Stage = uint8_t(XFxStage::Reverb),
    .Exists = [](const XPatch& p) { return p.Reverb != nullptr; },
    .Build = [](XPatch& p) { RebuildEffect(p.Reverb, p); },
    .Drop = [](XPatch& p) { DropEffect(p.Reverb); },
    .Update =
        [](XPatch& p) {
            p.Reverb->UpdateParams();
            p.Reverb->UpdateTimeverb();
        },
    .Clear = [](XPatch& p) { p.Reverb->ClearSignal(); },
    .Reset = [](XPatch& p) { p.Reverb->BuildNetwork(); }, // keeps the lines that are long enough
    .LinesFit = [](const XPatch& p) { return p.Reverb->LinesFit(); },
    .TakeLines = [](XPatch& p) { p.Reverb->TakeLines(); },
    .BuiltFor = [](const XPatch& p, float rate) { return p.Reverb->BuiltRate() == rate; },
    .On = [](const XPatch& p) { return p.Reverb && AnyLaneSet(p.ReverbWet) && p.Reverb->LinesFit(); },
    .Choose = ChooseReverb,
    .Routines = kReverbRoutines,
    .RoutingMemory = [](XPatch& p) -> float* { return p.Render.ReverbOutput; },
    .SyncRestart = nullptr,
    .MirrorWet = [](XPatch& p) { MirrorHalves(p.ReverbWet); },
};

} // namespace mv
