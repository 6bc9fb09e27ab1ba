#pragma once
// Where a main oscillator's run form takes its keys and states from: one voice's four lanes
// (OwnLanes, the run form) or lane 0 of up to four voices, one a lane (PackLanes over a VoicePack,
// the packed form). A run written once over either source gives each voice's lane 0 the same
// operations on the same values in both forms, so the packed samples are the run's. Also what the
// run forms share besides: the table reader, the hyper members' core of keys and states and their
// shaping step, the choice of a run's form, and a body's run and packed forms and their install.
#include <cstdint>
#include <type_traits>

#include "common/RelaxedCells.h"
#include "engine/dsp/oscillators/VoicePack.h"
#include "engine/dsp/stages/OscStages.h"
#include "engine/dsp/voice/DspRoutines.h"
#include "engine/dsp/voice/XVoice.h"
#include "engine/patch/XPatch.h"
#include "platform/simd/Lanes.h"

namespace mv::osc {

struct OwnLanes {
    XVoice& V;
    const XPatch& P;

    template <class Get>
    [[gnu::always_inline]] F4 Lanes(Get get) const {
        return F4::Load(get(V));
    }
    template <class Get>
    [[gnu::always_inline]] I4 IntLanes(Get get) const {
        return I4::Load(get(V));
    }
    template <class Get>
    [[gnu::always_inline]] void Put(F4 x, Get get) const {
        x.Store(get(V));
    }
    template <class Get>
    [[gnu::always_inline]] void PutInt(I4 x, Get get) const {
        x.Store(get(V));
    }
    // A patch key's lanes, read relaxed (the editor stores keys while voices play).
    [[gnu::always_inline]] F4 Key(const float* key) const { return LoadLanesRelaxed(key); }
    [[gnu::always_inline]] I4 IntKey(const int32_t* key) const { return LoadLanesRelaxed(key); }
    // A derived part value's lanes.
    [[gnu::always_inline]] F4 Derived(const float* lanes) const { return F4::Load(lanes); }
    [[gnu::always_inline]] I4 IntDerived(const int32_t* lanes) const { return I4::Load(lanes); }
    [[gnu::always_inline]] I4 IntDerived(const uint32_t* lanes) const { return I4::Load(lanes); }
    // A key plus the voice's modulation input for it (Effective).
    template <class Get>
    [[gnu::always_inline]] F4 Effective(const float* key, Get mod) const {
        return Key(key) + Lanes(mod);
    }
};

struct PackLanes {
    VoicePack Pack;
    const XPatch& P;

