// Hostile values through the built library, as a program embedding it sees them: patch values that
// once made the output NaN for good, non-finite host inputs and rates no device runs at. Whatever
// comes in, the outputs stay finite, and a clean patch (or rate) afterwards plays again.
#include "engine/core/XMulti.h"
#include "engine/core/XSynthCore.h"
#include "engine/patch/XPatch.h"
#include "platform/os/Library.h"
#include "platform/os/Paths.h"
#include "platform/vst2/AEffect.h"
#include "tests/support/BuiltPaths.h"
#include "tests/support/PluginTestSupport.h"
#include "tests/support/PrivateFolders.h"
#include "tests/support/TempDir.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <bit>
#include <cmath>
#include <cstdint>
#include <filesystem>
#include <fstream>
#include <limits>
#include <numbers>
#include <stdexcept>
#include <string>
#include <vector>

namespace {

const auto* const folders = ::testing::AddGlobalTestEnvironment(new mvtest::PrivateFolders);

constexpr int32_t kBlock = 256;
constexpr int32_t kOutputs = 10; // the embedded engine runs the multi mode

struct Embedding {
    Embedding() {
        std::string error;
        if (!lib.open(mvtest::FromProgram(MV_ENGINE_LIBRARY), &error)) throw std::runtime_error(error);
        find(CreateEmbedded, "CreateEmbedded");
        find(DestroyEmbedded, "DestroyEmbedded");
        find(ProcessAudio, "ProcessAudio");
        find(NoteOn, "NoteOn");
        find(NoteOff, "NoteOff");
        find(SetSampleRate, "SetSampleRate");
        find(SetBlockSize, "SetBlockSize");
        find(PartLoad, "PartLoad");
        find(PartSave, "PartSave");
        find(GetChunkData, "GetChunkData");
    }
    template <class F>
    void find(F*& f, const char* name) {
        f = reinterpret_cast<F*>(lib.symbol(name));
        if (f == nullptr) throw std::runtime_error(std::string("no export ") + name);
    }
    os::Library lib;
    void* (*CreateEmbedded)(const char*);
    void (*DestroyEmbedded)(void*);
    void (*ProcessAudio)(void*, float**, float**, int32_t);
    void (*NoteOn)(void*, uint8_t, uint8_t, uint8_t);
    void (*NoteOff)(void*, uint8_t, uint8_t, uint8_t);
    void (*SetSampleRate)(void*, int32_t);
    void (*SetBlockSize)(void*, int32_t);
    void (*PartLoad)(void*, int32_t, const char*);
    void (*PartSave)(void*, int32_t, const char*);
    int32_t (*GetChunkData)(void*, void**);
};

Embedding& api() {
    static Embedding embedding;
    return embedding;
}

// What a stretch of rendering gave on every output.
struct Rendered {
    size_t nonFinite = 0;
    double rms = 0.0;  // of the first pair's left channel over the last half
    float peak = 0.0f; // of every finite sample on every output
};

struct Engine {
    Engine() : handle(api().CreateEmbedded("MervalundaEmbedded")) {
        if (handle == nullptr) throw std::runtime_error("CreateEmbedded gave no engine");
        api().SetSampleRate(handle, 48000);
        api().SetBlockSize(handle, kBlock);
    }
    ~Engine() { api().DestroyEmbedded(handle); }
    Engine(const Engine&) = delete;
    Engine& operator=(const Engine&) = delete;

    // Renders blocks whose four inputs hold `input`; the outputs start as NaN, so a sample the
    // engine left alone counts as non-finite too.
    Rendered render(int blocks, float input = 0.0f) {
        std::vector<std::vector<float>> in(4, std::vector<float>(kBlock, input));
        std::vector<std::vector<float>> out(kOutputs, std::vector<float>(kBlock));
        float* inputs[4];
        float* outputs[kOutputs];
        for (int c = 0; c < 4; ++c) inputs[c] = in[size_t(c)].data();
        for (int c = 0; c < kOutputs; ++c) outputs[c] = out[size_t(c)].data();
        Rendered r;
        double sum = 0.0;
        size_t counted = 0;
        for (int b = 0; b < blocks; ++b) {
            for (auto& channel : out) channel.assign(kBlock, std::numeric_limits<float>::quiet_NaN());
            api().ProcessAudio(handle, inputs, outputs, kBlock);
            for (const auto& channel : out)
                for (float x : channel) {
                    r.nonFinite += std::isfinite(x) ? 0 : 1;
                    if (std::isfinite(x)) r.peak = std::max(r.peak, std::fabs(x));
                }
            if (b >= blocks / 2)
                for (float x : out[0])
                    if (std::isfinite(x)) {
                        sum += double(x) * x;
                        ++counted;
                    }
        }
        r.rms = counted ? std::sqrt(sum / double(counted)) : 0.0;
        return r;
    }

