// The voice frame and render step: level, sign, AmplifierThru and lane enable; the scheduling of
// the control stages, slicers, audio-rate modulation and sample reduction; the idle routine.
#include <algorithm>
#include <iterator>
#include <map>

#include "engine/dsp/voice/VoiceLayout.h"
#include "engine/patch/IdSpaces.h"
#include "platform/simd/Lanes.h"

#include "VoiceTestSupport.h"

namespace mvtest {
namespace {

// Arrays with static storage, so that each can serve as a template argument of Traced and as an
// expected entry in a trace.
constexpr char kLfoCtl[] = "LfoControl", kEnvCtl[] = "EnvControl", kOpEnvCtl[] = "OpEnvelopes",
               kMods[] = "Modifiers", kMatrix[] = "ModMatrixControl", kOffModCtl[] = "OffModControl",
               kRender[] = "ModMatrixRender", kOscCtl[] = "OscControl", kAuxCtl[] = "AuxOscControl",
               kOpCtl[] = "OpControl", kSampleCtl[] = "SampleOscControl", kCombCtl[] = "CombControl",
               kFilterCtl[] = "FilterControl", kSlicers[] = "AdvanceSlicers",
               kSampleRender[] = "SampleOscRender", kOscRender[] = "OscRender", kAuxRender[] = "AuxOscRender",
               kOpRender[] = "OpRender", kKernel[] = "Kernel", kIdle[] = "Idle";

// The kernel's sample for these tests.
void KernelOutput(mv::XVoice* v, mv::XPatch*, mv::XSynthGlobals*) {
    Trace().push_back(kKernel);
    // Four different values with one negative, so a swapped lane or a wrong sign shows in the
    // result.
    const float out[4] = {1.0f, -2.0f, 3.0f, 4.0f};
    for (int l = 0; l < 4; ++l) v->Output[l] = out[l];
}

// Covers both places a frame calls through, the module table and the patch's own slots. The kernel
// slot gets KernelOutput instead of a plain trace, because the level tests also need samples to
// scale.
void TraceEverything(mv::XPatch& p) {
    mv::VoiceModuleRoutines& m = mv::VoiceModules();
    m.LfoControl = Traced<kLfoCtl>;
    m.EnvControl = Traced<kEnvCtl>;
    m.ModMatrixControl = Traced<kMatrix>;
    m.OffModControl = Traced<kOffModCtl>;
    m.ModMatrixRender = Traced<kRender>;
    m.CombControl = Traced<kCombCtl>;
    m.FilterControl = Traced<kFilterCtl>;
    m.AdvanceSlicers = Traced<kSlicers>;
    mv::XDspSlots& s = p.DspSlots;
    s.OpEnvelopes = Traced<kOpEnvCtl>;
    s.Modifiers = Traced<kMods>;
    s.OscControl = Traced<kOscCtl>;
    s.AuxOscControl = Traced<kAuxCtl>;
    s.OpControl = Traced<kOpCtl>;
    s.SampleOscControl = Traced<kSampleCtl>;
    s.SampleOscRender = Traced<kSampleRender>;
    s.OscRender = Traced<kOscRender>;
    s.AuxOscRender = Traced<kAuxRender>;
    s.OpRender = Traced<kOpRender>;
    s.Kernel = KernelOutput;
    s.Idle = Traced<kIdle>;
}

using Names = std::vector<std::string>;

// The four local sums bound steps to 4 at most, and they are discarded: callers look at the trace
// or at the voice.
void Frames(VoiceRig& rig, int frames, int steps, float* levelSum = nullptr) {
    mv::F4 sums[4] = {};
    for (int f = 0; f < frames; ++f) mv::VoiceFrame(rig.voice(), rig.patch(), nullptr, sums, steps, levelSum);
}

// In a frame with a control tick the sources run first, then the matrix that reads them, then the
// modules it modulates, and after those the generators and the kernel. With a control rate of 0
// the matrix render step joins in right after the matrix, and with CombMode 0 the comb's control
// stage drops out.
TEST(VoiceRender, ControlStagesRunInTheirOrder) {
    VoiceRig rig;
    mv::XPatch& p = rig.patch();
    TraceEverything(p);
    p.ControlRate = 2;
    p.CombMode = 1;
    rig.start(60);
    Frames(rig, 1, 1);
    EXPECT_EQ(Trace(),
              (Names{kLfoCtl, kEnvCtl, kOpEnvCtl, kMods, kMatrix, kOscCtl, kAuxCtl, kOpCtl, kSampleCtl,
                     kCombCtl, kFilterCtl, kSampleRender, kOscRender, kAuxRender, kOpRender, kKernel}));
    Trace().clear();
    p.ControlRate = 0;
    p.CombMode = 0;
    rig.start(60);
    Frames(rig, 1, 1);
    EXPECT_EQ(Trace(),
              (Names{kLfoCtl, kEnvCtl, kOpEnvCtl, kMods, kMatrix, kRender, kOscCtl, kAuxCtl, kOpCtl,
                     kSampleCtl, kFilterCtl, kSampleRender, kOscRender, kAuxRender, kOpRender, kKernel}));
}

// The first row of integers sets up the patch and the run, the second holds the expected number of
// calls. The rows in the table are positional, so a new field has to be placed with care.
struct ScheduleCase {
    const char* what;
    int controlRate, steps, slice, reductor, audioMod, frames;
    int lfo, render, oscControl, filter, oscRender, kernel, slicers;
};

TEST(VoiceRender, ControlRateSlicingAudioModulationAndReduction) {
    // With rate 4, twelve frames tick at frames 1, 5 and 9, hence 3. A Reductor of 3 lets the
    // generators run in one step of four, so 8 steps give 2. Audio modulation of 5 adds a control
    // run in each of 8 steps to the 2 ticks, which makes 10. With a Reductor of 1 the oscillators
    // get only 4 of those 8, so 2 + 4, while the filter keeps its 10.
    const ScheduleCase cases[] = {
        {"control stages in every step", 0, 2, 0, 0, 0, 3, 6, 6, 6, 6, 6, 6, 0},
        {"a tick every fourth frame", 4, 2, 0, 0, 0, 12, 3, 0, 3, 3, 24, 24, 0},
        {"slices advance every step", 4, 2, 1, 0, 0, 12, 3, 0, 3, 3, 24, 24, 24},
        {"generators one step in four", 0, 1, 0, 3, 0, 8, 8, 8, 2, 8, 2, 8, 0},
        {"negative audio modulation: the matrix only", 4, 1, 0, 0, 200, 8, 2, 8, 2, 2, 8, 8, 0},
        {"positive audio modulation: oscillators and filters too", 4, 1, 0, 0, 5, 8, 2, 8, 10, 10, 8, 8, 0},
        {"reduction holds the oscillator slots back", 4, 1, 0, 1, 5, 8, 2, 8, 2 + 4, 10, 4, 8, 0},
    };
    for (const ScheduleCase& c : cases) {
        // A new rig for each row, so that neither the countdown nor the calls of one case carry
        // over into the next.
        VoiceRig rig;
        mv::XPatch& p = rig.patch();
        TraceEverything(p);
        p.ControlRate = c.controlRate;
        p.ControlSlice = c.slice;
        p.Reductor = c.reductor;
        p.AudioModMatrix = c.audioMod;
        rig.start(60);
        Frames(rig, c.frames, c.steps);
        EXPECT_EQ(TraceCount(kLfoCtl), c.lfo) << c.what;
        EXPECT_EQ(TraceCount(kRender), c.render) << c.what;
        EXPECT_EQ(TraceCount(kOscCtl), c.oscControl) << c.what;
        EXPECT_EQ(TraceCount(kFilterCtl), c.filter) << c.what;
        EXPECT_EQ(TraceCount(kOscRender), c.oscRender) << c.what;
        EXPECT_EQ(TraceCount(kKernel), c.kernel) << c.what;
        EXPECT_EQ(TraceCount(kSlicers), c.slicers) << c.what;
    }
}

TEST(VoiceRender, TheNoteOffMatrixRunsOnlyAfterRelease) {
    for (int released = 0; released < 2; ++released)
        for (int active = 0; active < 2; ++active) {
            VoiceRig rig;
            TraceEverything(rig.patch());
            rig.patch().Voicing.OffModActive = active;
            rig.start(60);
            // 130 puts the voice in a released state and 20 in a sounding one. Of the four
            // combinations only released with OffModActive set may run the matrix, and then once.
            mv::SetVoiceState(rig.voice(), released ? 130 : 20);
            Frames(rig, 1, 1);
            EXPECT_EQ(TraceCount(kOffModCtl), released && active) << released << active;
        }
}

// Filled from within the OpControl slot, so it shows the pitch offsets as an operator control
// stage finds them, not as they are after the frame.
float pitchSeen[4];
void SeePitch(mv::XVoice* v, mv::XPatch*, mv::XSynthGlobals*) {
    for (int l = 0; l < 4; ++l) pitchSeen[l] = v->PitchOffset[l];
}
void OscillatorsAdd(mv::XVoice* v, mv::XPatch*, mv::XSynthGlobals*) {
    // Adds instead of assigning, as a generator sharing the sum would. A sum that was not cleared
    // beforehand would show: lane 0 would end at 56 and not at 1.
    for (int l = 0; l < 4; ++l) v->OscSum[l] += float(l + 1);
}

TEST(VoiceRender, HandOversPitchModifiersAndTheSampleOscillatorMix) {
    VoiceRig rig;
    mv::XPatch& p = rig.patch();
    mv::XVoice& v = rig.voice();
    p.DspSlots.OpControl = SeePitch;
    p.DspSlots.OscRender = OscillatorsAdd;
    const int32_t mix[4] = {0, -1, 0, 0}; // the sample oscillator sounds in lane 2 only
    std::copy(mix, mix + 4, p.SampleOscMix);
    rig.start(60);
    // The single pitch value has to reach all four lanes before the control stages run.
    v.Pitch = 0.25f;
    // Only the first lane of each row is set, since that lane is the one copied to MultiModScalar.
    for (int j = 0; j < 4; ++j) v.MultiMod[j][0] = float(10 + j);
    for (float& x : v.SampleOscOutput) x = 100.0f;
    v.OscSum[0] = 55.0f; // a sum left from the last step is cleared first
    Frames(rig, 1, 1);
    for (float x : pitchSeen) EXPECT_EQ(x, 0.25f);
    for (int j = 0; j < 4; ++j) EXPECT_EQ(v.MultiModScalar[j], float(10 + j));
    // The oscillators add 1, 2, 3 and 4, and the sample oscillator's 100 passes the mix mask in
    // lane 2 only, giving 102 there.
    const float expected[4] = {1.0f, 102.0f, 3.0f, 4.0f};
    for (int l = 0; l < 4; ++l) EXPECT_EQ(v.OscOutput[l], expected[l]) << l;
    // The scalar output is the first lane and not a sum of the four.
    EXPECT_EQ(v.OscOutputScalar, 1.0f);
}

TEST(VoiceRender, LevelSignThruAndLaneEnable) {
    VoiceRig rig;
    mv::XPatch& p = rig.patch();
    mv::XVoice& v = rig.voice();
    p.DspSlots.Kernel = KernelOutput;
    p.Volume = 0.5f;
    p.VolumeModAmount = 1.0f;
    p.ControllerValues[7] = 1.0f;
    p.AmplifierThru[2] = -1;
    // A coefficient of 1 makes the smoothed level reach its target in one step, so the outputs
    // below can be compared exactly.
    p.Voicing.VolumeModCoefficient = 1.0f;
    rig.start(60);
    v.OutputSignMask[1] = int32_t(0x80000000u);
    v.LaneEnableMask[3] = 0;

    alignas(16) float out[4];
    mv::F4(mv::VoiceRenderStep(v, p, nullptr)).Store(out);
    // The level is 0.5, so the kernel's 1 becomes 0.5. Each other lane then tests one exception to
    // that plain scaling.
    EXPECT_EQ(out[0], 0.5f);
    EXPECT_EQ(out[1], 1.0f); // -2 with its sign flipped, at level 0.5
    EXPECT_EQ(out[2], 3.0f); // through, unscaled
    EXPECT_EQ(out[3], 0.0f); // lane disabled
    EXPECT_EQ(v.Output[1], -2.0f) << "the voice output keeps the kernel's sample";

    // The level: (Volume + input + Volume x velocity term) x CC7 x volume source x (amount + mod).
    p.Voicing.VolumeModCoefficient = 0.5f;
    // Starts the smoothing from 0, so that the first step covers exactly half of the way to the
    // target.
    v.SmoothedLevel = 0.0f;
    p.VolumeVelocity = 1.0f;
    v.VelocityVolume = 1.0f;
    v.Volume = 0.5f;
    p.ControllerValues[7] = 0.5f;
    v.VolumeMod = 1.0f;
    // Comes to 1.5 * 0.5 * 2 = 1.5, where the 2 is the amount 1 plus the modulation 1. Each step
    // halves the remaining distance, so the level is 0.75 and then 1.125.
    const float target = (0.5f + 0.5f + 0.5f * 1.0f) * 0.5f * 1.0f * 2.0f;
    mv::VoiceRenderStep(v, p, nullptr);
    EXPECT_FLOAT_EQ(v.SmoothedLevel, target * 0.5f);
    mv::VoiceRenderStep(v, p, nullptr);
    EXPECT_FLOAT_EQ(v.SmoothedLevel, target * 0.75f);
}

TEST(VoiceRender, FramesOfFreeAndSoundingVoices) {
    VoiceRig rig;
    mv::XPatch& p = rig.patch();
    TraceEverything(p);
    p.Voicing.VolumeModCoefficient = 1.0f;
    float levels = 0.0f;
    // The first sum starts at 10 to show that a frame adds to the caller's sums and does not
    // overwrite them: lane 0 ends at 10 + 1 = 11.
    mv::F4 sums[2] = {mv::F4(10.0f), mv::F4::Zero()};
    mv::BuildVoicePlan(p);
    mv::VoiceIdle(rig.voice(), p, nullptr);
    EXPECT_EQ(Trace(), Names{kIdle});
    Trace().clear();

    rig.start(60);
    mv::VoiceFrame(rig.voice(), p, nullptr, sums, 2, &levels);
    // The frame has two steps at level 1, yet the level sum grows by 1: it is added once a frame
    // and not once a step.
    EXPECT_EQ(levels, 1.0f);
    alignas(16) float s0[4], s1[4];
    sums[0].Store(s0);
    sums[1].Store(s1);
    EXPECT_EQ(s0[0], 11.0f);
    EXPECT_EQ(s1[3], 4.0f);
}

// Empty because only its address counts. The idle code advances the super-saw phases when the
// routine in the OscControl slot is the one registered as SuperSawControl.
void SuperSaw(mv::XVoice*, mv::XPatch*, mv::XSynthGlobals*) {}

TEST(VoiceRender, FreeVoicesKeepTheirPhasesRunning) {
    VoiceRig rig;
    mv::XPatch& p = rig.patch();
    mv::XVoice& v = rig.voice();
    p.ControlRate = 2;
    // Only entry 2 asks for three sub-voices, yet the checks at the end read lane 1 and expect
    // sub-voices 0 to 2 to advance there and sub-voice 3 to stay.
    p.SuperOscSaws[2] = 3;
    for (int l = 0; l < 4; ++l) {
        // Adding 0x20 passes the top of 32 bits and must leave 0x10, the natural wrap of an
        // unsigned phase.
        v.OscPhase[l] = 0xFFFFFFF0u;
        v.OscIncrement[l] = 0x20;
        v.LfoPhase[l] = 0.5f;
        v.LfoIncrement[l] = 0.3f;
        p.LfoResetPhase[l] = 0.125f;
        for (int k = 0; k < mv::kSuperVoices; ++k) v.SuperIncrement[k][l] = 1;
    }
    v.ControlCountdown = 0;
    mv::VoiceIdleOscillate(&v, &p, nullptr); // countdown 0: a tick at once
    EXPECT_FLOAT_EQ(v.LfoPhase[0], 0.8f);
    EXPECT_EQ(v.OscPhase[1], 0x10u) << "phases wrap";
    EXPECT_EQ(v.ControlCountdown, 2);
    EXPECT_EQ(v.SuperPhase[0][0], 0u) << "no super-saw routine in the slot";
    // The countdown goes from 2 to 1, so there is no tick, and the LFO phase has to stay at 0.8.
    mv::VoiceIdleOscillate(&v, &p, nullptr);
    EXPECT_FLOAT_EQ(v.LfoPhase[0], 0.8f);
    mv::VoiceIdleOscillate(&v, &p, nullptr); // the countdown reaches 0
    // 0.8 + 0.3 = 1.1 passes the end of the cycle: the whole turn is taken off and the reset phase
    // added, which gives 0.225.
    EXPECT_FLOAT_EQ(v.LfoPhase[0], 0.1f + 0.125f);

    mv::VoiceModules().SuperSawControl = SuperSaw;
    p.DspSlots.OscControl = SuperSaw;
    mv::VoiceIdleOscillate(&v, &p, nullptr);
    EXPECT_EQ(v.SuperPhase[2][1], 1u);
    EXPECT_EQ(v.SuperPhase[3][1], 0u) << "three sub-voices in use";
}

TEST(VoiceRender, IdsResolveToTheVoiceCells) {
    VoiceRig rig;
    mv::XVoiceLayout layout{};
    mv::FillVoiceLayout(layout);
    mv::ParameterOffsetTables tables;
    // The tables are built from the layout, so the layout must be filled first. The checks below
    // compare addresses, which means a wrong offset fails even where two cells hold the same
    // value.
    tables.Build(layout);
    mv::XVoice& v = rig.voice();
    mv::XPatch& p = rig.patch();
    EXPECT_EQ(tables.ResolveModSource(&v, p, 477), &v.VoiceRetrigger);
    // The slots have consecutive ids from 441, so id 472 is Slot[31].
    EXPECT_EQ(tables.ResolveModSource(&v, p, 441 + 31), &v.Slot[31]);
    EXPECT_EQ(tables.ResolveModSource(&v, p, 505), &v.ZoneGate[2]);
    EXPECT_EQ(tables.ResolveSignalSource(&v, p, 128 + 38), v.VelocityFactor);
    EXPECT_EQ(tables.ResolveModDest(&v, p, 329), &v.Pitch);
    EXPECT_EQ(tables.ResolveModDest(&v, p, 1), v.Osc.PitchMod);
    EXPECT_EQ(tables.ResolveModDest(&v, p, 1400), v.DummyDest) << "a destination without a cell";
    EXPECT_EQ(tables.ResolveSignalSource(&v, p, -131), &v.PolyPressure);
    // The sync master's number counts from 1, so 3 means the third lane, index 2.
    EXPECT_EQ(reinterpret_cast<const void*>(tables.SyncMasterAddress(&v, p, 3)), &v.OscIncrement[2]);
}

// The modules of the voice record fill the layout apart: two of them placing one signal or one
// modulation input would leave one of the two fields dead. Each cell has one id of its kind.
TEST(VoiceRender, EachVoiceCellHasOneIdOfItsKind) {
    // Value-initialised, so an id that no module fills in stays 0, and the helper below takes 0 to
    // mean that the id has no cell.
    mv::XVoiceLayout layout{};
    mv::FillVoiceLayout(layout);
    auto expectOneIdPerCell = [](const int32_t* table, int count, const char* kind) {
        std::map<int32_t, int> owner;
        for (int id = 1; id < count; ++id) {
            if (table[id] == 0) continue;
            // emplace does not replace an existing entry. When two ids name the same cell, fresh
            // is false and at still points to the first id, so the message can name both.
            const auto [at, fresh] = owner.emplace(table[id], id);
            EXPECT_TRUE(fresh) << kind << " ids " << at->second << " and " << id << " name byte "
                               << table[id];
        }
    };
    // Signals and destinations are checked apart, because one cell may well have an id of each
    // kind.
    expectOneIdPerCell(layout.Signal, int(std::size(layout.Signal)), "signal");
    expectOneIdPerCell(layout.Dest, int(std::size(layout.Dest)), "destination");
}

} // namespace
} // namespace mvtest
