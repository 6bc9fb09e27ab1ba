// The oscillators' FM: once per render step inside the kernel, after the generators, the two FM
// inputs become the next step's frequency modulation (TrueFM) or read-phase offset (PM). The
// pitch twins serve the table-free triangles, which always modulate the frequency.
#include "engine/dsp/oscillators/Oscillators.h"
#include "engine/dsp/stages/OscStages.h"

namespace mv {
namespace {

using namespace osc;

// The keys of one oscillator's FM and the block whose fields it writes.
template <class Block>
struct FmKeys {
    Block& B;
    const float* const (&Input1)[4];
    const float* const (&Input2)[4];
    const float* Level1;
    const float* Level2;
    const float* Delay2;
    const int32_t* TrueMask;
    const int32_t* Input2Mask;
};

template <class Block>
F4 FmSum(const FmKeys<Block>& k) {
    Block& b = k.B;
    const F4 s1 = Effective(k.Level1, b.FMLevel1Mod) * Gather(k.Input1) + F4::Load(b.FMExtra);
    const F4 i2 = Gather(k.Input2);
    F4 s2 = i2 + F4::Load(b.PrevFMInput2) * LoadLanesRelaxed(k.Delay2);
    i2.Store(b.PrevFMInput2);
    // The rectifier mask clears the sign bit (TrueFM bit 1) or keeps every bit.
    s2 = (s2 & M4::Load(k.Input2Mask)) * Effective(k.Level2, b.FMLevel2Mod);
    const F4 fm = s1 + s2;
    StoreSignal(b.FM, fm);
    return fm;
}

// TrueFM lanes step the frequency by fm x 2^28 x k; the others shift the read phase by fm half
// cycles (the offset wraps, so fm 2.0 is a whole cycle).
template <class Block>
void FmStep(const FmKeys<Block>& k, const XPatchDerived& d) {
    const F4 fm = FmSum(k);
    const M4 trueFm = M4::Load(k.TrueMask);
    (TruncToInt(fm * F4::Load(d.OversampleFactor24) * F4(16.0f)) & trueFm).Store(k.B.FmIncrement);
    ((TruncToInt(fm * F4(268435456.0f)) << 3) & ~trueFm).Store(k.B.PmOffset);
}

// The pitch twins: the frequency at a sixteenth of the TrueFM depth; the phase offset stays.
template <class Block>
void FmPitchStep(const FmKeys<Block>& k, const XPatchDerived& d) {
    TruncToInt(FmSum(k) * F4::Load(d.OversampleFactor24)).Store(k.B.FmIncrement);
}

FmKeys<XOscBlock> MainFm(XVoice& v, const XPatch& p) {
    const XPatchDerived& d = p.Derived;
    return {v.Osc,         v.Bind.OscFMInput1, v.Bind.OscFMInput2, p.OscFMLevel1,
            p.OscFMLevel2, p.OscFMDelay2,      d.OscTrueFMMask,    d.OscInput2Mask};
}

FmKeys<XAuxOscBlock> AuxFm(XVoice& v, const XPatch& p) {
    const XPatchDerived& d = p.Derived;
    return {v.AuxOsc,         v.Bind.AuxOscFMInput1, v.Bind.AuxOscFMInput2, p.AuxOscFMLevel1,
            p.AuxOscFMLevel2, p.AuxOscFMDelay2,      d.AuxOscTrueFMMask,    d.AuxOscInput2Mask};
}

} // namespace

void OscFmRender(XVoice* v, XPatch* p, XSynthGlobals*) {
    FmStep(MainFm(*v, *p), p->Derived);
}

void OscFmPitchRender(XVoice* v, XPatch* p, XSynthGlobals*) {
    FmPitchStep(MainFm(*v, *p), p->Derived);
}

void AuxOscFmRender(XVoice* v, XPatch* p, XSynthGlobals*) {
    FmStep(AuxFm(*v, *p), p->Derived);
}

void AuxOscFmPitchRender(XVoice* v, XPatch* p, XSynthGlobals*) {
    FmPitchStep(AuxFm(*v, *p), p->Derived);
}

} // namespace mv