    void* handle;
};

// The patch text with key=value set in section (the section added when the patch has none).
std::string withKey(std::string text, const std::string& section, const std::string& key,
                    const std::string& value) {
    const std::string header = "[" + section + "]\r\n";
    const std::string line = key + "=" + value + "\r\n";
    size_t at = text.find(header);
    if (at == std::string::npos) return text + header + line;
    at += header.size();
    const size_t end = std::min(text.find("\r\n[", at) + 2, text.size());
    const size_t old = text.find("\r\n" + key + "=", at - 2);
    if (old != std::string::npos && old < end) {
        const size_t from = old + 2;
        text.replace(from, text.find("\r\n", from) + 2 - from, line);
    } else {
        text.insert(at, line);
    }
    return text;
}

// The engine's log: the first engine of the process names its folder (the embedding's name or the
// plug-in's), so both are read.
struct LogMark {
    LogMark() {
        for (const std::string& folder : folders()) before.push_back(readLog(folder));
    }
    // What the logs gained since the mark (a first engine starts its log afresh).
    std::string gained() const {
        std::string text;
        for (size_t k = 0; k < folders().size(); ++k) {
            const std::string now = readLog(folders()[k]);
            text += now.size() >= before[k].size() ? now.substr(before[k].size()) : now;
        }
        return text;
    }
    static std::vector<std::string> folders() {
        return {os::userDataDir() + "/Mervalunda", os::userDataDir() + "/MervalundaEmbedded"};
    }
    // A folder's file of the name the folder has, as the engine names its settings and log.
    static std::string file(const std::string& folder, const char* extension) {
        return folder + "/" + std::filesystem::path(folder).filename().string() + extension;
    }
    static std::string readLog(const std::string& folder) { return mvtest::readAll(file(folder, ".log")); }
    std::vector<std::string> before;
};

struct HostileCase {
    const char* section;
    const char* key;
    const char* value;
    // Held where it is read (to its range, an unknown curve as none): the part's last guard against
    // a non-finite output never trips, and the note peaks no higher than the clean patch's.
    bool heldWhereRead = false;
    const char* alsoKey = nullptr; // a second key of the same section that makes the first heard
    const char* alsoValue = nullptr;
};

const HostileCase kHostile[] = {
    {"Mixer.1", "MixerOverdrive", "1e39"},
    {"Filter.1", "FilterGain", "1e39"},
    {"Voice", "Volume", "1e39"},
    {"Chorus", "ChorusWet", "1e39"},
    {"Delay", "DelayWet", "1e39"},
    {"Phaser", "PhaserWet", "1e39"},
    {"Reverb", "ReverbWet", "1e39"},
    {"Filter.1", "FilterDCFilter", "-1", true},
    {"Amplifier.1", "AmplifierDCFilter", "-1", true},
    {"Voice", "DCFilter", "100", true},
    {"Filter.1", "FilterFeedbackCurve", "-1", true, "FilterFeedback", "0.5"},
    {"Filter.1", "FilterFeedbackCurve", "1000", true, "FilterFeedback", "0.5"},
    {"Filter.1", "FilterFeedbackCurve", "2047", true, "FilterFeedback", "0.5"},
    {"Env.1", "EnvSmooth", "100", true},
    {"Env.4", "EnvSmooth", "100", true},
};

// Values past their fields' limits (the editor's, which the part holds every value to): each
// plays finite and no louder than the loudest the limits allow, and the part saves the held value.
const HostileCase kBeyondLimits[] = {
    {"Delay", "DelayWet", "1e39"},
    {"Delay", "AuxDelayWet", "-1e39"},
    {"Phaser", "PhaserWet", "1e39"},
    {"Phaser", "AuxPhaserWet", "-1e39"},
    {"Reverb", "ReverbWet", "1e39"},
    {"Reverb", "AuxReverbWet", "-1e39"},
    {"Chorus", "ChorusWet", "1e30"},
    {"Filter.1", "FilterFeedbackSymmetry", "100", false, "FilterFeedback", "0.5"},
    {"Filter.1", "FilterPole0", "100"},
    {"Filter.1", "FilterPole2", "100"},
    {"Filter.1", "FilterPole4", "100"},
    {"Filter.1", "FilterLevel", "100"},
    {"Amplifier.1", "FilterMix", "100"},
    {"Amplifier.1", "PreFilterMix", "100"},
    {"Amplifier.1", "AmplifierLevel", "100"},
    {"Voice", "Volume", "100"},
    {"Voice", "VolumeModAmount", "100"},
    {"Mixer.1", "MixerOverdrive", "1e39"},
    {"Filter.1", "FilterGain", "1e39"},
    {"Voice", "Volume", "1e39"},
    {"Voice", "Volume", "nan"},
    {"Osc.1", "OscWaveform", "-2147483648"},
    {"Osc.1", "OscWaveform", "2147483647"},
};

TEST(HostileValues, ValuesPastTheirLimitsAreHeldToThemAndSavedHeld) {
    mvtest::TempDir dir;
    Engine engine;
    void* h = engine.handle;
    const std::string clean = dir.path("clean.zq");
    api().PartSave(h, 1, clean.c_str());
    const std::string cleanText = mvtest::readAll(clean);
    ASSERT_FALSE(cleanText.empty());
    for (const HostileCase& c : kBeyondLimits) {
        const std::string what = std::string("[") + c.section + "] " + c.key + "=" + c.value;
        std::string text = withKey(cleanText, c.section, c.key, c.value);
        if (c.alsoKey) text = withKey(text, c.section, c.alsoKey, c.alsoValue);
        const std::string file = dir.write("hostile.zq", text);
        const LogMark mark;
        api().PartLoad(h, 1, file.c_str());
        api().NoteOn(h, 0, 60, 100);
        Rendered note = engine.render(40);
        api().NoteOff(h, 0, 60, 0);
        const Rendered release = engine.render(20);
        EXPECT_EQ(note.nonFinite + release.nonFinite, 0u) << what;
        EXPECT_LE(std::max(note.peak, release.peak), 8.0f) << what;

        // Saved as held: a number inside -8..8 (every limit these keys have), never 3.4e38.
        const std::string saved = dir.path("saved.zq");
        api().PartSave(h, 1, saved.c_str());
        const std::string savedText = mvtest::readAll(saved);
        const size_t at = savedText.find("\r\n" + std::string(c.key) + "=");
        if (at != std::string::npos && std::string(c.key) != "OscWaveform") {
            const size_t from = at + 3 + std::string(c.key).size();
            const double v = std::stod(savedText.substr(from, savedText.find("\r\n", from) - from));
            EXPECT_LE(std::fabs(v), 8.0) << what;
        }
        // Saved again after loading the save: the same text.
        api().PartLoad(h, 1, saved.c_str());
        const std::string again = dir.path("again.zq");
        api().PartSave(h, 1, again.c_str());
        EXPECT_EQ(mvtest::readAll(again), savedText) << what;
        const std::string log = mark.gained();
        EXPECT_EQ(log.find("turned non-finite"), std::string::npos) << what << ":\n" << log;
    }
}

// Each hostile patch renders finite output (with the note and after it); a clean patch loaded
// next into the same part plays finite and audible sound.
TEST(HostileValues, HostilePatchesRenderFiniteAndACleanPatchAfterThemPlays) {
    mvtest::TempDir dir;
    Engine engine;
    void* h = engine.handle;
    const std::string clean = dir.path("clean.zq");
    api().PartSave(h, 1, clean.c_str());
    const std::string cleanText = mvtest::readAll(clean);
    ASSERT_FALSE(cleanText.empty());

    api().NoteOn(h, 0, 60, 100);
    const Rendered before = engine.render(40);
    ASSERT_EQ(before.nonFinite, 0u);
    ASSERT_GT(before.rms, 1e-3) << "the clean patch plays";
    api().NoteOff(h, 0, 60, 0);
    engine.render(20);

    for (const HostileCase& c : kHostile) {
        const std::string what =
            std::string("[") + c.section + "] " + c.key + "=" + c.value +
            (c.alsoKey ? std::string(", ") + c.alsoKey + "=" + c.alsoValue : std::string());
        std::string text = withKey(cleanText, c.section, c.key, c.value);
        if (c.alsoKey) text = withKey(text, c.section, c.alsoKey, c.alsoValue);
        const std::string file = dir.write("hostile.zq", text);
        const LogMark mark;
        api().PartLoad(h, 1, file.c_str());
        api().NoteOn(h, 0, 60, 100);
        const Rendered note = engine.render(40);
        EXPECT_EQ(note.nonFinite, 0u) << what << ": a note";
        api().NoteOff(h, 0, 60, 0);
        EXPECT_EQ(engine.render(20).nonFinite, 0u) << what << ": its release";
        if (c.heldWhereRead) {
            EXPECT_LT(note.peak, 4.0f * before.peak) << what << ": the clean patch peaks at " << before.peak;
        }

        api().PartLoad(h, 1, clean.c_str()); // logs a part the guard silenced, if any
        if (c.heldWhereRead) {
            const std::string log = mark.gained();
            EXPECT_EQ(log.find("turned non-finite"), std::string::npos) << what << ":\n" << log;
        }
        api().NoteOn(h, 0, 60, 100);
        const Rendered after = engine.render(40);
        EXPECT_EQ(after.nonFinite, 0u) << what << ": the clean patch after it";
        EXPECT_GT(after.rms, 1e-3) << what << ": the clean patch after it is silent";
        api().NoteOff(h, 0, 60, 0);
        engine.render(20);
    }
}

// NaN and infinite samples on the four inputs are taken as silence: the output stays finite
// while they come and a note afterwards sounds.
TEST(HostileValues, NonFiniteInputSamplesAreTakenAsSilence) {
    const float inf = std::numeric_limits<float>::infinity();
    for (float bad : {std::numeric_limits<float>::quiet_NaN(), inf, -inf}) {
        Engine engine;
        EXPECT_EQ(engine.render(8, bad).nonFinite, 0u) << bad << " without a note";
        api().NoteOn(engine.handle, 0, 60, 100);
        EXPECT_EQ(engine.render(8, bad).nonFinite, 0u) << bad << " under a note";
        const Rendered after = engine.render(40);
        EXPECT_EQ(after.nonFinite, 0u) << bad << ": the note after it";
        EXPECT_GT(after.rms, 1e-3) << bad << ": the note after it is silent";
    }
}

// The default patch with the four inputs mixed into its voices.
std::string routedPatch(Engine& engine, const mvtest::TempDir& dir) {
    const std::string clean = dir.path("clean.zq");
    api().PartSave(engine.handle, 1, clean.c_str());
    std::string routed = withKey(mvtest::readAll(clean), "Modules", "MixerMode", "1");
    for (const char* lane : {"ExtInput.1", "ExtInput.2", "ExtInput.3", "ExtInput.4"})
        routed = withKey(routed, lane, "ExternalMixer", "1");
    return dir.write("routed.zq", routed);
}

// Huge finite samples on the inputs of a part that mixes them into its voices are taken as the
// input bound: the output peaks as samples at the bound make it (1e10 once reached the host as
// 3.4e5, 1e20 and more went past the float range), the last guard never trips and the next note
// sounds.
TEST(HostileValues, HugeInputSamplesRoutedIntoTheVoiceReachTheHostBounded) {
    mvtest::TempDir dir;
    Engine engine;
    void* h = engine.handle;
    api().PartLoad(h, 1, routedPatch(engine, dir).c_str());
    constexpr float kBound = 1e3f;
    const float max = std::numeric_limits<float>::max();
    float atBound = 0.0f;
    for (float input : {kBound, 1e10f, 1e30f, max, -max}) {
        SCOPED_TRACE(input);
        const LogMark mark;
        api().NoteOn(h, 0, 60, 100);
        const Rendered r = engine.render(8, input);
        EXPECT_EQ(r.nonFinite, 0u);
        // The filter saturates, so the peak at the bound is no exact ceiling: twice it and 8 are.
        if (input == kBound) atBound = r.peak;
        EXPECT_GT(atBound, 0.0f);
        EXPECT_LE(r.peak, std::min(2.0f * atBound, 8.0f)) << "the peak at the bound is " << atBound;
        api().NoteOff(h, 0, 60, 0);
        engine.render(20);
        api().NoteOn(h, 0, 64, 100);
        const Rendered after = engine.render(40);
        EXPECT_EQ(after.nonFinite, 0u);
        EXPECT_GT(after.rms, 1e-3) << "the next note is silent";
        api().NoteOff(h, 0, 64, 0);
        engine.render(20);
        void* chunk = nullptr;
        api().GetChunkData(h, &chunk); // a control call: logs a silenced part, if any
        const std::string log = mark.gained();
        EXPECT_EQ(log.find("turned non-finite"), std::string::npos) << log;
    }
}

// A mono 32-bit float WAV of the given samples at 48 kHz.
std::string floatWav(const std::vector<float>& samples) {
    auto put = [](std::string& b, uint32_t v, int bytes) {
        for (int i = 0; i < bytes; ++i) b.push_back(char((v >> (8 * i)) & 0xFF));
    };
    std::string data;
    for (float x : samples) put(data, std::bit_cast<uint32_t>(x), 4);
    std::string wav = "RIFF";
    put(wav, uint32_t(36 + data.size()), 4);
    wav += "WAVEfmt ";
    for (uint32_t v : {16u, 3u, 1u, 48000u, 192000u, 4u, 32u}) put(wav, v, v == 16u || v >= 48000u ? 4 : 2);
    wav += "data";
    put(wav, uint32_t(data.size()), 4);
    return wav + data;
}

// Float samples far past any audio level, NaN and infinities are held where the sample is read:
// a sine at 1e6 once peaked at 821, one at 1e30 at 1.5e27, and 1e38 data tripped the part's last
// guard after its peaks had reached the host. Every block, the first included, stays finite and
// at 8 at most, and the guard never trips.
TEST(HostileValues, SampleDataIsBoundedWhenTheSampleIsRead) {
    const float inf = std::numeric_limits<float>::infinity();
    const auto sine = [](float amplitude) {
        std::vector<float> v(9600);
        for (size_t i = 0; i < v.size(); ++i)
            v[i] = amplitude * float(std::sin(2.0 * std::numbers::pi * 220.0 * double(i) / 48000.0));
        return v;
    };
    const auto blocks = [](std::initializer_list<float> values) {
        std::vector<float> v;
        for (float x : values) v.insert(v.end(), 1000, x);
        return v;
    };
    const struct {
        const char* name;
        std::vector<float> samples;
    } cases[] = {
        {"sine at 1e6", sine(1e6f)},
        {"sine at 1e30", sine(1e30f)},
        {"NaN, +inf, 1e38, -1e38", blocks({std::numeric_limits<float>::quiet_NaN(), inf, 1e38f, -1e38f})},
        {"1e38, -1e38", blocks({1e38f, -1e38f, 1e38f, -1e38f})},
    };
    mvtest::TempDir dir;
    Engine engine;
    void* h = engine.handle;
    const std::string clean = dir.path("clean.zq");
    api().PartSave(h, 1, clean.c_str());
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        const std::string wav = dir.write("hostile.wav", floatWav(c.samples));
        const std::string patch = dir.write(
            "sample.zq", withKey(withKey(withKey(mvtest::readAll(clean), "SampleOsc.1", "SampleOscFile", wav),
                                         "SampleOsc.1", "SampleOscLevel", "0.5"),
                                 "SampleOsc.1", "SampleOscMix", "-1"));
        const LogMark mark;
        api().PartLoad(h, 1, patch.c_str());
        for (uint8_t key : {48, 60, 67}) api().NoteOn(h, 0, key, 100);
        for (int block = 0; block < 40; ++block) {
            const Rendered r = engine.render(1);
            ASSERT_EQ(r.nonFinite, 0u) << "block " << block;
            ASSERT_LE(r.peak, 8.0f) << "block " << block;
        }
        for (uint8_t key : {48, 60, 67}) api().NoteOff(h, 0, key, 0);
        engine.render(20);
        api().PartLoad(h, 1, clean.c_str()); // logs a part the guard silenced, if any
        const std::string log = mark.gained();
        EXPECT_EQ(log.find("turned non-finite"), std::string::npos) << log;
    }
}

