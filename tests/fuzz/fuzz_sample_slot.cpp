// A sample slot whatever its file and settings: the file goes through the engine's sample cache,
// the slot is prepared with fuzzed loop, grain and filter settings (grain buffers included), and a
// few steps render at a fuzzed pitch with strong FM. Reads must stay inside the buffers, and every
// cached file must go back to the cache when the slots let go.
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

#include "FuzzPart.h"
#include "common/CommonUnit.h"
#include "engine/dsp/oscillators/Oscillators.h"
#include "engine/dsp/oscillators/SampleOsc.h"
#include "engine/dsp/prepare/PatchPrepare.h"
#include "engine/dsp/prepare/SampleSlots.h"
#include "engine/dsp/samples/XSampleCache.h"
#include "engine/dsp/voice/VoiceEngine.h"
#include "engine/dsp/voice/XVoice.h"
#include "engine/patch/PatchInit.h"
#include "engine/patch/XPatchFields.h"

namespace {

constexpr float kRates[8] = {22050.0f, 32000.0f, 44100.0f,  48000.0f,
                             88200.0f, 96000.0f, 176400.0f, 192000.0f};

struct Setup {
    mv::fuzz::FuzzPart part{[] {
        mv::InstallOscillators();
        mv::InstallSampleOscillator();
    }};
    mv::XSampleCache cache;
    mv::XPatch* patch = part.patch;
    std::unique_ptr<mv::XVoice> voice = std::make_unique<mv::XVoice>();
    std::vector<mv::XPatchField> fields; // the sample and grain settings
    std::string file = mv::fuzz::ScratchFile("mv-fuzz-sample");

    Setup() {
        patch->Cells.Samples = &cache;
        mv::InitVoice(*voice, patch);
        for (const mv::XPatchField& f : mv::SoundParameterFields()) {
            const std::string_view name = f.Name;
            if (name.starts_with("SampleOsc") || name.starts_with("GrainOsc") || name == "Upsample" ||
                name == "SampleFilter")
                fields.push_back(f);
        }
        if (fields.empty()) std::abort();
    }
    // The slots let go of the cache before it goes; the part record goes after the cache.
    ~Setup() {
        Release();
        mv::ReleaseVoiceLaneBuffers(*voice);
        std::filesystem::remove(file);
    }
    void Release() {
        patch->BoundVoices[0] = nullptr;
        patch->LastVoice = -1;
        for (int slot = 1; slot <= 4; ++slot) {
            mv::ReleaseSlotSample(*patch, slot);
            mv::ResetSampleSlot(*patch, slot);
        }
    }
};

float FloatAt(const std::uint8_t* data) {
    float f;
    std::memcpy(&f, data, 4);
    return f;
}

// Built before the first input (the tables take seconds under the sanitizers), so the run's
// time goes to inputs; released at exit.
Setup& Shared() {
    static Setup s;
    return s;
}

} // namespace

extern "C" int LLVMFuzzerInitialize(int*, char***) {
    Shared();
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    Setup& s = Shared();
    // Head: the number of settings, the slots to bind (low four bits) and the rate (high three),
    // the pitch input, the FM input; then 7 bytes per setting; the rest is the file.
    if (size < 10) return 0;
    const std::size_t settings = std::min<std::size_t>(data[0], (size - 10) / 7);
    const int slots = data[1] & 15;
    const float pitch = FloatAt(data + 2);
    const float fm = FloatAt(data + 6);
    mv::XPatch& p = *s.patch;
    mv::InitPartPatch(mv::XPartRouting{-1, 0}, p, false);
    s.part.rates.SampleRate = kRates[data[1] >> 5];
    auto* bytes = reinterpret_cast<std::uint8_t*>(&p);
    for (std::size_t i = 0; i < settings; ++i) {
        const std::uint8_t* r = data + 10 + 7 * i;
        const mv::XPatchField& f = s.fields[(std::size_t(r[0]) | std::size_t(r[1]) << 8) % s.fields.size()];
        std::memcpy(bytes + f.Offset + 4 * (r[2] % f.Count), r + 3, 4);
    }
    const std::size_t head = 10 + 7 * settings;
    std::ofstream(s.file, std::ios::binary | std::ios::trunc)
        .write(reinterpret_cast<const char*>(data + head), std::streamsize(size - head));

    mv::PreparePatch(p);
    mv::PrepareSampleRates(p);
    p.BoundVoices[0] = s.voice.get();
    p.LastVoice = 0;
    mv::VoiceNoteOn(*s.voice, 60, 100);
    for (int slot = 1; slot <= 4; ++slot)
        if (slots & (1 << (slot - 1))) {
            mv::SetText(p.SampleOscFile[slot - 1], s.file);
            mv::LoadSampleOsc(p, slot);
        }
    mv::PreparePatch(p); // a rate or setting change with the samples bound and a note sounding
    mv::PrepareSampleRates(p);
    for (int step = 0; step < 48; ++step) {
        for (int l = 0; l < 4; ++l) {
            s.voice->PitchOffset[l] = pitch;
            s.voice->Osc.FM.Lanes[l] = fm;
        }
        p.DspSlots.SampleOscControl(s.voice.get(), &p, nullptr);
        p.DspSlots.SampleOscRender(s.voice.get(), &p, nullptr);
    }
    s.Release();
    if (s.cache.EntryCount() != 0) std::abort();
    return 0;
}
