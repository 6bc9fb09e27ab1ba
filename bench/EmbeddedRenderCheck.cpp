// Offline renders through the embedding interface, as a program that embeds the engine makes them:
// the built library loaded by name, an engine per render (the multi mode, parts 2 to 4 given the
// demo patches), short notes on every part with gaps long enough for the worker engines to rest and
// wake again, 8 s in 256-frame blocks as fast as the engine renders. Prints each render's worker
// frames that came too late (left silent) and its peak; exits 1 when any frame came late or a
// render was silent. Run several copies beside busy loops to see renders under load.
//
// usage: embedded_render_check [RENDERS, default 10]
#include <algorithm>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <random>
#include <stdexcept>
#include <string>
#include <vector>

#include "engine/plugin/XSynthesizer.h"
#include "platform/os/Library.h"

namespace {

constexpr int32_t kRate = 48000;
constexpr int32_t kBlock = 256;
constexpr int32_t kOutputs = 10;
constexpr double kSeconds = 8.0;
const char* const kPatches[] = {"Demo Lead.zq", "Demo Bass.zq", "Demo Pad.zq"};

struct Api {
    explicit Api(const std::string& path) {
        std::string error;
        if (!lib.open(path, &error)) throw std::runtime_error(error);
        find(CreateEmbedded, "CreateEmbedded");
        find(DestroyEmbedded, "DestroyEmbedded");
        find(ProcessAudio, "ProcessAudio");
        find(NoteOn, "NoteOn");
        find(NoteOff, "NoteOff");
        find(SetSampleRate, "SetSampleRate");
        find(SetBlockSize, "SetBlockSize");
        find(PartLoad, "PartLoad");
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
};

struct Take {
    int32_t Late = 0;
    float Peak = 0.0f;
};

// Part k (channel k) plays a 0.15 s note every 1.2 s, its first at 0.1 + 0.3 k s: notes start and
// end inside blocks, and between them every part comes to rest.
Take Render(Api& api) {
    Take t;
    void* handle = api.CreateEmbedded("MervalundaEmbedded");
    if (handle == nullptr) throw std::runtime_error("CreateEmbedded gave no engine");
    api.SetSampleRate(handle, kRate);
    api.SetBlockSize(handle, kBlock);
    for (int k = 0; k < 3; ++k)
        api.PartLoad(handle, k + 2, (std::filesystem::path(MV_DATA_FOLDER) / kPatches[k]).string().c_str());
    std::vector<std::vector<float>> out(kOutputs, std::vector<float>(kBlock));
    std::vector<std::vector<float>> in(4, std::vector<float>(kBlock, 0.0f));
    float* outputs[kOutputs];
    float* inputs[4];
    for (int c = 0; c < kOutputs; ++c) outputs[c] = out[size_t(c)].data();
    for (int c = 0; c < 4; ++c) inputs[c] = in[size_t(c)].data();
    const int64_t blocks = int64_t(kSeconds * kRate / kBlock);
    bool on[4] = {};
    for (int64_t b = 0; b < blocks; ++b) {
        const double now = double(b * kBlock) / kRate;
        for (int k = 0; k < 4; ++k) {
            const double phase = std::fmod(now - (0.1 + 0.3 * k) + 12.0, 1.2);
            const bool sounds = now >= 0.1 + 0.3 * k && phase < 0.15;
            const uint8_t key = uint8_t(48 + 7 * k);
            if (sounds && !on[k]) api.NoteOn(handle, uint8_t(k), key, 100);
            if (!sounds && on[k]) api.NoteOff(handle, uint8_t(k), key, 0);
            on[k] = sounds;
        }
        api.ProcessAudio(handle, inputs, outputs, kBlock);
        for (int c = 0; c < 2; ++c)
            for (float x : out[size_t(c)]) t.Peak = std::max(t.Peak, std::fabs(x));
    }
    auto& synth = *static_cast<mv::XSynthesizer*>(handle);
    for (int e = synth.FirstWorkerEngine; e <= synth.EngineCount; ++e) t.Late += synth.EngineXruns(e);
    api.DestroyEmbedded(handle);
    return t;
}

} // namespace

int main(int argc, char** argv) {
    const int renders = argc > 1 ? std::atoi(argv[1]) : 10;
    if (renders <= 0) {
        std::fprintf(stderr, "usage: embedded_render_check [RENDERS]\n");
        return 2;
    }
    // A private data folder: the engine's settings and log go there, not to the user's.
    std::random_device random;
    const std::filesystem::path home =
        std::filesystem::temp_directory_path() / ("mv-embedded-" + std::to_string(random()));
    std::filesystem::create_directories(home);
    setenv("XDG_DATA_HOME", home.c_str(), 1);
    setenv("XDG_CONFIG_HOME", home.c_str(), 1);
    int failed = 0;
    try {
        Api api(MV_ENGINE_LIBRARY);
        for (int r = 0; r < renders; ++r) {
            const Take t = Render(api);
            std::printf("render %d: %d late worker frames, peak %.1f dBFS\n", r + 1, t.Late,
                        t.Peak > 0.0f ? 20.0 * std::log10(t.Peak) : -200.0);
            failed += t.Late != 0 || t.Peak == 0.0f;
        }
    } catch (const std::exception& error) {
        std::fprintf(stderr, "embedded_render_check: %s\n", error.what());
        failed = 1;
    }
    std::error_code ignored;
    std::filesystem::remove_all(home, ignored);
    return failed != 0 ? 1 : 0;
}