// The period of the strongest pitch of the first output while `key` sounds, in frames: the lag
// of the highest normalised autocorrelation between 40 Hz and 2.4 kHz.
double PitchPeriod(Engine& engine, uint8_t key) {
    std::vector<std::vector<float>> in(4, std::vector<float>(kBlock, 0.0f));
    std::vector<std::vector<float>> out(kOutputs, std::vector<float>(kBlock));
    float* inputs[4];
    float* outputs[kOutputs];
    for (int c = 0; c < 4; ++c) inputs[c] = in[size_t(c)].data();
    for (int c = 0; c < kOutputs; ++c) outputs[c] = out[size_t(c)].data();
    std::vector<float> x;
    api().NoteOn(engine.handle, 0, key, 100);
    for (int b = 0; b < 48; ++b) {
        api().ProcessAudio(engine.handle, inputs, outputs, kBlock);
        if (b >= 16) x.insert(x.end(), out[0].begin(), out[0].end());
    }
    api().NoteOff(engine.handle, 0, key, 0);
    for (int b = 0; b < 24; ++b) api().ProcessAudio(engine.handle, inputs, outputs, kBlock);
    std::vector<double> r(1201, 0.0);
    double best = 0.0;
    for (size_t lag = 20; lag < r.size(); ++lag) {
        double xy = 0.0, xx = 0.0, yy = 0.0;
        for (size_t i = 0; i + lag < x.size(); ++i) {
            xy += double(x[i]) * x[i + lag];
            xx += double(x[i]) * x[i];
            yy += double(x[i + lag]) * x[i + lag];
        }
        r[lag] = xx > 0.0 && yy > 0.0 ? xy / std::sqrt(xx * yy) : 0.0;
        best = std::max(best, r[lag]);
    }
    // The first peak nearly as high as the highest: a multiple of the period may rise a little
    // higher where the timbre changes between cycles.
    size_t period = 0;
    for (size_t lag = 21; lag + 1 < r.size() && period == 0; ++lag)
        if (r[lag] >= 0.9 * best && r[lag] >= r[lag - 1] && r[lag] >= r[lag + 1]) period = lag;
    return double(period);
}

