// The embedding interface as a program without VST 2 uses it: the built library loaded by name,
// every function looked up by its export. The handle is the engine object, so where a call's only
// effect is an engine value (a modified mark, the tempo) the test reads that value through it.
#include "engine/core/XMulti.h"
#include "engine/core/XSynthCore.h"
#include "engine/dsp/voice/XVoice.h"
#include "gui/XInterface.h"
#include "platform/os/Library.h"
#include "platform/os/Thread.h"
#include "platform/vst2/VstTypes.h"
#include "tests/support/AllocationCounter.h"
#include "tests/support/BuiltPaths.h"
#include "tests/support/HannMagnitude.h"
#include "tests/support/PrivateFolders.h"
#include "tests/support/TempDir.h"
#include "tests/support/TestEnvironment.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <cstring>
#include <filesystem>
#include <functional>
#include <memory>
#include <stdexcept>
#include <string>
#include <thread>
#include <vector>

namespace {

const auto* const folders = ::testing::AddGlobalTestEnvironment(new mvtest::PrivateFolders);

constexpr int32_t kRate = 48000;
constexpr int32_t kBlock = 256;
constexpr int32_t kOutputs = 10; // the embedded engine runs the multi mode
constexpr const char* kName = "MervalundaEmbedded";

using ModifyProc = void (*)(void*);

// The library's embedding functions.
struct Embedding {
    Embedding() {
        std::string error;
        if (!lib.open(mvtest::FromProgram(MV_ENGINE_LIBRARY), &error)) throw std::runtime_error(error);
        find(CreateEmbedded, "CreateEmbedded");
        find(FreeEmbedded, "FreeEmbedded");
        find(DestroyEmbedded, "DestroyEmbedded");
        find(SetModifyProc, "SetModifyProc");
        find(Demodify, "Demodify");
        find(ProcessAudio, "ProcessAudio");
        find(ProcessEvents, "ProcessEvents");
        find(ProcessEvent, "ProcessEvent");
        find(NoteOn, "NoteOn");
        find(NoteOff, "NoteOff");
        find(SetSampleRate, "SetSampleRate");
        find(SetBlockSize, "SetBlockSize");
        find(SetTempo, "SetTempo");
        find(GetChunkData, "GetChunkData");
        find(SetChunkData, "SetChunkData");
        find(PartEdit, "PartEdit");
        find(PartFile, "PartFile");
        find(PartInit, "PartInit");
        find(PartLoad, "PartLoad");
        find(PartSave, "PartSave");
        find(PartSample, "PartSample");
        find(PartUpdate, "PartUpdate");
        find(SetFloatParamByName, "SetFloatParamByName");
        find(GetFloatParamByName, "GetFloatParamByName");
    }
    template <class F>
    void find(F*& f, const char* name) {
        f = reinterpret_cast<F*>(lib.symbol(name));
        if (f == nullptr) throw std::runtime_error(std::string("no export ") + name);
    }

    os::Library lib;
    void* (*CreateEmbedded)(const char*);
    void (*FreeEmbedded)(void*);
    void (*DestroyEmbedded)(void*);
    void (*SetModifyProc)(void*, void*, ModifyProc);
    void (*Demodify)(void*, int32_t, int32_t);
    void (*ProcessAudio)(void*, float**, float**, int32_t);
    void (*ProcessEvents)(void*, vst::VstEvents*);
    void (*ProcessEvent)(void*, uint8_t, uint8_t, uint8_t);
    void (*NoteOn)(void*, uint8_t, uint8_t, uint8_t);
    void (*NoteOff)(void*, uint8_t, uint8_t, uint8_t);
    void (*SetSampleRate)(void*, int32_t);
    void (*SetBlockSize)(void*, int32_t);
    void (*SetTempo)(void*, float);
    int32_t (*GetChunkData)(void*, void**);
    void (*SetChunkData)(void*, void*, int32_t);
    void (*PartEdit)(void*, int32_t);
    void (*PartFile)(void*, int32_t, const char*);
    void (*PartInit)(void*, int32_t);
    void (*PartLoad)(void*, int32_t, const char*);
    void (*PartSave)(void*, int32_t, const char*);
    void (*PartSample)(void*, int32_t, int32_t, const char*);
    void (*PartUpdate)(void*, int32_t, int32_t, int32_t);
    void (*SetFloatParamByName)(void*, const char*, float);
    float (*GetFloatParamByName)(void*, const char*);
};

Embedding& api() {
    static Embedding embedding;
    return embedding;
}

// One engine, made ready for audio the way the interface asks: rate and block size first.
struct Engine {
    Engine() : handle(api().CreateEmbedded(kName)) {
        if (handle == nullptr) throw std::runtime_error("CreateEmbedded gave no engine");
        api().SetSampleRate(handle, kRate);
        api().SetBlockSize(handle, kBlock);
    }
    ~Engine() { api().DestroyEmbedded(handle); }
    Engine(const Engine&) = delete;
    Engine& operator=(const Engine&) = delete;

    mv::XSynthCore& synth() const { return *static_cast<mv::XSynthCore*>(handle); }
    bool modified(int part) const { return synth().Parts[part - 1]->Modified; }

