#include "engine/dsp/filters/Comb.h"

#include <cstring>

#include "engine/dsp/filters/VoiceFilters.h"
#include "engine/dsp/voice/DspRoutines.h"
#include "engine/dsp/voice/KernelTables.h"
#include "engine/dsp/voice/RelaxedLanes.h"
#include "engine/dsp/voice/TransferCurve.h"
#include "engine/dsp/voice/VoiceEngine.h"
#include "engine/patch/TuningTables.h"

namespace mv {
namespace {

constexpr int32_t kModeMask = 0x3F;
constexpr int32_t kClearing = 1;
constexpr int32_t kNoiseFill = 2;
// A zero generator state would stay zero: such a lane takes this one.
constexpr uint32_t kNoiseFallback = 0x2545F491u;
constexpr float kPoleLimit = 0.9995f;

// Samples of the lane's line in use: the prepared comb length, held to the buffer the voice has;
// 0 for a lane without a buffer.
inline int32_t LineLength(const XVoice& v, const XPatch& p, int l) {
    if (!v.LaneBuffer[l]) return 0;
    const int32_t n = p.Derived.CombDelayBytes[l] >> 2;
    const int32_t have = v.LaneBufferFloats[l];
    return n < 0 ? 0 : n < have ? n : have;
}

// The floats a note start clears or fills: the length rounded down to whole groups of four, and
// one group more.
inline int32_t StartSpan(int32_t length) {
    return (length & ~3) + 4;
}

template <int kLines>
void CombRender(XVoice* vp, XPatch* pp, XSynthGlobals*) {
    XVoice& v = *vp;
    XPatch& p = *pp;
    const XPatchDerived& d = p.Derived;
    XCombBlock& c = v.Comb;
    const int32_t mode = d.CombModeWord;

    // 1. The chain: the neighbouring lane's previous output joins the input.
    const F4 drive =
        F4::Load(v.KernelSignal) + RotateUp(F4::Load(c.Output.Lanes)) * Effective(p.CombChain, c.ChainMod);
    drive.Store(v.KernelSignal);

    // The lanes that have a line in this variant; the others read silence and write nothing.
    alignas(16) int32_t length[4] = {};
    for (int l = 0; l < kLines; ++l) length[l] = LineLength(v, p, l);
    const I4 n = I4::Load(length);
    const M4 lines = n > I4::Zero();

    // 2. The delay, with FM relative to it, held to the line: a read needs the sample it names and
    // the one before, so the whole part stays within 1 .. n - 1 and the fraction within 0 .. 1.
    F4 delay = F4::Load(c.Delay);
    if (mode & kFilterFmInput)
        delay = delay +
                (Gather(v.Bind.CombFMInput) & lines) * Effective(p.CombFMLevel, c.FMLevelMod) * delay +
                F4::Load(c.FMExtra);
    const F4 nf = ToFloat(n);
    delay = Clamp(Abs(delay), F4(1.0f), Max(nf, F4(1.0f)));
    const I4 whole = Min(TruncToInt(delay), Max(n - I4(1), I4(1)));
    // An interpolation or shape outside 0..1 and -1..1 would put the interpolator's pole outside
    // the unit circle.
    const F4 fraction = (delay - ToFloat(whole)) * Clamp(LoadLanesRelaxed(p.CombInterpolate), 0.0f, 1.0f);
    const F4 a = F4(1.0f) - fraction;

    // 3, 4. The gather: x0 written `whole` steps ago, x1 one step before it.
    alignas(16) int32_t back[4];
    whole.Store(back);
    alignas(16) float x0[4] = {}, x1[4] = {};
    const float silence[1] = {0.0f};
    float sink = 0.0f;
    float* target[4] = {&sink, &sink, &sink, &sink};
    for (int l = 0; l < kLines; ++l) {
        const bool has = length[l] > 0;
        const int32_t len = has ? length[l] : 1;
        const float* line = has ? v.LaneBuffer[l] : silence;
        int32_t w = c.WritePos[l] >> 2;
        w = (w < 0 || w >= len) ? 0 : w; // a shorter line after a rate change starts over
        int32_t r = w - back[l];
        r += r < 0 ? len : 0;
        int32_t r2 = r - 1;
        r2 += r2 < 0 ? len : 0;
        x0[l] = line[r];
        x1[l] = line[r2];
        target[l] = has ? v.LaneBuffer[l] + w : &sink;
        c.WritePos[l] = (w + 1 >= len ? 0 : w + 1) * 4;
    }

    // 5, 6. Interpolation and damping.
    // The interpolator's pole (-a x CombShape) is held just inside the unit circle: on it (shape
    // +-1 with a whole delay) a Nyquist or DC rest would ring in yi for good.
    const F4 pole = Clamp(a * Clamp(LoadLanesRelaxed(p.CombShape), -1.0f, 1.0f), -kPoleLimit, kPoleLimit);
    const F4 yi = F4::Load(x0) * a - F4::Load(c.Interp) * pole + F4::Load(x1);
    const F4 dm = Clamp(Effective(p.CombDamp, c.DampMod), 0.0f, 1.0f);
    const F4 lp = (F4(1.0f) - dm) * yi + dm * F4::Load(c.Damp);
    yi.Store(c.Interp);
    lp.Store(c.Damp);

    // 7. The excitation: the input, the filters' previous outputs and the side input.
    F4 e = drive * Effective(p.CombGain, c.GainMod) +
           F4::Load(v.MainFilter.Output.Lanes) * Effective(p.CombFilter, c.FilterMod) +
           F4::Load(v.AuxFilter.Output.Lanes) * Effective(p.CombAuxFilter, c.AuxFilterMod);
    if (mode & kFilterSideInput)
        e = e + (Gather(v.Bind.CombSideInput) & lines) * Effective(p.CombSideLevel, c.SideLevelMod);

    // 8 to 10. Feedback through the curve; what is written and what is heard.
    const M4 post = LoadMaskRelaxed(p.CombPostFeed);
    const XCurveLanes& cl = v.Bind.CombFeedbackCurve;
    const XTransferCurve curve(cl.Base, cl.Size, cl.Scale, d.CombFeedbackCurveMask);
    const F4 w =
        SignedCurveLookup(KernelTables().Origin, curve, lp * F4::Load(c.FeedbackGain) + (e & ~post)) +
        (e & post);
    const M4 forward = LoadMaskRelaxed(p.CombForward);
    const F4 written = Select(forward, drive, w);
    const F4 out =
        Select(forward ^ LoadMaskRelaxed(p.CombAfterward), w, yi) * Effective(p.CombLevel, c.LevelMod);
    out.Store(c.Output.Lanes);
    c.Output.Lane1 = out.Lane0();

    // 11. The scatter.
    alignas(16) float put[4];
    written.Store(put);
    for (int l = 0; l < kLines; ++l) *target[l] = put[l];
}

void Track(XVoice& v, const XPatch& p) {
    const float* lookup = CurrentPitchLookup(p);
    if (!lookup) lookup = DefaultPitchLookup();
    const F4 k = (F4::Load(v.NoteVector) - LoadLanesRelaxed(p.CombCenter)) *
                 LoadLanesRelaxed(p.Derived.CombTrackingScale);
    XFilterTracking& t = v.Comb.Track;
    alignas(16) float ratio[4];
    const float scale = PitchLookupCentreScale(lookup); // as the filters track
    for (int l = 0; l < 4; ++l) ratio[l] = PitchLookupRatio(lookup, k[l]) * scale;
    StoreLanesRelaxed(t.Value, k);
    StoreLanesRelaxed(t.Low, Min(k, F4::Zero()));
    StoreLanesRelaxed(t.High, Max(k, F4::Zero()));
    StoreLanesRelaxed(t.Ratio, F4::Load(ratio));
}

// The next four values of the part's comb noise, one per generator lane, in [-0.5, 0.5).
inline F4 NextNoise(I4& state) {
    state = state ^ (state << 13);
    state = state ^ ShiftRightLogical(state, 17);
    state = state ^ (state << 5);
    return AsFloat(ShiftRightLogical(state, 8) | I4(0x3F800000)) - F4(1.5f);
}

// Mode 2: every line filled from the end of its span down to its start, lane 1 first.
void FillWithNoise(XVoice& v, XPatch& p) {
    uint32_t(&saved)[4] = p.Voicing.CombNoise;
    for (uint32_t& s : saved) s = s ? s : kNoiseFallback;
    I4 state = I4::Load(saved);
    for (int l = 0; l < 4; ++l) {
        const int32_t length = LineLength(v, p, l);
        if (length <= 0) continue;
        float* line = v.LaneBuffer[l];
        for (int32_t at = StartSpan(length) - 4; at >= 0; at -= 4) NextNoise(state).Store(line + at);
    }
    state.Store(saved);
}

bool LineFinite(const float* line, int32_t floats) {
    M4 finite = M4::All();
    for (int32_t at = 0; at < floats; at += 4) finite = finite & IsFinite(F4::Load(line + at));
    return finite.AllSet();
}

// A lane whose states went non-finite (a NaN or an infinity fed in, a runaway curve) would stay
// so for good in the modes that keep their lines: the lane starts from silence instead.
void MendNonFinite(XVoice& v, const XPatch& p, int32_t mode) {
    XCombBlock& c = v.Comb;
    const M4 finite =
        IsFinite(F4::Load(c.Interp)) & IsFinite(F4::Load(c.Damp)) & IsFinite(F4::Load(c.Output.Lanes));
    const int good = finite.Lanes();
    for (int l = 0; l < 4; ++l) {
        const int32_t length = LineLength(v, p, l);
        const bool keepsLine = mode != kClearing && mode != kNoiseFill && length > 0;
        const bool lineBad = keepsLine && !LineFinite(v.LaneBuffer[l], StartSpan(length));
        if ((good >> l & 1) && !lineBad) continue;
        c.Interp[l] = c.Damp[l] = c.Output.Lanes[l] = 0.0f;
        if (keepsLine) std::memset(v.LaneBuffer[l], 0, size_t(StartSpan(length)) * sizeof(float));
    }
    c.Output.Lane1 = c.Output.Lanes[0];
}

} // namespace

void CombRender1(XVoice* v, XPatch* p, XSynthGlobals* g) {
    CombRender<1>(v, p, g);
}
void CombRender2(XVoice* v, XPatch* p, XSynthGlobals* g) {
    CombRender<2>(v, p, g);
}
void CombRender3(XVoice* v, XPatch* p, XSynthGlobals* g) {
    CombRender<3>(v, p, g);
}
void CombRender4(XVoice* v, XPatch* p, XSynthGlobals* g) {
    CombRender<4>(v, p, g);
}

void CombControl(XVoice* vp, XPatch* pp, XSynthGlobals*) {
    XVoice& v = *vp;
    const XPatch& p = *pp;
    const XPatchDerived& d = p.Derived;
    XCombBlock& c = v.Comb;
    const F4 ratio = LoadLanesRelaxed(c.Track.Ratio) + F4::Load(c.FrequencyMod);
    const F4 f = LoadLanesRelaxed(p.CombFrequency) * ratio;
    const F4 f2 = (f * F4::Load(d.CombRangeRel) + ratio * F4::Load(d.CombRangeAbs)) *
                      (F4::Load(v.Matrix.DirectInput[kDirectComb]) + F4::Load(v.CombVelocity)) +
                  f;
    // Half a period of f2 in samples: n / (2 f2 CombDelay) with n = rate x CombDelay; never more
    // than the line (a NaN lands there too).
    const F4 x = Max(F4(2.0f) * f2 * LoadLanesRelaxed(p.CombDelay), F4(1.0f));
    (F4::Load(d.CombDelaySamples) / x).Store(c.Delay);
    Effective(p.CombFeedback, c.FeedbackMod).Store(c.FeedbackGain);
}

void CombNoteOn(XVoice* vp, XPatch* pp, XSynthGlobals*) {
    XVoice& v = *vp;
    XPatch& p = *pp;
    I4::Zero().Store(v.Comb.WritePos);
    const int32_t mode = LoadRelaxed(p.CombMode) & kModeMask;
    if (mode != 0) {
        MendNonFinite(v, p, mode);
        if (mode == kClearing) {
            for (int l = 0; l < 4; ++l) {
                const int32_t length = LineLength(v, p, l);
                if (length > 0) std::memset(v.LaneBuffer[l], 0, size_t(StartSpan(length)) * sizeof(float));
            }
        } else if (mode == kNoiseFill) {
            FillWithNoise(v, p);
        }
    }
    Track(v, p);
}

void CombRetune(XVoice* v, XPatch* p, XSynthGlobals*) {
    Track(*v, *p);
}

void InstallComb() {
    InstallRoutine(XRoutine::CombRender1, CombRender1);
    InstallRoutine(XRoutine::CombRender2, CombRender2);
    InstallRoutine(XRoutine::CombRender3, CombRender3);
    InstallRoutine(XRoutine::CombRender4, CombRender4);
    VoiceModuleRoutines& m = VoiceModules();
    m.CombControl = CombControl;
    m.CombNoteOn = CombNoteOn;
    m.CombRetune = CombRetune;
}

} // namespace mv