// A tuning entry at either end of what a note may have (1 Hz, 24 kHz) moves its own key alone:
// 24 kHz at the centre once silenced every other key (their filters tracked from it), at key 70
// it moved A4 from 440 to 523 Hz. Whole-note pitches of the main oscillators; the aux
// oscillators' detune (a pitch between two notes takes from both) is set to 0.
TEST(HostileValues, ATuningEntryAtTheRangesEndsMovesItsOwnKeyAlone) {
    mvtest::TempDir dir;
    Engine engine;
    void* h = engine.handle;
    const std::string clean = dir.path("clean.zq");
    api().PartSave(h, 1, clean.c_str());
    std::string base = mvtest::readAll(clean);
    for (const char* lane : {"AuxOsc.1", "AuxOsc.2", "AuxOsc.3", "AuxOsc.4"})
        base = withKey(base, lane, "AuxOscDetune", "0");
    api().PartLoad(h, 1, dir.write("base.zq", base).c_str());
    const uint8_t heard[] = {48, 59, 60, 61, 69, 70, 71};
    std::vector<double> before;
    for (uint8_t key : heard) before.push_back(PitchPeriod(engine, key));
    for (int entry : {0, 59, 60, 61, 69, 70, 71, 127})
        for (const char* value : {"1", "24000"}) {
            const std::string tuned = base + "[Tuning]\r\n" + std::to_string(entry) + "=" + value + "\r\n";
            api().PartLoad(h, 1, dir.write("tuned.zq", tuned).c_str());
            for (size_t k = 0; k < std::size(heard); ++k) {
                if (heard[k] == entry) continue;
                const double period = PitchPeriod(engine, heard[k]);
                EXPECT_NEAR(period, before[k], std::max(1.0, before[k] * 0.01))
                    << entry << "=" << value << ", key " << int(heard[k]);
            }
        }
}

