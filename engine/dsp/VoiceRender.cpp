#include <emmintrin.h>

#include <atomic>

#include "common/CommonUnit.h"
#include "engine/dsp/SseLanes.h"
#include "engine/dsp/VoiceEngine.h"
#include "engine/patch/XPatch.h"

namespace mv {
namespace {

// The oscillator control slots, each handed the voice's Pitch input in all four lanes.
void OscillatorControl(XVoice& v, XPatch& p, XSynthGlobals* g) {
    _mm_store_ps(v.PitchOffset, _mm_set1_ps(v.Pitch));
    p.DspSlots.OscControl(&v, &p, g);
    p.DspSlots.AuxOscControl(&v, &p, g);
    p.DspSlots.OpControl(&v, &p, g);
    p.DspSlots.SampleOscControl(&v, &p, g);
}

// The control stages up to the oscillator slots.
void ControlHead(XVoice& v, XPatch& p, XSynthGlobals* g) {
    const VoiceModuleRoutines& m = VoiceModules();
    m.LfoControl(&v, &p, g);
    m.EnvControl(&v, &p, g);
    p.DspSlots.OpEnvelopes(&v, &p, g);
    p.DspSlots.Modifiers(&v, &p, g);
    m.ModMatrixControl(&v, &p, g);
    if (VoiceState(v) >= kStageReleased && p.Voicing.OffModActive) m.OffModControl(&v, &p, g);
    for (int j = 0; j < 4; ++j) v.MultiModScalar[j] = v.MultiMod[j][0];
}

// The control stages after the oscillator slots.
void ControlTail(XVoice& v, XPatch& p, XSynthGlobals* g) {
    const VoiceModuleRoutines& m = VoiceModules();
    if (p.CombMode) m.CombControl(&v, &p, g);
    m.FilterControl(&v, &p, g);
}

void ControlStages(XVoice& v, XPatch& p, XSynthGlobals* g) {
    ControlHead(v, p, g);
    OscillatorControl(v, p, g);
    ControlTail(v, p, g);
}

// The generators: the oscillators' sum with the sample oscillator in its lanes, then the aux
// oscillators and the operators.
void RunGenerators(XVoice& v, XPatch& p, XSynthGlobals* g) {
    p.DspSlots.SampleOscRender(&v, &p, g);
    _mm_store_ps(v.OscSum, _mm_setzero_ps());
    p.DspSlots.OscRender(&v, &p, g);
    __m128 sum = _mm_add_ps(LoadLanes(v.OscSum),
                            _mm_and_ps(LoadLanes(v.SampleOscOutput), LoadLaneMask(p.SampleOscMix)));
    _mm_store_ps(v.OscSum, sum);
    _mm_store_ps(v.OscOutput, sum);
    v.OscOutputScalar = _mm_cvtss_f32(sum);
    p.DspSlots.AuxOscRender(&v, &p, g);
    p.DspSlots.OpRender(&v, &p, g);
}

void AdvancePhases(uint32_t* phase, const int32_t* increment) {
    __m128i ph = _mm_load_si128(reinterpret_cast<const __m128i*>(phase));
    __m128i inc = _mm_load_si128(reinterpret_cast<const __m128i*>(increment));
    _mm_store_si128(reinterpret_cast<__m128i*>(phase), _mm_add_epi32(ph, inc));
}

// LFO phases by one control tick; a phase that reaches 1.0 keeps its fraction plus the reset phase.
void AdvanceLfo(float* phase, const float* increment, const float* resetPhase) {
    for (int l = 0; l < 4; ++l) {
        float x = phase[l] + increment[l];
        if (x >= 1.0f) x = x - float(TruncToInt(x)) + resetPhase[l];
        phase[l] = x;
    }
}

int32_t SubVoiceCount(const int32_t* saws) {
    int32_t s = 1;
    for (int l = 0; l < 4; ++l) s = saws[l] > s ? saws[l] : s;
    return s > kSuperVoices ? kSuperVoices : s;
}

bool HoldsSuperSaw(XVoiceRoutine slot, XVoiceRoutine superSaw) {
    return superSaw != EmptyVoiceRoutine && slot == superSaw;
}

} // namespace

__m128 VoiceRenderStep(XVoice& v, XPatch& p, XSynthGlobals* g) {
    const VoiceModuleRoutines& m = VoiceModules();
    if (p.ControlRate == 0) {
        ControlHead(v, p, g);
        m.ModMatrixRender(&v, &p, g);
        if (v.ReductionCountdown <= 0) OscillatorControl(v, p, g);
        ControlTail(v, p, g);
    } else {
        if (p.ControlSlice) m.AdvanceSlicers(&v, &p, g);
        const int8_t audioMod = int8_t(p.AudioModMatrix & 0xFF);
        if (audioMod != 0) {
            m.ModMatrixRender(&v, &p, g);
            if (audioMod > 0) {
                if (v.ReductionCountdown <= 0) OscillatorControl(v, p, g);
                ControlTail(v, p, g);
            }
        }
    }

    if (v.ReductionCountdown >= 1) {
        --v.ReductionCountdown; // the oscillators' previous outputs stay
    } else {
        RunGenerators(v, p, g);
        v.ReductionCountdown = p.Reductor;
    }

    p.DspSlots.Kernel(&v, &p, g);

    // The audio thread writes the controller cells while a worker renders.
    const float volume7 = std::atomic_ref<float>(p.ControllerValues[7]).load(std::memory_order_relaxed);
    const float level = (p.Volume + v.Volume + p.Volume * v.VelocityVolume) * volume7 * *v.VolumeSource *
                        (p.VolumeModAmount + v.VolumeMod);
    v.SmoothedLevel = v.SmoothedLevel + (level - v.SmoothedLevel) * p.Voicing.VolumeModCoefficient;

    __m128 out = _mm_xor_ps(LoadLanes(v.Output), LoadLaneMask(v.OutputSignMask));
    const __m128 thru = LoadLaneMask(p.AmplifierThru);
    const __m128 gain =
        _mm_or_ps(_mm_and_ps(thru, _mm_set1_ps(1.0f)), _mm_andnot_ps(thru, _mm_set1_ps(v.SmoothedLevel)));
    out = _mm_mul_ps(out, gain);
    return _mm_and_ps(out, LoadLaneMask(v.LaneEnableMask));
}

void VoiceFrame(XVoice& v, XPatch& p, XSynthGlobals* g, __m128* stepSums, int steps, float* levelSum) {
    if (VoiceIsFree(v)) {
        // A free voice may be started by the audio thread at any moment: the idle routine, when
        // there is one, holds the lock like a render.
        if (p.DspSlots.Idle != EmptyVoiceRoutine) {
            VoiceLockGuard lock(v, VoiceLockRender);
            p.DspSlots.Idle(&v, &p, g);
        }
        return;
    }
    VoiceLockGuard lock(v, VoiceLockRender);
    // A preparation changed the part's ids: the voice takes its new bindings before it renders.
    std::atomic_ref<int32_t> rebind(v.Bind.Rebind);
    if (rebind.load(std::memory_order_acquire) != 0) {
        rebind.store(0, std::memory_order_relaxed);
        VoiceModules().BindVoiceModulation(&v, &p, g);
    }
    if (v.ControlCountdown != 0 && --v.ControlCountdown == 0) {
        ControlStages(v, p, g);
        v.ControlCountdown = p.ControlRate;
    }
    for (int i = 0; i < steps; ++i) stepSums[i] = _mm_add_ps(stepSums[i], VoiceRenderStep(v, p, g));
    if (levelSum) *levelSum += *v.VolumeSource;
}

void VoiceIdleOscillate(XVoice* v, XPatch* p, XSynthGlobals*) {
    bool tick = v->ControlCountdown <= 0 || --v->ControlCountdown == 0;
    if (tick) {
        AdvanceLfo(v->LfoPhase, v->LfoIncrement, p->LfoResetPhase);
        if (p->Voicing.AuxLfoActive) AdvanceLfo(v->AuxLfoPhase, v->AuxLfoIncrement, p->AuxLfoResetPhase);
        v->ControlCountdown = p->ControlRate;
    }
    const VoiceModuleRoutines& m = VoiceModules();
    AdvancePhases(v->OscPhase, v->OscIncrement);
    if (HoldsSuperSaw(p->DspSlots.OscControl, m.SuperSawControl)) {
        const int32_t s = SubVoiceCount(p->SuperOscSaws);
        for (int32_t k = 0; k < s; ++k) AdvancePhases(v->SuperPhase[k], v->SuperIncrement[k]);
    }
    AdvancePhases(v->AuxOscPhase, v->AuxOscIncrement);
    if (HoldsSuperSaw(p->DspSlots.AuxOscControl, m.AuxSuperSawControl)) {
        const int32_t s = SubVoiceCount(p->AuxSuperOscSaws);
        for (int32_t k = 0; k < s; ++k) AdvancePhases(v->AuxSuperPhase[k], v->AuxSuperIncrement[k]);
    }
}

} // namespace mv
