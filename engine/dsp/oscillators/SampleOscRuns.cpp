// The sample oscillator's run forms: a chunk of generator steps of its output (before the mix
// mask) for one voice, its step routine step by step, and the packed form for up to four voices
// whose part plays the first slot alone: lane n of every vector is lane 0 of voice n, so one pass
// of the low-pass sections and of the six-point read's polynomial serves four voices. Each
// operation is the step's own in its order (SampleOsc.cpp), so the samples are the step's.
#include <algorithm>
#include <cmath>
#include <cstdint>

#include "engine/dsp/oscillators/SampleOsc.h"
#include "engine/dsp/oscillators/SampleSteps.h"
#include "engine/dsp/oscillators/VoicePack.h"
#include "engine/dsp/voice/DspRoutines.h"
#include "engine/dsp/voice/RelaxedLanes.h"
#include "platform/simd/Lanes.h"

namespace mv {
namespace {

using namespace sample;
using osc::VoicePack;

// The render slot's routine step by step: its output as the step leaves it in the voice.
template <void (*Render)(XVoice*, XPatch*, XSynthGlobals*)>
void SampleStepsRun(XVoice* v, XPatch* p, float (*out)[4], int32_t steps) {
    for (int32_t i = 0; i < steps; ++i) {
        Render(v, p, nullptr);
        F4::Load(v->SampleOscOutput).Store(out[i]);
    }
}

// The six-point read (Interpolate6Point) of four lanes at once: y[j] holds each lane's point j - 2.
[[gnu::always_inline]] inline F4 SixPoints(const F4 (&y)[6], F4 z) {
    const F4 e1 = y[3] + y[2], o1 = y[3] - y[2];
    const F4 e2 = y[4] + y[1], o2 = y[4] - y[1];
    const F4 e3 = y[5] + y[0], o3 = y[5] - y[0];
    const F4 c0 =
        F4(0.40513396007145713f) * e1 + F4(0.09251794438424393f) * e2 + F4(0.0023480660357067f) * e3;
    const F4 c1 =
        F4(0.2834280633890669f) * o1 + F4(0.21703277024054901f) * o2 + F4(0.01309294748731515f) * o3;
    const F4 c2 =
        F4(-0.191337682540351941f) * e1 + F4(0.16187844487943592f) * e2 + F4(0.02946017143111912f) * e3;
    const F4 c3 =
        F4(-0.16471626190554542f) * o1 - F4(0.00154547203542499f) * o2 + F4(0.03399271444851909f) * o3;
    const F4 c4 =
        F4(0.03845798729588149f) * e1 - F4(0.05712936104242644f) * e2 + F4(0.0186675092992107f) * e3;
    const F4 c5 =
        F4(0.04317950185225609f) * o1 - F4(0.01802814255926417f) * o2 + F4(0.00152170021558204f) * o3;
    return ((((c5 * z + c4) * z + c3) * z + c2) * z + c1) * z + c0;
}

// The pack's states of one voice lane each; lanes past the voices repeat the first.
struct SamplePack {
    alignas(16) double pos[4];
    alignas(16) double increment[4];
    double low[4], high[4], loop[4];
    F4 filter[kSampleSections][4];
};

// The pack's lanes all step, those past the voices as copies of the first (their samples are
// dropped): no branch on the count, and the four lanes' reads load two runs of four points each,
// turned into the points' vectors. Free: no lane's position meets its region's ends or the
// buffer's within the run (FreeRun), so neither the read nor the playback step holds or wraps it
// and the step is the add alone.
template <bool Six, bool Free>
void PackedSteps(SamplePack& r, const XSampleSlots& s, int sections, LaneSource src, F4 level,
                 float (*out)[4], int32_t steps) {
    const int upsample = s.Upsample < 1 ? 1 : s.Upsample;
    const F4 gain(s.SectionGain);
    const F4 poleA[2] = {F4(s.SectionA1[0]), F4(s.SectionA1[1])};
    const F4 poleB[2] = {F4(s.SectionA2[0]), F4(s.SectionA2[1])};
    const double end = std::trunc(src.Length);
    // Free: the positions as two pairs of lanes, whole-sample counts below 2^31 (FreeRun).
    D2 p01 = D2::Load(r.pos), p23 = D2::Load(r.pos + 2);
    const D2 i01 = D2::Load(r.increment), i23 = D2::Load(r.increment + 2);
    for (int32_t i = 0; i < steps; ++i) {
        F4 v = F4::Zero();
        for (int k = 0; k < upsample; ++k) {
            // The read (ReadSample) of each lane's position, then its playback step.
            alignas(16) float t[4];
            const float* at[4];
            if constexpr (Free) {
                const I4 w01 = TruncToInt(p01), w23 = TruncToInt(p23);
                LowPairs(ToFloat(p01 - LowToDouble(w01)), ToFloat(p23 - LowToDouble(w23))).Store(t);
                alignas(16) int32_t whole[4];
                AsInt(LowPairs(AsFloat(w01), AsFloat(w23))).Store(whole);
                for (int l = 0; l < 4; ++l) at[l] = src.Data + whole[l];
                p01 = p01 + i01;
                p23 = p23 + i23;
            }
            for (int l = 0; !Free && l < 4; ++l) {
                double x = r.pos[l];
                if (!(x >= 0.0)) x = 0.0;
                if (x > end) x = end;
                const int64_t whole = int64_t(x);
                t[l] = float(x - double(whole));
                at[l] = src.Data + whole;
                r.pos[l] = Advance(r.pos[l], r.increment[l], r.low[l], r.high[l], r.loop[l]);
            }
            // Points 0..3 of each lane (the buffer's four trailing guards cover the last position).
            F4 b0 = F4::LoadUnaligned(at[0]), b1 = F4::LoadUnaligned(at[1]), b2 = F4::LoadUnaligned(at[2]),
               b3 = F4::LoadUnaligned(at[3]);
            Transpose(b0, b1, b2, b3);
            F4 value;
            if constexpr (Six) {
                // Points -2..1 (the two leading guards cover the first).
                F4 a0 = F4::LoadUnaligned(at[0] - 2), a1 = F4::LoadUnaligned(at[1] - 2),
                   a2 = F4::LoadUnaligned(at[2] - 2), a3 = F4::LoadUnaligned(at[3] - 2);
                Transpose(a0, a1, a2, a3);
                const F4 points[6] = {a0, a1, a2, a3, b2, b3};
                value = SixPoints(points, F4::Load(t) - F4(0.5f));
            } else {
                value = b0 + (b1 - b0) * F4::Load(t);
            }
            // The section cascade (Sections) on the pack's lanes.
            for (int c = 0; c < sections; ++c) {
                F4 x = value * gain;
                for (int b = 0; b < 2; ++b) {
                    const F4 q1 = r.filter[c][2 * b];
                    const F4 q2 = r.filter[c][2 * b + 1];
                    const F4 w = x - poleA[b] * q1 - poleB[b] * q2;
                    x = w + q1 + q1 + q2;
                    r.filter[c][2 * b + 1] = q1;
                    r.filter[c][2 * b] = w;
                }
                value = x;
            }
            v = value;
        }
        (v * level).Store(out[i]);
    }
    if constexpr (Free) {
        p01.Store(r.pos);
        p23.Store(r.pos + 2);
    }
}

// Whether every lane's position stays inside its region and the buffer over the run's `adds`
// playback steps: it starts inside and its end, reckoned with room for the adds' rounding (under
// a thousandth of a sample), stays inside too. Then each step's holds and wraps do nothing. NaN
// fails every comparison, a region's ends' too: such a lane takes the full step.
bool FreeRun(const SamplePack& r, double end, int32_t adds) {
    if (!(end < 2147483647.0)) return false;
    const auto inside = [end](double x, double low, double high) {
        return x >= low && x >= 0.0 && x <= high && x <= end;
    };
    for (int l = 0; l < 4; ++l) {
        const double x = r.pos[l], low = r.low[l], high = r.high[l];
        const double last = x + double(adds) * r.increment[l];
        if (!(inside(x, low, high) && inside(last - 1e-3, low, high) && inside(last + 1e-3, low, high)))
            return false;
    }
    return true;
}

// Whether the pack may take the voices: the part plays the first slot alone (every other slot is
// empty, so its lane reads zeros and moves nothing), and no voice holds anything in its later
// lanes' output or the states of the `sections` that run, which the steps would only keep at 0
// (the others no step moves in either form).
bool SamplePackTakes(XVoice* const* voices, int32_t n, const XPatch& p, int sections) {
    const XSampleSlots& s = p.SampleSlots;
    if (SourceOf(s, 0).Length <= 0.0) return false;
    for (int l = 1; l < 4; ++l)
        if (SourceOf(s, l).Length > 0.0) return false;
    const M4 later = M4(I4(0, -1, -1, -1));
    for (int i = 0; i < n; ++i) {
        const XVoice& v = *voices[i];
        M4 quiet = (F4::Load(v.SampleOscOutput) & later) == F4::Zero();
        for (int c = 0; c < sections; ++c)
            for (const auto& state : v.SampleOsc.Filter[c])
                quiet = quiet & ((F4::Load(state) & later) == F4::Zero());
        if (quiet.Lanes() != 0xF) return false;
    }
    return true;
}

bool SampleOscPackedRun(XVoice* const* voices, int32_t n, XPatch* pp, float (*out)[4], int32_t steps) {
    XPatch& p = *pp;
    const XSampleSlots& s = p.SampleSlots;
    // Only the sections that run are taken and given back.
    const int sections = std::clamp(int(s.Sections), 0, kSampleSections);
    if (!SamplePackTakes(voices, n, p, sections)) return false;
    const VoicePack pack{voices, n};
    SamplePack r;
    for (int l = 0; l < 4; ++l) {
        const XSampleOscBlock& o = pack[l].SampleOsc;
        r.pos[l] = o.Position[0];
        r.increment[l] = o.Increment[0];
        r.low[l] = o.LoopLow[0];
        r.high[l] = o.LoopHigh[0];
        r.loop[l] = o.LoopLength[0];
    }
    for (int c = 0; c < sections; ++c)
        for (int j = 0; j < 4; ++j)
            r.filter[c][j] = pack.Lanes([c, j](XVoice& v) { return v.SampleOsc.Filter[c][j]; });
    const F4 level =
        osc::LaneZeroCell(p.SampleOscLevel) + pack.Lanes([](XVoice& v) { return v.SampleOsc.LevelMod; });
    const LaneSource src = SourceOf(s, 0);
    const bool free = FreeRun(r, std::trunc(src.Length), steps * (s.Upsample < 1 ? 1 : s.Upsample));
    if (s.SixPoint != 0)
        free ? PackedSteps<true, true>(r, s, sections, src, level, out, steps)
             : PackedSteps<true, false>(r, s, sections, src, level, out, steps);
    else
        free ? PackedSteps<false, true>(r, s, sections, src, level, out, steps)
             : PackedSteps<false, false>(r, s, sections, src, level, out, steps);
    for (int l = 0; l < n; ++l) voices[l]->SampleOsc.Position[0] = r.pos[l];
    for (int c = 0; c < sections; ++c)
        for (int j = 0; j < 4; ++j)
            pack.Put(r.filter[c][j], [c, j](XVoice& v) { return v.SampleOsc.Filter[c][j]; });
    if (steps > 0) {
        pack.Put(F4::Load(out[steps - 1]), [](XVoice& v) { return v.SampleOscOutput; });
        for (int l = 0; l < n; ++l) voices[l]->SampleOsc.OutputLane1 = voices[l]->SampleOscOutput[0];
    }
    return true;
}

} // namespace

void InstallSampleOscRuns() {
    InstallGeneratorRun(XRoutine::SampleOscRender, SampleStepsRun<SampleOscRender>);
    InstallGeneratorRun(XRoutine::SampleOscModRender, SampleStepsRun<SampleOscModRender>);
    InstallGeneratorPackedRun(XRoutine::SampleOscRender, SampleOscPackedRun);
}

} // namespace mv
