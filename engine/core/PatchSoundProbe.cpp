// The throwaway part of the patch sound probe: a record set up as a part's is, but with cells,
// rates and memory of its own, read by the patch reader as the live part reads the same text,
// and one voice bound to it that plays the keys in turn. Its preparation reads only the process's
// read-only tables.
#include "engine/core/PatchSoundProbe.h"

#include <algorithm>
#include <cmath>
#include <exception>
#include <memory>

#include "engine/core/EngineTables.h"
#include "engine/core/PartRender.h"
#include "engine/core/XSynthGlobals.h"
#include "engine/dsp/voice/PartVoicing.h"
#include "engine/dsp/voice/VoiceEngine.h"
#include "engine/dsp/voice/XVoice.h"
#include "engine/patch/PatchInit.h"
#include "engine/patch/XPatch.h"
#include "engine/patchfiles/TReadPatchFile.h"
#include "platform/os/Cpu.h"
#include "platform/simd/Lanes.h"

namespace mv {

namespace {

// The part the reader sees: no arpeggiator, no voices to count.
class ProbePart final : public XPatchPart {
public:
    const XPartRouting& Routing() const override { return routing_; }
    void StageArpeggiator(const XPatch&) override {}
    void StageStepSequencer(const XPatch&) override {}
    void ApplyPolyphony(XPatch&) override {}

private:
    XPartRouting routing_{-1, 0};
};

struct ProbeRecord {
    XPatch* patch = NewPatchRecord();
    ~ProbeRecord() { DeletePatchRecord(patch); }
};

// The engine-wide record of the probe's own: references into the process's read-only tables.
struct ProbeGlobals {
    XSynthGlobals* g = new XSynthGlobals{};
    explicit ProbeGlobals(const XDspTables& tables) {
        FillSynthGlobals(*g, SynthGlobalsSetup{});
        InstallTableReferences(*g, tables);
    }
    ~ProbeGlobals() { delete g; }
};

struct ProbeVoice {
    std::unique_ptr<XVoice> voice = std::make_unique<XVoice>();
    ~ProbeVoice() { ReleaseVoiceLaneBuffers(*voice); }
};

bool BindsSample(const XPatch& p) {
    for (const XOwnedText& file : p.SampleOscFile)
        if (!file.View().empty()) return true;
    return false;
}

// Whether the key sounds within a second: the voice's steps, frame by frame, until one is heard
// or the voice ends. The part's inputs (the host's and the other parts' outputs, which the voices
// may mix in) carry a tone meanwhile: a patch that plays its input is heard.
bool KeySounds(XVoice& v, XPatch& p, XSynthGlobals& g, int32_t key, float rate) {
    InitVoice(v, &p);
    // As the part's note routing starts its first voice, the note reaching every lane's channel
    // (a lane a host's channel would not reach still counts as heard).
    v.Slot[0] = 1.0f;
    for (int l = 0; l < 4; ++l) v.UnisonMask[l] = p.AmplifierMute[l] == -1 ? -1 : 0;
    v.UnisonRemaining = 1;
    VoiceNoteOn(v, key, 100);
    const int steps = RenderSteps(p.Oversample);
    const int frames = int(rate);
    const float step = 2.0f * 3.14159265f * 440.0f / rate;
    for (int f = 0; f < frames && VoiceState(v) < kStageFree; ++f) {
        F4(0.5f * std::sin(step * float(f % 48000))).Store(p.InputVector);
        F4 sums[8];
        for (F4& x : sums) x = F4::Zero();
        float level = 0.0f;
        VoiceFrame(v, p, &g, sums, std::min(steps, 8), &level);
        for (int s = 0; s < std::min(steps, 8); ++s) {
            alignas(16) float lanes[4];
            sums[s].Store(lanes);
            for (float x : lanes)
                if (!(std::fabs(x) < kProbeSilence)) return true; // NaN counts as heard
        }
    }
    return false;
}

} // namespace

PatchSound ProbePatchSound(TReadPatchFile& reader, const std::string& fileName,
                           const XPatchFileContext& context, const XEngineRates& rates,
                           const XDspTables& tables) {
    try {
        XEngineRates own = rates;
        if (!(own.SampleRate > 0.0f)) own.SampleRate = 44100.0f;
        alignas(16) static constexpr float zero[4] = {};
        float autoMod[128] = {};
        ProbeGlobals globals(tables);
        ProbeRecord record;
        XPatch& p = *record.patch;
        // Set up as a part of an engine sets up its record before anything loads into it.
        SetupPatchRecord(p, globals.g, XEngineCells{zero, autoMod, nullptr, &own});
        ProbePart part;
        InitPartPatch(part.Routing(), p, true);
        InitPartVoicing(p, 1);
        ScaleEnvelopeSteps(p);
        InitPartRender(p);
        // A fragment (no whole patch's sections) merges into the init patch, as into a fresh part.
        ReadPatch(reader, &part, p, fileName, kNormalMode, true, context);
        if (BindsSample(p)) return PatchSound::Unknown;
        PrepareVoicing(p); // as a load's voice reset does
        BuildVoicePlan(p);
        os::MxcsrGuard mxcsr(globals.g->Mxcsr); // as the render threads run
        ProbeVoice voice;
        for (const int32_t key : {36, 60, 84})
            if (KeySounds(*voice.voice, p, *globals.g, key, own.SampleRate)) return PatchSound::Sounds;
        return PatchSound::Silent;
    } catch (const std::exception&) {
        return PatchSound::Unknown;
    }
}

} // namespace mv
