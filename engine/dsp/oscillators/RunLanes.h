#pragma once
// Where a main oscillator's run form takes its keys and states from: one voice's four lanes
// (OwnLanes, the run form) or lane 0 of up to four voices, one a lane (PackLanes over a VoicePack,
// the packed form). A run written once over either source gives each voice's lane 0 the same
// operations on the same values in both forms, so the packed samples are the run's.
#include "engine/dsp/oscillators/VoicePack.h"
#include "engine/dsp/stages/OscStages.h"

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

// Whether no lane's sync phase moves or stands past its reset: the phase alone steps.
[[gnu::always_inline]] inline bool SyncStill(I4 syncIncrement, I4 syncPhase) {
    return ((syncIncrement == I4::Zero()) & ~(syncPhase < I4::Zero())).Lanes() == 0xF;
}

} // namespace mv::osc
