#include "engine/dsp/filters/VocoderBank.h"

#include <cstring>

#include "engine/dsp/filters/VoiceFilters.h"
#include "engine/dsp/voice/RelaxedLanes.h"
#include "engine/dsp/voice/VoiceEngine.h"

namespace mv {
namespace {

enum State { ModI1, ModI2, ModO1, ModO2, Envelope, CarI1, CarI2, CarO1, CarO2 };

// Whole slots of a band span (bands x 8 bytes): an odd count runs its last slot whole. The
// preparation designs only the bands below the count, so that slot's second band is silent.
inline int32_t SlotsOf(int32_t span) {
    const int32_t slots = (span + 15) >> 4;
    return slots < 0 ? 0 : slots > kVocoderBandSlots ? kVocoderBandSlots : slots;
}

// One direct-form I biquad step of slot i: coefficients q[0..4], states i1, i2, o1, o2 at s[0..3].
inline F4 BiquadStep(const float (*const q)[kVocoderBandSlots][4], float (*s)[kVocoderBandSlots][4],
                     int32_t i, F4 x) {
    const F4 i1 = F4::Load(s[0][i]), o1 = F4::Load(s[2][i]);
    const F4 y = F4::Load(q[0][i]) * x + F4::Load(q[1][i]) * i1 + F4::Load(q[2][i]) * F4::Load(s[1][i]) -
                 F4::Load(q[3][i]) * o1 - F4::Load(q[4][i]) * F4::Load(s[3][i]);
    i1.Store(s[1][i]);
    x.Store(s[0][i]);
    o1.Store(s[3][i]);
    y.Store(s[2][i]);
    return y;
}

F4 VocoderBank(XVoice& v, const XPatch& p, F4 x, int32_t span) {
    XVocoderBlock& b = v.Vocoder;
    const F4 m = Shuffle<2, 3, 2, 3>(x);
    const F4 c = Shuffle<0, 1, 0, 1>(x);
    const F4 k = F4::Load(b.Follower);
    F4 sum = F4::Zero();
    const int32_t slots = SlotsOf(span);
    for (int32_t i = 0; i < slots; ++i) {
        const F4 y = BiquadStep(&b.Coeff[0], &b.State[ModI1], i, m);
        const F4 e0 = F4::Load(b.State[Envelope][i]);
        const F4 e = e0 + (Abs(y) - e0) * k;
        e.Store(b.State[Envelope][i]);
        sum = sum + BiquadStep(&b.Coeff[5], &b.State[CarI1], i, c) * e;
    }
    // Lanes 1 and 2: the sums over the bands of channels 1 and 2 (lanes 3 and 4 repeat them).
    const F4 bands = sum + Shuffle<2, 3, 0, 1>(sum);
    return x * Effective(p.VocoderThru, v.VocoderThru) + bands * Effective(p.VocoderMix, v.VocoderMix);
}

} // namespace

void VocoderBankPre(XVoice* v, XPatch* p, XSynthGlobals*) {
    VocoderBank(*v, *p, F4::Load(v->KernelSignal), p->Derived.VocoderPreSpan).Store(v->KernelSignal);
}

void VocoderBankPost(XVoice* v, XPatch* p, XSynthGlobals*) {
    VocoderBank(*v, *p, F4::Load(v->KernelSignal), p->Derived.VocoderPostSpan).Store(v->KernelSignal);
}

void VocoderControl(XVoice* vp, XPatch* pp, XSynthGlobals*) {
    XVoice& v = *vp;
    const XPatch& p = *pp;
    const XPatchDerived& d = p.Derived;
    XVocoderBlock& b = v.Vocoder;
    // Above 2 the follower would diverge; an undersampled part's ratio can reach 4.
    Clamp((F4(LoadRelaxed(p.VocoderBandFilter)) + F4(v.VocoderFilter)) * F4::Load(d.RateRatio44k), 0.0f, 1.0f)
        .Store(b.Follower);
    const F4 w = Clamp(F4(v.VocoderMorph), 0.0f, 1.0f);
    const F4 keep = F4(1.0f) - w;
    const XVocoderDesign* band[2] = {&d.VocoderBandModulator, &d.VocoderBandCarrier};
    const XVocoderDesign* morph[2] = {&d.VocoderMorphModulator, &d.VocoderMorphCarrier};
    const int32_t slots = SlotsOf(d.VocoderFastSpan | d.VocoderSlowSpan);
    for (int side = 0; side < 2; ++side) {
        const XVocoderDesign& from = *band[side];
        const XVocoderDesign& to = *morph[side];
        const float(*const a[5])[4] = {from.b0, from.b1, from.b2, from.a1, from.a2};
        const float(*const z[5])[4] = {to.b0, to.b1, to.b2, to.a1, to.a2};
        for (int k = 0; k < 5; ++k)
            for (int32_t i = 0; i < slots; ++i)
                (F4::Load(a[k][i]) * keep + F4::Load(z[k][i]) * w).Store(b.Coeff[5 * side + k][i]);
    }
}

void VocoderReset(XVoice* v, XPatch* p, XSynthGlobals*) {
    // The band count is stored by the editor while notes start.
    const int32_t stored = LoadRelaxed(p->VocoderBands);
    const int32_t bands = stored < 0 ? 0 : stored > 2 * kVocoderBandSlots ? 2 * kVocoderBandSlots : stored;
    const int32_t slots = SlotsOf(bands * 8);
    for (auto& state : v->Vocoder.State) std::memset(state, 0, size_t(slots) * sizeof state[0]);
}

void InstallVocoder() {
    VoiceModuleRoutines& m = VoiceModules();
    m.VocoderBankPre = VocoderBankPre;
    m.VocoderBankPost = VocoderBankPost;
    m.VocoderControl = VocoderControl;
    m.VocoderReset = VocoderReset;
}

} // namespace mv
