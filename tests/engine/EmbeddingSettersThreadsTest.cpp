// The embedding interface as a program uses it from three threads: two of its threads set
// parameters by index (SetFloatParamByIndex, SetIntegerParamByIndex: every registry index, random
// values, and one of each hook family) while its audio thread feeds notes and calls ProcessAudio.
// Under ThreadSanitizer nothing may race; everywhere the output stays finite and the last sets read
// back. MV_CLOSE_STRESS_SECONDS sets the run's length (4 s by default;
// CI's threading stage runs it shorter than the 60 s hand runs), MV_STRESS_SEED other
// sequences.
#include "platform/os/Library.h"
#include "tests/support/BuiltPaths.h"
#include "tests/support/PrivateFolders.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <array>
#include <atomic>
#include <chrono>
#include <cmath>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <random>
#include <stdexcept>
#include <string>
#include <thread>
#include <vector>

namespace {

const auto* const folders = ::testing::AddGlobalTestEnvironment(new mvtest::PrivateFolders);

using Clock = std::chrono::steady_clock;

double StressSeconds() {
    const char* text = std::getenv("MV_CLOSE_STRESS_SECONDS");
    const double s = text ? std::atof(text) : 0.0;
    return s > 0.0 ? s : 4.0;
}

uint32_t StressSeed() {
    const char* text = std::getenv("MV_STRESS_SEED");
    return text ? uint32_t(std::strtoul(text, nullptr, 10)) : 0u;
}

// The library's functions this program uses, looked up by their exports.
struct Embedding {
    Embedding() {
        std::string error;
        if (!lib.open(mvtest::FromProgram(MV_ENGINE_LIBRARY), &error)) throw std::runtime_error(error);
        find(CreateEmbedded, "CreateEmbedded");
        find(DestroyEmbedded, "DestroyEmbedded");
        find(SetSampleRate, "SetSampleRate");
        find(SetBlockSize, "SetBlockSize");
        find(NoteOn, "NoteOn");
        find(NoteOff, "NoteOff");
        find(ProcessAudio, "ProcessAudio");
        find(GetParamList, "GetParamList");
        find(GetParamIndex, "GetParamIndex");
        find(SetFloatParamByIndex, "SetFloatParamByIndex");
        find(SetIntegerParamByIndex, "SetIntegerParamByIndex");
        find(GetFloatParamByIndex, "GetFloatParamByIndex");
    }
    template <class F>
    void find(F*& f, const char* name) {
        f = reinterpret_cast<F*>(lib.symbol(name));
        if (f == nullptr) throw std::runtime_error(std::string("no export ") + name);
    }
    os::Library lib;
    void* (*CreateEmbedded)(const char*);
    void (*DestroyEmbedded)(void*);
    void (*SetSampleRate)(void*, int32_t);
    void (*SetBlockSize)(void*, int32_t);
    void (*NoteOn)(void*, uint8_t, uint8_t, uint8_t);
    void (*NoteOff)(void*, uint8_t, uint8_t, uint8_t);
    void (*ProcessAudio)(void*, float**, float**, int32_t);
    const char* (*GetParamList)(void*);
    int32_t (*GetParamIndex)(void*, const char*);
    void (*SetFloatParamByIndex)(void*, int32_t, float);
    void (*SetIntegerParamByIndex)(void*, int32_t, int32_t);
    float (*GetFloatParamByIndex)(void*, int32_t);
};

// One parameter of each hook family, with two values a setter alternates.
struct FamilyCase {
    const char* name;
    bool integer; // set with SetIntegerParamByIndex, else SetFloatParamByIndex
    float low, high;
};

const FamilyCase kFamilies[] = {
    {"Delay1.Wet", false, 0.2f, 0.6f},        {"Reverb1.Dry", false, 0.3f, 0.9f},
    {"Chorus.Wet", false, 0.1f, 0.5f},        {"Phaser1.Dry", false, 0.4f, 0.8f},
    {"FilterB1.Cutoff", false, 0.3f, 0.7f},   {"Osc1.Detune", false, -0.2f, 0.2f},
    {"ModMatrix1.Amount", false, 0.1f, 0.6f}, {"Voice.ModRate", true, 2.0f, 6.0f},
    {"Osc1.Semitone", true, -5.0f, 5.0f},
};

TEST(EmbeddingSettersThreads, TwoSetterThreadsBesideProcessAudio) {
    Embedding api;
    const double seconds = StressSeconds();
    const uint32_t seed = StressSeed();
    void* handle = api.CreateEmbedded("MervalundaEmbedded");
    ASSERT_NE(handle, nullptr);
    constexpr int32_t kBlock = 256, kOutputs = 10;
    api.SetSampleRate(handle, 44100);
    api.SetBlockSize(handle, kBlock);
    // The registry's size: its names (from index 1 on) one a line.
    const std::string list = api.GetParamList(handle);
    const auto count = int32_t(std::count(list.begin(), list.end(), '\r') + 2);
    ASSERT_GT(count, 1000);
    std::vector<int32_t> families;
    for (const FamilyCase& c : kFamilies) {
        families.push_back(api.GetParamIndex(handle, c.name));
        ASSERT_GT(families.back(), 0) << c.name;
    }

    std::atomic<bool> stop{false};
    std::atomic<int64_t> blocks{0}, bad{0}, sets{0};
    std::thread audio([&] {
        std::mt19937 rng(11 + seed * 3);
        std::array<std::vector<float>, kOutputs> out;
        std::array<std::vector<float>, 4> in;
        float* outputs[kOutputs];
        float* inputs[4];
        for (int c = 0; c < kOutputs; ++c) outputs[c] = (out[size_t(c)] = std::vector<float>(kBlock)).data();
        for (int c = 0; c < 4; ++c) inputs[c] = (in[size_t(c)] = std::vector<float>(kBlock)).data();
        int keys[4] = {}, held = 0;
        while (!stop.load()) {
            if (rng() % 3 == 0) {
                for (int k = 0; k < held; ++k) api.NoteOff(handle, 0, uint8_t(keys[k]), 0);
                held = 2 + int(rng() % 3);
                const int root = 36 + int(rng() % 48);
                for (int k = 0; k < held; ++k) {
                    keys[k] = root + k * (3 + int(rng() % 3));
                    api.NoteOn(handle, 0, uint8_t(keys[k]), uint8_t(40 + rng() % 88));
                }
            }
            api.ProcessAudio(handle, inputs, outputs, kBlock);
            for (int c = 0; c < 2; ++c)
                for (const float x : out[size_t(c)])
                    if (!std::isfinite(x)) ++bad;
            ++blocks;
        }
        for (int k = 0; k < held; ++k) api.NoteOff(handle, 0, uint8_t(keys[k]), 0);
    });
    // Each setter thread: a random index to a random value, then one hook family's parameter
    // (each thread every other one), up and down.
    const auto setter = [&](uint32_t which) {
        std::mt19937 rng(23 + seed * 3 + which);
        std::uniform_real_distribution<float> value(0.0f, 1.0f);
        for (uint32_t round = 0; !stop.load(); ++round) {
            const auto index = int32_t(1 + rng() % uint32_t(count - 1));
            if (rng() % 2)
                api.SetFloatParamByIndex(handle, index, value(rng));
            else
                api.SetIntegerParamByIndex(handle, index, int32_t(rng() % 4));
            const size_t k = (2 * size_t(round) + which) % families.size();
            const FamilyCase& c = kFamilies[k];
            const float v = round % 2 ? c.high : c.low;
            if (c.integer)
                api.SetIntegerParamByIndex(handle, families[k], int32_t(v));
            else
                api.SetFloatParamByIndex(handle, families[k], v);
            sets += 2;
        }
    };
    const auto start = Clock::now();
    std::thread first(setter, 0u), second(setter, 1u);
    const auto until =
        start + std::chrono::duration_cast<Clock::duration>(std::chrono::duration<double>(seconds));
    const auto limit = start + std::chrono::seconds(900);
    while ((Clock::now() < until || blocks.load() < 20 || sets.load() < 100) && Clock::now() < limit)
        std::this_thread::sleep_for(std::chrono::milliseconds(20));
    stop = true;
    first.join();
    second.join();
    audio.join();
    std::printf("[ stress   ] seed %u, %.1f s: %lld blocks, %lld parameters set\n", unsigned(seed),
                std::chrono::duration<double>(Clock::now() - start).count(),
                static_cast<long long>(blocks.load()), static_cast<long long>(sets.load()));
    EXPECT_GE(blocks.load(), 20);
    EXPECT_GE(sets.load(), 100);
    EXPECT_EQ(bad.load(), 0);

    // The last sets, now from one thread, read back.
    for (size_t k = 0; k < families.size(); ++k) {
        const FamilyCase& c = kFamilies[k];
        if (c.integer)
            api.SetIntegerParamByIndex(handle, families[k], int32_t(c.high));
        else
            api.SetFloatParamByIndex(handle, families[k], c.high);
        EXPECT_NEAR(api.GetFloatParamByIndex(handle, families[k]), c.high, 1e-3f) << c.name;
    }
    api.DestroyEmbedded(handle);
}

} // namespace
