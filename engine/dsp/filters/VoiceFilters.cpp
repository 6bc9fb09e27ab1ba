/*
 * Runs one step of the morph bank's biquads in series and parallel at once: each takes the shared
 * input plus the output of the bank before it, and the first takes the last bank's from the
 * previous step.
 */
#include "engine/dsp/filters/VoiceFilters.h"

namespace mv {

F4 RunMorphBank(XVoice& v, const XPatch& p, F4 x) {
    XMorphBankBlock& b = v.Morph;
    const int32_t banks = p.Derived.MorphBankSpan >> 4; // 1..8 by the preparation
    const F4 negLimit = F4::Load(b.NegLimit);
    const F4 limit = -negLimit;
    const F4 damp(0.0001f);
    F4 chain = F4::Load(b.Stored[(banks - 1) & (kMorphBankCount - 1)]);
    F4 sum = F4::Zero();
    for (int32_t k = 0; k < banks && k < kMorphBankCount; ++k) {
        const F4 in = x * Effective(p.BankFilterInput[k], b.InputMod[k]) +
                      chain * Effective(p.BankFilterChain[k], b.ChainMod[k]);
        const F4 y1c = Min(Max(F4::Load(b.Stored[k]), negLimit), limit);
        const F4 w1 = F4::Load(b.W1[k]);
        const F4 y = F4::Load(b.B0[k]) * in + F4::Load(b.B1[k]) * w1 + F4::Load(b.B2[k]) * F4::Load(b.W2[k]) -
                     F4::Load(b.A1[k]) * y1c - F4::Load(b.A2[k]) * F4::Load(b.Y1c[k]);
        w1.Store(b.W2[k]);
        in.Store(b.W1[k]);
        y1c.Store(b.Y1c[k]);
        sum = sum + y * Effective(p.BankFilterOutput[k], b.OutputMod[k]);
        // Bounds the chained signal below 10000 in size: a y of 10000 is halved to 5000, while
        // small values pass almost unchanged.
        chain = y / (F4(1.0f) + Abs(y) * damp);
        chain.Store(b.Stored[k]);
    }
    sum.Store(b.Output.Lanes);
    b.Output.Lane1 = sum.Lane0();
    return sum;
}

} // namespace mv
