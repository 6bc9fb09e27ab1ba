// What an engine's first open builds and where it lives: the shared table set, the engine's own
// pool in the process's reservation, the references of the engine record, the services the patch
// model gets; and what happens when a pool does not fit or a worker cannot start.
#include <gtest/gtest.h>

#include <algorithm>
#include <bit>
#include <cmath>
#include <memory>
#include <stdexcept>
#include <string>
#include <vector>

#include "engine/core/XMulti.h"
#include "engine/dsp/memory/XAddressSpace.h"
#include "engine/dsp/memory/XGlobalMemory.h"
#include "engine/dsp/tables/DspTables.h"
#include "engine/dsp/tables/SharedTables.h"
#include "engine/dsp/tables/XDspTables.h"
#include "engine/patch/ContourStore.h"
#include "engine/patch/GatherOrigin.h"
#include "engine/patch/XWaveMemory.h"
#include "platform/os/Time.h"
#include "tests/support/EngineTestKit.h"
#include "tests/support/PluginTestSupport.h"

namespace {

using mvtest::EngineKit;

const float* gather(const mv::XSynthGlobals& g, mv::GatherOffset offset) {
    return mv::GatherAddress(g.TableOrigin, offset);
}

TEST(EngineWiring, FirstOpenBuildsTheTablesAndTheEngineGathersThemThroughItsOrigin) {
    EngineKit kit("");
    const mv::XSynthGlobals& g = *kit.synth->Globals();
    mv::XDspTables* tables = mv::SharedTablesIfBuilt();
    ASSERT_NE(tables, nullptr);
    ASSERT_EQ(g.TableOrigin, tables->Origin());

    // Registry entries lead back to their tables: the sine, a log curve, a frame of a set.
    const mv::XWaveRegistry& r = tables->WaveRegistry();
    EXPECT_EQ(gather(g, r.Base[22]), tables->Lookup().SineTable);
    EXPECT_EQ(gather(g, r.Base[22])[2048], 1.0f);
    EXPECT_EQ(gather(g, r.Base[1]), tables->Lookup().LogCurve(1));
    const mv::XWaveTable& digital = tables->BuiltInTable(mv::XDspTables::DigitalSaw);
    EXPECT_EQ(gather(g, r.Base[42]), mv::LevelData(digital, 0, digital.Last));
    EXPECT_EQ(gather(g, tables->LfoWaveRegistry().Base[24]), tables->Lookup().TanhTable);

    // The engine record's own references.
    EXPECT_EQ(gather(g, mv::GatherOffset(g.Constants[mv::kTanhTableRef].bits[2])),
              tables->Lookup().TanhTable);
    for (uint32_t lane : g.KernelPitch.bits)
        EXPECT_FLOAT_EQ(std::bit_cast<float>(lane), mv::KernelPitchConstant());
    EXPECT_EQ(g.HannCurve[0], 0.0f);
    EXPECT_NEAR(g.HannCurve[127], 1.0f, 1e-4f);
    EXPECT_NEAR(g.HannCurve[64], g.HannCurve[191], 1e-6f);
    EXPECT_EQ(tables->ModifierOp(0), &mv::EmptyVoiceRoutine);
    EXPECT_EQ(tables->ModifierOp(30), &mv::EmptyVoiceRoutine) << "values outside the table are None";
}

TEST(EngineWiring, RecordsAndTheirWavesLiveInTheEnginesPoolWithinTheKernelsReach) {
    EngineKit kit("[Engine]\nDAWThreading=1\n");
    const mv::XSynthGlobals& g = *kit.synth->Globals();
    mv::XWaveMemory& memory = *kit.synth->Memory();
    EXPECT_EQ(memory.Origin(), g.TableOrigin) << "one origin for the shared set and the pool";
    // The engine record, a part record and a voice: offsets from the one origin reach them.
    for (const void* p : {static_cast<const void*>(&g), static_cast<const void*>(kit.synth->Parts[7]->Patch),
                          static_cast<const void*>(g.Voices[127])})
        EXPECT_EQ(static_cast<const void*>(gather(g, memory.OffsetOf(p))), p);

    // A band-limited contour of part 3 is built by the real builder into the engine's pool.
    mv::XPatch& record = *kit.synth->Parts[2]->Patch;
    EXPECT_EQ(record.Memory, &memory);
    EXPECT_EQ(record.Contours.Data[7], nullptr) << "points are taken on first use";
    float* points = mv::ContourPoints(record, 7);
    for (int i = 0; i < 128; ++i) points[i] = float(std::sin(2.0 * 3.141592653589793 * i / 128.0));
    record.Contours.Bits[7] = 7;
    record.Contours.Bandlimit[7] = 1;
    record.Contours.MaxWindow[7] = 63;
    kit.synth->LockPartEngine(3);
    mv::XWaveTable* wave = mv::GetContourWave(record, 7, false);
    kit.synth->UnlockPartEngine(3);
    ASSERT_NE(wave->RawBlock, nullptr) << "the wave builder is the contour service";
    EXPECT_EQ(wave->Owner, &memory);
    EXPECT_EQ(wave->Last, 63);
    EXPECT_EQ(gather(g, memory.OffsetOf(wave->Data)), wave->Data);
    EXPECT_NEAR(mv::LevelData(*wave, 0, 63)[32], 1.0f, 1e-3f);
}

constexpr bool kNoReservation = sizeof(void*) == 4;

TEST(EngineWiring, ASecondEngineSharesTheTablesAndGivesItsPoolBack) {
    if (kNoReservation) GTEST_SKIP() << "32-bit builds take their blocks from the heap";
    EngineKit first("");
    mv::XDspTables* tables = mv::SharedTablesIfBuilt();
    const std::int64_t used = mv::ProcessAddressSpace().InUse();
    {
        EngineKit second("");
        EXPECT_EQ(mv::SharedTablesIfBuilt(), tables);
        EXPECT_EQ(second.synth->Globals()->TableOrigin, first.synth->Globals()->TableOrigin);
        EXPECT_NE(second.synth->Globals(), first.synth->Globals());
        // Its own pool, limited to [Engine] DAWMemory (default 1024 MiB in the single-engine mode),
        // takes address space as it grows: what the engine uses, far below the limit.
        const std::int64_t taken = mv::ProcessAddressSpace().InUse() - used;
        EXPECT_GE(taken, mv::XGlobalMemory::kGrowStep);
        EXPECT_LT(taken, 1024 * (std::int64_t(1) << 20) / 4);
    }
    EXPECT_EQ(mv::ProcessAddressSpace().InUse(), used);
}

// Only an engine a worker renders holds a ring and a worker MIDI queue; the one the audio thread
// renders itself (the single-engine mode's, and engine 1 where the audio thread renders it beside
// workers) has neither, and still plays its note at once.
TEST(EngineWiring, OnlyWorkerEnginesHoldARingAndAWorkerQueue) {
    const struct {
        const char* settings;
        int firstWorker;
    } cases[] = {{"", 2},
                 {"[Engine]\nDAWThreading=1\nQueue=64\n", 2},
                 {"[Engine]\nDAWThreading=1\nMultithreading=0\nQueue=64\n", 1}};
    for (const auto& c : cases) {
        SCOPED_TRACE(c.settings);
        EngineKit kit(c.settings);
        mv::XSynthCore& s = *kit.synth;
        ASSERT_EQ(s.FirstWorkerEngine, c.firstWorker);
        for (int e = 1; e <= s.EngineCount; ++e) {
            const bool worker = e >= s.FirstWorkerEngine;
            EXPECT_EQ(s.Engine(e).ring.hasSlots(), worker) << "engine " << e;
            // A queue without storage takes nothing: the audio thread never queues for that engine.
            EXPECT_EQ(s.Engine(e).midi.push(mv::WorkerMidi{0, 0x90, 1, 0}), worker) << "engine " << e;
            if (worker) s.Engine(e).midi.pop();
        }
        kit.preparePart(1, true, false);
        kit.note(0, 60, 100, 0);
        float peak = 0.0f;
        for (int b = 0; b < 8; ++b) {
            kit.render();
            for (int i = 0; i < kit.block(); ++i) peak = std::max(peak, std::fabs(kit.out(0)[i]));
        }
        EXPECT_GT(peak, 0.0f) << "part 1 plays";
    }
}

TEST(EngineWiring, AnEngineWhosePoolDoesNotFitIsRefusedWithTheFullMessage) {
    if (kNoReservation) GTEST_SKIP() << "32-bit builds take their blocks from the heap";
    const std::string settings = "[Engine]\nDAWThreading=1\n";
    EngineKit first(settings); // the shared set is built
    // The rest of the 16 GiB reservation taken, as by many engines: the next has no room for its pool.
    mv::XAddressSpace& space = mv::ProcessAddressSpace();
    std::vector<mv::XAddressSpace::Range> taken;
    for (std::int64_t size : {std::int64_t(1) << 30, mv::XGlobalMemory::kGrowStep / 4}) {
        try {
            for (;;) taken.push_back(space.Take(size));
        } catch (const std::runtime_error&) {}
    }
    try {
        EngineKit refused(settings);
        FAIL() << "a pool has no room";
    } catch (const std::runtime_error& e) {
        EXPECT_EQ(std::string(e.what()).rfind("Global memory full (", 0), 0u) << e.what();
        EXPECT_NE(std::string(e.what()).find("MB/16384MB)!"), std::string::npos) << e.what();
    }
    for (const mv::XAddressSpace::Range& r : taken) space.Give(r); // the room comes back
    EXPECT_NO_THROW(EngineKit again(settings));
}

// An engine whose n-th worker thread cannot start.
class RefusingSynth : public mv::XSynthCore {
public:
    using XSynthCore::XSynthCore;
    static inline int refuse = 0;
    int started = 0;

protected:
    bool StartWorkerThread(os::Thread& thread, std::function<void()> body,
                           const os::ThreadOptions& options) override {
        if (++started == refuse) return false;
        return XSynthCore::StartWorkerThread(thread, std::move(body), options);
    }
};

// With four workers, engine 1's starts at the open (part 1 plays from there): refused, it fails
// the open.
TEST(EngineWiring, AWorkerThatCannotStartAtTheOpenFailsIt) {
    mvtest::EngineSettings scope(""); // the log's place
    mv::CoreSettings multi;
    multi.DawThreading = true;
    multi.AudioThreadRendersEngine1 = false;
    RefusingSynth::refuse = 1;
    auto* synth = new RefusingSynth(&mvtest::KitHost::callback, multi);
    vst::AEffect* e = synth->getAeffect();
    EXPECT_EQ(e->dispatcher(e, vst::effOpen, 0, 0, nullptr, 0.0f), 0);
    EXPECT_EQ(synth->started, 1);
    EXPECT_FALSE(synth->Initialized);
    EXPECT_NE(mvtest::readAll(scope.logPath()).find("could not start"), std::string::npos);
    // The host closes the engine it could not open: nothing may still run on its parts.
    e->dispatcher(e, vst::effClose, 0, 0, nullptr, 0.0f);
}

// The other workers start when their parts first get voices: the third refused halts its engine
// alone and says so, and the others play on.
TEST(EngineWiring, AWorkerThatCannotStartLaterHaltsItsEngine) {
    mv::CoreSettings multi;
    multi.DawThreading = true;
    RefusingSynth::refuse = 3;
    mvtest::EngineKitOf<RefusingSynth> kit(multi);
    ASSERT_TRUE(kit.synth->Initialized);
    EXPECT_EQ(kit.synth->started, 0) << "engine 1 is the audio thread's; no other part has voices";
    for (int n = 2; n <= 4; ++n) kit.preparePart(n, true, false);
    EXPECT_EQ(kit.synth->started, 3);
    EXPECT_GE(kit.synth->Parts[3]->Patch->EditLock.load(), mv::XPlugin::kSuspended) << "engine 4 halted";
    for (int n : {2, 3}) EXPECT_EQ(kit.synth->Parts[n - 1]->Patch->EditLock.load(), 0) << "part " << n;
    kit.dispatch(vst::effGetProgram); // the dispatcher writes the kept failure into the log
    EXPECT_NE(mvtest::readAll(kit.logPath()).find("could not start"), std::string::npos);
    // Parts 2 and 3 sound through their workers.
    for (int n : {2, 3}) kit.note(kit.synth->Parts[n - 1]->Channels[0] & 15, 60, 100, 0);
    const int64_t until = os::counterNow() + mvtest::EngineKit::kPatientDeadlineNs;
    do kit.render();
    while ((kit.sounding(2) == 0 || kit.sounding(3) == 0) && os::counterNow() < until);
    EXPECT_EQ(kit.sounding(2), 1);
    EXPECT_EQ(kit.sounding(3), 1);
}

} // namespace
