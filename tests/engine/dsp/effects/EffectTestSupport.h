#pragma once
// A part record with its effects, run through the part's effect chain sample by sample the way
// the part frame runs it (control routines at the effect control ticks, process routines per
// effect sample, under the engine's MXCSR image).
#include <array>
#include <cmath>
#include <vector>

#include "engine/dsp/effects/PatchEffects.h"
#include "engine/dsp/effects/XChorus.h"
#include "engine/dsp/effects/XDelay.h"
#include "engine/dsp/effects/XEffects.h"
#include "engine/dsp/effects/XPhaser.h"
#include "engine/dsp/effects/XReverb.h"
#include "engine/dsp/prepare/DerivedValues.h"
#include "platform/os/Cpu.h"
#include "tests/engine/dsp/prepare/PrepareTestSupport.h"

namespace mv::test {

using Frame = std::array<float, 4>;

struct EffectRig {
    PrepareScope scope;
    TestPart part;
    XPatch& p = part.p();
    int tick = 0;

    explicit EffectRig(float rate = 48000.0f, int32_t oversample = 0) : part(rate) {
        p.Oversample = oversample;
        // Neutral frame: filters open, no DC blocker, every effect silent until a test sets it.
        p.FXDCFilter = 0.0f;
        p.FXControlRate = 16;
        for (int l = 0; l < 4; ++l) {
            p.ChorusWet[l] = p.DelayWet[l] = p.PhaserWet[l] = p.ReverbWet[l] = 0.0f;
            p.DelayLowPass[l] = p.DelayLowPass2[l] = 1e6f;
            p.PhaserLowPass[l] = p.PhaserLowPass2[l] = 1e6f;
            p.ReverbLowPass[l] = p.ReverbLowPass2[l] = 1e6f;
        }
    }
    ~EffectRig() { ReleasePatchEffects(p); }

    // The patch prepared and its effects created, as a patch load does.
    void Prepare() {
        PreparePatch(p);
        PrepareRateScaling(p);
        CreatePatchEffects(p, true);
        tick = 0;
    }
    float Rate() const { return p.Derived.FxRate[0]; }

    Frame Step(const Frame& in) {
        os::MxcsrGuard mxcsr(0x9FC0);
        XFxChain& fx = p.DspSlots.FxChain;
        if (tick-- == 0) {
            for (int s = 0; s < 4; ++s) fx.Control[s](fx.State[s], &p);
            tick = p.FXControlRate;
        }
        for (int l = 0; l < 4; ++l) p.Render.FxSample[l] = in[size_t(l)];
        for (int s = 0; s < 4; ++s) fx.Process[s](fx.State[s], &p);
        Frame out;
        for (int l = 0; l < 4; ++l) out[size_t(l)] = p.Render.FxSample[l];
        return out;
    }
    // The response to a unit impulse in the lanes of mask (bit k: lane k).
    std::vector<Frame> Impulse(int samples, int mask = 1) {
        std::vector<Frame> out;
        out.reserve(size_t(samples));
        for (int n = 0; n < samples; ++n) {
            Frame in{};
            for (int l = 0; l < 4; ++l)
                if (n == 0 && (mask >> l & 1)) in[size_t(l)] = 1.0f;
            out.push_back(Step(in));
        }
        return out;
    }
};

inline bool FramesFinite(const std::vector<Frame>& frames) {
    for (const Frame& f : frames)
        for (float v : f)
            if (!std::isfinite(v)) return false;
    return true;
}

// The index of the largest magnitude in lane from first on.
inline int PeakAfter(const std::vector<Frame>& frames, int lane, int first) {
    int best = first;
    for (int n = first; n < int(frames.size()); ++n)
        if (std::fabs(frames[size_t(n)][size_t(lane)]) > std::fabs(frames[size_t(best)][size_t(lane)]))
            best = n;
    return best;
}

} // namespace mv::test
