// The envelopes, lag and sample-and-hold, run through the voice's control tick: the stage
// timeline tick by tick, holds, jumps, release, declick, legato, glide and tracking.
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>

#include "ControlTestSupport.h"

namespace mv {
namespace {

using test::All;
using test::ControlRig;
using test::kTick;

int Stage(const XVoice& v, int lane) {
    return (lane == 3 ? VoiceState(v) : v.EnvStage[lane]) / 16;
}

// A linear envelope (the ramp curve read to its end): 4 ticks up to 1, 2 ticks down to 0.5, a
// hold, and a release of 4 ticks to 0 that steps to the end stage.
void LinearEnvelope(XPatch& p) {
    for (int s = 0; s < kStages; ++s) {
        All(p.EnvCurve[s], 0);
        All(p.EnvCurveLimit[s], 2.0f);
    }
    All(p.EnvTime[0], 4 * kTick);
    All(p.EnvTime[1], 2 * kTick);
    All(p.EnvLevel[1], 0.5f);
    All(p.EnvLevel[2], 0.5f);
    All(p.EnvTime[8], 4 * kTick);
}

TEST(Envelope, StageTimelineTickByTick) {
    ControlRig rig;
    LinearEnvelope(rig.p());
    rig.Prepare();
    rig.NoteOn();

    struct Step {
        float output;
        int stage;  // after the tick
        float sync; // 1 at the tick a stage ends
    };
    // A stage ends at the tick after its position reaches 1, so a stage of n ticks takes n + 1.
    const Step held[] = {
        {0.0f, 0, 0}, {0.25f, 0, 0}, {0.5f, 0, 0}, {0.75f, 0, 0}, {1.0f, 1, 1}, // attack
        {1.0f, 1, 0}, {0.75f, 1, 0}, {0.5f, 2, 1},                              // decay
        {0.5f, 2, 0}, {0.5f, 2, 0},  {0.5f, 2, 0},                              // sustain
    };
    XVoice& v = rig.v();
    int tick = 0;
    for (const Step& s : held) {
        SCOPED_TRACE("tick " + std::to_string(++tick));
        rig.Tick();
        for (int l = 0; l < 4; ++l) {
            EXPECT_NEAR(v.Env.Output[l], s.output, 1e-6f);
            EXPECT_EQ(Stage(v, l), s.stage);
            EXPECT_EQ(v.Env.Sync[l], s.sync);
        }
        EXPECT_TRUE(VoiceIsHeld(v));
    }

    rig.NoteOff();
    const Step released[] = {
        {0.5f, 8, 0}, {0.375f, 8, 0}, {0.25f, 8, 0}, {0.125f, 8, 0}, {0.0f, 10, 1},
    };
    for (const Step& s : released) {
        SCOPED_TRACE("release tick " + std::to_string(++tick));
        EXPECT_FALSE(VoiceIsFree(v));
        rig.Tick();
        EXPECT_NEAR(v.Env.Output[3], s.output, 1e-6f);
        EXPECT_EQ(Stage(v, 3), s.stage);
        EXPECT_EQ(v.Env.Sync[3], s.sync);
    }
    // The amplifier envelope has reached its end stage: the voice is free.
    EXPECT_TRUE(VoiceIsFree(v));
}

TEST(Envelope, DefaultShapeRisesHoldsAndEndsAtNoteOff) {
    ControlRig rig;
    rig.Prepare();
    rig.NoteOn();
    XVoice& v = rig.v();
    // Stage 0 (0.001 s, about one tick) takes three ticks, stage 1 (time 0) two; stage 2 holds.
    rig.Tick(5);
    EXPECT_EQ(Stage(v, 3), 2);
    EXPECT_GT(v.Env.Output[3], 0.99f);
    rig.Tick(100);
    EXPECT_EQ(Stage(v, 3), 2);
    rig.NoteOff();
    rig.Tick(2); // the release (time 0) falls at once and jumps to the end
    EXPECT_TRUE(VoiceIsFree(v));
    EXPECT_LT(v.Env.Output[3], 0.01f);
}

TEST(Envelope, StageJumpsOutsideTheStageListAreHeldToIt) {
    ControlRig rig;
    XPatch& p = rig.p();
    LinearEnvelope(p);
    p.EnvStep[0][0] = 1000; // far past the end stage
    p.EnvStep[0][1] = -7;   // before the first stage
    p.EnvStep[0][2] = INT32_MAX;
    p.EnvStep[0][3] = INT32_MIN;
    rig.Prepare();
    rig.NoteOn();
    rig.Tick(5); // stage 0 ends at tick 5
    XVoice& v = rig.v();
    EXPECT_EQ(Stage(v, 0), 10);
    EXPECT_EQ(Stage(v, 1), 0);
    for (int l = 0; l < 4; ++l) {
        EXPECT_GE(Stage(v, l), 0);
        EXPECT_LE(Stage(v, l), 10);
        EXPECT_TRUE(std::isfinite(v.Env.Output[l]));
    }
}

// A stage's rate input moves a lane only while the lane stands in that stage: lanes 0 and 3 (the
// amplifier, whose stage is the voice state) attack at twice the rate, lane 1 decays at twice the
// rate, lane 2's input belongs to a stage it never reaches.
TEST(Envelope, StageRateInputsMoveTheirLaneInTheirStageOnly) {
    ControlRig rig;
    LinearEnvelope(rig.p());
    rig.Prepare();
    rig.NoteOn();
    XVoice& v = rig.v();
    v.Env.StageRateInput[0][0] = 1.0f;
    v.Env.StageRateInput[0][3] = 1.0f;
    v.Env.StageRateInput[1][1] = 1.0f;
    v.Env.StageRateInput[9][2] = 3.0f;
    struct Expected {
        int ticks;
        float output[4];
        int stage[4];
    };
    const Expected rows[] = {
        {3, {1.0f, 0.5f, 0.5f, 1.0f}, {1, 0, 0, 1}},
        {4, {1.0f, 0.75f, 0.75f, 1.0f}, {1, 0, 0, 1}}, // lanes 0 and 3 decay at the normal rate
        {7, {0.5f, 0.5f, 0.75f, 0.5f}, {2, 2, 1, 2}},
    };
    int done = 0;
    for (const Expected& e : rows) {
        rig.Tick(e.ticks - done);
        done = e.ticks;
        SCOPED_TRACE("after tick " + std::to_string(done));
        for (int l = 0; l < 4; ++l) {
            EXPECT_NEAR(v.Env.Output[l], e.output[l], 1e-6f) << "lane " << l;
            EXPECT_EQ(Stage(v, l), e.stage[l]) << "lane " << l;
        }
    }
}

TEST(Envelope, TriggerBelowOneFreezesAndResetRestartsTheStage) {
    ControlRig rig;
    LinearEnvelope(rig.p());
    rig.Prepare();
    rig.NoteOn();
    XVoice& v = rig.v();
    rig.Tick(2);
    v.Env.Trigger[3] = 0.5f; // a route would hold the gate below 1
    const float frozen = v.Env.Position[3];
    rig.Tick(10);
    EXPECT_EQ(v.Env.Position[3], frozen);
    EXPECT_EQ(Stage(v, 3), 0);
    EXPECT_EQ(Stage(v, 0), 2); // the other lanes ran on

    v.Env.Trigger[3] = 1.0f;
    v.Env.ResetInput[3] = 1.0f;
    rig.Tick();
    EXPECT_EQ(v.Env.Position[3], 0.0f);
}

TEST(Envelope, SequenceOffStartsEveryStageFromZero) {
    ControlRig rig;
    XPatch& p = rig.p();
    LinearEnvelope(p);
    All(p.EnvSequence, 0);
    rig.Prepare();
    rig.NoteOn();
    rig.Tick(5); // the attack ends at 1.0; the decay starts from 0 towards 0.5
    rig.Tick(2);
    EXPECT_NEAR(rig.v().Env.Output[0], 0.25f, 1e-6f);
}

TEST(Envelope, ReleaseOffHoldsTheLevelAndStillEndsTheVoice) {
    ControlRig rig;
    XPatch& p = rig.p();
    LinearEnvelope(p);
    p.EnvRelease[3] = 0;
    rig.Prepare();
    rig.NoteOn();
    rig.Tick(9);
    rig.NoteOff();
    rig.Tick(4);
    XVoice& v = rig.v();
    EXPECT_NEAR(v.Env.Output[3], 0.5f, 1e-6f);
    EXPECT_NEAR(v.Env.Output[0], 0.125f, 1e-6f);
    rig.Tick();
    EXPECT_TRUE(VoiceIsFree(v));
}

TEST(Envelope, NoteOffOfAnEndedVoiceLeavesItFree) {
    ControlRig rig;
    XPatch& p = rig.p();
    LinearEnvelope(p);
    All(p.EnvStep[2], 6); // stage 2 passes to stage 8 and on to the end while the key is down
    All(p.EnvTime[2], 0.0f);
    rig.Prepare();
    rig.NoteOn();
    rig.Tick(20);
    ASSERT_TRUE(VoiceIsFree(rig.v()));
    rig.NoteOff();
    EXPECT_TRUE(VoiceIsFree(rig.v()));
}

TEST(Envelope, DepthScalesTheOutputAndNoteOffStartsFromTheLevelBeforeDepth) {
    ControlRig rig;
    XPatch& p = rig.p();
    LinearEnvelope(p);
    All(p.EnvDepth, 2.0f);
    rig.Prepare();
    rig.NoteOn();
    rig.Tick(10);
    XVoice& v = rig.v();
    EXPECT_NEAR(v.Env.Output[0], 1.0f, 1e-6f);
    rig.NoteOff();
    rig.Tick(2);
    // No jump at the note-off: the release moves from 0.5 (x 2) down.
    EXPECT_NEAR(v.Env.Output[0], 0.75f, 1e-6f);
}

// With slicing the render steps carry the output between ticks. Whatever the depth, a rising
// stage rises at every frame, by one step between ticks and by two at a tick (its own step and
// the frame's), never jumping back to where the level before depth was.
TEST(Envelope, SlicedOutputRisesSmoothlyWhateverTheDepth) {
    ControlRig rig(8); // a tick every 8 frames: 1/4096 s
    XPatch& p = rig.p();
    LinearEnvelope(p);
    All(p.EnvTime[0], 0.0625f); // 256 ticks
    All(p.EnvDepth, 3.0f);
    p.ControlSlice = 1;
    rig.Prepare();
    rig.NoteOn();
    XVoice& v = rig.v();
    float low = 1e9f, high = 0.0f;
    float previous = 0.0f;
    for (int f = 0; f < 8 * 200; ++f) {
        rig.Frame();
        const float step = v.Env.Output[0] - previous;
        previous = v.Env.Output[0];
        if (f < 8 * 60) continue; // the slicer settles
        low = std::min(low, step);
        high = std::max(high, step);
    }
    EXPECT_GT(low, 0.0f);
    EXPECT_LT(high, 2.2f * low);
    EXPECT_NEAR(v.Env.Output[0], 3.0f * v.Env.PreDepth[0], 1e-5f);
}

TEST(Envelope, DeclickStartContinuesFromTheOutput) {
    ControlRig rig;
    XPatch& p = rig.p();
    LinearEnvelope(p);
    p.EnvDeclick[0] = -1;
    rig.Prepare();
    rig.NoteOn();
    rig.Tick(3);
    XVoice& v = rig.v();
    const float reached = v.Env.Output[0];
    VoiceNoteOnDeclick(v, 62, 100);
    EXPECT_EQ(v.Env.Output[0], reached);
    EXPECT_EQ(v.Env.Output[1], 0.0f); // lanes without declick restart from EnvStart
    rig.Tick();
    EXPECT_NEAR(v.Env.Output[0], reached, 1e-6f);
}

TEST(Envelope, RetriggerOffLegatoKeepsTheLaneRunning) {
    ControlRig rig;
    XPatch& p = rig.p();
    LinearEnvelope(p);
    p.EnvRetrigger[2] = -1;
    rig.Prepare();
    rig.NoteOn();
    rig.Tick(9);
    XVoice& v = rig.v();
    v.Legato = -1;
    rig.NoteOn(64);
    EXPECT_EQ(Stage(v, 2), 2);
    EXPECT_EQ(Stage(v, 1), 0);
}

TEST(Envelope, AuxEnvelopesContinueThroughNoteOffWhenAsked) {
    for (const int32_t release : {-1, 1}) {
        SCOPED_TRACE(release);
        ControlRig rig;
        XPatch& p = rig.p();
        for (int s = 0; s < kStages; ++s) {
            All(p.AuxEnvCurve[s], 0);
            All(p.AuxEnvCurveLimit[s], 2.0f);
        }
        All(p.AuxEnvTime[0], 4 * kTick);
        p.AuxEnvRelease[0] = release;
        rig.Prepare();
        ASSERT_TRUE(p.Voicing.AuxEnvActive);
        rig.NoteOn();
        rig.Tick(3);
        rig.NoteOff();
        rig.Tick();
        XVoice& v = rig.v();
        EXPECT_EQ(v.AuxEnvStage[1] / 16, release == 1 ? 0 : 8);
        EXPECT_NEAR(v.AuxEnv.Output[1], release == 1 ? 0.75f : 0.5f, 1e-6f);
    }
}

TEST(Lag, GlideRatioOfTheNoteAgainstThePreviousOne) {
    ControlRig rig;
    XPatch& p = rig.p();
    All(p.LagTime, 4 * kTick);
    p.LagGlide[0] = -1;
    rig.Prepare();
    XVoice& v = rig.v();
    rig.NoteOn(60);
    EXPECT_EQ(v.Lag.DeltaPitch[0], 0.0f); // nothing to glide from
    rig.NoteOn(67);
    EXPECT_NEAR(v.Lag.DeltaPitch[0], p.TuningTable[60] / p.TuningTable[67] - 1.0f, 1e-6f);
    EXPECT_NEAR(v.Lag.DeltaPitch[0], -1.0f / 3.0f, 2e-3f);
    EXPECT_EQ(v.Lag.DeltaPitch[1], 1.0f);

    // A secondary unison voice glides too but leaves the part's previous note alone.
    v.UnisonVoiceNumber = 1;
    rig.NoteOn(72);
    EXPECT_NEAR(p.Voicing.PreviousFrequency[0], p.TuningTable[67], 1e-3f);
    v.UnisonVoiceNumber = 0;

    // The lag output runs the ramp from its start to its level, scaled by the ratio.
    All(p.LagCurve, 0);
    All(p.LagCurveLimit, 2.0f);
    rig.Prepare();
    rig.NoteOn(60);
    rig.NoteOn(72);
    const float ratio = v.Lag.DeltaPitch[0];
    rig.Tick(3);
    EXPECT_NEAR(v.Lag.Output[0], 0.5f * ratio, 1e-5f);
    EXPECT_NEAR(v.Lag.Output[1], 0.5f, 1e-6f);
}

TEST(SampleHold, HoldsOncePerPeriodAndTracksWhileTheTriggerIsLow) {
    ControlRig rig;
    XPatch& p = rig.p();
    All(p.SampleHoldSource, 35); // ~PitchFollow: a value that moves with the note
    All(p.SampleHoldTime, 4 * kTick);
    rig.Prepare();
    ASSERT_TRUE(p.Derived.SampleHoldActive);
    XVoice& v = rig.v();
    rig.NoteOn(60);
    rig.Tick();
    const float held = v.SampleHold.Output[0];
    EXPECT_NEAR(held, v.PitchFollow, 1e-6f);
    v.PitchFollow = 0.9f; // the source moves; the unit holds until its period ends
    rig.Tick(3);
    EXPECT_EQ(v.SampleHold.Output[0], held);
    rig.Tick(2);
    EXPECT_NEAR(v.SampleHold.Output[0], 0.9f, 1e-6f);

    v.SampleHold.Trigger[1] = 0.0f;
    for (float x : {0.1f, 0.2f, 0.3f}) {
        v.PitchFollow = x;
        rig.Tick();
        EXPECT_NEAR(v.SampleHold.Output[1], x, 1e-6f);
    }
}

} // namespace
} // namespace mv
