// The LFOs through the voice's control tick: clocked rates at a tempo, one-shots, sign flips,
// quantized shapes, gates, start phases, fades and the part's shared phase.
#include <gtest/gtest.h>

#include <cmath>

#include "ControlTestSupport.h"

namespace mv {
namespace {

using test::All;
using test::ControlRig;
using test::kTick;

constexpr int kTicksPerSecond = 1024;

// A matrix row that reads the four LFOs (to no destination): an LFO group works out its outputs
// only while a source reads it.
void Listen(XPatch& p) {
    for (int l = 0; l < 4; ++l) p.ModSource[7][l] = 1 + l;
}

// Counts the cycles an LFO completes in the given ticks (its sync pulses).
int Cycles(ControlRig& rig, int ticks, int lane = 0) {
    int cycles = 0;
    for (int t = 0; t < ticks; ++t) {
        rig.Tick();
        cycles += rig.v().LfoSync[lane] == 1.0f ? 1 : 0;
    }
    return cycles;
}

TEST(Lfo, ClockedRatesFollowTheTempo) {
    struct Case {
        float rate;
        bool clocked;
        float bpm;
        float cyclesPerSecond;
    };
    const Case cases[] = {
        {0.25f, true, 120.0f, 2.0f},  // a quarter note at 120 BPM
        {0.5f, true, 120.0f, 1.0f},   // a half note
        {0.25f, true, 60.0f, 1.0f},   // the tempo halves, so does the rate
        {0.125f, true, 150.0f, 5.0f}, // an eighth note at 150 BPM
        {2.0f, false, 60.0f, 2.0f},   // unclocked: Hz whatever the tempo
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(testing::Message() << c.rate << (c.clocked ? " whole notes" : " Hz") << " at " << c.bpm);
        ControlRig rig;
        XPatch& p = rig.p();
        All(p.LfoRate, c.rate);
        All(p.LfoClocked, c.clocked ? -1 : 0);
        All(p.LfoStartPhase, 0.0f);
        rig.SetTempo(c.bpm);
        rig.Prepare();
        rig.NoteOn();
        rig.Tick();
        EXPECT_NEAR(rig.v().LfoIncrement[0], c.cyclesPerSecond * kTick, 1e-7f);
        const int cycles = Cycles(rig, 2 * kTicksPerSecond);
        EXPECT_NEAR(cycles, 2.0f * c.cyclesPerSecond, 1.0f);
    }
}

TEST(Lfo, TempoChangesReachASoundingVoice) {
    ControlRig rig;
    XPatch& p = rig.p();
    All(p.LfoRate, 0.25f);
    All(p.LfoClocked, -1);
    rig.SetTempo(120.0f);
    rig.Prepare();
    rig.NoteOn();
    rig.Tick();
    EXPECT_NEAR(rig.v().LfoIncrement[0], 2.0f * kTick, 1e-7f);
    rig.SetTempo(180.0f);
    rig.Tick();
    EXPECT_NEAR(rig.v().LfoIncrement[0], 3.0f * kTick, 1e-7f);
}

TEST(Lfo, OneShotHoldsTheLastPointAndItsRandomValue) {
    ControlRig rig;
    XPatch& p = rig.p();
    All(p.LfoRate, 8.0f); // a cycle in 128 ticks
    All(p.LfoStartPhase, 0.0f);
    All(p.LfoOneShot, 0);
    All(p.LfoRandom, 1.0f);
    All(p.LfoShape, 1); // saw
    Listen(p);
    rig.Prepare();
    rig.NoteOn();
    XVoice& v = rig.v();
    rig.Tick(130);
    const float held = v.Lfo.Output[0];
    const float random = v.Lfo.RandomValue[0];
    rig.Tick(300);
    EXPECT_GE(v.LfoPhase[0], 1.0f);
    EXPECT_EQ(v.Lfo.Output[0], held);
    EXPECT_EQ(v.Lfo.RandomValue[0], random);
}

TEST(Lfo, RandomValueChangesOncePerCycle) {
    ControlRig rig;
    XPatch& p = rig.p();
    All(p.LfoRate, 8.0f);
    All(p.LfoStartPhase, 0.0f);
    All(p.LfoRandom, 1.0f);
    rig.Prepare();
    rig.NoteOn();
    XVoice& v = rig.v();
    int changes = 0;
    float last = v.Lfo.RandomValue[0];
    for (int t = 0; t < 128 * 5; ++t) {
        rig.Tick();
        if (v.Lfo.RandomValue[0] != last) {
            ++changes;
            EXPECT_EQ(v.LfoSync[0], 1.0f);
        }
        last = v.Lfo.RandomValue[0];
        EXPECT_GE(last, -0.5f);
        EXPECT_LT(last, 0.5f);
    }
    EXPECT_NEAR(changes, 5, 1);
}

TEST(Lfo, FlipSignAlternatesThePolarityOfCycles) {
    ControlRig rig;
    XPatch& p = rig.p();
    All(p.LfoRate, 8.0f);
    All(p.LfoStartPhase, 0.0f);
    All(p.LfoShape, 4); // a curve of 0..1
    p.LfoFlipSign[0] = -1;
    Listen(p);
    rig.Prepare();
    rig.NoteOn();
    XVoice& v = rig.v();
    rig.Tick(2);
    double sums[6] = {};
    int cycle = 0;
    for (int t = 0; t < 128 * 6 && cycle < 6; ++t) {
        rig.Tick();
        if (v.LfoSync[0] == 1.0f) ++cycle;
        if (cycle < 6) sums[cycle] += v.Lfo.Output[0];
        EXPECT_GE(v.Lfo.Output[1], 0.0f); // no flipping in the other lanes
    }
    for (int c = 1; c < 5; ++c) EXPECT_LT(sums[c] * sums[c + 1], 0.0) << "cycle " << c;
}

TEST(Lfo, QuantizeMakesSteps) {
    ControlRig rig;
    XPatch& p = rig.p();
    All(p.LfoRate, 1.0f); // one cycle in 1024 ticks
    All(p.LfoStartPhase, 0.0f);
    All(p.LfoShapeLimit, -1.0f); // steps without interpolation
    p.LfoQuantize[0] = 0x1F00;
    Listen(p);
    rig.Prepare();
    rig.NoteOn();
    XVoice& v = rig.v();
    rig.Tick();
    int steps = 0, fineSteps = 0;
    float last = v.Lfo.Output[0], lastFine = v.Lfo.Output[1];
    for (int t = 0; t < kTicksPerSecond; ++t) {
        rig.Tick();
        steps += v.Lfo.Output[0] != last;
        fineSteps += v.Lfo.Output[1] != lastFine;
        last = v.Lfo.Output[0];
        lastFine = v.Lfo.Output[1];
    }
    EXPECT_EQ(steps, 32);
    EXPECT_GT(fineSteps, 500);
}

// The skew input bends the cycle as the skew key does: lane 0 skewed by its key and lane 1 by its
// input (on the neutral key) play alike, and unlike lane 2 at the neutral key.
TEST(Lfo, SkewInputBendsTheCycleAsTheSkewKeyDoes) {
    ControlRig rig;
    XPatch& p = rig.p();
    All(p.LfoRate, 5.0f);
    constexpr float kInput = 0.6f;
    p.LfoSkew[0] = p.LfoSkew[1] + kInput;
    Listen(p);
    rig.Prepare();
    rig.NoteOn();
    XVoice& v = rig.v();
    v.Lfo.SkewInput[1] = kInput;
    bool bent = false;
    for (int t = 0; t < 300; ++t) {
        rig.Tick();
        ASSERT_EQ(v.Lfo.Output[1], v.Lfo.Output[0]) << "tick " << t;
        bent = bent || std::fabs(v.Lfo.Output[0] - v.Lfo.Output[2]) > 0.05f;
    }
    EXPECT_TRUE(bent);
}

TEST(Lfo, TriggerBelowOneFreezesThePhase) {
    ControlRig rig;
    All(rig.p().LfoRate, 4.0f);
    rig.Prepare();
    rig.NoteOn();
    XVoice& v = rig.v();
    rig.Tick(10);
    v.Lfo.Trigger[2] = 0.0f;
    const float frozen = v.LfoPhase[2];
    const float running = v.LfoPhase[0];
    rig.Tick(50);
    EXPECT_EQ(v.LfoPhase[2], frozen);
    EXPECT_NE(v.LfoPhase[0], running);
}

TEST(Lfo, StartPhaseRestartsOrLetsThePhaseRunOn) {
    ControlRig rig;
    XPatch& p = rig.p();
    All(p.LfoRate, 3.0f);
    p.LfoStartPhase[0] = 0.25f;
    p.LfoStartPhase[1] = -1.0f;
    rig.Prepare();
    rig.NoteOn();
    XVoice& v = rig.v();
    rig.Tick(100);
    const float running = v.LfoPhase[1];
    rig.NoteOn(64);
    EXPECT_EQ(v.LfoPhase[0], 0.25f);
    EXPECT_EQ(v.LfoPhase[1], running);
}

TEST(Lfo, FadeDelaysFadesInAndFadesOutAfterNoteOff) {
    ControlRig rig;
    XPatch& p = rig.p();
    // A constant 1.0 shows the fade gain.
    All(p.LfoLevel, 0.0f);
    All(p.LfoOffset, 1.0f);
    All(p.LfoFadeStart, -1.0f);
    All(p.LfoFadeIn, 1.0f);
    All(p.LfoFadeOut, 0.5f);
    All(p.EnvTime[8], 10.0f); // the voice sounds on through the release
    Listen(p);
    rig.Prepare();
    rig.NoteOn();
    XVoice& v = rig.v();
    rig.Tick(kTicksPerSecond - 2);
    EXPECT_EQ(v.Lfo.Output[0], 0.0f); // still delayed
    rig.Tick(kTicksPerSecond / 2);
    EXPECT_NEAR(v.Lfo.Output[0], 0.5f, 0.01f);
    rig.Tick(kTicksPerSecond);
    EXPECT_EQ(v.Lfo.Output[0], 1.0f);
    rig.NoteOff();
    rig.Tick(kTicksPerSecond / 4);
    EXPECT_NEAR(v.Lfo.Output[0], 0.5f, 0.01f);
    rig.Tick(kTicksPerSecond / 4 + 2);
    EXPECT_EQ(v.Lfo.Output[0], 0.0f);
}

TEST(Lfo, SharedPhaseAdvancesInThePart) {
    ControlRig rig;
    XPatch& p = rig.p();
    All(p.LfoRate, 4.0f);
    All(p.VoiceLfo, 0);
    All(p.LfoShape, 1); // saw: the output shows the phase
    Listen(p);
    rig.Prepare();
    const float start = p.Voicing.LfoPhase[0];
    rig.NoteOn();
    XVoice& v = rig.v();
    rig.Tick(100);
    // The part steps once per control period by what the voice wrote.
    const float expected = std::fmod(start + 100.0f * 4.0f * kTick, 1.0f);
    EXPECT_NEAR(p.Voicing.LfoPhase[0], expected, 1e-4f);
    rig.Tick(100);
    EXPECT_NEAR(v.Lfo.Output[0], 2.0f * p.Voicing.LfoPhase[0] - 1.0f, 0.02f);
}

} // namespace
} // namespace mv

