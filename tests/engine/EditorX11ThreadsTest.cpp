// The editor opened and closed again and again in a host's real X window (ctest runs this under
// xvfb-run, CI's ThreadSanitizer stage too) while the host's own thread automates random
// parameters and its audio thread plays chords, as a DAW does with the window of a track it
// automates. The window's close and the engine's drain thread must never prepare a part at once:
// under ThreadSanitizer nothing may race; everywhere the output stays finite and no X error
// reaches the host. MV_CLOSE_STRESS_SECONDS sets the run's length (4 s by default; CI's threading
// stage runs it shorter than the 60 s hand runs), MV_STRESS_SEED other sequences.
#include "platform/os/Library.h"
#include "platform/vst2/AEffect.h"
#include "platform/vst2/VstTypes.h"
#include "tests/platform/ui/X11HostDisplay.h"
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
#include <filesystem>
#include <fstream>
#include <random>
#include <stdexcept>
#include <string>
#include <thread>
#include <vector>

namespace {

const auto* const folders = ::testing::AddGlobalTestEnvironment(new mvtest::PrivateFolders);

using Clock = std::chrono::steady_clock;
using mvtest::HostDisplay;

double StressSeconds() {
    const char* text = std::getenv("MV_CLOSE_STRESS_SECONDS");
    const double s = text ? std::atof(text) : 0.0;
    return s > 0.0 ? s : 4.0;
}

uint32_t StressSeed() {
    const char* text = std::getenv("MV_STRESS_SEED");
    return text ? uint32_t(std::strtoul(text, nullptr, 10)) : 0u;
}

// The host's audio thread held up for a while inside a block (a loaded machine, a host busy in its
// own time keeping): the GUI thread asks for it, the audio thread's next time-info question takes
// it. Meanwhile the window's edits cannot lock their part and wait for the window's next cycle.
std::atomic<bool> holdAudio{false};
std::atomic<int64_t> holds{0};
std::atomic<bool> audioHeld{false};
thread_local bool onAudioThread = false;

// A host callback safe on every thread: it records nothing. The version; no time info.
intptr_t VST_CALL AnswerHost(vst::AEffect*, int32_t opcode, int32_t, intptr_t, void*, float) {
    if (opcode == vst::audioMasterGetTime && onAudioThread && holdAudio.exchange(false)) {
        ++holds;
        audioHeld.store(true);
        std::this_thread::sleep_for(std::chrono::milliseconds(1300));
        audioHeld.store(false);
    }
    return opcode == vst::audioMasterVersion ? 2400 : 0;
}

struct Engine {
    explicit Engine(const std::string& library) {
        std::string error;
        if (!lib.open(library, &error)) throw std::runtime_error(error);
        auto entry = reinterpret_cast<vst::PluginEntryProc>(lib.symbol("VSTPluginMain"));
        effect = entry(&AnswerHost);
    }
    intptr_t dispatch(int32_t opcode, int32_t index = 0, intptr_t value = 0, void* ptr = nullptr,
                      float opt = 0) {
        return effect->dispatcher(effect, opcode, index, value, ptr, opt);
    }
    os::Library lib;
    vst::AEffect* effect = nullptr;
};

// The editor's window: the only child of the host's window.
xcb_window_t EditorWindow(HostDisplay& host, xcb_window_t parent) {
    auto* tree = xcb_query_tree_reply(host.c, xcb_query_tree(host.c, parent), nullptr);
    if (tree == nullptr) return 0;
    const xcb_window_t child =
        xcb_query_tree_children_length(tree) == 1 ? xcb_query_tree_children(tree)[0] : 0;
    std::free(tree);
    return child;
}

void WriteSettings() {
    const std::string settings = std::string(std::getenv("XDG_DATA_HOME")) + "/Mervalunda/Mervalunda.ini";
    std::filesystem::create_directories(std::filesystem::path(settings).parent_path());
    // The automated patch is not saved at the end: no question holds up the close.
    std::ofstream(settings) << "[Editor]\nAutomation=1\nAutoPatchSave=-1\n";
}

// A block of note messages for effProcessEvents.
struct EventBlock {
    std::vector<vst::VstMidiEvent> events;
    std::vector<char> list;
    void add(uint8_t status, uint8_t key, uint8_t velocity, int32_t frame) {
        vst::VstMidiEvent& e = events.emplace_back();
        e.type = vst::kVstMidiType;
        e.byteSize = sizeof(vst::VstMidiEvent) - 8;
        e.deltaFrames = frame;
        e.midiData[0] = char(status);
        e.midiData[1] = char(key);
        e.midiData[2] = char(velocity);
    }
    void send(Engine& engine) {
        if (events.empty()) return;
        list.assign(sizeof(vst::VstEvents) + sizeof(vst::VstEvent*) * events.size(), 0);
        auto* block = reinterpret_cast<vst::VstEvents*>(list.data());
        block->numEvents = int32_t(events.size());
        auto** slots = reinterpret_cast<vst::VstEvent**>(list.data() + offsetof(vst::VstEvents, events));
        for (size_t i = 0; i < events.size(); ++i) slots[i] = reinterpret_cast<vst::VstEvent*>(&events[i]);
        engine.dispatch(vst::effProcessEvents, 0, 0, block);
        events.clear();
    }
};

TEST(EditorX11Threads, OpenedAndClosedWhileTheHostAutomatesAndPlays) {
    HostDisplay host;
    if (host.screen == nullptr) {
        if (std::getenv("MV_REQUIRE_DISPLAY")) FAIL() << "no display";
        GTEST_SKIP() << "no display";
    }
    WriteSettings();
    const double seconds = StressSeconds();
    const uint32_t seed = StressSeed();
    Engine engine(mvtest::FromProgram(MV_ENGINE_LIBRARY));
    ASSERT_NE(engine.effect, nullptr);
    vst::AEffect* effect = engine.effect;
    engine.dispatch(vst::effOpen);
    constexpr int32_t kBlock = 256;
    engine.dispatch(vst::effSetSampleRate, 0, 0, nullptr, 44100.0f);
    engine.dispatch(vst::effSetBlockSize, 0, kBlock);
    engine.dispatch(vst::effMainsChanged, 0, 1);
    const int32_t count = effect->numParams;
    ASSERT_GT(count, 129) << "the editor's parameters are declared";
    vst::ERect* rect = nullptr;
    ASSERT_EQ(engine.dispatch(vst::effEditGetRect, 0, 0, &rect), 1);
    ASSERT_NE(rect, nullptr);
    const int w = rect->right - rect->left, h = rect->bottom - rect->top;

    std::atomic<bool> stop{false};
    // The host calls no process for a while (its transport stopped) and automates on.
    std::atomic<bool> audioStopped{false};
    std::atomic<int64_t> blocks{0}, bad{0}, sets{0};
    // The audio thread: chords of two to four notes, a new one in one block of three, at the
    // host's pace (256 frames at 44.1 kHz), with a short gap where a block takes longer.
    std::thread audio([&] {
        onAudioThread = true;
        std::mt19937 rng(11 + seed * 3);
        std::vector<std::vector<float>> in(size_t(std::max(effect->numInputs, 1)),
                                           std::vector<float>(kBlock));
        std::vector<std::vector<float>> out(size_t(std::max(effect->numOutputs, 2)),
                                            std::vector<float>(kBlock));
        std::vector<float*> inputs, outputs;
        for (auto& c : in) inputs.push_back(c.data());
        for (auto& c : out) outputs.push_back(c.data());
        EventBlock events;
        events.events.reserve(16);
        int keys[4] = {}, held = 0;
        const auto period = std::chrono::microseconds(5805), gap = std::chrono::microseconds(500);
        while (!stop.load()) {
            const auto began = Clock::now();
            if (audioStopped.load()) {
                std::this_thread::sleep_until(began + period);
                continue;
            }
            if (rng() % 3 == 0) {
                const auto at = int32_t(rng() % kBlock);
                for (int k = 0; k < held; ++k) events.add(0x80, uint8_t(keys[k]), 0, at);
                held = 2 + int(rng() % 3);
                const int root = 36 + int(rng() % 48);
                for (int k = 0; k < held; ++k) {
                    keys[k] = root + k * (3 + int(rng() % 3));
                    events.add(0x90, uint8_t(keys[k]), uint8_t(40 + rng() % 88), at);
                }
            }
            events.send(engine);
            effect->processReplacing(effect, inputs.data(), outputs.data(), kBlock);
            for (int c = 0; c < 2; ++c)
                for (const float x : out[size_t(c)])
                    if (!std::isfinite(x)) ++bad;
            ++blocks;
            std::this_thread::sleep_until(std::max(began + period, Clock::now() + gap));
        }
        for (int k = 0; k < held; ++k) events.add(0x80, uint8_t(keys[k]), 0, 0);
        events.send(engine);
    });
    // The host's automation lanes: four random parameters to random values before each block (or,
    // with no block coming, each block's time), one of them read back.
    std::thread automation([&] {
        std::mt19937 rng(23 + seed * 3);
        std::uniform_real_distribution<float> value(0.0f, 1.0f);
        int64_t seen = 0;
        auto last = Clock::now();
        while (!stop.load()) {
            const bool due = audioStopped.load() && Clock::now() - last >= std::chrono::microseconds(5805);
            if (blocks.load() == seen && !due) {
                std::this_thread::sleep_for(std::chrono::microseconds(200));
                continue;
            }
            seen = blocks.load();
            last = Clock::now();
            for (int k = 0; k < 4; ++k) {
                const auto index = int32_t(1 + rng() % uint32_t(count - 1));
                effect->setParameter(effect, index, value(rng));
                if (k == 0) (void)effect->getParameter(effect, index);
                ++sets;
            }
        }
    });

    // The GUI thread: the window opened in a new host window, idled, its page buttons and pages
    // clicked now and then, closed and its host window destroyed; again until the run's end.
    std::mt19937 rng(5 + seed * 3);
    int64_t opened = 0, clicks = 0;
    const auto start = Clock::now();
    const auto until =
        start + std::chrono::duration_cast<Clock::duration>(std::chrono::duration<double>(seconds));
    const auto limit = start + std::chrono::seconds(900);
    // A loaded machine (or ThreadSanitizer) may spend the run in a few slow opens: it goes on until
    // the window has been closed three times while the host played and automated.
    while ((Clock::now() < until || opened < 3 || blocks.load() < 20 || sets.load() < 100) &&
           Clock::now() < limit) {
        const xcb_window_t parent = host.makeWindow(w, h);
        ASSERT_EQ(engine.dispatch(vst::effEditOpen, 0, 0, reinterpret_cast<void*>(uintptr_t(parent))), 1);
        ++opened;
        const auto shownUntil = Clock::now() + std::chrono::milliseconds(150 + rng() % 600);
        while (Clock::now() < shownUntil) {
            if (rng() % 4 == 0) {
                if (const xcb_window_t editor = EditorWindow(host, parent)) {
                    // A page button (the bar's thirteen, 73 pixels apart), or a place on the page.
                    if (rng() % 2 == 0)
                        host.click(editor, int(rng() % 13) * 73 + 30, 10);
                    else
                        host.click(editor, 10 + int(rng() % uint32_t(std::max(w - 20, 1))),
                                   30 + int(rng() % uint32_t(std::max(h - 40, 1))));
                    ++clicks;
                }
            }
            engine.dispatch(vst::effEditIdle);
            host.drain();
            std::this_thread::sleep_for(std::chrono::milliseconds(20));
        }
        // Every other window: the audio thread held up, a click meanwhile (an edit that then
        // waits for the window's next cycle) and the close right after it, before the audio thread
        // goes on: the close's edits and the engine's drain both find the part free at once.
        if (opened % 2 == 0) {
            holdAudio.store(true);
            const auto bound = Clock::now() + std::chrono::seconds(5);
            while (!audioHeld.load() && Clock::now() < bound) std::this_thread::yield();
            if (const xcb_window_t editor = EditorWindow(host, parent)) {
                host.click(editor, 10 + int(rng() % uint32_t(std::max(w - 20, 1))),
                           30 + int(rng() % uint32_t(std::max(h - 40, 1))));
                ++clicks;
                host.sync();
                engine.dispatch(vst::effEditIdle);
            }
        } else if (opened % 4 == 1) {
            // Now and then the host stops calling process and automates on; the user's clicks are
            // still on their way when the close comes: the close's pass through them and the
            // engine's drain of the automation both find the part free.
            audioStopped.store(true);
            std::this_thread::sleep_for(std::chrono::milliseconds(50 + rng() % 100));
            if (const xcb_window_t editor = EditorWindow(host, parent))
                for (int k = 0; k < 3; ++k, ++clicks)
                    host.click(editor, 10 + int(rng() % uint32_t(std::max(w - 20, 1))),
                               30 + int(rng() % uint32_t(std::max(h - 40, 1))));
            host.sync();
        } else {
            // The close comes while automation and notes go on, with the window's timer due.
            std::this_thread::sleep_for(std::chrono::milliseconds(10 + rng() % 40));
        }
        engine.dispatch(vst::effEditClose);
        xcb_destroy_window(host.c, parent);
        host.sync();
        host.drain();
        std::this_thread::sleep_for(std::chrono::milliseconds(20));
        audioStopped.store(false);
        std::this_thread::sleep_for(std::chrono::milliseconds(rng() % 60));
    }
    stop = true;
    automation.join();
    audio.join();
    const double ran = std::chrono::duration<double>(Clock::now() - start).count();
    std::printf(
        "[ stress   ] seed %u, %.1f s: %lld opens and closes, %lld clicks, %lld audio holds, %lld blocks, "
        "%lld parameters set\n",
        unsigned(seed), ran, static_cast<long long>(opened), static_cast<long long>(clicks),
        static_cast<long long>(holds.load()), static_cast<long long>(blocks.load()),
        static_cast<long long>(sets.load()));
    engine.dispatch(vst::effMainsChanged, 0, 0);
    engine.dispatch(vst::effClose);
    host.sync();
    host.drain();
    {
        std::ifstream log(std::string(std::getenv("XDG_DATA_HOME")) + "/Mervalunda/Mervalunda.log");
        std::string line;
        while (std::getline(log, line))
            if (line.find("stayed busy") != std::string::npos) std::printf("[ log      ] %s\n", line.c_str());
    }
    EXPECT_GE(opened, 3);
    EXPECT_GE(blocks.load(), 20);
    EXPECT_GE(sets.load(), 100);
    EXPECT_EQ(bad.load(), 0);
    EXPECT_EQ(host.errors, 0);
}

} // namespace