// A part whose signal state turns non-finite (written here through the handle, as no input or
// held patch value gets there any more) is silenced by the last guard. A program that only
// streams notes and audio hears the part again at its next note; its next other call finds the
// log telling so.
TEST(HostileValues, APartSilencedByANonFiniteStatePlaysAgainAtItsNextNote) {
    Engine engine;
    void* h = engine.handle;
    auto& synth = *static_cast<mv::XSynthCore*>(h);
    const float inf = std::numeric_limits<float>::infinity();
    for (float bad : {inf, -inf, std::numeric_limits<float>::quiet_NaN()}) {
        SCOPED_TRACE(bad);
        const LogMark mark;
        api().NoteOn(h, 0, 60, 100);
        ASSERT_GT(engine.render(8).rms, 1e-3);
        // Between two blocks the audio thread (this one) is out of the part.
        for (float& state : synth.Parts[0]->Patch->Render.DcState) state = bad;
        const Rendered silenced = engine.render(8);
        EXPECT_EQ(silenced.nonFinite, 0u);
        EXPECT_EQ(silenced.rms, 0.0) << "silenced";
        api().NoteOff(h, 0, 60, 0);
        engine.render(4);
        api().NoteOn(h, 0, 64, 100);
        const Rendered after = engine.render(40);
        EXPECT_EQ(after.nonFinite, 0u);
        EXPECT_GT(after.rms, 1e-3) << "the next note is silent";
        api().NoteOff(h, 0, 64, 0);
        engine.render(20);
        void* chunk = nullptr;
        api().GetChunkData(h, &chunk);
        const std::string log = mark.gained();
        EXPECT_NE(log.find("Part 1: its output turned non-finite"), std::string::npos) << log;
        EXPECT_NE(log.find("Part 1: its voices, filters and effects were cleared at its next note"),
                  std::string::npos)
            << log;
    }
}

