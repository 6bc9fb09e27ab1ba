#pragma once
// A prepared part with one voice and the real control modules, for the tests of envelopes, LFOs,
// matrices and modifiers. The part runs at 32,768 Hz with a control tick of 1/1024 s (32 frames
// of one render step each), so that stage times of whole ticks give exact increments. Tick()
// renders the frames of one control period, the first of which runs the control stages.
#include <gtest/gtest.h>

#include <memory>

#include "engine/dsp/control/ControlModules.h"
#include "engine/dsp/prepare/VoiceBinding.h"
#include "engine/dsp/voice/VoiceEngine.h"
#include "platform/simd/Lanes.h"
#include "tests/engine/dsp/prepare/PrepareTestSupport.h"

namespace mv::test {

// Sets the four lanes of a patch key.
template <class T>
void All(T (&lanes)[4], T value) {
    for (T& x : lanes) x = value;
}

inline constexpr int32_t kTickFrames = 32;
inline constexpr float kTick = 1.0f / 1024.0f; // seconds

class ControlRig {
public:
    explicit ControlRig(int32_t controlRate = kTickFrames) {
        InstallControlModules();
        XPatch& p = part_.p();
        p.ControlRate = controlRate;
        p.Oversample = 0;
        SetTempo(125.0f);
        p.Cells.Tempo = tempo_;
        voice_ = std::make_unique<TestVoice>(p);
        p.BoundVoices[0] = &voice_->v();
        p.LastVoice = 0;
    }
    ~ControlRig() {
        part_->BoundVoices[0] = nullptr;
        part_->LastVoice = -1;
    }

    XPatch& p() { return part_.p(); }
    TestPart& part() { return part_; }
    XVoice& v() { return voice_->v(); }

    void SetTempo(float bpm) {
        for (float& t : tempo_) t = bpm / 240.0f;
    }
    // As a patch load finishes: the envelope steps take their engine form, the patch is prepared
    // and the voice bound. Call once per patch.
    void Prepare() {
        ScaleEnvelopeSteps(p());
        BindVoiceModulation(&v(), &p(), nullptr);
    }
    void NoteOn(int note = 60, int velocity = 100) { VoiceNoteOn(v(), note, velocity); }
    void NoteOff() { VoiceNoteOff(v(), 0); }
    // One output frame of the voice, as the part frame renders it.
    void Frame() {
        F4 sums[4] = {F4::Zero(), F4::Zero(), F4::Zero(), F4::Zero()};
        if (!VoiceIsFree(v())) VoiceFrame(v(), p(), nullptr, sums, RenderSteps(p().Oversample), nullptr);
        PartLfoControl(p());
    }
    void Tick(int ticks = 1) {
        const int frames = p().ControlRate > 0 ? p().ControlRate : 1;
        for (int t = 0; t < ticks; ++t)
            for (int f = 0; f < frames; ++f) Frame();
    }

private:
    PrepareScope scope_;
    TestPart part_{32768.0f};
    std::unique_ptr<TestVoice> voice_;
    alignas(16) float tempo_[4] = {};
};

} // namespace mv::test
