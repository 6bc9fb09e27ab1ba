// Parts and worker engines at rest: a part comes to rest once its notes' and effects' tails are
// exact zero, a resting engine's worker stops, and a note, an input, an edit or a companion's send
// wakes them on their frame, sounding as if they never rested.
#include <gtest/gtest.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cmath>
#include <iterator>
#include <string>
#include <thread>
#include <vector>

#include "common/RelaxedCells.h"
#include "engine/core/DefaultPatchText.h"
#include "engine/core/PartPatchFiles.h"
#include "engine/core/PartRender.h"
#include "engine/core/XMulti.h"
#include "engine/dsp/control/ControlModules.h"
#include "engine/dsp/effects/XChorus.h"
#include "engine/dsp/effects/XDelay.h"
#include "engine/dsp/effects/XEffects.h"
#include "engine/dsp/effects/XPhaser.h"
#include "engine/dsp/effects/XReverb.h"
#include "engine/patch/PatchInit.h"
#include "tests/engine/core/EngineRealtimeKit.h"
#include "tests/support/EngineTestKit.h"
#include "tests/support/TempDir.h"

namespace {

using namespace enginert;

// Parts silent long enough come to rest; a note wakes its part on its frame, and a part at
// rest puts out nothing.
TEST(EngineRealtime, APartAtRestWakesOnItsNote) {
    for (const char* settings : {kSingle, kMulti}) {
        SCOPED_TRACE(settings);
        EngineKit kit(settings, 44100.0f, 512);
        const int part = settings == kSingle ? 1 : 2;
        kit.preparePart(part, true, false);
        kit.note(part - 1, 60, 100, 0);
        renderBlocks(kit, 4);
        kit.send(uint8_t(0x80 | (part - 1)), 60, 0, 0);
        std::vector<float> silence = renderBlocks(kit, 48); // more than enough to settle and rest
        EXPECT_EQ(std::atomic_ref<int32_t>(kit.synth->Parts[part - 1]->Patch->Render.QuietFrames).load(),
                  16384)
            << "the part rests";
        for (size_t i = silence.size() - 4096; i < silence.size(); ++i) ASSERT_EQ(silence[i], 0.0f) << i;
        kit.note(part - 1, 64, 100, 100);
        std::vector<float> out = renderBlocks(kit, 2);
        EXPECT_EQ(onset(out), 100 + kit.effect->initialDelay);
        EXPECT_NEAR(out.back(), PartLevel(part), 1e-2f);
    }
}

// A worker engine whose parts rest stops: the audio thread takes its zeros without the ring and
// without waking the worker. A note (at a block's first, a middle or its last frame) or a sound at
// the host's inputs, which its parts hear, ends the rest on its frame: it comes out exactly the
// reported latency later, as from an engine that never rested.
TEST(EngineRealtime, AWorkerEngineAtRestWakesOnItsFrame) {
    constexpr int32_t kBlock = 512;
    const struct {
        const char* name;
        int32_t frame;
        bool input; // woken by the host's input instead of a note
    } cases[] = {
        {"note at the first frame", 0, false},
        {"note in the block", 100, false},
        {"note at the last frame", kBlock - 1, false},
        {"input in the block", 37, true},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        EngineKit kit(kMulti, 44100.0f, kBlock);
        const int part = 2;
        const int latency = kit.effect->initialDelay;
        kit.preparePart(part, false, true);
        kit.setSteps(part, 1);
        if (c.input) {
            kit.synth->LockEngine();
            mv::XPatch& p = *kit.synth->Parts[part - 1]->Patch;
            p.InputSelectorA = 0; // host inputs 1 and 2
            for (float& gain : p.Render.InputGainA) gain = 1.0f;
            kit.synth->UnlockEngine();
        }
        mv::EngineState& engine = kit.synth->Engine(2);
        kit.note(part - 1, 60, 100, 0);
        renderBlocks(kit, 4, 4);
        ASSERT_EQ(kit.sounding(part), 1);
        kit.send(uint8_t(0x80 | (part - 1)), 60, 0, 0);
        // The part rests after its settling time, the engine a ring of rested frames later.
        for (int b = 0; b < 2000 && !engine.resting.load(); ++b) kit.render();
        ASSERT_EQ(engine.resting.load(), 1) << "the engine never rests";
        const int32_t ready = engine.ring.ready();
        std::vector<float> rest = renderBlocks(kit, 8, 4);
        EXPECT_EQ(std::count(rest.begin(), rest.end(), 0.0f), std::ptrdiff_t(rest.size()));
        EXPECT_EQ(engine.resting.load(), 1);
        EXPECT_EQ(engine.ring.ready(), ready) << "a resting engine's ring is collected";

        if (c.input) {
            kit.in(0)[size_t(c.frame)] = 0.5f;
        } else {
            kit.note(part - 1, 64, 100, c.frame);
        }
        std::vector<float> out;
        for (int b = 0; b < 2 + (c.frame + latency) / kBlock; ++b) {
            kit.render();
            out.insert(out.end(), kit.out(4).begin(), kit.out(4).end());
            kit.in(0)[size_t(c.frame)] = 0.0f;
        }
        EXPECT_EQ(onset(out), c.frame + latency);
        if (!c.input) {
            EXPECT_NEAR(out.back(), PartLevel(part), 1e-2f);
        }
    }
}

// A worker held up between finding its ring full and saying it rests, while the audio thread
// takes every frame of the ring: the audio thread, waiting for the next frame, sees the rest and
// takes the engine's silence instead of waiting out its deadline for a frame the resting worker
// never renders (offline that was ten seconds and a frame counted late). A note then ends the rest
// and sounds exactly the reported latency after its frame.
std::atomic<int> restPauses{0};

TEST(EngineRealtime, AWorkerThatRestsAfterItsRingRanDryCostsNoFrame) {
    constexpr int32_t kBlock = 256; // longer than the ring (64 frames): a block empties it
    constexpr int32_t kFrame = 100;
    EngineKit kit(kMulti, 44100.0f, kBlock);
    kit.synth->RenderDeadlineNs = 2'000'000'000; // a wait for the frame fails in 2 s, not 10
    kit.synth->InlineVoices = 0;                 // the worker renders its one voice
    const int part = 2;
    const int latency = kit.effect->initialDelay;
    kit.preparePart(part, false, true);
    kit.setSteps(part, 1);
    mv::EngineState& engine = kit.synth->Engine(2);
    kit.note(part - 1, 60, 100, 0);
    renderBlocks(kit, 4, 4);
    ASSERT_EQ(kit.sounding(part), 1);
    kit.send(uint8_t(0x80 | (part - 1)), 60, 0, 0);
    restPauses = 0;
    kit.synth->WorkerRestPause = [](int) {
        ++restPauses;
        std::this_thread::sleep_for(std::chrono::milliseconds(20));
    };
    for (int b = 0; b < 2000 && !engine.resting.load(); ++b) kit.render();
    ASSERT_EQ(engine.resting.load(), 1) << "the engine never rests";
    kit.synth->WorkerRestPause = nullptr;
    ASSERT_EQ(restPauses.load(), 1);
    renderBlocks(kit, 4, 4);
    EXPECT_EQ(kit.synth->EngineXruns(2), 0)
        << "the audio thread waited out its deadline for a resting worker";
    EXPECT_EQ(engine.resting.load(), 1);

    kit.note(part - 1, 64, 100, kFrame);
    std::vector<float> out;
    for (int b = 0; b < 2 + (kFrame + latency) / kBlock; ++b) {
        kit.render();
        out.insert(out.end(), kit.out(4).begin(), kit.out(4).end());
    }
    EXPECT_EQ(onset(out), kFrame + latency);
    EXPECT_NEAR(out.back(), PartLevel(part), 1e-2f);
    EXPECT_EQ(kit.synth->EngineXruns(2), 0);
}

// A worker engine is handed only the messages its parts listen to: notes and controllers for
// another engine's part or for a channel no part hears leave a resting engine at rest (its ring
// is not collected), while the part they are for plays them. Blocks as long as the ring: a rest
// ended inside a block cannot begin again before the block's end.
TEST(EngineRealtime, MessagesForOtherChannelsLeaveAWorkerEngineAtRest) {
    constexpr int32_t kBlock = 64;
    EngineKit kit(kMulti, 44100.0f, kBlock);
    const int resting = 2, playing = 3;
    kit.preparePart(resting, false, true);
    kit.preparePart(playing, false, true);
    kit.setSteps(resting, 1);
    mv::EngineState& engine = kit.synth->Engine(resting);
    kit.note(resting - 1, 60, 100, 0);
    renderBlocks(kit, 4, 4);
    kit.send(uint8_t(0x80 | (resting - 1)), 60, 0, 0);
    for (int b = 0; b < 8000 && !engine.resting.load(); ++b) kit.render();
    ASSERT_EQ(engine.resting.load(), 1) << "the engine never rests";
    const int32_t ready = engine.ring.ready();
    const struct {
        const char* name;
        uint8_t status, data1, data2;
        int sounding; // the playing part's voices after it
    } messages[] = {
        {"another part's note", uint8_t(0x90 | (playing - 1)), 64, 100, 1},
        {"another part's controller", uint8_t(0xB0 | (playing - 1)), 1, 90, 1},
        {"a note no part hears", 0x99, 67, 100, 1},
        {"another part's second note", uint8_t(0x90 | (playing - 1)), 67, 100, 2},
    };
    for (const auto& m : messages) {
        SCOPED_TRACE(m.name);
        kit.send(m.status, m.data1, m.data2, 10);
        // The playing part's worker takes the message a ring later.
        for (int b = 0; b < 2; ++b) {
            kit.render();
            EXPECT_EQ(engine.resting.load(), 1) << "the message woke the engine";
            EXPECT_EQ(engine.ring.ready(), ready) << "a resting engine's ring is collected";
        }
        EXPECT_EQ(kit.sounding(playing), m.sounding);
    }
}

// An edit that takes no lock and lets a resting part compute again (undersampling, effect
// modulation) ends its worker engine's rest at the next block, as a note would, and the engine stays
// awake while the edit holds.
TEST(EngineRealtime, AnUnlockedEditThatWakesAPartEndsItsEnginesRest) {
    const struct {
        const char* name;
        void (*edit)(mv::XPatch&);
    } cases[] = {
        {"undersampling", [](mv::XPatch& p) { mv::StoreRelaxed(p.Undersample, 1); }},
        {"effect modulation", [](mv::XPatch& p) { mv::StoreRelaxed(p.Render.FxModOn, 1); }},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        EngineKit kit(kMulti, 44100.0f, 512);
        const int part = 2;
        kit.preparePart(part, false, true);
        kit.setSteps(part, 1);
        mv::EngineState& engine = kit.synth->Engine(2);
        mv::XPatch& p = *kit.synth->Parts[part - 1]->Patch;
        kit.note(part - 1, 60, 100, 0);
        renderBlocks(kit, 4, 4);
        kit.send(uint8_t(0x80 | (part - 1)), 60, 0, 0);
        for (int b = 0; b < 2000 && !engine.resting.load(); ++b) kit.render();
        ASSERT_EQ(engine.resting.load(), 1) << "the engine never rests";
        renderBlocks(kit, 4, 4);
        ASSERT_EQ(engine.resting.load(), 1);

        c.edit(p);
        kit.render();
        EXPECT_EQ(engine.resting.load(), 0) << "the edit leaves the engine resting";
        renderBlocks(kit, 8, 4);
        EXPECT_EQ(engine.resting.load(), 0) << "the engine rests again while the edit holds";
    }
}

// A companion part that sends only into its leader's effects is heard through a leader that rests
// (the leader without notes came to rest while the engine was silent; the companion's note then
// reaches the leader's effect stage as an input). Engine 1 renders on the audio thread in runs,
// engine 2 on its worker frame by frame.
TEST(EngineRealtime, ACompanionsSendWakesItsRestingLeader) {
    for (const int engine : {1, 2}) {
        SCOPED_TRACE("engine " + std::to_string(engine));
        EngineKit kit(kMulti, 44100.0f, 512);
        const int leader = engine, companion = engine + 4;
        kit.preparePart(leader, false, true);
        kit.preparePart(companion, false, false);
        kit.synth->LockEngine();
        for (int32_t& mask : kit.synth->Parts[companion - 1]->Patch->SecondMask) mask = -1; // the send
        kit.synth->UnlockEngine();
        kit.setSteps(leader, 1);
        kit.setSteps(companion, 1);
        mv::XPatch& l = *kit.synth->Parts[leader - 1]->Patch;
        auto leaderRests = [&] {
            return std::atomic_ref<int32_t>(l.Render.QuietFrames).load() >= 16384 &&
                   l.Render.FxClear.load() == 1;
        };
        // The send as an awake leader passes it, then through the leader at rest.
        kit.note(companion - 1, 60, 100, 0);
        const float awake = renderBlocks(kit, 4, 2 * engine).back();
        ASSERT_GT(std::fabs(awake), 0.1f) << "the send is heard";
        kit.send(uint8_t(0x80 | (companion - 1)), 60, 0, 0);
        for (int b = 0; b < 2000 && !leaderRests(); ++b) kit.render();
        ASSERT_TRUE(leaderRests()) << "the leader never rests";
        kit.note(companion - 1, 60, 100, 0);
        const std::vector<float> out = renderBlocks(kit, 4, 2 * engine);
        EXPECT_EQ(out.back(), awake) << "the send is lost in the resting leader";
    }
}

// Every line of the part's effects (up to its length in use) and every signal state is exact zero.
::testing::AssertionResult EffectsHoldNothing(const mv::XPatch& p) {
    // An effect that is off holds no lines (it takes them when it is switched on).
    auto zero = [](const float* f, int32_t n) {
        return f == nullptr || std::all_of(f, f + n, [](float x) { return x == 0.0f; });
    };
    const mv::ChorusState& c = p.Chorus->State();
    for (int i = 0; i < 8; ++i)
        if (!zero(c.Line[i], c.Length)) return ::testing::AssertionFailure() << "chorus line " << i;
    for (const mv::ChorusGroup& g : c.Group)
        if (!zero(g.DampState, 4) || !zero(g.InterpState, 4))
            return ::testing::AssertionFailure() << "chorus state";
    const mv::DelayState& d = p.Delay->State();
    for (int l = 0; l < 4; ++l)
        if (!zero(d.Line[l], d.LineLength[l])) return ::testing::AssertionFailure() << "delay line " << l;
    for (const float* f :
         {d.InLowState, d.InHighState, d.OutLowState, d.OutHighState, d.DampState, d.InterpState})
        if (!zero(f, 4)) return ::testing::AssertionFailure() << "delay state";
    const mv::PhaserState& h = p.Phaser->State();
    if (!zero(&h.StagesA[0][0], 4 * mv::kMaxPhaserStages) ||
        !zero(&h.StagesB[0][0], 4 * mv::kMaxPhaserStages) || !zero(h.FeedbackMemory, 4))
        return ::testing::AssertionFailure() << "phaser state";
    const mv::ReverbState& r = p.Reverb->State();
    auto lines = [&](const auto* set, int count, const char* name) -> ::testing::AssertionResult {
        for (int k = 0; k < count; ++k)
            for (int l = 0; l < 4; ++l)
                if (!zero(set[k].Buffer[l], set[k].Length[l]))
                    return ::testing::AssertionFailure() << "reverb " << name << " line " << k;
        return ::testing::AssertionSuccess();
    };
    if (auto e = lines(r.Early, r.EarlyCount, "early"); !e) return e;
    if (auto e = lines(r.Comb, r.CombCount, "comb"); !e) return e;
    if (auto e = lines(r.AllPass, r.AllPassCount, "all-pass"); !e) return e;
    for (const mv::TimeverbTank& t : r.Tank)
        for (int l = 0; l < 4; ++l)
            if (!zero(t.Delay[l], t.DelayLength[l]) || !zero(t.Diffusor[l], t.DiffusorLength[l]))
                return ::testing::AssertionFailure() << "Timeverb line " << l;
    return ::testing::AssertionSuccess();
}

// A note of the shipped default patch (its real envelopes, filter and DC filter): after the release
// the output comes back to exact zero and the part rests, so an instance that has played costs what
// a fresh one does. Once a one-pole state held a value near 2.6e-34 for ever and the part never
// rested. Resting shows as a frame not computed: the effect chain is not asked again (a computed
// frame takes its clear mark back). With effects (whose filters and lines held such values too)
// the part rests once their tails are over.
TEST(EngineRealtime, AfterANoteOfTheDefaultPatchThePartComesToRest) {
    const struct {
        const char* name;
        std::string extra;
    } cases[] = {
        {"default patch", ""},
        {"with chorus", "[Chorus]\r\nChorusWet=0.5\r\n"},
        {"with phaser", "[Phaser]\r\nPhaserWet=0.5\r\n"},
        {"with reverb", "[Reverb]\r\nReverbWet=0.5\r\n"},
        {"with delay", "[Delay]\r\nDelayWet=0.5\r\nDelayInterpolate=0.5\r\n"},
        // At the default whole-sample times a full all-pass read has its pole at half the rate: a
        // rounding residue there once rang for ever, about -183 dB, and the part never rested.
        {"with delay, a full all-pass read", "[Delay]\r\nDelayWet=0.5\r\nDelayInterpolate=1\r\n"},
        // One echo eight seconds on: before it the delay's states die out while its line still
        // holds it.
        {"with a long delay", "[Delay]\r\nDelayWet=0.5\r\nDelayInterpolate=0.5\r\nDelayLength=10\r\n"
                              "DelayTimeL=8\r\nDelayTimeR=8\r\nDelayFeedbackL=0\r\nDelayFeedbackR=0\r\n"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        EngineKit kit(kSingle, 48000.0f, 512);
        mv::InstallControlModules(); // the real envelopes instead of the kit's constant ones
        mvtest::TempDir dir;
        const std::string file = dir.write("Patch.zq", std::string(mv::DefaultPatchText()) + c.extra);
        std::string error;
        kit.synth->LockEngine();
        const bool loaded = mv::LoadPartPatchFile(*kit.synth, 1, file, false, error);
        kit.synth->UnlockEngine();
        ASSERT_TRUE(loaded) << error;
        mv::XMulti& part = *kit.synth->Parts[0];
        mv::XPatch& p = *part.Patch;
        auto computed = [&] { return p.Render.FxClear.load() == 0; };

        for (int round = 0; round < 2; ++round) {
            SCOPED_TRACE("note " + std::to_string(round + 1));
            kit.note(0, 60, 100, 0);
            std::vector<float> held = renderBlocks(kit, 40);
            float peak = 0.0f;
            for (float x : held) peak = std::max(peak, std::fabs(x));
            ASSERT_GT(peak, 1e-2f) << "the note sounds";
            kit.send(0x80, 60, 0, 0);
            // Two minutes at most; the release, the effect tails and the filters' settling take a
            // few seconds.
            float last = 0.0f;
            for (int b = 0; b < 2 * 60 * 48000 / 512 && !mv::PartRests(part); ++b) {
                kit.render();
                last = kit.out(0).back();
            }
            ASSERT_TRUE(mv::PartRests(part)) << "the part never rests; the last sample is " << last;
            EXPECT_TRUE(EffectsHoldNothing(p)) << "the part rests with a tail in its effects";
            std::vector<float> rest = renderBlocks(kit, 8);
            EXPECT_FALSE(computed()) << "a resting part's frames are computed";
            EXPECT_EQ(std::count(rest.begin(), rest.end(), 0.0f), std::ptrdiff_t(rest.size()));
        }
    }
}

// A part with every effect on rests after a note's tail, once every line and state of its effects
// is exact zero (a rest that began on a silent stretch of a tail would lose the rest of it), puts
// out zeros while it rests (its effect chain not asked again), and a later note wakes it on its
// frame, as a twin's note wakes the twin in the block where the rest began.
TEST(EngineRealtime, APartWithEveryEffectRestsAndWakesAsIfItNeverRested) {
    constexpr int32_t kBlock = 64;
    const std::string effects = "[Chorus]\r\nChorusWet=0.5\r\n[Phaser]\r\nPhaserWet=0.5\r\n[Delay]"
                                "\r\nDelayWet=0.5\r\nDelayInterpolate=0.5\r\n"
                                "[Reverb]\r\nReverbWet=0.5\r\n[Timeverb]\r\nTimeverbWet=0.3\r\n";
    mvtest::TempDir dir;
    const std::string file = dir.write("Patch.zq", std::string(mv::DefaultPatchText()) + effects);
    auto open = [&](EngineKit& kit) {
        mv::InstallControlModules();
        std::string error;
        kit.synth->LockEngine();
        const bool loaded = mv::LoadPartPatchFile(*kit.synth, 1, file, false, error);
        kit.synth->UnlockEngine();
        EXPECT_TRUE(loaded) << error;
        const mv::XPatch& p = *kit.synth->Parts[0]->Patch;
        for (int s = 0; s < 4; ++s)
            EXPECT_NE(p.DspSlots.FxChain.Quiet[s], nullptr) << "stage " << s << " is off";
        EXPECT_NE(p.TimeverbWet[0], 0.0f);
    };
    EngineKit resting(kSingle, 48000.0f, kBlock), twin(kSingle, 48000.0f, kBlock);
    open(resting);
    open(twin);
    if (HasFatalFailure()) return;
    mv::XMulti& part = *resting.synth->Parts[0];
    for (EngineKit* kit : {&resting, &twin}) {
        kit->note(0, 60, 100, 5);
        renderBlocks(*kit, 300);
        kit->send(0x80, 60, 0, 9);
    }
    int blocks = 0; // up to the block in which the rest begins
    for (; blocks < 2 * 60 * 48000 / kBlock && !mv::PartRests(part); ++blocks) resting.render();
    ASSERT_TRUE(mv::PartRests(part)) << "the part never rests";
    EXPECT_TRUE(EffectsHoldNothing(*part.Patch)) << "the part rests with a tail in its effects";

    const std::vector<float> rest = renderBlocks(resting, 200);
    EXPECT_EQ(std::count(rest.begin(), rest.end(), 0.0f), std::ptrdiff_t(rest.size()))
        << "a resting part sounds";
    EXPECT_TRUE(mv::PartRests(part));
    EXPECT_EQ(part.Patch->Render.FxClear.load(), 1) << "a resting part's frames are computed";

    // The twin takes its note at the start of the block where the rest began; the resting part
    // 200 blocks and 17 frames later.
    renderBlocks(twin, blocks - 1);
    twin.note(0, 64, 100, 0);
    resting.note(0, 64, 100, 17);
    const int32_t length = 4096;
    std::vector<float> a = renderBlocks(resting, length / kBlock + 2),
                       b = renderBlocks(twin, length / kBlock + 2);
    a.erase(a.begin(), a.begin() + 17);
    a.resize(size_t(length));
    b.resize(size_t(length));
    ASSERT_GT(*std::max_element(a.begin(), a.end()), 1e-2f) << "the note sounds";
    EXPECT_EQ(onset(a), onset(b)) << "the note wakes the part late";
    EXPECT_LT(onset(b), 64);
}

// A rest's frames skipped at once (a worker engine that rested) leave the part's noise and control
// countdowns where skipping them one by one (a part that rests frame by frame) leaves them.
TEST(EngineRealtime, SkippingARestAtOnceEqualsSkippingItFrameByFrame) {
    const struct {
        int32_t midiCountdown, midiPeriod, fxCountdown, fxPeriod;
        int64_t frames;
    } cases[] = {
        {5, 8, 3, 4, 2},     {1, 8, 0, 4, 1000}, {0, 1, 0, 0, 777},         {8, 8, 4, 4, 8},
        {3, 64, 63, 64, 65}, {2, 3, 1, 2, 4},    {-2, 5, 7, 16, 1'000'003},
    };
    EngineKit kit(kSingle, 44100.0f, 64);
    mv::XPatch& p = *kit.synth->Parts[0]->Patch;
    mv::XPartRender& r = p.Render;
    for (const auto& c : cases) {
        SCOPED_TRACE(std::to_string(c.frames) + " frames, countdowns " + std::to_string(c.midiCountdown) +
                     "/" + std::to_string(c.midiPeriod) + " and " + std::to_string(c.fxCountdown) + "/" +
                     std::to_string(c.fxPeriod));
        auto start = [&] {
            const uint32_t seeds[4] = {1u, 0x9E3779B9u, 0xDEADBEEFu, 0x80000000u};
            std::copy(std::begin(seeds), std::end(seeds), r.NoiseState);
            r.MidiModCountdown = c.midiCountdown;
            r.MidiModPeriod = c.midiPeriod;
            r.FxControlCountdown = c.fxCountdown;
            r.FxControlPeriod = c.fxPeriod;
        };
        auto state = [&] {
            std::vector<double> cells(r.NoiseState, r.NoiseState + 4);
            cells.insert(cells.end(), p.Noise, p.Noise + 4);
            cells.push_back(r.MidiModCountdown);
            cells.push_back(r.FxControlCountdown);
            return cells;
        };
        start();
        for (int64_t k = 0; k < c.frames; ++k) mv::SkipRestingFrames(p, 1);
        const std::vector<double> stepped = state();
        start();
        mv::SkipRestingFrames(p, c.frames);
        EXPECT_EQ(state(), stepped);
    }
}

// A part woken from a rest sounds as one that never rested: its noise (which a note takes at its
// start, and which the filters hear) and its control ticks go on through the rest. The twin that
// never rests hears a host input at gain 0, which keeps it computing and adds nothing; so the
// twins also show that an input at gain 0 changes nothing. In the multi mode the part's worker
// engine rests as a whole and skips the frames of its rest.
TEST(EngineRealtime, APartWokenFromARestSoundsAsOneThatNeverRested) {
    const struct {
        const char* name;
        const char* settings;
        int part;
    } cases[] = {{"single mode", kSingle, 1}, {"multi mode, a worker's part", kMulti, 2}};
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        int silentBlocks = 0; // the release, the settling and a ring, as the resting twin takes them
        auto render = [&](bool hearsInput) {
            restDraw = 1;
            mv::SetPatchRandom(RestDraw);
            EngineKit kit(c.settings, 44100.0f, 512);
            mv::InstallControlModules();
            if (c.part != 1) kit.preparePart(c.part, true, false, 8, true);
            std::string error;
            kit.synth->LockEngine();
            const bool loaded = mv::LoadBuiltInDefaultPatch(*kit.synth, c.part, "Mervalunda.zq", error);
            mv::XPatch& p = *kit.synth->Parts[c.part - 1]->Patch;
            p.InputSelectorA = 0; // host inputs 1 and 2, mixed in at gain 0
            for (float& gain : p.Render.InputGainA) gain = 0.0f;
            kit.synth->UnlockEngine();
            EXPECT_TRUE(loaded) << error;
            std::fill(kit.in(0).begin(), kit.in(0).end(), hearsInput ? 0.25f : 0.0f);
            kit.note(c.part - 1, 60, 100, 30);
            renderBlocks(kit, 20);
            kit.send(uint8_t(0x80 | (c.part - 1)), 60, 0, 0);
            const mv::XPatch& record = *kit.synth->Parts[c.part - 1]->Patch;
            auto rests = [&] {
                return c.part == 1 ? record.Render.FxClear.load() == 1
                                   : kit.synth->Engine(2).resting.load() == 1;
            };
            if (!hearsInput)
                for (silentBlocks = 0; silentBlocks < 60 * 44100 / 512 && !rests(); ++silentBlocks)
                    kit.render();
            renderBlocks(kit, hearsInput ? silentBlocks + 40 : 40);
            EXPECT_EQ(rests(), !hearsInput) << "the part rests without input, never with one";
            kit.note(c.part - 1, 64, 100, 100);
            std::vector<float> out = renderBlocks(kit, 40);
            mv::SetPatchRandom(nullptr);
            return out;
        };
        const std::vector<float> woken = render(false), awake = render(true);
        float peak = 0.0f, diff = 0.0f;
        for (size_t i = 0; i < woken.size(); ++i) {
            peak = std::max(peak, std::fabs(awake[i]));
            diff = std::max(diff, std::fabs(woken[i] - awake[i]));
        }
        EXPECT_GT(peak, 1e-2f) << "the note sounds";
        EXPECT_EQ(diff, 0.0f) << "the woken part differs by " << diff / peak << " of the peak";
    }
}

} // namespace
