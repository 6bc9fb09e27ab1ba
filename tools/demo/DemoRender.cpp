// The demo phrase - chords on the default patch, a melody, a bass line and a pad - and its
// render through a fresh engine in the multi mode.
#include "tools/demo/DemoRender.h"

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cmath>
#include <cstddef>
#include <cstdio>
#include <filesystem>
#include <memory>
#include <vector>

#include "engine/core/PartPatchFiles.h"
#include "engine/core/XMulti.h"
#include "engine/core/XSynthCore.h"
#include "engine/patch/PatchInit.h"
#include "platform/vst2/AEffect.h"
#include "platform/vst2/VstTypes.h"

namespace mvdemo {

const char* const kPartPatches[kDemoParts] = {"Mervalunda.zq", "Demo Lead.zq", "Demo Bass.zq", "Demo Pad.zq"};
const char* const kPartRoles[kDemoParts] = {"chords", "melody", "bass", "pad"};

namespace {

constexpr double kTempo = 100.0; // beats per minute
constexpr int kEighthsPerBar = 8;
constexpr int kBars = 4;
constexpr double kTailSeconds = 2.5;

// One note of the phrase: channel (0-based, part = channel + 1), key, velocity, start and length in
// eighth notes.
struct ScoreNote {
    int Channel, Key, Velocity;
    double Start, Length;
};

std::vector<ScoreNote> Phrase() {
    std::vector<ScoreNote> s;
    // Part 1, the default patch: a chord per bar, Am7 - Fmaj7 - C - G.
    const int chords[kBars][4] = {{57, 60, 64, 67}, {53, 57, 60, 64}, {55, 60, 64, 67}, {55, 59, 62, 67}};
    for (int bar = 0; bar < kBars; ++bar)
        for (int key : chords[bar]) s.push_back({0, key, 84, double(bar * kEighthsPerBar), 7.6});
    // Part 2: the melody, in eighths.
    const ScoreNote melody[] = {
        {1, 76, 100, 0, 1}, {1, 74, 90, 1, 1},  {1, 72, 92, 2, 1},   {1, 74, 90, 3, 1},   {1, 76, 104, 4, 1},
        {1, 76, 92, 5, 1},  {1, 76, 96, 6, 2},  {1, 77, 100, 8, 1},  {1, 76, 90, 9, 1},   {1, 74, 92, 10, 1},
        {1, 72, 90, 11, 1}, {1, 69, 96, 12, 2}, {1, 72, 92, 14, 2},  {1, 79, 104, 16, 1}, {1, 76, 90, 17, 1},
        {1, 72, 92, 18, 1}, {1, 76, 92, 19, 1}, {1, 79, 104, 20, 2}, {1, 81, 100, 22, 1}, {1, 79, 92, 23, 1},
        {1, 71, 96, 24, 1}, {1, 74, 92, 25, 1}, {1, 79, 104, 26, 2}, {1, 74, 92, 28, 2},  {1, 71, 90, 30, 2},
    };
    for (const ScoreNote& n : melody) s.push_back({n.Channel, n.Key, n.Velocity, n.Start, n.Length * 0.9});
    // Part 3: the bass, the roots in quarters.
    const int roots[kBars] = {45, 41, 36, 43};
    for (int bar = 0; bar < kBars; ++bar)
        for (int q = 0; q < 4; ++q)
            s.push_back({2, roots[bar] + (q == 3 ? 12 : 0), q == 0 ? 110 : 90,
                         double(bar * kEighthsPerBar + 2 * q), 1.6});
    // Part 4: a pad an octave above the chords, held through the phrase in two halves.
    for (int half = 0; half < 2; ++half)
        for (int key : {69, 72, 76}) s.push_back({3, key + (half ? -2 : 0), 70, double(16 * half), 15.8});
    return s;
}

struct Event {
    int64_t Frame;
    unsigned char Status, Key, Velocity;
};

std::vector<Event> Events(const std::vector<ScoreNote>& score, double rate) {
    const double framesPerEighth = rate * 30.0 / kTempo;
    std::vector<Event> events;
    for (const ScoreNote& n : score) {
        const int64_t on = int64_t(std::llround(n.Start * framesPerEighth));
        const int64_t off = int64_t(std::llround((n.Start + n.Length) * framesPerEighth));
        events.push_back(
            {on, (unsigned char)(0x90 | n.Channel), (unsigned char)n.Key, (unsigned char)n.Velocity});
        events.push_back({off, (unsigned char)(0x80 | n.Channel), (unsigned char)n.Key, 64});
    }
    std::stable_sort(events.begin(), events.end(),
                     [](const Event& a, const Event& b) { return a.Frame < b.Frame; });
    return events;
}

// The host the engine sees: a VST 2.4 host that is not its own, at a fixed tempo, rendering
// offline. A host that does not say so gets the real-time deadline, and on a busy machine the
// frames a worker engine had not rendered by then would stay silent in the file.
vst::VstTimeInfo& TimeInfo() {
    static vst::VstTimeInfo info{};
    return info;
}

intptr_t VST_CALL HostCallback(vst::AEffect*, int32_t opcode, int32_t, intptr_t, void*, float) {
    switch (opcode) {
    case vst::audioMasterVersion:
        return 2400;
    case vst::audioMasterGetTime:
        return reinterpret_cast<intptr_t>(&TimeInfo());
    case vst::audioMasterGetCurrentProcessLevel:
        return vst::kVstProcessLevelOffline;
    default:
        return 0;
    }
}

// Noise seeds and start phases from a fixed sequence, restarted for every render: the file is the
// same on every run, and a part alone starts as it does in the mix.
std::atomic<uint32_t> seedState{1};
uint32_t FixedSeed(uint32_t range) {
    uint32_t s = seedState.load(), next = 0;
    do next = s * 1664525u + 1013904223u;
    while (!seedState.compare_exchange_weak(s, next));
    return uint32_t((uint64_t(next) * range) >> 32); // the high bits: the low ones of the sequence are poor
}

} // namespace

Render RenderPhrase(const Options& o, const bool (&plays)[kDemoParts], const Prepared& prepared) {
    Render r;
    seedState.store(1);
    mv::SetPatchRandom(FixedSeed);
    TimeInfo() = vst::VstTimeInfo{};
    TimeInfo().sampleRate = o.Rate;
    TimeInfo().tempo = kTempo;
    TimeInfo().timeSigNumerator = 4;
    TimeInfo().timeSigDenominator = 4;
    TimeInfo().flags = vst::kVstTempoValid;
    // The multi mode: eight parts, one per MIDI channel; the pad's part renders on a worker engine.
    mv::CoreSettings settings;
    settings.DawThreading = true;
    auto synth = std::make_unique<mv::XSynthCore>(&HostCallback, settings);
    vst::AEffect* effect = synth->getAeffect();
    auto dispatch = [effect](int32_t op, int32_t index = 0, intptr_t value = 0, float opt = 0.0f) {
        return effect->dispatcher(effect, op, index, value, nullptr, opt);
    };
    dispatch(vst::effSetSampleRate, 0, 0, float(o.Rate));
    dispatch(vst::effSetBlockSize, 0, o.Block);
    dispatch(vst::effOpen); // loads the default patch into part 1

    synth->LockEngine();
    for (int k = 1; k < kDemoParts; ++k) {
        std::string error;
        const std::string file = (std::filesystem::path(o.Patches) / kPartPatches[k]).string();
        if (!mv::LoadPartPatchFile(*synth, k + 1, file, true, error)) {
            std::fprintf(stderr, "mvdemo: %s\n", error.c_str());
            r.Loaded = false;
        }
    }
    synth->UnlockEngine();
    for (int k = 0; k < kDemoParts; ++k) r.Voices[k] = synth->Parts[k]->Patch->LastVoice + 1;
    dispatch(vst::effMainsChanged, 0, 1);
    if (prepared) prepared(*synth);

    std::vector<ScoreNote> score;
    for (const ScoreNote& n : Phrase())
        if (plays[n.Channel]) score.push_back(n);
    const std::vector<Event> events = Events(score, o.Rate);
    const int64_t total = int64_t((kBars * 4 * 60.0 / kTempo + kTailSeconds) * o.Rate);
    const int channels = 2;
    std::vector<std::vector<float>> out(size_t(synth->OutputChannels()), std::vector<float>(size_t(o.Block)));
    std::vector<std::vector<float>> in(4, std::vector<float>(size_t(o.Block)));
    std::vector<float*> outPtr, inPtr;
    for (auto& c : out) outPtr.push_back(c.data());
    for (auto& c : in) inPtr.push_back(c.data());
    r.Wav.channels = channels;
    r.Wav.sampleRate = int(o.Rate);
    r.Wav.samples.reserve(size_t(total * channels));

    std::vector<vst::VstMidiEvent> midi(events.size());
    std::vector<char> list(sizeof(vst::VstEvents) +
                           sizeof(vst::VstEvent*) * std::max<size_t>(events.size(), 1));
    size_t next = 0;
    for (int64_t frame = 0; frame < total; frame += o.Block) {
        const int32_t n = int32_t(std::min<int64_t>(o.Block, total - frame));
        auto* vstEvents = reinterpret_cast<vst::VstEvents*>(list.data());
        auto** slots = reinterpret_cast<vst::VstEvent**>(list.data() + offsetof(vst::VstEvents, events));
        vstEvents->numEvents = 0;
        for (; next < events.size() && events[next].Frame < frame + n; ++next) {
            vst::VstMidiEvent& e = midi[next];
            e.type = vst::kVstMidiType;
            e.byteSize = sizeof(vst::VstMidiEvent) - 8;
            e.deltaFrames = int32_t(events[next].Frame - frame);
            e.midiData[0] = char(events[next].Status);
            e.midiData[1] = char(events[next].Key);
            e.midiData[2] = char(events[next].Velocity);
            slots[vstEvents->numEvents++] = reinterpret_cast<vst::VstEvent*>(&e);
        }
        TimeInfo().samplePos = double(frame);
        const auto start = std::chrono::steady_clock::now();
        if (vstEvents->numEvents) effect->dispatcher(effect, vst::effProcessEvents, 0, 0, vstEvents, 0.0f);
        effect->processReplacing(effect, inPtr.data(), outPtr.data(), n);
        r.Seconds += std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
        for (int32_t i = 0; i < n; ++i)
            for (int c = 0; c < channels; ++c) r.Wav.samples.push_back(out[size_t(c)][size_t(i)]);
    }
    for (int e = synth->FirstWorkerEngine; e <= synth->EngineCount; ++e)
        r.LateFrames += synth->EngineXruns(e);
    dispatch(vst::effMainsChanged, 0, 0);
    synth.reset();
    mv::SetPatchRandom(nullptr);
    return r;
}

Level LevelOf(const vsthost::WavData& wav) {
    Level l;
    double sum = 0.0;
    for (float x : wav.samples) {
        l.Finite = l.Finite && std::isfinite(x);
        l.Peak = std::max(l.Peak, double(std::fabs(x)));
        sum += double(x) * double(x);
    }
    l.Rms = std::sqrt(sum / double(std::max<size_t>(wav.samples.size(), 1)));
    return l;
}

} // namespace mvdemo
