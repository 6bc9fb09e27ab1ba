// Test rigs that run code on stubs, empty tables or values of their own put back what the process
// had: the engine installs its tables once per process, so a later engine of the same test program
// must find them as its first open left them, with none of the rig's placeholder uses in its log.
#include <gtest/gtest.h>

#include <cstring>
#include <memory>
#include <string>
#include <vector>

#include "common/InstallNotes.h"
#include "engine/dsp/prepare/PrepareContext.h"
#include "engine/dsp/voice/DspRoutines.h"
#include "engine/dsp/voice/VoiceEngine.h"
#include "engine/patch/PatchInit.h"
#include "engine/patch/PatchLoadHooks.h"
#include "engine/patch/PatchServices.h"
#include "engine/plugin/XSynthesizer.h"
#include "tests/engine/core/PartTestSupport.h"
#include "tests/engine/dsp/prepare/PrepareTestSupport.h"
#include "tests/engine/dsp/voice/VoiceTestSupport.h"
#include "tests/engine/patch/PatchTestSupport.h"
#include "tests/support/EngineTestKit.h"

namespace {

template <class T>
bool SameBytes(const T& a, const T& b) {
    return std::memcmp(&a, &b, sizeof(T)) == 0;
}

bool SameRoutines(const mv::XRoutineTable& a, const mv::XRoutineTable& b) {
    if (!SameBytes(a.Voice, b.Voice) || !SameBytes(a.Fx, b.Fx) || !SameBytes(a.Ops, b.Ops)) return false;
    if (a.ChainCount != b.ChainCount) return false;
    for (int i = 0; i < a.ChainCount; ++i) {
        const auto &x = a.Chains[i], &y = b.Chains[i];
        if (x.Osc != y.Osc || x.AuxOsc != y.AuxOsc || x.Kernel != y.Kernel || x.Step != y.Step ||
            x.Run != y.Run || x.PairRun != y.PairRun)
            return false;
    }
    if (a.GeneratorRunCount != b.GeneratorRunCount) return false;
    for (int i = 0; i < a.GeneratorRunCount; ++i)
        if (a.GeneratorRuns[i].Render != b.GeneratorRuns[i].Render ||
            a.GeneratorRuns[i].Run != b.GeneratorRuns[i].Run ||
            a.GeneratorRuns[i].PackedRun != b.GeneratorRuns[i].PackedRun)
            return false;
    return true;
}

uint32_t MarkerRandom(uint32_t range) {
    return range / 2;
}

std::vector<std::string> PendingNoteLines() {
    static std::vector<std::string>* lines;
    std::vector<std::string> out;
    lines = &out;
    mv::WriteInstallNotes([](std::string_view line) { lines->emplace_back(line); });
    return out;
}

// The process-wide tables and values an engine's first open installs or reads.
struct ProcessInstalls {
    mv::XPatchServices services = mv::PatchServices();
    mv::XPatchLoadHooks hooks = mv::PatchLoadHooks();
    mv::XPatchRandom random = mv::InstalledPatchRandom();
    mv::XDspSlots slotDefaults = mv::DspSlotDefaults();
    mv::VoiceModuleRoutines modules = mv::VoiceModules();
    mv::XRoutineTable routines = mv::InstalledRoutines();
    const uint8_t* velocityCurve = mv::VoiceTables().VelocityCurve;
    mv::XDspTables* tables = mv::PreparationTables();
    int32_t maxWindow = mv::ProcessValues().MaxWindow;
    bool programChange = mv::ProcessValues().ProgramChange;
};

void ExpectSame(const ProcessInstalls& before, const ProcessInstalls& after) {
    EXPECT_TRUE(SameBytes(before.services, after.services)) << "patch services";
    EXPECT_TRUE(SameBytes(before.hooks, after.hooks)) << "patch load hooks";
    EXPECT_EQ(before.random, after.random) << "patch random";
    EXPECT_TRUE(SameBytes(before.slotDefaults, after.slotDefaults)) << "slot defaults";
    EXPECT_TRUE(SameBytes(before.modules, after.modules)) << "voice modules";
    EXPECT_TRUE(SameRoutines(before.routines, after.routines)) << "routine table";
    EXPECT_EQ(before.velocityCurve, after.velocityCurve) << "velocity curves";
    EXPECT_EQ(before.tables, after.tables) << "preparation tables";
    EXPECT_EQ(before.maxWindow, after.maxWindow) << "process values";
    EXPECT_EQ(before.programChange, after.programChange) << "process values";
}

// Each rig as a test uses it, with a patch record made and released inside.
struct WithPartRig {
    mvtest::PartRig rig{2};
};
struct WithStubModules {
    mvtest::StubModulesScope scope;
};
struct WithPatchScope {
    mv::test::PatchTestScope scope;
};
struct WithPreparation {
    mv::test::PrepareScope scope{false};
};
struct WithVoiceRig {
    mvtest::VoiceRig rig;
};
struct WithEngineKit {
    mvtest::EngineKit kit{""};
};

template <class Rig>
class RigsPutBackTheProcess : public ::testing::Test {};
using Rigs = ::testing::Types<WithPartRig, WithStubModules, WithPatchScope, WithPreparation, WithVoiceRig,
                              WithEngineKit>;
TYPED_TEST_SUITE(RigsPutBackTheProcess, Rigs);

TYPED_TEST(RigsPutBackTheProcess, AfterAnEngineOpened) {
    {
        // The engine's installs (the first open in the process makes them).
        mvtest::EngineSettings settings("");
        auto synth = std::make_unique<mv::XSynthesizer>(&mvtest::KitHost::callback);
        synth->getAeffect()->dispatcher(synth->getAeffect(), vst::effOpen, 0, 0, nullptr, 0.0f);
        synth->getAeffect()->dispatcher(synth->getAeffect(), vst::effClose, 0, 0, nullptr, 0.0f);
        synth.release(); // effClose deleted it
    }
    ASSERT_NE(mv::PatchServices().PreparePatch, nullptr);
    ASSERT_NE(mv::VoiceModules().EnvNoteOn, mv::EmptyVoiceRoutine);
    // Values of the process a rig must not lose.
    mv::ProcessValues().MaxWindow = 77;
    mv::ProcessValues().ProgramChange = true;
    mv::SetPatchRandom(MarkerRandom);
    PendingNoteLines();

    const ProcessInstalls before;
    {
        TypeParam rig;
        mv::DeletePatchRecord(mv::NewPatchRecord());
    }
    ExpectSame(before, ProcessInstalls{});
    EXPECT_EQ(PendingNoteLines(), std::vector<std::string>{})
        << "the rig's placeholder uses stay out of the log";

    mv::SetPatchRandom(nullptr);
    mv::ProcessValues() = mv::EngineProcessValues{};
}

// Kits may overlap and go in any order (a fixture replacing its kit makes the new one first): the
// test envelopes stay while any kit lives, and the engine's come back after the last.
TEST(EngineKits, TheTestEnvelopesStayWhileAnyKitLives) {
    auto first = std::make_unique<mvtest::EngineKit>("");
    auto second = std::make_unique<mvtest::EngineKit>("");
    first.reset();
    EXPECT_EQ(mv::VoiceModules().EnvNoteOn, &mvtest::TestEnvOn);
    EXPECT_EQ(mv::VoiceModules().EnvNoteOff, &mvtest::TestEnvOff);
    second.reset();
    EXPECT_NE(mv::VoiceModules().EnvNoteOn, &mvtest::TestEnvOn);
    EXPECT_NE(mv::VoiceModules().EnvNoteOn, &mv::EmptyVoiceRoutine);
    EXPECT_NE(mv::VoiceModules().EnvNoteOff, &mvtest::TestEnvOff);
}

} // namespace