// Rates no device runs at are held or refused; back at 48 kHz the engine plays.
TEST(HostileValues, AnAbsurdRateLeavesNothingBehind) {
    for (int32_t rate : {1, 2, 100, 1000000000}) {
        Engine engine;
        api().SetSampleRate(engine.handle, rate);
        api().NoteOn(engine.handle, 0, 60, 100);
        EXPECT_EQ(engine.render(20).nonFinite, 0u) << rate << " Hz";
        api().NoteOff(engine.handle, 0, 60, 0);
        api().SetSampleRate(engine.handle, 48000);
        api().NoteOn(engine.handle, 0, 60, 100);
        const Rendered after = engine.render(40);
        EXPECT_EQ(after.nonFinite, 0u) << rate << " Hz, then 48 kHz";
        EXPECT_GT(after.rms, 1e-3) << rate << " Hz, then 48 kHz: silent";
    }
}

// The settings file every engine of this process reads (in both folders, see LogMark), and what
// the log gained since it was written.
struct SettingsFile {
    explicit SettingsFile(const std::string& text) {
        for (const std::string& folder : LogMark::folders()) {
            std::filesystem::create_directories(folder);
            std::ofstream(LogMark::file(folder, ".ini")) << text;
        }
        mark = LogMark();
    }
    ~SettingsFile() {
        for (const std::string& folder : LogMark::folders())
            std::filesystem::remove(LogMark::file(folder, ".ini"));
    }
    std::string newLog() const { return mark.gained(); }
    LogMark mark;
};

// Rate bases past any device's rate overflowed every filter (1e9 peaked at 3.2e38, 1e308 gave
// NaN): they are held to a range that works, and the log says so.
TEST(HostileValues, RateBaseSettingsAreHeldAndLogged) {
    float reference = 0.0f;
    {
        Engine engine;
        api().NoteOn(engine.handle, 0, 60, 100);
        const Rendered r = engine.render(40);
        ASSERT_EQ(r.nonFinite, 0u);
        reference = r.peak;
        ASSERT_GT(reference, 1e-3f);
    }
    const struct {
        const char* line;
        const char* logged;
    } cases[] = {
        {"RealSampleBase=1e9", "[Engine] RealSampleBase=1e+09 is held to 192000"},
        {"RealSampleBase=1e308", "[Engine] RealSampleBase=1e+308 is held to 192000"},
        {"OversampleBase=1e308", "[Engine] OversampleBase=1e+308 is held to 192000"},
        {"RealSampleBase=-5", "[Engine] RealSampleBase=-5 is held to 44100"},
        {"RealSampleBase=192000\r\nOversampleBase=192000", nullptr}, // the highest held values play too
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.line);
        SettingsFile settings(std::string("[Engine]\r\n") + c.line + "\r\n");
        {
            Engine engine;
            api().NoteOn(engine.handle, 0, 60, 100);
            const Rendered r = engine.render(40);
            EXPECT_EQ(r.nonFinite, 0u);
            EXPECT_GT(r.rms, 1e-3) << "the note sounds";
            EXPECT_LT(r.peak, 4.0f * reference)
                << "the clean patch at the default bases peaks at " << reference;
        }
        const std::string log = settings.newLog();
        EXPECT_EQ(log.find("turned non-finite"), std::string::npos) << log;
        if (c.logged) {
            EXPECT_NE(log.find(c.logged), std::string::npos) << log;
        }
    }
}

