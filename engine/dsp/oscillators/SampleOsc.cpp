// The sample oscillator's note start, control step and render routines: per lane a double
// position through the slot's playback data, read with linear or six-point interpolation and
// filtered by the low-pass sections; lanes whose slot is empty read and move nothing.
#include "engine/dsp/oscillators/SampleOsc.h"

#include <cmath>

#include "engine/dsp/oscillators/SampleSteps.h"
#include "engine/dsp/prepare/SampleSlots.h"
#include "engine/dsp/stages/OscStages.h"
#include "engine/dsp/tables/Resample.h"
#include "engine/dsp/voice/DspRoutines.h"
#include "engine/dsp/voice/VoiceEngine.h"
#include "platform/simd/Lanes.h"

namespace mv {
namespace {

using namespace sample;

template <bool Modulated>
void Render(XVoice* v, XPatch* p) {
    XSampleOscBlock& o = v->SampleOsc;
    const XSampleSlots& s = p->SampleSlots;
    const bool six = s.SixPoint != 0;
    const int steps = s.Upsample < 1 ? 1 : s.Upsample;
    LaneSource src[4];
    double pos[4], offset[4] = {0.0, 0.0, 0.0, 0.0};
    // The lanes whose slot holds data. An empty slot's lane reads the zeros of the empty buffer
    // wherever it stands: it reads and moves nothing, and its value stays 0.
    int sounding = 0;
    for (int l = 0; l < 4; ++l) {
        src[l] = SourceOf(s, l);
        if (src[l].Length > 0.0) sounding |= 1 << l;
        pos[l] = o.Position[l];
        if constexpr (Modulated) {
            o.SyncPhase[l] += uint32_t(v->Osc.SyncIncrement[l]);
            if ((o.SyncPhase[l] & 0x80000000u) && LoadRelaxed(p->SampleOscSync[l]) == 0) {
                o.SyncPhase[l] = 0;
                pos[l] = 0.0;
            }
            offset[l] = double(LoadRelaxed(p->SampleOscFMLevel[l]) + o.FMLevelMod[l]) *
                        double(v->Osc.FM.Lanes[l]) * src[l].Length;
        }
    }
    F4 out = F4::Zero();
    alignas(16) float value[4] = {0.0f, 0.0f, 0.0f, 0.0f};
    for (int k = 0; k < steps; ++k) {
        for (int lanes = sounding, l = 0; lanes != 0; lanes >>= 1, ++l) {
            if (!(lanes & 1)) continue;
            double r = pos[l];
            if constexpr (Modulated) {
                // Any FM depth wraps into the buffer, however many lengths it reaches.
                r = std::fabs(r + offset[l]);
                if (r >= src[l].Length) r = src[l].Length > 0.0 ? std::fmod(r, src[l].Length) : 0.0;
            }
            value[l] = ReadSample(src[l].Data, src[l].Length, r, six);
            pos[l] = Advance(pos[l], o.Increment[l], o.LoopLow[l], o.LoopHigh[l], o.LoopLength[l]);
        }
        out = Sections(F4::Load(value), s, o.Filter);
    }
    for (int l = 0; l < 4; ++l) o.Position[l] = pos[l];
    out = out * (LoadLanesRelaxed(p->SampleOscLevel) + F4::Load(o.LevelMod));
    out.Store(v->SampleOscOutput);
    o.OutputLane1 = out.Lane0();
}

} // namespace

float ReadSample(const float* d, double length, double r, bool sixPoint) {
    const double end = std::trunc(length);
    if (!(r >= 0.0)) r = 0.0;
    if (r > end) r = end;
    const int64_t i = int64_t(r);
    const float t = float(r - double(i));
    const float* s = d + i;
    if (!sixPoint) return s[0] + (s[1] - s[0]) * t;
    // Six points, fifth order, optimised for twice-oversampled input (z-form around the middle).
    return Interpolate6Point(s, t - 0.5f);
}

void SampleOscNoteOn(XVoice* v, XPatch* p, XSynthGlobals*) {
    using sample::SourceOf;
    XSampleOscBlock& o = v->SampleOsc;
    for (auto& section : o.Filter)
        for (auto& state : section)
            for (float& x : state) x = 0.0f;
    for (int l = 0; l < 4; ++l) {
        const double length = SourceOf(p->SampleSlots, l).Length;
        const double start =
            std::fmin(std::fabs(double(LoadRelaxed(p->SampleOscStart[l]) + o.StartMod[l])), 1.0);
        o.Position[l] = start * length;
    }
}

void SampleOscControl(XVoice* v, XPatch* p, XSynthGlobals*) {
    using sample::SourceOf;
    XSampleOscBlock& o = v->SampleOsc;
    alignas(16) float f[4];
    osc::ControlFrequency(osc::MainSide(*v, *p), *v, F4::Zero()).Store(f);
    for (int l = 0; l < 4; ++l) {
        const double length = SourceOf(p->SampleSlots, l).Length;
        const double start = double(LoadRelaxed(p->SampleOscLoopStart[l]) + o.LoopStartMod[l]);
        const bool forward = !(start < 0.0);
        const double increment = double(std::fabs(f[l])) * p->SampleSlots.RateFactor[l];
        o.Increment[l] = forward ? increment : -increment;
        // As std::fmin and std::fmax give them (a NaN start or length reads as 1), without the
        // calls: the operands here are never -0 and never both NaN.
        const auto atMostOne = [](double x) { return x < 1.0 ? x : 1.0; };
        const double ls = atMostOne(std::fabs(start));
        const double ll =
            atMostOne(std::fabs(double(LoadRelaxed(p->SampleOscLoopLength[l]) + o.LoopLenMod[l])));
        const double lo = ls - ll > 0.0 ? ls - ll : 0.0;
        const double hi = atMostOne(ls + ll);
        const double loop = LoadRelaxed(p->SampleOscLoop[l]) != 0 ? (forward ? hi - ls : ls - lo) : 0.0;
        o.LoopLow[l] = lo * length;
        o.LoopHigh[l] = hi * length;
        o.LoopLength[l] = loop * length;
    }
}

void SampleOscRender(XVoice* v, XPatch* p, XSynthGlobals*) {
    Render<false>(v, p);
}

void SampleOscModRender(XVoice* v, XPatch* p, XSynthGlobals*) {
    Render<true>(v, p);
}

void InstallSampleOscillator() {
    VoiceModules().SampleOscNoteOn = SampleOscNoteOn;
    InstallRoutine(XRoutine::SampleOscRender, SampleOscRender);
    InstallRoutine(XRoutine::SampleOscModRender, SampleOscModRender);
    InstallRoutine(XRoutine::SampleOscControl, SampleOscControl);
    InstallSampleOscRuns();
}

} // namespace mv