    // Renders seconds of audio block by block; the left channel of the first pair.
    std::vector<float> render(double seconds) {
        std::vector<float> left;
        std::vector<std::vector<float>> out(kOutputs, std::vector<float>(kBlock));
        std::vector<std::vector<float>> in(4, std::vector<float>(kBlock, 0.0f));
        float* outputs[kOutputs];
        float* inputs[4];
        for (int c = 0; c < kOutputs; ++c) outputs[c] = out[size_t(c)].data();
        for (int c = 0; c < 4; ++c) inputs[c] = in[size_t(c)].data();
        const int blocks = int(std::ceil(seconds * kRate / kBlock));
        for (int b = 0; b < blocks; ++b) {
            api().ProcessAudio(handle, inputs, outputs, kBlock);
            left.insert(left.end(), out[0].begin(), out[0].end());
        }
        return left;
    }

    std::vector<uint8_t> chunk() {
        void* data = nullptr;
        const int32_t size = api().GetChunkData(handle, &data);
        if (data == nullptr || size <= 0) return {};
        const auto* bytes = static_cast<const uint8_t*>(data);
        return {bytes, bytes + size};
    }

    void* handle;
};

double rms(const std::vector<float>& x, size_t from, size_t to) {
    double sum = 0.0;
    for (size_t i = from; i < to; ++i) sum += double(x[i]) * x[i];
    return std::sqrt(sum / double(to - from));
}

std::vector<float> tail(const std::vector<float>& x, double seconds) {
    const size_t n = std::min(x.size(), size_t(seconds * kRate));
    return {x.end() - std::ptrdiff_t(n), x.end()};
}

// A sounding note at the pitch of A4: its fundamental stands well above the neighbouring semitones.
void expectA4(const std::vector<float>& sound, const char* what) {
    const std::vector<float> steady = tail(sound, 0.25);
    ASSERT_GT(rms(steady, 0, steady.size()), 1e-3) << what << ": no sound";
    const double a4 = mvtest::HannMagnitude(steady, 440.0, kRate);
    EXPECT_GT(a4, 8.0 * mvtest::HannMagnitude(steady, 440.0 * std::pow(2.0, 1.0 / 12.0), kRate)) << what;
    EXPECT_GT(a4, 8.0 * mvtest::HannMagnitude(steady, 440.0 * std::pow(2.0, -1.0 / 12.0), kRate)) << what;
}

void expectSilence(const std::vector<float>& sound, const char* what) {
    const std::vector<float> last = tail(sound, 0.2);
    EXPECT_LT(rms(last, 0, last.size()), 1e-4) << what;
}

std::string readFile(const std::string& path) {
    return mvtest::readAll(path);
}

// A short mono sine for a sample slot.
std::string sineWav(double hz) {
    auto put = [](std::string& b, uint32_t v, int bytes) {
        for (int i = 0; i < bytes; ++i) b.push_back(char((v >> (8 * i)) & 0xFF));
    };
    std::string data;
    for (int i = 0; i < 4800; ++i)
        put(data, uint16_t(int16_t(12000.0 * std::sin(2.0 * 3.14159265358979 * hz * i / kRate))), 2);
    std::string wav = "RIFF";
    put(wav, uint32_t(36 + data.size()), 4);
    wav += "WAVEfmt ";
    put(wav, 16, 4);
    put(wav, 1, 2);
    put(wav, 1, 2);
    put(wav, kRate, 4);
    put(wav, kRate * 2, 4);
    put(wav, 2, 2);
    put(wav, 16, 2);
    wav += "data";
    put(wav, uint32_t(data.size()), 4);
    return wav + data;
}

struct ModifyCalls {
    int count = 0;
    void* user = nullptr;
    static void record(void* user) {
        auto* calls = static_cast<ModifyCalls*>(user);
        ++calls->count;
        calls->user = user;
    }
};

TEST(EmbeddingSession, PlaysSavesRestoresAndReportsChangesThroughTheExports) {
    mvtest::TempDir dir;
    Engine engine;
    void* h = engine.handle;
    ModifyCalls calls;
    api().SetModifyProc(h, &calls, &ModifyCalls::record);

    // A note in, sound at its pitch out; the note off leaves silence.
    api().NoteOn(h, 0, 69, 100);
    expectA4(engine.render(0.5), "first note");
    api().NoteOff(h, 0, 69, 64);
    expectSilence(engine.render(1.5), "note off");
    // A note-on with velocity 0 ends the note as well.
    api().ProcessEvent(h, 0x90, 69, 100);
    expectA4(engine.render(0.5), "status byte");
    api().NoteOn(h, 0, 69, 0);
    expectSilence(engine.render(1.5), "velocity 0");

    // Patch files: part 2 (the init patch) under its own name, part 1 (the default patch) under a
    // new one; part 2 then loads part 1's file and writes back the same text.
    const std::string two = dir.path("two.zq"), one = dir.path("one.zq"), again = dir.path("again.zq");
    api().PartFile(h, 2, two.c_str());
    api().PartSave(h, 2, nullptr);
    api().PartSave(h, 1, one.c_str());
    ASSERT_TRUE(std::filesystem::exists(two));
    ASSERT_TRUE(std::filesystem::exists(one));
    EXPECT_NE(readFile(two), readFile(one));
    api().PartLoad(h, 2, one.c_str());
    api().PartSave(h, 2, again.c_str());
    EXPECT_EQ(readFile(again), readFile(one));
    // Initialised, part 2 is named "Init.zq" beside its last file and saves there.
    api().PartInit(h, 2);
    api().PartSave(h, 2, "");
    ASSERT_TRUE(std::filesystem::exists(dir.path("Init.zq")));
    EXPECT_NE(readFile(dir.path("Init.zq")), readFile(one));
    EXPECT_EQ(calls.count, 0) << "nothing was changed by hand yet";

    // A sample for part 1's first slot is a change: the program hears of it and the part is marked.
    const std::string wav = dir.write("tone.wav", sineWav(440.0));
    api().PartSample(h, 1, 1, wav.c_str());
    EXPECT_EQ(calls.count, 1);
    EXPECT_EQ(calls.user, &calls);
    EXPECT_TRUE(engine.modified(1));
    api().Demodify(h, 0, 0);
    EXPECT_FALSE(engine.modified(1));

    // A forced rebuild of the part's wavetables leaves it playing.
    api().PartUpdate(h, 1, 1, 1);
    api().PartEdit(h, 2);
    api().NoteOn(h, 0, 69, 100);
    expectA4(engine.render(0.5), "after update");
    api().NoteOff(h, 0, 69, 0);

    // The multi setup moves into a second engine, which then gives the same chunk and plays part 1.
    const std::vector<uint8_t> chunk = engine.chunk();
    ASSERT_EQ(chunk.size(), 16u + 4164u); // the frame, then the eight records
    Engine second;
    std::vector<uint8_t> copy = chunk;
    api().SetChunkData(second.handle, copy.data(), int32_t(copy.size()));
    EXPECT_EQ(second.chunk(), chunk);
    EXPECT_EQ(std::string(second.synth().Parts[1]->Patch->PatchFileName.View()), dir.path("Init.zq"));
    api().NoteOn(second.handle, 0, 69, 100);
    expectA4(second.render(0.5), "second engine");
}

// How many of part n's voices play the note.
int voicesOn(const Engine& engine, int part, int note) {
    const mv::XMulti& p = *engine.synth().Parts[part - 1];
    int count = 0;
    for (int32_t k = 0; k <= p.LastVoiceIndex(); ++k)
        if (const mv::XVoice* v = p.Patch->BoundVoices[k]) count += v->Note == note;
    return count;
}

// Part n of the multi mode listens on channel n (the export's channel argument counts from 0).
// Only part 1 has voices here: a note-on on its channel sounds, one on any other channel leaves
// it silent and playing nothing.
TEST(EmbeddingSession, NoteOnReachesOnlyThePartOfItsChannel) {
    for (uint8_t channel : {uint8_t(0), uint8_t(1), uint8_t(4), uint8_t(7), uint8_t(15)}) {
        SCOPED_TRACE(int(channel));
        Engine engine;
        const uint8_t note = uint8_t(60 + channel);
        api().NoteOn(engine.handle, channel, note, 100);
        const std::vector<float> sound = engine.render(0.3);
        if (channel == 0) {
            EXPECT_GT(rms(sound, 0, sound.size()), 1e-3) << "part 1 sounds";
            EXPECT_GE(voicesOn(engine, 1, note), 1);
        } else {
            EXPECT_LT(rms(sound, 0, sound.size()), 1e-6) << "part 1 stays silent";
            EXPECT_EQ(voicesOn(engine, 1, note), 0);
        }
    }
}

// The multi mode renders ahead (each worker engine by its ring, engine 1 held back by as much):
// a part loaded with a silent patch while its notes sound is silent from the first block after
// the load, on the audio thread's engine and on a worker's. The parts that follow the leaders
// hold no voices here, so the engine's pair is the loaded part's sound.
TEST(EmbeddingSession, APartLoadedSilentIsSilentFromTheFirstBlockAfter) {
    mvtest::TempDir dir;
    const std::string sound = dir.path("sound.zq"), silent = dir.path("silent.zq");
    {
        Engine engine;
        api().PartSave(engine.handle, 1, sound.c_str());
    }
    // Voices for part 2 too (the multi mode gives them to part 1 only).
    std::string text = readFile(sound);
    const size_t voice = text.find("[Voice]");
    ASSERT_NE(voice, std::string::npos);
    text.insert(text.find('\n', voice) + 1, "MonoMode=1\r\nPolyphony=4\r\n");
    dir.write("sound.zq", text);
    ASSERT_NE(text.find("OscLevel=0.3"), std::string::npos);
    for (size_t at; (at = text.find("OscLevel=0.3")) != std::string::npos;)
        text.replace(at, 12, "OscLevel=0");
    dir.write("silent.zq", text);
    // Part 1 leads engine 1, part 2 engine 2 (a worker's).
    for (const int part : {1, 2}) {
        SCOPED_TRACE("part " + std::to_string(part));
        Engine engine;
        void* h = engine.handle;
        api().PartLoad(h, part, sound.c_str());
        api().NoteOn(h, uint8_t(part - 1), 57, 100);
        api().NoteOn(h, uint8_t(part - 1), 64, 100);
        std::vector<std::vector<float>> out(kOutputs, std::vector<float>(kBlock));
        std::vector<std::vector<float>> in(4, std::vector<float>(kBlock, 0.0f));
        float* outputs[kOutputs];
        float* inputs[4];
        for (int c = 0; c < kOutputs; ++c) outputs[c] = out[size_t(c)].data();
        for (int c = 0; c < 4; ++c) inputs[c] = in[size_t(c)].data();
        const auto peak = [&] {
            float p = 0.0f;
            for (const auto& channel : out)
                for (float x : channel) p = std::max(p, std::fabs(x));
            return p;
        };
        // Until the notes are heard (the rings' frames ahead carry them), and a block more.
        int blocks = 0;
        do api().ProcessAudio(h, inputs, outputs, kBlock);
        while (peak() < 1e-2f && ++blocks < 400);
        ASSERT_GE(peak(), 1e-2f) << "the notes are not heard";
        api().ProcessAudio(h, inputs, outputs, kBlock);
        ASSERT_GE(peak(), 1e-2f);
        api().PartLoad(h, part, silent.c_str());
        api().ProcessAudio(h, inputs, outputs, kBlock);
        EXPECT_LT(peak(), 1e-5f) << "the first block after the load";
        api().ProcessAudio(h, inputs, outputs, kBlock);
        EXPECT_LT(peak(), 1e-5f) << "the second block after the load";
    }
}

// Touches 256 KiB of the calling thread's stack below its caller's frame, where the frames of the
// calls that follow will lie (real-time programs do it before their audio thread runs).
[[gnu::noinline]] void touchStack() {
    volatile char stack[256 * 1024];
    for (size_t i = 0; i < sizeof stack; i += 1024) stack[i] = 0;
}

// The interface does not oblige a program to set a block size: one that never does still finds
// the engine's memory ready. Its audio thread's first blocks, with a chord queued at their first
// frame, take no page fault (a first touch of memory can hold the thread for milliseconds) and
// allocate nothing, as they do after a block size.
TEST(EmbeddingSession, TheFirstBlocksTakeNoPageFaultAndAllocateNothing) {
    if (mvtest::UnderEmulator()) GTEST_SKIP() << "page faults are the emulator's under an emulator";
    if (os::ThreadStalls probe; !os::currentThreadStalls(probe))
        GTEST_SKIP() << "this system does not count a thread's page faults";
    constexpr int kBlocks = 200;
    // The process has rendered before: code that runs once per process (a system call's first
    // use) is not this engine's first touch.
    Engine().render(0.05);
    for (const bool blockSize : {false, true}) {
        SCOPED_TRACE(blockSize ? "block size set" : "no block size");
        void* h = api().CreateEmbedded(kName);
        ASSERT_NE(h, nullptr);
        api().SetSampleRate(h, kRate);
        if (blockSize) api().SetBlockSize(h, kBlock);
        std::vector<std::vector<float>> out(kOutputs, std::vector<float>(kBlock, 0.0f));
        std::vector<std::vector<float>> in(4, std::vector<float>(kBlock, 0.0f));
        float* outputs[kOutputs];
        float* inputs[4];
        for (int c = 0; c < kOutputs; ++c) outputs[c] = out[size_t(c)].data();
        for (int c = 0; c < 4; ++c) inputs[c] = in[size_t(c)].data();
        std::vector<int64_t> faults(kBlocks);
        std::vector<long> allocations(kBlocks);
        float peak = 0.0f;
        std::thread audio([&] {
            touchStack();
            // The counters' own code runs once before it counts.
            os::ThreadStalls warm;
            os::currentThreadStalls(warm);
            (void)mvtest::ThreadAllocations();
            for (int b = 0; b < kBlocks; ++b) {
                os::ThreadStalls before, after;
                os::currentThreadStalls(before);
                const long allocated = mvtest::ThreadAllocations();
                if (b == 0 || b == kBlocks / 2)
                    for (uint8_t note : {uint8_t(48), uint8_t(55), uint8_t(60), uint8_t(64)})
                        b == 0 ? api().NoteOn(h, 0, note, 100) : api().NoteOff(h, 0, note, 0);
                api().ProcessAudio(h, inputs, outputs, kBlock);
                allocations[size_t(b)] = mvtest::ThreadAllocations() - allocated;
                os::currentThreadStalls(after);
                faults[size_t(b)] = after.pageFaults - before.pageFaults;
                for (float x : out[0]) peak = std::max(peak, std::fabs(x));
            }
        });
        audio.join();
        api().DestroyEmbedded(h);
        EXPECT_GT(peak, 1e-2f) << "the chord sounds";
        for (int b = 0; b < kBlocks; ++b) {
            EXPECT_EQ(faults[size_t(b)], 0) << "block " << b;
            EXPECT_EQ(allocations[size_t(b)], 0) << "block " << b;
        }
    }
}

// Calls the interface ignores: a null handle, parts and slots out of range, empty event lists.
TEST(EmbeddingSession, IgnoresNullHandlesAndOutOfRangeArguments) {
    mvtest::TempDir dir;
    const std::string file = dir.path("p.zq");
    const std::string wav = dir.write("s.wav", sineWav(220.0));
    float buffer[kBlock];
    float* channels[kOutputs];
    for (float*& c : channels) c = buffer;
    void* data = &data;
    api().FreeEmbedded(nullptr);
    api().DestroyEmbedded(nullptr);
    api().SetModifyProc(nullptr, nullptr, nullptr);
    api().Demodify(nullptr, 0, 0);
    api().ProcessAudio(nullptr, channels, channels, kBlock);
    api().ProcessEvent(nullptr, 0x90, 60, 100);
    api().NoteOn(nullptr, 0, 60, 100);
    api().NoteOff(nullptr, 0, 60, 0);
    api().SetSampleRate(nullptr, kRate);
    api().SetBlockSize(nullptr, kBlock);
    api().SetTempo(nullptr, 120.0f);
    EXPECT_EQ(api().GetChunkData(nullptr, &data), 0);
    EXPECT_EQ(data, nullptr);
    api().SetChunkData(nullptr, buffer, int32_t(sizeof buffer));
    api().PartEdit(nullptr, 1);
    api().PartFile(nullptr, 1, file.c_str());
    api().PartInit(nullptr, 1);
    api().PartLoad(nullptr, 1, file.c_str());
    api().PartSave(nullptr, 1, file.c_str());
    api().PartSample(nullptr, 1, 1, wav.c_str());
    api().PartUpdate(nullptr, 1, 1, 1);
    EXPECT_FALSE(std::filesystem::exists(file));

    Engine engine;
    void* h = engine.handle;
    ModifyCalls calls;
    api().SetModifyProc(h, &calls, &ModifyCalls::record);
    const std::vector<uint8_t> before = engine.chunk();
    ASSERT_FALSE(before.empty());
    api().PartSave(h, 1, file.c_str());
    ASSERT_TRUE(std::filesystem::exists(file));
    const std::string other = dir.path("other.zq");

    struct PartCall {
        const char* what;
        std::function<void(int32_t)> call;
    };
    const std::vector<PartCall> partCalls = {
        {"PartFile", [&](int32_t n) { api().PartFile(h, n, other.c_str()); }},
        {"PartLoad", [&](int32_t n) { api().PartLoad(h, n, file.c_str()); }},
        {"PartInit", [&](int32_t n) { api().PartInit(h, n); }},
        {"PartSave", [&](int32_t n) { api().PartSave(h, n, other.c_str()); }},
        {"PartSample", [&](int32_t n) { api().PartSample(h, n, 1, wav.c_str()); }},
        {"PartUpdate", [&](int32_t n) { api().PartUpdate(h, n, 1, 1); }},
        {"PartEdit", [&](int32_t n) { api().PartEdit(h, n); }},
    };
    for (const PartCall& c : partCalls)
        for (int32_t n : {0, -1, 9, 33}) {
            c.call(n);
            EXPECT_EQ(engine.chunk(), before) << c.what << " part " << n;
            EXPECT_FALSE(std::filesystem::exists(other)) << c.what << " part " << n;
            EXPECT_EQ(calls.count, 0) << c.what << " part " << n;
        }
    EXPECT_EQ(engine.synth().Interface->ShownPart, 1);
    for (int32_t slot : {0, 5, -1}) {
        api().PartSample(h, 1, slot, wav.c_str());
        EXPECT_EQ(calls.count, 0) << "slot " << slot;
        EXPECT_FALSE(engine.modified(1)) << "slot " << slot;
    }
    // A file that cannot be loaded leaves the part as it was.
    api().PartLoad(h, 1, dir.path("missing.zq").c_str());
    EXPECT_EQ(engine.chunk(), before);
    // A part update of anything but the wavetables does nothing.
    api().PartUpdate(h, 1, 2, 1);
    EXPECT_EQ(engine.chunk(), before);

    // Empty event lists, a missing list and an empty block change nothing.
    vst::VstEvents none{};
    api().ProcessEvents(h, &none);
    api().ProcessEvents(h, nullptr);
    expectSilence(engine.render(0.3), "empty lists");
    for (float& x : buffer) x = std::nanf("");
    api().ProcessAudio(h, channels, channels, 0);
    EXPECT_TRUE(std::isnan(buffer[0]));
}

// A handle freed once is stale: freeing it again, or any call with it, is refused and touches no
// freed memory (under ASan a use after free fails the test). Other engines play on.
TEST(EmbeddingSession, AStaleHandleIsRefused) {
    Engine other;
    for (int order = 0; order < 2; ++order) {
        void* handle = api().CreateEmbedded(kName);
        ASSERT_NE(handle, nullptr);
        if (order == 0)
            api().DestroyEmbedded(handle);
        else
            api().FreeEmbedded(handle);
        api().DestroyEmbedded(handle);
        api().FreeEmbedded(handle);
        float buffer[kBlock] = {};
        float* channels[kOutputs];
        for (float*& c : channels) c = buffer;
        api().ProcessAudio(handle, channels, channels, kBlock);
        api().NoteOn(handle, 0, 60, 100);
        api().SetTempo(handle, 120.0f);
        api().Demodify(handle, 0, 0);
        void* data = &data;
        EXPECT_EQ(api().GetChunkData(handle, &data), 0);
        EXPECT_EQ(data, nullptr);
    }
    api().NoteOn(other.handle, 0, 69, 100);
    expectA4(other.render(0.5), "the live engine");
}

// The engine's settings file (the one CreateEmbedded reads for kName) while a case runs.
struct SettingsFile {
    explicit SettingsFile(const std::string& text)
        : path(folders_dir().write(std::string("data/") + kName + "/" + kName + ".ini", text)) {}
    ~SettingsFile() { std::filesystem::remove(path); }
    SettingsFile(const SettingsFile&) = delete;
    SettingsFile& operator=(const SettingsFile&) = delete;
    static const mvtest::TempDir& folders_dir() { return *mvtest::PrivateFolders::dir; }
    std::string path;
};

std::string engineLog() {
    return readFile(mvtest::PrivateFolders::dir->path(std::string("data/") + kName + "/" + kName + ".log"));
}

// How the leaders of the four engines (parts 1-4) are routed: to the main pair, to their engine's
// own pair (channels 2e+1, 2e+2), or both.
struct Routing {
    const char* What;
    bool Main[4];
    bool Own[4];
};

const Routing kRoutings[] = {
    {"each part on its own pair", {false, false, false, false}, {true, true, true, true}},
    {"each part on the main pair and its own", {true, true, true, true}, {true, true, true, true}},
    {"parts on the main pair, on their own and on both",
     {true, true, false, false},
     {false, true, true, true}},
};

// Parts 1-4 (four voices of the default patch each) routed as `routing`, a chord on each, the
// chords apart in pitch. Every channel of `outputs` for `blocks` blocks, the host's channel array
// exactly `outputs` pointers long. With `tenBehind`, also the ten channels the engine rendered
// before mixing them to two, read through the handle.
std::vector<std::vector<float>> renderRoutedChords(Engine& engine, const std::string& patch,
                                                   const Routing& routing, int outputs, int blocks,
                                                   std::vector<std::vector<float>>* tenBehind) {
    void* h = engine.handle;
    for (int part = 1; part <= 4; ++part) {
        api().PartLoad(h, part, patch.c_str());
        mv::XPatch& p = *engine.synth().Parts[size_t(part - 1)]->Patch;
        for (int l = 0; l < 4; ++l) {
            p.MainMask[l] = routing.Main[part - 1] ? -1 : 0;
            p.SecondMask[l] = routing.Own[part - 1] ? -1 : 0;
        }
    }
    const uint8_t roots[4] = {57, 45, 64, 52};
    for (uint8_t part = 0; part < 4; ++part)
        for (const uint8_t step : {uint8_t(0), uint8_t(7), uint8_t(12)})
            api().NoteOn(h, part, uint8_t(roots[part] + step), 90);
    const size_t channels = static_cast<size_t>(outputs);
    // Each channel on the heap, exactly one block long.
    std::vector<std::unique_ptr<float[]>> out;
    for (size_t c = 0; c < channels; ++c) out.emplace_back(new float[kBlock]);
    const std::unique_ptr<float*[]> outputPointers(new float*[channels]);
    for (size_t c = 0; c < channels; ++c) outputPointers[c] = out[c].get();
    std::vector<std::vector<float>> in(4, std::vector<float>(kBlock, 0.0f));
    float* inputs[4];
    for (int c = 0; c < 4; ++c) inputs[c] = in[size_t(c)].data();
    std::vector<std::vector<float>> rendered(channels);
    if (tenBehind) tenBehind->assign(kOutputs, {});
    for (int b = 0; b < blocks; ++b) {
        api().ProcessAudio(h, inputs, outputPointers.get(), kBlock);
        for (size_t c = 0; c < channels; ++c)
            rendered[c].insert(rendered[c].end(), out[c].get(), out[c].get() + kBlock);
        if (tenBehind) {
            const std::vector<float>& mix = engine.synth().EmbeddedMix;
            const size_t room = mix.size() / kOutputs;
            for (size_t c = 0; c < kOutputs; ++c)
                (*tenBehind)[c].insert((*tenBehind)[c].end(), mix.begin() + std::ptrdiff_t(c * room),
                                       mix.begin() + std::ptrdiff_t(c * room + kBlock));
        }
    }
    return rendered;
}

// Left: the sum of the pairs' left; right: of their right. `taken`: the pairs summed (all: null).
std::vector<float> pairSum(const std::vector<std::vector<float>>& ten, int side,
                           const bool* taken = nullptr) {
    std::vector<float> sum(ten[0].size(), 0.0f);
    for (int pair = 0; pair < kOutputs / 2; ++pair) {
        if (taken && !taken[pair]) continue;
        for (size_t k = 0; k < sum.size(); ++k) sum[k] += ten[size_t(2 * pair + side)][k];
    }
    return sum;
}

// A program with two outputs asks for them in the settings: the multi mode's ten come mixed to
// that pair as a listener of the ten's five pairs hears each part: once, whether it plays on the
// main pair, on its engine's own pair or on both. So the two are the main pair plus the own pairs
// of the parts not on the main pair, whichever thread renders an engine; the log says the count.
// Channels exactly two (and a block) long let ASan see a write past them.
TEST(EmbeddingSession, TwoOutputsHearEveryPartOfTheTenOnce) {
    mvtest::TempDir dir;
    std::string patch;
    {
        Engine engine;
        patch = dir.path("four.zq");
        api().PartSave(engine.handle, 1, patch.c_str());
    }
    std::string text = readFile(patch);
    const size_t voice = text.find("[Voice]");
    ASSERT_NE(voice, std::string::npos);
    text.insert(text.find('\n', voice) + 1, "MonoMode=1\r\nPolyphony=4\r\n");
    dir.write("four.zq", text);

    constexpr int kBlocks = 60;
    for (const char* threading : {"1", "0"})
        for (const Routing& routing : kRoutings) {
            SCOPED_TRACE(std::string("Multithreading=") + threading + ", " + routing.What);
            std::vector<std::vector<float>> ten, two, twoBehind;
            {
                SettingsFile settings(std::string("[Engine]\r\nMultithreading=") + threading + "\r\n");
                Engine engine;
                ten = renderRoutedChords(engine, patch, routing, kOutputs, kBlocks, nullptr);
                EXPECT_NE(
                    engineLog().find(std::string("CreateEmbedded: ") + kName + ": 8 parts, 10 outputs\r\n"),
                    std::string::npos);
            }
            {
                SettingsFile settings(std::string("[Engine]\r\nMultithreading=") + threading +
                                      "\r\nEmbeddedOutputs=2\r\n");
                Engine engine;
                EXPECT_NE(engineLog().find(std::string("CreateEmbedded: ") + kName +
                                           ": 8 parts, 2 outputs (the 10 mixed to one pair)\r\n"),
                          std::string::npos);
                two = renderRoutedChords(engine, patch, routing, 2, kBlocks, &twoBehind);
            }
            const size_t n = ten[0].size();
            // The pairs of the ten that sound, and those a listener hears a part on first: the main
            // pair, and the own pair of each part not on it.
            bool sounds[kOutputs / 2], heard[kOutputs / 2];
            sounds[0] = heard[0] = std::count(routing.Main, routing.Main + 4, true) > 0;
            for (int e = 1; e <= 4; ++e) {
                sounds[e] = routing.Own[e - 1];
                heard[e] = routing.Own[e - 1] && !routing.Main[e - 1];
            }
            for (int c = 0; c < kOutputs; ++c) {
                const double level = rms(ten[size_t(c)], n / 2, n);
                if (sounds[c / 2])
                    EXPECT_GT(level, 1e-3) << "channel " << c + 1;
                else
                    EXPECT_LT(level, 1e-6) << "channel " << c + 1;
            }
            for (int side = 0; side < 2; ++side) {
                SCOPED_TRACE(side == 0 ? "left" : "right");
                // Exactly the engine's own ten, summed: no pair it rendered is left out.
                EXPECT_EQ(two[size_t(side)], pairSum(twoBehind, side));
                // As loud as the pairs of the ten a listener hears (the parts' noise differs between
                // engines, so sample by sample they differ a little).
                const double mixed = rms(two[size_t(side)], n / 2, n);
                const double expected = rms(pairSum(ten, side, heard), n / 2, n);
                ASSERT_GT(expected, 1e-3);
                EXPECT_NEAR(mixed, expected, 0.05 * expected);
            }
        }
    // Any other count is held to the mode's ten, and the log says so.
    SettingsFile settings("[Engine]\r\nEmbeddedOutputs=3\r\n");
    Engine engine;
    EXPECT_EQ(engine.synth().EmbeddedOutputs, kOutputs);
    EXPECT_NE(engineLog().find("Settings: [Engine] EmbeddedOutputs=3 is held to 10\r\n"), std::string::npos);
}

// Without an editor window, the part PartEdit names is the one the parameter calls set and read:
// each part keeps its own value, and the other parts' patches are left alone.
TEST(EmbeddingSession, PartEditNamesThePartTheParameterCallsReachWithoutAWindow) {
    Engine engine;
    void* h = engine.handle;
    const int parts = engine.synth().PartCount;
    ASSERT_EQ(parts, 8);
    const auto levelOf = [](int part) { return 0.05f * float(part); };
    for (int part = 1; part <= parts; ++part) {
        api().PartEdit(h, part);
        api().SetFloatParamByName(h, "Osc1.Level", levelOf(part));
    }
    for (int part = 1; part <= parts; ++part) {
        api().PartEdit(h, part);
        EXPECT_FLOAT_EQ(api().GetFloatParamByName(h, "Osc1.Level"), levelOf(part)) << "part " << part;
        EXPECT_TRUE(engine.modified(part)) << "part " << part;
    }
}

TEST(EmbeddingSession, TempoBelowOneUnsetOrNotFiniteIsHeldToItsLimits) {
    Engine engine;
    const struct {
        float bpm, applied;
    } cases[] = {{120.0f, 120.0f},        {1.0f, 1.0f},       {0.5f, 1.0f},
                 {0.001f, 1.0f},          {0.0f, 125.0f},     {-3.0f, 125.0f},
                 {std::nanf(""), 125.0f}, {INFINITY, 125.0f}, {-INFINITY, 125.0f}};
    for (const auto& c : cases) {
        api().SetTempo(engine.handle, c.bpm);
        // Samples per whole note: the rate over the whole notes per second (bpm / 240).
        EXPECT_NEAR(engine.synth().SamplesPerWholeNote.load(), kRate * 240.0 / c.applied,
                    kRate * 240.0 / c.applied * 1e-5)
            << c.bpm;
    }
}

TEST(EmbeddingSession, DemodifyClearsTheMarksOfItsRange) {
    Engine engine;
    const struct {
        int32_t first, last;
        std::vector<int> cleared;
    } cases[] = {
        {0, 0, {1, 2, 3, 4, 5, 6, 7, 8}},  {3, 2, {}},  {2, 4, {2, 3, 4}}, {7, 0, {7, 8}}, {-3, 1, {1}},
        {1, 99, {1, 2, 3, 4, 5, 6, 7, 8}}, {9, 12, {}},
    };
    for (const auto& c : cases) {
        for (int n = 1; n <= 8; ++n) engine.synth().Parts[n - 1]->Modified = true;
        api().Demodify(engine.handle, c.first, c.last);
        for (int n = 1; n <= 8; ++n) {
            const bool cleared = std::find(c.cleared.begin(), c.cleared.end(), n) != c.cleared.end();
            EXPECT_EQ(engine.modified(n), !cleared) << c.first << ".." << c.last << ", part " << n;
        }
    }
}

// Every call the part functions refuse, and every failure of theirs, is one line of the engine's
// log, which says why: a program may show nobody the standard error.
TEST(EmbeddingSession, EveryRefusedPartCallIsOneLineOfTheLog) {
    mvtest::TempDir dir;
    const std::string wav = dir.write("s.wav", sineWav(220.0));
    const std::string missing = dir.path("missing.zq");
    const std::string garbage = dir.write("garbage.zq", std::string(64, '\x01'));
    const std::string unwritable = dir.path("no/such/folder/p.zq");
    Engine engine;
    void* h = engine.handle;
    void* stale = api().CreateEmbedded(kName); // freed while the live one holds its own memory
    ASSERT_NE(stale, nullptr);
    api().DestroyEmbedded(stale);
    const struct {
        const char* what;
        std::function<void()> call;
        std::string says;
    } cases[] = {
        {"missing file", [&] { api().PartLoad(h, 1, missing.c_str()); }, "Error: " + missing},
        {"garbage file", [&] { api().PartLoad(h, 2, garbage.c_str()); }, "Error: "},
        {"no folder to save in", [&] { api().PartSave(h, 1, unwritable.c_str()); }, "Error: "},
        {"load, part 9", [&] { api().PartLoad(h, 9, missing.c_str()); },
         "PartLoad: part 9 is not one of 1..8; nothing was done"},
        {"file, part 0", [&] { api().PartFile(h, 0, missing.c_str()); },
         "PartFile: part 0 is not one of 1..8; nothing was done"},
        {"save, part -1", [&] { api().PartSave(h, -1, missing.c_str()); },
         "PartSave: part -1 is not one of 1..8"},
        {"edit, part 33", [&] { api().PartEdit(h, 33); }, "PartEdit: part 33 is not one of 1..8"},
        {"init, part 9", [&] { api().PartInit(h, 9); }, "PartInit: part 9 is not one of 1..8"},
        {"sample slot 5", [&] { api().PartSample(h, 1, 5, wav.c_str()); },
         "PartSample: slot 5 is not one of 1..4; nothing was done"},
        {"update what 2", [&] { api().PartUpdate(h, 1, 2, 1); }, "PartUpdate: what 2 is not 1"},
        {"stale handle", [&] { api().PartLoad(stale, 1, missing.c_str()); },
         "PartLoad: the handle is not a live engine; nothing was done"},
    };
    for (const auto& c : cases) {
        const size_t before = engineLog().size();
        c.call();
        const std::string gained = engineLog().substr(before);
        EXPECT_NE(gained.find(c.says), std::string::npos) << c.what << ":\n" << gained;
        EXPECT_EQ(std::count(gained.begin(), gained.end(), '\n'), 1) << c.what << ":\n" << gained;
    }
    // A null handle is the documented way of doing nothing: no line.
    const size_t before = engineLog().size();
    api().PartLoad(nullptr, 1, missing.c_str());
    EXPECT_EQ(engineLog().size(), before);
}

} // namespace
