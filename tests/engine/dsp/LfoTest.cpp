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

// A rate of r Hz completes a cycle in 1024 / r ticks, which the tick counts below rely on: 8 Hz
// takes 128 ticks.
constexpr int kTicksPerSecond = 1024;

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
    // A clocked rate is a length in whole notes of four beats, so cycles per second are bpm / (240
    // * rate): 150 / (240 * 0.125) = 5.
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
    // Neither Prepare nor a new note follows: the next tick alone must take up the tempo, 180 /
    // (240 * 0.25) = 3 cycles a second.
    rig.SetTempo(180.0f);
    rig.Tick();
    EXPECT_NEAR(rig.v().LfoIncrement[0], 3.0f * kTick, 1e-7f);
}

TEST(Lfo, OneShotHoldsTheLastPointAndItsRandomValue) {
    ControlRig rig;
    XPatch& p = rig.p();
    All(p.LfoRate, 8.0f); // a cycle in 128 ticks
    All(p.LfoStartPhase, 0.0f);
    // Zero is the value that ends the LFO after one cycle here; tests that leave this field alone
    // see it repeat.
    All(p.LfoOneShot, 0);
    All(p.LfoRandom, 1.0f);
    All(p.LfoShape, 1); // saw
    rig.Prepare();
    rig.NoteOn();
    XVoice& v = rig.v();
    // 130 ticks pass the end of the 128-tick cycle, so the values are read after the stop; 300
    // more would span over two further cycles if it still ran.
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
    rig.Prepare();
    rig.NoteOn();
    XVoice& v = rig.v();
    rig.Tick(2);
    double sums[6] = {};
    int cycle = 0;
    for (int t = 0; t < 128 * 6 && cycle < 6; ++t) {
        rig.Tick();
        // The cycle is counted before the output is added, so the tick with the pulse belongs to
        // the new cycle. The guard below keeps the sixth pulse from writing past sums[5].
        if (v.LfoSync[0] == 1.0f) ++cycle;
        if (cycle < 6) sums[cycle] += v.Lfo.Output[0];
        EXPECT_GE(v.Lfo.Output[1], 0.0f); // no flipping in the other lanes
    }
    // Cycle 0 is left out because the two ticks before the loop are missing from its sum. The
    // curve itself is not negative, so a negative product of neighbours can come only from the
    // flip.
    for (int c = 1; c < 5; ++c) EXPECT_LT(sums[c] * sums[c + 1], 0.0) << "cycle " << c;
}

TEST(Lfo, QuantizeMakesSteps) {
    ControlRig rig;
    XPatch& p = rig.p();
    All(p.LfoRate, 1.0f); // one cycle in 1024 ticks
    All(p.LfoStartPhase, 0.0f);
    All(p.LfoShapeLimit, -1.0f); // steps without interpolation
    p.LfoQuantize[0] = 0x1F00;
    rig.Prepare();
    rig.NoteOn();
    XVoice& v = rig.v();
    rig.Tick();
    int steps = 0, fineSteps = 0;
    float last = v.Lfo.Output[0], lastFine = v.Lfo.Output[1];
    // 1024 ticks are one whole cycle, so wherever the loop starts it meets each step edge once,
    // the wrap included: 32 changes in lane 0, against more than 500 in lane 1, which is not
    // quantized.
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
    // 50 ticks at 4 Hz are about a fifth of a cycle, so a running phase cannot have come back to
    // its old value.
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
    // Both phases are read with no tick after the note, so they compare exactly: lane 0 had moved
    // to about 0.54 and is set back, while lane 1, with its negative start phase, runs on.
    EXPECT_EQ(v.LfoPhase[0], 0.25f);
    EXPECT_EQ(v.LfoPhase[1], running);
}

TEST(Lfo, FadeDelaysFadesInAndFadesOutAfterNoteOff) {
    ControlRig rig;
    XPatch& p = rig.p();
    // A constant 1.0 shows the fade gain.
    All(p.LfoLevel, 0.0f);
    All(p.LfoOffset, 1.0f);
    // The negative start acts as a delay of one second, and the fade-in takes another. The reads
    // fall at tick 1022 (still zero), 1534 (510 / 1024, about 0.5) and 2558 (past 2048, full). The
    // half-second fade-out is at 0.5 after 256 ticks and at 0 after 512.
    All(p.LfoFadeStart, -1.0f);
    All(p.LfoFadeIn, 1.0f);
    All(p.LfoFadeOut, 0.5f);
    All(p.EnvTime[8], 10.0f); // the voice sounds on through the release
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
    rig.Prepare();
    // The start is read, not assumed to be zero. 100 ticks add 400 / 1024 = 0.390625 cycles to it,
    // and fmod wraps the sum below 1.
    const float start = p.Voicing.LfoPhase[0];
    rig.NoteOn();
    XVoice& v = rig.v();
    rig.Tick(100);
    // The part steps once per control period by what the voice wrote.
    const float expected = std::fmod(start + 100.0f * 4.0f * kTick, 1.0f);
    EXPECT_NEAR(p.Voicing.LfoPhase[0], expected, 1e-4f);
    rig.Tick(100);
    // The saw maps phase 0..1 to -1..1. One tick moves it by 2 * 4 / 1024, about 0.008, so the
    // tolerance lets voice and part be a tick or two apart.
    EXPECT_NEAR(v.Lfo.Output[0], 2.0f * p.Voicing.LfoPhase[0] - 1.0f, 0.02f);
}

} // namespace
} // namespace mv