namespace mv {
namespace {

using test::All;
using test::ControlRig;

// The state an LFO group carries from tick to tick besides its outputs, for exact comparison.
struct GroupState {
    float Phase[4], Sync[4], RandomValue[4], FadeProgress[4];
    uint32_t FlipSign[4], Noise[4];
    bool operator==(const GroupState&) const = default;
};

GroupState StateOf(const XVoice& v, bool aux) {
    const XLfoBlock& b = aux ? v.AuxLfo : v.Lfo;
    GroupState s;
    for (int l = 0; l < 4; ++l) {
        s.Phase[l] = aux ? v.AuxLfoPhase[l] : v.LfoPhase[l];
        s.Sync[l] = aux ? v.AuxLfoSync[l] : v.LfoSync[l];
        s.RandomValue[l] = b.RandomValue[l];
        s.FadeProgress[l] = b.FadeProgress[l];
        s.FlipSign[l] = b.FlipSign[l];
        s.Noise[l] = v.Bind.NoiseState[l];
    }
    return s;
}

// A matrix row reading the group's four lanes.
void ReadGroup(XPatch& p, bool aux) {
    for (int l = 0; l < 4; ++l) p.ModSource[7][l] = (aux ? 5 : 1) + l;
}

// A group no source reads moves on as one that is read: when a preparation gives it a reader, that
// reader hears what it would have heard had it read the group all along.
TEST(LfoListeners, AGroupReadLateSoundsAsOneReadAllAlong) {
    struct Case {
        const char* name;
        bool aux;
        void (*set)(XPatch&);
    };
    const Case cases[] = {
        {"sine", false, [](XPatch& p) { All(p.LfoRate, 5.0f); }},
        {"random, flipped, skewed", false,
         [](XPatch& p) {
             All(p.LfoRate, 7.0f);
             All(p.LfoRandom, 0.7f);
             All(p.LfoFlipSign, -1);
             All(p.LfoSkew, 0.3f);
             All(p.LfoShape, 1);
         }},
        {"one-shot fading in", false,
         [](XPatch& p) {
             All(p.LfoRate, 3.0f);
             All(p.LfoOneShot, 0);
             All(p.LfoFadeStart, -0.2f);
             All(p.LfoFadeIn, 0.4f);
         }},
        {"the part's phase", false,
         [](XPatch& p) {
             All(p.LfoRate, 4.0f);
             All(p.VoiceLfo, 0);
             All(p.LfoShape, 1);
         }},
        // A smoothed output carries its past: the group keeps working it out unread.
        {"smoothed", false,
         [](XPatch& p) {
             All(p.LfoRate, 6.0f);
             All(p.LfoSmooth, 0.9f);
         }},
        {"aux group", true,
         [](XPatch& p) {
             All(p.AuxLfoShape, 1);
             All(p.AuxLfoRate, 9.0f);
             All(p.AuxLfoRandom, 0.5f);
             All(p.LfoRandom, 0.5f); // both groups draw from the voice's noise
         }},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        ControlRig early, late;
        for (ControlRig* rig : {&early, &late}) {
            All(rig->p().LfoStartPhase, 0.125f);
            All(rig->p().AuxLfoStartPhase, 0.375f);
            c.set(rig->p());
        }
        ReadGroup(early.p(), c.aux);
        early.Prepare();
        late.Prepare();
        // The two voices start from the same random state.
        for (int l = 0; l < 4; ++l) {
            late.v().Bind.NoiseState[l] = early.v().Bind.NoiseState[l];
            late.p().Voicing.LfoPhase[l] = early.p().Voicing.LfoPhase[l];
            late.p().Voicing.AuxLfoPhase[l] = early.p().Voicing.AuxLfoPhase[l];
        }
        early.NoteOn();
        late.NoteOn();
        for (int t = 0; t < 300; ++t) {
            early.Tick();
            late.Tick();
            ASSERT_TRUE(StateOf(late.v(), c.aux) == StateOf(early.v(), c.aux)) << "tick " << t;
        }
        ReadGroup(late.p(), c.aux);
        PatchServices().PreparePatch(late.p());
        MarkPartVoicesForRebind(late.p());
        for (int t = 0; t < 300; ++t) {
            early.Tick();
            late.Tick();
            ASSERT_TRUE(StateOf(late.v(), c.aux) == StateOf(early.v(), c.aux)) << "tick " << t;
            const XLfoBlock& e = c.aux ? early.v().AuxLfo : early.v().Lfo;
            const XLfoBlock& l = c.aux ? late.v().AuxLfo : late.v().Lfo;
            for (int k = 0; k < 4; ++k)
                ASSERT_NEAR(l.Output[k], e.Output[k], 1e-6f) << "tick " << t << " lane " << k;
        }
    }
}

// Whatever reads an LFO group's cells marks it as read when the voice binds: matrix rows, audio
// inputs, other modules' sources and direct modulation; sources elsewhere leave the marks clear.
TEST(LfoListeners, TheSourcesThatReadAGroupMarkIt) {
    struct Case {
        const char* name;
        int32_t marks;
        void (*set)(XPatch&);
    };
    const Case cases[] = {
        {"nothing", 0, [](XPatch&) {}},
        {"a row reads the envelopes", 0, [](XPatch& p) { p.ModSource[0][0] = 9; }},
        {"a row reads LFO 2", kReadsLfo, [](XPatch& p) { p.ModSource[2][1] = 2; }},
        {"a row reads LFO 1 by the mod wheel", kReadsLfo, [](XPatch& p) { p.ModSource[0][0] = 17; }},
        {"a row reads aux LFO 4", kReadsAuxLfo, [](XPatch& p) { p.MidiModSource[1][3] = 8; }},
        {"an FM input", kReadsLfo, [](XPatch& p) { p.OscFMInput1[2] = 129; }},
        {"sample and hold", kReadsAuxLfo, [](XPatch& p) { p.SampleHoldSource[0] = 6; }},
        {"the volume", kReadsLfo, [](XPatch& p) { p.VolumeModSource = 3; }},
        {"direct modulation", kReadsLfo, [](XPatch& p) { p.FilterDirectMod = 4; }},
        {"direct modulation by the aux LFOs", kReadsAuxLfo, [](XPatch& p) { p.AmplifierDirectMod = 5; }},
        {"direct modulation by the envelopes", 0, [](XPatch& p) { p.OscDirectMod = 2; }},
        {"both", kReadsLfo | kReadsAuxLfo,
         [](XPatch& p) {
             p.ModSource[4][0] = 1;
             p.NoteModSource[0][2] = 7;
         }},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        ControlRig rig;
        c.set(rig.p());
        rig.Prepare();
        EXPECT_EQ(rig.v().Bind.ReadMarks, c.marks);
    }
    // A preparation that takes the reader away clears the mark as the voice binds again.
    ControlRig rig;
    rig.p().ModSource[0][0] = 1;
    rig.Prepare();
    rig.NoteOn();
    rig.Tick();
    ASSERT_EQ(rig.v().Bind.ReadMarks, kReadsLfo);
    rig.p().ModSource[0][0] = 0;
    PatchServices().PreparePatch(rig.p());
    MarkPartVoicesForRebind(rig.p());
    rig.Tick();
    EXPECT_EQ(rig.v().Bind.ReadMarks, 0);
}

} // namespace
} // namespace mv