// A latency setting no engine has was reported to the host as the plug-in's delay.
TEST(HostileValues, ALatencySettingIsHeldToTheLongestRing) {
    for (const char* value : {"2147483647", "5000", "4096"}) {
        SCOPED_TRACE(value);
        SettingsFile settings(std::string("[Engine]\r\nDAWThreading=1\r\nLatency=") + value + "\r\n");
        mvtest::FakeHost host;
        auto entry = reinterpret_cast<vst::PluginEntryProc>(api().lib.symbol("VSTPluginMain"));
        ASSERT_NE(entry, nullptr);
        vst::AEffect* effect = entry(&mvtest::FakeHost::callback);
        ASSERT_NE(effect, nullptr);
        EXPECT_EQ(effect->initialDelay, 4096);
        effect->dispatcher(effect, vst::effClose, 0, 0, nullptr, 0.0f);
        const std::string log = settings.newLog();
        if (std::string(value) != "4096")
            EXPECT_NE(log.find(std::string("[Engine] Latency=") + value + " is held to 4096 frames"),
                      std::string::npos)
                << log;
        else
            EXPECT_EQ(log.find("Latency="), std::string::npos) << log;
    }
}

// An instance as a VST 2 host drives it: a rate, a block size, open, resume, then notes and blocks.
struct Plugin {
    explicit Plugin(float rate) {
        auto entry = reinterpret_cast<vst::PluginEntryProc>(api().lib.symbol("VSTPluginMain"));
        if (entry == nullptr || (effect = entry(&mvtest::FakeHost::callback)) == nullptr)
            throw std::runtime_error("the plug-in gave no instance");
        call(vst::effSetSampleRate, 0, nullptr, rate);
        call(vst::effSetBlockSize, kBlock);
        call(vst::effOpen);
        call(vst::effMainsChanged, 1);
    }
    ~Plugin() {
        call(vst::effMainsChanged, 0);
        call(vst::effClose);
    }
    Plugin(const Plugin&) = delete;
    Plugin& operator=(const Plugin&) = delete;
    intptr_t call(int32_t opcode, intptr_t value = 0, void* ptr = nullptr, float opt = 0.0f) {
        return effect->dispatcher(effect, opcode, 0, value, ptr, opt);
    }
    void note(uint8_t status, uint8_t key, uint8_t velocity) {
        vst::VstMidiEvent e{};
        e.type = vst::kVstMidiType;
        e.byteSize = sizeof(e);
        e.midiData[0] = char(status);
        e.midiData[1] = char(key);
        e.midiData[2] = char(velocity);
        vst::VstEvents events{};
        events.numEvents = 1;
        events.events[0] = reinterpret_cast<vst::VstEvent*>(&e);
        call(vst::effProcessEvents, 0, &events);
    }
    // Blocks of every output, started as NaN so that a sample left alone counts as non-finite.
    Rendered render(int blocks) {
        std::vector<std::vector<float>> in(4, std::vector<float>(kBlock, 0.0f));
        std::vector<std::vector<float>> out(size_t(effect->numOutputs), std::vector<float>(kBlock));
        std::vector<float*> inputs, outputs;
        for (auto& c : in) inputs.push_back(c.data());
        for (auto& c : out) outputs.push_back(c.data());
        Rendered r;
        double sum = 0.0;
        for (int b = 0; b < blocks; ++b) {
            for (auto& c : out) c.assign(kBlock, std::numeric_limits<float>::quiet_NaN());
            effect->processReplacing(effect, inputs.data(), outputs.data(), kBlock);
            for (const auto& c : out)
                for (float x : c) {
                    r.nonFinite += std::isfinite(x) ? 0 : 1;
                    if (std::isfinite(x)) r.peak = std::max(r.peak, std::fabs(x));
                }
            for (float x : out[0]) sum += std::isfinite(x) ? double(x) * x : 0.0;
        }
        r.rms = std::sqrt(sum / (double(blocks) * kBlock));
        return r;
    }
    vst::AEffect* effect = nullptr;
};

