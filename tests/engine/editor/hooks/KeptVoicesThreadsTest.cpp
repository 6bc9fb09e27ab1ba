// Between blocks shorter than the control rate a part's packed groups go on from one block to the
// next and leave their voices' records behind the packs. A holder of the part lock (the editor's
// edits) or of the engine lock (chunks, rates) reads and writes those records from another thread,
// and a note path reads them holding a voice's lock: each must find the voices as the renderer
// left them. The editor's voice requests are served by the renderer meanwhile. Built under
// ThreadSanitizer by scripts/test-threads, which reports any race of the write-backs with the
// renderer.
#include "tests/engine/editor/support/EditorTestKit.h"

#include "engine/core/PartPatchFiles.h"
#include "engine/dsp/control/ControlModules.h"
#include "engine/dsp/voice/VoiceEngine.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cstring>
#include <string>
#include <thread>
#include <vector>

namespace {

using namespace mv;

// The states the packed run moves that a reader may look at, of every bound voice.
struct Moved {
    uint32_t OscPhase[4];
    float S[4][4];
    float Output[4];
    float SmoothedLevel;
    bool operator==(const Moved& o) const { return std::memcmp(this, &o, sizeof o) == 0; }
};

Moved Take(const XVoice& v) {
    Moved m;
    std::memset(&m, 0, sizeof m);
    std::memcpy(m.OscPhase, v.OscPhase, sizeof m.OscPhase);
    std::memcpy(m.S[0], v.MainFilter.S1, sizeof m.S[0]);
    std::memcpy(m.S[1], v.MainFilter.S2, sizeof m.S[1]);
    std::memcpy(m.S[2], v.MainFilter.S3, sizeof m.S[2]);
    std::memcpy(m.S[3], v.MainFilter.S4, sizeof m.S[3]);
    std::memcpy(m.Output, v.Output, sizeof m.Output);
    m.SmoothedLevel = v.SmoothedLevel;
    return m;
}

// As a note path reads a voice: holding its lock. Only where the renderer does not run meanwhile.
std::vector<Moved> UnderVoiceLocks(XPatch& p) {
    std::vector<Moved> voices;
    for (int k = 0; k <= p.LastVoice; ++k) {
        if (!p.BoundVoices[k]) continue;
        XVoice& v = *p.BoundVoices[k];
        VoiceLockGuard lock(v, VoiceLockNoteOn);
        voices.push_back(Take(v));
    }
    return voices;
}

// With the renderer paused: its own write-back of every record left behind, taken without a lock,
// then the records as they stand (what the voices hold behind their packs).
std::vector<Moved> AsRenderer(XPatch& p) {
    if (p.Render.KeptWriteBack) p.Render.KeptWriteBack(p, nullptr);
    std::vector<Moved> voices;
    for (int k = 0; k <= p.LastVoice; ++k)
        if (p.BoundVoices[k]) voices.push_back(Take(*p.BoundVoices[k]));
    return voices;
}

std::vector<Moved> UnderPartLock(XSynthCore& synth, XPatch& p) {
    std::vector<Moved> voices;
    synth.LockPartEngine(1);
    for (int k = 0; k <= p.LastVoice; ++k)
        if (p.BoundVoices[k]) voices.push_back(Take(*p.BoundVoices[k]));
    synth.UnlockPartEngine(1);
    return voices;
}

std::vector<Moved> UnderEngineLock(XSynthCore& synth, XPatch& p) {
    std::vector<Moved> voices;
    synth.LockEngine();
    for (int k = 0; k <= p.LastVoice; ++k)
        if (p.BoundVoices[k]) voices.push_back(Take(*p.BoundVoices[k]));
    synth.UnlockEngine();
    return voices;
}

// The default patch's chord in 1-frame blocks on the audio thread while this thread reads the
// voices under the part lock and the engine lock and asks the renderer for voice work, now and
// then with the audio thread paused between blocks: then two of the readers, one right after the
// other in every order, must read the voices the renderer's own write-back gives (the one that
// comes first finds them lagging its packs).
TEST(KeptVoicesThreads, LockHoldersFindTheVoicesTheRendererLeft) {
    edtest::SoundEditorInstalled installed;
    mvtest::EngineKit kit("", 44100.0f, 1);
    InstallControlModules();
    std::string error;
    ASSERT_TRUE(LoadBuiltInDefaultPatch(*kit.synth, 1, "Mervalunda.zq", error)) << error;
    XPatch& p = *kit.synth->Parts[0]->Patch;
    for (int k = 0; k < 8; ++k) kit.note(0, 48 + 5 * k, 100, 0);
    kit.render();
    ASSERT_GE(p.LastVoice, 7);

    // 1: this thread asks for a pause between blocks; 2: the audio thread holds it.
    std::atomic<int> pause{0};
    std::atomic<bool> stop{false};
    std::atomic<int64_t> blocks{0};
    std::thread audio([&] {
        while (!stop.load()) {
            if (pause.load() == 1) {
                pause.store(2);
                while (pause.load() == 2) std::this_thread::yield();
                continue;
            }
            kit.render();
            blocks.fetch_add(1);
        }
    });

    static constexpr const char* kReaders[] = {"the part lock", "the engine lock", "the voice locks"};
    const auto read = [&](int by) {
        if (by == 0) return UnderPartLock(*kit.synth, p);
        if (by == 1) return UnderEngineLock(*kit.synth, p);
        return UnderVoiceLocks(p);
    };

    const auto start = std::chrono::steady_clock::now();
    const auto until = start + std::chrono::seconds(2), bound = start + std::chrono::seconds(120);
    int compared = 0, lagging = 0;
    for (int round = 0; (std::chrono::steady_clock::now() < until || compared < 40) &&
                        std::chrono::steady_clock::now() < bound;
         ++round) {
        // Beside the renderer: the locks' hand-over and the requests' (races show here).
        RequestVoiceWork(p.Render, kApplyVoiceTrims);
        UnderPartLock(*kit.synth, p);
        UnderEngineLock(*kit.synth, p);
        // After the last touch the groups go on from kept packs again: waited for (a loaded machine
        // may take many blocks), bounded per round; a round without it counts as not lagging.
        const int64_t after = blocks.load() + 1;
        const auto roundBound = std::min(bound, std::chrono::steady_clock::now() + std::chrono::seconds(2));
        while ((blocks.load() < after || p.Render.KeptAhead.load(std::memory_order_relaxed) == 0) &&
               std::chrono::steady_clock::now() < roundBound)
            std::this_thread::yield();
        pause.store(1);
        while (pause.load() != 2) std::this_thread::yield();
        if (p.Render.KeptAhead.load(std::memory_order_relaxed) != 0) ++lagging;
        // Each ordered pair of readers in turn.
        const int pair = round % 6, firstBy = pair / 2, secondBy = (firstBy + 1 + pair % 2) % 3;
        const std::vector<Moved> first = read(firstBy);
        const std::vector<Moved> reference = AsRenderer(p);
        const std::vector<Moved> second = read(secondBy);
        pause.store(0);
        ++compared;
        ASSERT_EQ(first.size(), reference.size());
        ASSERT_EQ(second.size(), reference.size());
        for (size_t k = 0; k < first.size(); ++k) {
            ASSERT_TRUE(first[k] == reference[k]) << kReaders[firstBy] << " read voice " << k
                                                  << " behind its kept pack (round " << round << ")";
            ASSERT_TRUE(second[k] == reference[k])
                << kReaders[secondBy] << " read voice " << k
                << " apart from the renderer's write-back (round " << round << ")";
        }
    }
    stop = true;
    audio.join();
    EXPECT_GE(compared, 40);
    EXPECT_GT(lagging, compared / 2) << "the voices' records seldom lagged their packs: nothing compared";
}

} // namespace