    template <class Get>
    [[gnu::always_inline]] F4 Lanes(Get get) const {
        return Pack.Lanes(get);
    }
    template <class Get>
    [[gnu::always_inline]] I4 IntLanes(Get get) const {
        return Pack.IntLanes(get);
    }
    template <class Get>
    [[gnu::always_inline]] void Put(F4 x, Get get) const {
        Pack.Put(x, get);
    }
    template <class Get>
    [[gnu::always_inline]] void PutInt(I4 x, Get get) const {
        Pack.PutInt(x, get);
    }
    [[gnu::always_inline]] F4 Key(const float* key) const { return LaneZeroCell(key); }
    [[gnu::always_inline]] I4 IntKey(const int32_t* key) const { return LaneZeroIntCell(key); }
    [[gnu::always_inline]] F4 Derived(const float* lanes) const { return F4(lanes[0]); }
    [[gnu::always_inline]] I4 IntDerived(const int32_t* lanes) const { return I4(lanes[0]); }
    [[gnu::always_inline]] I4 IntDerived(const uint32_t* lanes) const { return I4(int32_t(lanes[0])); }
    template <class Get>
    [[gnu::always_inline]] F4 Effective(const float* key, Get mod) const {
        return Key(key) + Lanes(mod);
    }
};

// Field getters of the main oscillator's block, for Lanes and Put.
#define MV_OSC_FIELD(name) [](XVoice& x) { return x.Osc.name; }

// The main oscillator's table reader over a run's lanes (MainReader for one voice).
template <class L>
[[gnu::always_inline]] inline WaveReader MainReaderOf(const L& l) {
    const XPatchDerived& d = l.P.Derived;
    return WaveReader{TableOrigin(), l.Derived(d.OscIndexScale), l.IntKey(l.P.OscQuantize),
                      l.IntDerived(d.OscPhaseMask), l.Derived(d.OscInterpScale)};
}

// The plain shaping's keys and terms as Shape<Plain> and Shape<OneRead> take them, and whether
// the pulse-width read weighs anything: where Sigma2 and the skew are 0 in every lane it adds
// exactly nothing (at most the sign of an exact zero differs) and the runs leave it out.
struct PlainTerms {
    F4 Skew, Sigma1, Sigma2, Pole, Restore;
    bool TwoReads;
};
template <class L>
[[gnu::always_inline]] inline PlainTerms MainPlainTerms(const L& l, bool oneRead) {
    const XPatch& p = l.P;
    PlainTerms t;
    t.Skew = l.Effective(p.OscSkew, MV_OSC_FIELD(SkewMod));
    t.Sigma1 = l.Effective(p.OscWaveSigma1, MV_OSC_FIELD(WaveSigma1Mod));
    t.Sigma2 = l.Effective(p.OscWaveSigma2, MV_OSC_FIELD(WaveSigma2Mod));
    t.Pole = Min(Abs(l.Effective(p.OscWaveShape, MV_OSC_FIELD(WaveShapeMod))), F4(0.9999f));
    t.Restore = F4(1.0f) - Min(t.Pole, F4(0.99f));
    t.TwoReads = !oneRead && ((t.Sigma2 != F4::Zero()) | (t.Skew != F4::Zero())).Any();
    return t;
}

// A run step's plain shaping of its sums a and b, then the DC blocker, as the hyper members' step
// does it (ShapeAndBlock): OneRead, the -PW shaping of a alone; TwoReads, b and the skew (prescaled
// to the output's scale) weigh too. Returns the blocker's output; w and dc keep the states.
struct RunShaping {
    F4 Skew, Sigma1, Sigma2, Pole, Restore, DcCoefficient;
};
template <bool OneRead, bool TwoReads>
[[gnu::always_inline]] inline F4 ShapeAndBlockStep(const RunShaping& k, F4& w, F4& dc, F4 a, F4 b) {
    F4 x;
    if constexpr (OneRead) {
        w = k.Pole * w + a;
        x = k.Restore * w;
    } else if constexpr (TwoReads) {
        const F4 skew = k.Skew * a * b;
        w = k.Pole * w + k.Sigma1 * a + k.Sigma2 * b;
        x = k.Restore * w + skew;
    } else {
        w = k.Pole * w + k.Sigma1 * a;
        x = k.Restore * w;
    }
    const F4 blocked = x - dc;
    dc = dc + blocked * k.DcCoefficient;
    return blocked;
}

// What every hyper run holds in registers: the phase and sync phase and their increments, the FM
// increment and phase offset, the pulse-width offset of the second read (0 where nothing weighs
// it), the level, the shaping's and DC blocker's keys and states, and the last output.
struct HyperRunCore {
    I4 phase, sync, increment, syncIncrement, fm, pm, width;
    F4 level, w, dc, y;
    RunShaping shaping; // the skew prescaled by `skewScale` to the output's scale
};
template <class L>
[[gnu::always_inline]] inline void TakeHyperCore(HyperRunCore& r, const L& l, const PlainTerms& t, bool width,
                                                 F4 skewScale) {
    const XPatch& p = l.P;
    r.phase = l.IntLanes([](XVoice& x) { return x.OscPhase; });
    r.sync = l.IntLanes(MV_OSC_FIELD(SyncPhase));
    r.increment = l.IntLanes([](XVoice& x) { return x.OscIncrement; });
    r.syncIncrement = l.IntLanes(MV_OSC_FIELD(SyncIncrement));
    r.fm = l.IntLanes(MV_OSC_FIELD(FmIncrement));
    r.pm = l.IntLanes(MV_OSC_FIELD(PmOffset));
    r.width = width ? TruncToInt(l.Effective(p.OscPW, MV_OSC_FIELD(PWMod)) * F4(kTwoPow31)) : I4::Zero();
    r.level = l.Effective(p.OscLevel, MV_OSC_FIELD(LevelMod));
    r.w = l.Lanes(MV_OSC_FIELD(WaveState));
    r.dc = l.Lanes(MV_OSC_FIELD(HyperDcState));
    r.y = l.Lanes(MV_OSC_FIELD(Output));
    r.shaping = {
        t.Skew * skewScale, t.Sigma1, t.Sigma2, t.Pole, t.Restore, l.Lanes(MV_OSC_FIELD(HyperDcCoefficient))};
}
template <class L>
[[gnu::always_inline]] inline void GiveHyperCore(const L& l, const HyperRunCore& r) {
    l.PutInt(r.phase, [](XVoice& x) { return x.OscPhase; });
    l.PutInt(r.sync, MV_OSC_FIELD(SyncPhase));
    l.Put(r.w, MV_OSC_FIELD(WaveState));
    l.Put(r.dc, MV_OSC_FIELD(HyperDcState));
    l.Put(r.y, MV_OSC_FIELD(Output));
}

// Calls f(twoReads, unsynced) with both as std::bool_constant: the form of a run its terms pick
// (a -PW form never takes the second read).
template <bool OneRead, class F>
[[gnu::always_inline]] inline void WithRunForm(bool twoReads, bool unsynced, F f) {
    const auto synced = [&](auto two) {
        if (unsynced)
            f(two, std::true_type{});
        else
            f(two, std::false_type{});
    };
    if (!OneRead && twoReads)
        synced(std::true_type{});
    else
        synced(std::false_type{});
}

// Whether no lane's sync phase moves or stands past its reset: the phase alone steps.
[[gnu::always_inline]] inline bool SyncStill(I4 syncIncrement, I4 syncPhase) {
    return ((syncIncrement == I4::Zero()) & ~(syncPhase < I4::Zero())).Lanes() == 0xF;
}

// A run body's two forms: `Body{}(lanes, out, steps)` over one voice's lanes (XGeneratorRun) and
// over a pack (XGeneratorPackedRun). A body is a struct with that call for either lane source.
// Flattened: each form is the body's code for its lanes alone.
template <class Body>
[[gnu::flatten]] void LanesRun(XVoice* v, XPatch* p, float (*out)[4], int32_t steps) {
    Body{}(OwnLanes{*v, *p}, out, steps);
}
template <class Body>
[[gnu::flatten]] bool LanesPackedRun(XVoice* const* voices, int32_t n, XPatch* p, float (*out)[4],
                                     int32_t steps) {
    Body{}(PackLanes{VoicePack{voices, n}, *p}, out, steps);
    return true;
}

// The forms of a render routine two modes share, the odd one the body's and the even one (its
// pulse and ramp shaping) the step routine `Render` step by step, which does not pack.
template <class Body, void (*Render)(XVoice*, XPatch*, XSynthGlobals*)>
void OddModeRun(XVoice* v, XPatch* p, float (*out)[4], int32_t steps) {
    if (!(LoadRelaxed(p->OscMode) & 1)) return MainStepsRun<Render>(*v, *p, out, steps);
    LanesRun<Body>(v, p, out, steps);
}
template <class Body>
bool OddModePackedRun(XVoice* const* voices, int32_t n, XPatch* p, float (*out)[4], int32_t steps) {
    if (!(LoadRelaxed(p->OscMode) & 1)) return false;
    return LanesPackedRun<Body>(voices, n, p, out, steps);
}

// Both forms of a body installed for its render routine.
template <class Body>
void InstallLanesRuns(XRoutine render) {
    InstallGeneratorRun(render, LanesRun<Body>);
    InstallGeneratorPackedRun(render, LanesPackedRun<Body>);
}
template <class Body, void (*Render)(XVoice*, XPatch*, XSynthGlobals*)>
void InstallOddModeRuns(XRoutine render) {
    InstallGeneratorRun(render, OddModeRun<Body, Render>);
    InstallGeneratorPackedRun(render, OddModePackedRun<Body>);
}

} // namespace mv::osc