size_t occurrences(const std::string& text, const std::string& line) {
    size_t n = 0;
    for (size_t at = text.find(line); at != std::string::npos; at = text.find(line, at + 1)) ++n;
    return n;
}

// Settings and rates that left an instance silent for good (pools too small for a note), cost
// memory for nothing or were changed without a word: each is held to a value that works and one
// log line says so, once however many instances read it. The instance plays a note.
TEST(HostileValues, SettingsAndRatesAreHeldToWorkingValuesAndLoggedOnce) {
    const float nan = std::numeric_limits<float>::quiet_NaN();
    const float inf = std::numeric_limits<float>::infinity();
    const struct {
        const char* settings; // [Engine] lines
        float rate;           // the host's sample rate
        const char* logged;
    } cases[] = {
        {"DAWMemory=1", 48000, "Settings: [Engine] DAWMemory=1 is held to 128\r\n"},
        {"DAWMemory=8", 48000, "Settings: [Engine] DAWMemory=8 is held to 128\r\n"},
        {"DAWMemory=-3", 48000, "Settings: [Engine] DAWMemory=-3 is held to 1024\r\n"},
        {"DAWThreading=1\r\nMemory=16", 48000, "Settings: [Engine] Memory=16 is held to 1024\r\n"},
        {"DAWThreading=1\r\nMemory=9999999", 48000, "Settings: [Engine] Memory=9999999 is held to 4096\r\n"},
        {"DAWMemory=lots", 48000,
         "Settings: [Engine] DAWMemory=lots is not a number, the default 1024 is used\r\n"},
        {"MaxWindow=2147483647", 48000, "Settings: [Engine] MaxWindow=2147483647 is held to 4095\r\n"},
        {"MaxWindow=-5", 48000, "Settings: [Engine] MaxWindow=-5 is held to 1\r\n"},
        {"DAWThreading=1\r\nLatency=-100", 48000,
         "Settings: [Engine] Latency=-100 is held to -1 (the ring's length)\r\n"},
        {"RealSampleBase=0", 48000, "Settings: [Engine] RealSampleBase=0 is held to 44100\r\n"},
        {"RealSampleBase=nan", 48000,
         "Settings: [Engine] RealSampleBase=nan is not a number, the default 44100 is used\r\n"},
        {"OversampleBase=-inf", 48000,
         "Settings: [Engine] OversampleBase=-inf is not a number, the default 44100 is used\r\n"},
        {"", 0.0f, "Sample rate 0 Hz is held to 44100 Hz\r\n"},
        {"", -48000.0f, "Sample rate -48000 Hz is held to 44100 Hz\r\n"},
        {"", nan, "Sample rate nan Hz is held to 44100 Hz\r\n"},
        {"", inf, "Sample rate inf Hz is held to 44100 Hz\r\n"},
        {"", 2e9f, "Sample rate 2e+09 Hz is held to 384000 Hz\r\n"},
        {"", 99.0f, "Sample rate 99 Hz is held to 8000 Hz\r\n"},
        // The held pools at the highest rate.
        {"DAWMemory=2", 384000, "Settings: [Engine] DAWMemory=2 is held to 128\r\n"},
        {"DAWThreading=1\r\nMemory=2", 384000, "Settings: [Engine] Memory=2 is held to 1024\r\n"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(std::string(c.settings) + ", " + std::to_string(c.rate) + " Hz");
        SettingsFile settings(std::string("[Engine]\r\n") + c.settings + "\r\n");
        mvtest::FakeHost host;
        for (int instance = 1; instance <= 2; ++instance) {
            Plugin plugin(c.rate);
            plugin.note(0x90, 60, 100);
            const Rendered r = plugin.render(40);
            EXPECT_EQ(r.nonFinite, 0u) << "instance " << instance;
            EXPECT_GT(r.rms, 1e-3) << "instance " << instance << ": the note is silent";
            plugin.note(0x80, 60, 0);
        }
        const std::string log = settings.newLog();
        EXPECT_EQ(occurrences(log, c.logged), 1u) << log;
        EXPECT_EQ(log.find("Global memory full"), std::string::npos) << log;
    }
}

// A settings file that is there but cannot be read says so; every setting takes its default.
TEST(HostileValues, AnUnreadableSettingsFileIsLogged) {
    std::vector<std::string> files; // the engine reads one of them, as LogMark says
    for (const std::string& folder : LogMark::folders()) {
        files.push_back(LogMark::file(folder, ".ini"));
        std::filesystem::create_directories(files.back()); // a folder where the file should be
    }
    const LogMark mark;
    {
        mvtest::FakeHost host;
        Plugin plugin(48000.0f);
        plugin.note(0x90, 60, 100);
        EXPECT_GT(plugin.render(40).rms, 1e-3);
    }
    size_t lines = 0;
    for (const std::string& file : files) {
        std::filesystem::remove(file);
        lines += occurrences(mark.gained(),
                             "Settings: " + file + " is a folder, every setting takes its default\r\n");
    }
    EXPECT_EQ(lines, 1u) << mark.gained();
}

} // namespace
