// The values the preparation derives: rates for every oversampling setting, waves, pitch, filters,
// vocoder bands, super oscillators and control rates, with the edge cases that must stay defined.
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstring>
#include <vector>

#include "PrepareTestSupport.h"
#include "engine/dsp/prepare/DerivedValues.h"
#include "engine/dsp/prepare/RoutineSelection.h"
#include "engine/dsp/prepare/WavetableRebuild.h"
#include "engine/dsp/tables/WaveBuilder.h"
#include "engine/patch/Biquad.h"

namespace mv {
namespace {

using test::PrepareScope;
using test::TestPart;

// This is 2^32, which a float holds exactly. Divided by a rate it gives the step per hertz of a
// 32-bit phase that wraps once per cycle: at 48000 steps a second, 1 Hz needs about 89478 per
// step.
constexpr float kTwo32 = 4294967296.0f;

// The default has to replace the zero before any division by the rate, or PhasePerHz would come
// out infinite. One render step at Oversample 0 makes the render rate equal to the substituted
// rate.
TEST(DerivedRates, ZeroSampleRateTakesTheDefault) {
    PrepareScope scope(false);
    TestPart part(0.0f);
    part->Oversample = 0;
    PreparePatch(part.p());
    EXPECT_EQ(part->Derived.RenderRate[0], 44100.0f);
    EXPECT_EQ(part->Derived.PhasePerHz[3], kTwo32 / 44100.0f);
}

// The rates follow the steps the frame renders for every Oversample value (4, 8 and 12 render two
// steps, 3 renders four), and the effect rate is the render rate when effects run per step.
TEST(DerivedRates, RatesMatchTheRenderedSteps) {
    PrepareScope scope(false);
    TestPart part(48000.0f);
    XPatch& p = part.p();
    for (int32_t oversample = 0; oversample < 16; ++oversample) {
        SCOPED_TRACE("Oversample " + std::to_string(oversample));
        p.Oversample = oversample;
        PreparePatch(p);
        // The loop takes its step count from RenderSteps itself, so it only shows that the rates
        // agree with that function. The fixed counts after the loop pin the function, which could
        // otherwise be wrong together with the rates.
        const int steps = RenderSteps(oversample);
        const XPatchDerived& d = p.Derived;
        EXPECT_EQ(d.RenderRate[0], 48000.0f * float(steps));
        EXPECT_EQ(d.GeneratorRate[2], 48000.0f * float(steps));
        EXPECT_EQ(d.FmDepthScale[1], 1.0f / float(steps));
        // Bit 8 moves the effects to the render rate. Oversample 1 and 9 both render two steps,
        // yet the effects run at 48000 for 1 and at 96000 for 9.
        EXPECT_EQ(d.FxRate[0], (oversample & 8) ? 48000.0f * float(steps) : 48000.0f);
        EXPECT_EQ(d.NoiseMixGain[0], steps == 1 ? 0.75f : steps == 4 ? 1.5f : 1.0f);
        EXPECT_EQ(d.ControlSteps, steps); // ControlRate 0: the control stages run per step
        // Half the render rate is 24000 times the steps and so is at least 24000. The expected
        // limit therefore stays at 24000 for every setting.
        EXPECT_FLOAT_EQ(d.OscHarmonicLimit[0], std::min(24000.0f, 24000.0f * float(steps)));
    }
    EXPECT_EQ(RenderSteps(4), 2);
    EXPECT_EQ(RenderSteps(8), 2);
    EXPECT_EQ(RenderSteps(12), 2);
    EXPECT_EQ(RenderSteps(3), 4);
}

// Each setting divides by its value plus one. Two render steps give 96000, Undersample 1 halves
// that to 48000, and Reductor 3 divides only the generators by four, to 12000. The effects, not
// running per step here, get 48000 / 2 = 24000.
TEST(DerivedRates, UndersampleAndReductor) {
    PrepareScope scope(false);
    TestPart part(48000.0f);
    XPatch& p = part.p();
    p.Oversample = 1;
    p.Undersample = 1;
    p.Reductor = 3;
    PreparePatch(p);
    const XPatchDerived& d = p.Derived;
    EXPECT_EQ(d.RenderRate[0], 48000.0f);
    EXPECT_EQ(d.GeneratorRate[0], 12000.0f);
    EXPECT_FLOAT_EQ(d.GeneratorPeriod[0], 1.0f / 12000.0f);
    EXPECT_FLOAT_EQ(d.PhasePerHz[0], kTwo32 / 12000.0f);
    EXPECT_FLOAT_EQ(d.RenderPhasePerHz[0], kTwo32 / 48000.0f);
    EXPECT_FLOAT_EQ(d.UndersampleFactor[0], 0.5f);
    EXPECT_FLOAT_EQ(p.Render.UnderCoefficient[0], 0.5f);
    EXPECT_EQ(d.FxRate[0], 24000.0f);
    // Undersample outside 0..3 is held to 3.
    p.Undersample = 9;
    // Held to 3, Undersample divides by four: 96000 / 4 = 24000. Taken as written, 9 would have
    // divided by ten and given 9600.
    PreparePatch(p);
    EXPECT_EQ(p.Derived.RenderRate[0], 24000.0f);
}

TEST(DerivedRates, HyperStepCounts) {
    PrepareScope scope(false);
    // HyperOscOversample 0 picks the count from the rate the generators run at: 15 up to and
    // including 96000, 11 above that up to and including 192000, and 7 beyond. The 96001 and
    // 192001 rows sit just past those edges. Other values fix the count whatever the rate, and 33
    // and 37 give the same counts as 1 and 5.
    const struct {
        float rate;
        int32_t oversample, hyper, steps;
    } cases[] = {
        {48000, 0, 0, 15}, {192000, 0, 0, 11}, {48000, 0, 5, 0},  {48000, 0, 2, 7},
        {96000, 0, 0, 15}, {96001, 0, 0, 11},  {48000, 1, 0, 15}, {48000, 2, 0, 11},
        {192001, 0, 0, 7}, {48000, 0, 33, 3},  {48000, 0, 37, 0}, {44100, 0, 1, 3},
    };
    TestPart part;
    for (const auto& c : cases) {
        SCOPED_TRACE(std::to_string(c.rate) + " Hz, Oversample " + std::to_string(c.oversample) +
                     ", HyperOscOversample " + std::to_string(c.hyper));
        // One part serves all the rows, so PreparePatch has to read the sample rate and both
        // settings anew on each call; a value kept from the previous row would fail here.
        part.rates.SampleRate = c.rate;
        part->Oversample = c.oversample;
        part->HyperOscOversample = c.hyper;
        PreparePatch(part.p());
        const XPatchDerived& d = part->Derived;
        EXPECT_EQ(d.HyperSteps, c.steps);
        // The stored count is one less than the number of divisions, so 15 steps at 48000 give n =
        // 16 and a rate of 768000. A count of 0 still divides by 1.
        const float o = d.GeneratorRate[0], n = float(c.steps + 1);
        EXPECT_FLOAT_EQ(d.HyperPhasePerHz[0], kTwo32 / (o * n));
        EXPECT_FLOAT_EQ(d.HyperRate[0], o * n);
        EXPECT_FLOAT_EQ(d.HyperOneOverSteps[0], 1.0f / n);
        // The sync phase uses a fixed factor of 6 and does not follow the step count.
        EXPECT_FLOAT_EQ(d.HyperSyncPhasePerHz[0], kTwo32 / (6.0f * o));
    }
}

// Two clocks meet in this test. A control tick is counted in frames at 48000, while the smoothing
// is counted in render steps, of which Oversample 1 makes two per frame.
TEST(DerivedRates, ControlTicksAndMidiModulation) {
    PrepareScope scope(false);
    TestPart part(48000.0f);
    XPatch& p = part.p();
    p.Oversample = 1;
    p.ControlRate = 16;
    p.ControlSlice = 1;
    p.ControlModSlicer[2] = 0;
    p.ControlModFactor[1] = 3.0f;
    p.TransModFilter[0] = 100.0f;
    p.TransModFilter[1] = 0.5f;
    p.MidiModRate = 1;
    PreparePatch(p);
    const XPatchDerived& d = p.Derived;
    // ControlRate 16 is a tick of 16 frames at the sample rate, not at the 96000 render rate. The
    // modulation scale is its factor times that tick: 3 x 16 / 48000 = 0.001.
    EXPECT_FLOAT_EQ(d.ControlTick[0], 16.0f / 48000.0f);
    EXPECT_FLOAT_EQ(d.RateModScale[1], 3.0f * 16.0f / 48000.0f);
    EXPECT_EQ(d.ControlSteps, 1);
    // A tick of 16 frames spans 32 render steps, so the smoothing moves 1/32 of the way per step.
    // A lane whose slicer is off gets 1 and takes the new value at once.
    EXPECT_FLOAT_EQ(d.ControlSmoothing[0], 1.0f / 32.0f);
    EXPECT_EQ(d.ControlSmoothing[2], 1.0f); // its slicer is off
    // The filter setting is divided by the same 32 steps and then held to 0.5. 100 / 32 = 3.125
    // hits that ceiling, while 0.5 / 32 stays below it.
    EXPECT_EQ(d.TransModCoeff[0], 0.5f);
    EXPECT_FLOAT_EQ(d.TransModCoeff[1], 0.5f / 32.0f);
    // MidiModRate selects a period in time that is turned into frames at 48000: 1 gives 10 ms
    // (480), 2 gives 1 ms (48) and 0 gives 3 ms (144).
    EXPECT_EQ(d.MidiModSamples, 480);
    EXPECT_EQ(p.Render.MidiModPeriod, 480);
    p.MidiModRate = 2;
    PreparePatch(p);
    EXPECT_EQ(p.Derived.MidiModSamples, 48);
    p.MidiModRate = 0;
    // With ControlRate 0 a tick is a single render step, 1/96000 s. Nothing is left to spread out,
    // so the smoothing is 1 even though the slicer is still on.
    p.ControlRate = 0;
    PreparePatch(p);
    EXPECT_EQ(p.Derived.MidiModSamples, 144);
    EXPECT_FLOAT_EQ(p.Derived.MidiModStep, 0.003f);
    EXPECT_FLOAT_EQ(p.Derived.ControlTick[0], 1.0f / 96000.0f);
    EXPECT_EQ(p.Derived.ControlSmoothing[0], 1.0f);
}

// Stage times become rates by 1 / time, with times from 0 up to 0.0001 raised to 0.0001 first, so
// no rate exceeds 10000. Negative and NaN times must give rate 0 and not a negative or NaN rate.
TEST(DerivedControl, StageAndLfoRates) {
    PrepareScope scope(false);
    TestPart part;
    XPatch& p = part.p();
    p.EnvTime[3][0] = 0.00005f; // raised to 0.0001
    p.EnvTime[4][0] = -1.0f;    // a hold
    p.EnvTime[5][0] = 0.0f;
    p.EnvTime[6][0] = 2.0f;
    p.EnvTime[7][0] = std::nanf("");
    p.EnvTime[10][1] = 1.0f; // the terminal stage never runs
    p.OPEnvTime[1][1][3] = 0.5f;
    p.LagTime[0] = 0.0f;
    // A sample-and-hold time of 0 means rate 0, unlike a lag time of 0, which gives the fastest
    // rate of 10000. The two must not share one conversion.
    p.SampleHoldTime[0] = 0.0f;
    p.SampleHoldTime[1] = 4.0f;
    // A clocked LFO stores a length, so its rate is the reciprocal (4 gives 0.25), and a clocked 0
    // must give 0 and not infinity. With the clock off the value is already a rate and passes
    // unchanged.
    p.LfoRate[0] = 4.0f;
    p.LfoClocked[0] = -1;
    p.LfoRate[1] = 0.0f;
    p.LfoClocked[1] = -1;
    p.LfoRate[2] = 3.0f;
    p.LfoClocked[2] = 0;
    PreparePatch(p);
    const XPatchDerived& d = p.Derived;
    EXPECT_FLOAT_EQ(d.EnvRate[3][0], 10000.0f);
    EXPECT_EQ(d.EnvRate[4][0], 0.0f);
    EXPECT_FLOAT_EQ(d.EnvRate[5][0], 10000.0f);
    EXPECT_FLOAT_EQ(d.EnvRate[6][0], 0.5f);
    EXPECT_EQ(d.EnvRate[7][0], 0.0f);
    EXPECT_EQ(d.EnvRate[10][1], 0.0f);
    EXPECT_FLOAT_EQ(d.OpEnvRate[1][1][3], 2.0f);
    EXPECT_FLOAT_EQ(d.LagRate[0], 10000.0f);
    EXPECT_EQ(d.SampleHoldRate[0], 0.0f);
    EXPECT_FLOAT_EQ(d.SampleHoldRate[1], 0.25f);
    EXPECT_FLOAT_EQ(d.LfoRateValue[0], 0.25f);
    EXPECT_EQ(d.LfoRateValue[1], 0.0f);
    EXPECT_EQ(d.LfoRateValue[2], 3.0f);
}

// The masks are whole words for a bitwise AND: -1 has all bits set and keeps a value, 0 clears it.
// A negative limit or AltSign clears its mask, and the untouched neighbour at [2][0] shows that
// the choice is made per lane.
TEST(DerivedControl, MasksAndSwitches) {
    PrepareScope scope(false);
    TestPart part;
    XPatch& p = part.p();
    p.EnvCurveLimit[2][1] = -0.5f;
    p.ModCurveLimit[7][3] = -1.0f;
    p.AltSign = -3;
    p.FX2CrossFade[0] = 0.25f;
    p.SyncModSource[0] = 8000;
    p.SyncModSource[1] = 5;
    p.SyncModSource[2] = 300;
    PreparePatch(p);
    const XPatchDerived& d = p.Derived;
    EXPECT_EQ(d.EnvCurveMask[2][1], 0);
    EXPECT_EQ(d.EnvCurveMask[2][0], -1);
    EXPECT_EQ(d.ModCurveMask[7][3], 0);
    EXPECT_EQ(d.AltSignMask[2], 0);
    EXPECT_FLOAT_EQ(d.FX2CrossFadeComplement[0], 0.75f);
    // The crossfade weight and its complement are also copied to the Render block. Both copies
    // must come from the same preparation, or the two sides would no longer add up to 1.
    EXPECT_FLOAT_EQ(p.Render.CrossA1[0], 0.25f);
    EXPECT_FLOAT_EQ(p.Render.CrossB1[0], 0.75f);
    // The bias is written to the patch itself and not to Derived. The three sources are chosen to
    // reach its three results: -1, 0 and -0.5.
    EXPECT_EQ(p.SyncModBias[0], -1.0f);
    EXPECT_EQ(p.SyncModBias[1], 0.0f);
    EXPECT_EQ(p.SyncModBias[2], -0.5f);
}

TEST(DerivedPitch, OscillatorAndOperatorFactors) {
    PrepareScope scope(false);
    TestPart part;
    XPatch& p = part.p();
    p.OscRatio[0] = 2.0f;
    p.OscCenter[0] = 69.7f;
    p.OscCenter[1] = 5000.0f; // past the table: its last note
    p.OscFixedFreq[2] = 100.0f;
    p.OscRange[0] = 3.0f;
    p.OscRange[1] = -2.0f;
    p.OscTranspose[0] = 12.0f;
    p.OscSemitone[0] = 1.0f;
    p.OscDetune[0] = 0.25f;
    p.OscTracking[0] = 6.0f;
    p.OscTrueFM[0] = 3;
    p.OscPitchExp[3] = 0;
    p.OPCoarse[1][2] = 3.0f;
    p.OPFine[1][2] = 0.5f;
    p.OPCenter[1][2] = 60.0f;
    p.OPDetune[1][2] = 0.1f;
    p.OPTranspose[1][2] = 2.0f;
    p.OPBreakpoint[0][0] = -1.0f;
    p.OPBreakpoint[0][1] = 128.0f;
    p.OPScaleLR[0][2] = 2;
    p.FOPSkirt[0][3] = 1073741824.0f;
    p.OscSyncMaster[2] = 5;
    PreparePatch(p);
    const XPatchDerived& d = p.Derived;
    // The centre note is cut to a whole index, so 69.7 reads entry 69, not 70. The note offset
    // below keeps the fraction: 12 - 69.7 = -57.7.
    EXPECT_FLOAT_EQ(d.OscTunedRatio[0], 2.0f * p.TuningTable[69]);
    EXPECT_FLOAT_EQ(d.OscTunedRatio[1], p.TuningTable[136]);
    EXPECT_EQ(d.OscKeyMask[2], 0);
    EXPECT_EQ(d.OscKeyMask[0], -1);
    // The sign of OscRange decides which of the two fields is filled, and the other must be 0 so
    // that only one of them acts. Here 3 lands in OscRangeAbs as 3, and -2 lands in OscRangeRel as
    // 3.
    EXPECT_EQ(d.OscRangeRel[0], 0.0f);
    EXPECT_EQ(d.OscRangeAbs[0], 3.0f);
    EXPECT_EQ(d.OscRangeRel[1], 3.0f);
    EXPECT_EQ(d.OscRangeAbs[1], 0.0f);
    EXPECT_FLOAT_EQ(d.OscNoteOffset[0], 12.0f - 69.7f);
    EXPECT_FLOAT_EQ(d.OscDetuneSum[0], 1.25f);
    EXPECT_FLOAT_EQ(d.OscTrackingScale[0], 0.5f);
    // Any nonzero OscTrueFM turns the mask on. The second-input mask then drops only the top bit,
    // which removes the sign of a float; with true FM off, -1 leaves the input as it is.
    EXPECT_EQ(d.OscTrueFMMask[0], -1);
    EXPECT_EQ(d.OscInput2Mask[0], 0x7FFFFFFF);
    EXPECT_EQ(d.OscTrueFMMask[1], 0);
    EXPECT_EQ(d.OscInput2Mask[1], -1);
    EXPECT_EQ(d.OscPitchExpCorrection[0], 0.0f);
    EXPECT_FLOAT_EQ(d.OscPitchExpCorrection[3], 0.24264069f);
    EXPECT_FLOAT_EQ(d.OpBaseFactor[1][2], 3.0f * p.TuningTable[60] * 1.5f);
    EXPECT_FLOAT_EQ(d.OpNoteOffset[1][2], 2.0f - 60.0f + 0.1f);
    // The breakpoint is held to the keys 0..127: -1 acts as 0, 128 as 127.
    EXPECT_EQ(d.OpKeyScaleLeft[0][0], 1.0f);
    // These values fit a span of b + 1 keys on the left and 128 - b on the right of breakpoint b.
    // Unheld, -1 would make the left span 0 and 128 the right one, and both would divide by zero.
    EXPECT_FLOAT_EQ(d.OpKeyScaleRight[0][0], 1.0f / 128.0f);
    EXPECT_EQ(d.OpKeyScaleRight[0][1], 1.0f);
    EXPECT_FLOAT_EQ(d.OpKeyScaleLeft[0][1], 1.0f / 128.0f);
    EXPECT_EQ(d.OpKeyCurveLeft[0][2], 1.0f);
    EXPECT_EQ(d.OpKeyCurveRight[0][2], 0.0f);
    // The skirt is scaled by 2^-31: 2^30 becomes 0.5.
    EXPECT_FLOAT_EQ(d.FopSkirtScale[0][3], 0.5f);
    EXPECT_EQ(d.OscSyncUsed, 1);
    EXPECT_EQ(d.AuxOscSyncUsed, 0);

    // With the engine's LegacyQFM the detune joins the frequency.
    part.rates.LegacyQFM = 1;
    PreparePatch(p);
    // The detune must act in one place only. In this mode it is added to the table frequency
    // before the ratios multiply it, so it has to leave the note offset, which drops from -57.9 to
    // -58.
    EXPECT_FLOAT_EQ(p.Derived.OpBaseFactor[1][2], 3.0f * (p.TuningTable[60] + 0.1f) * 1.5f);
    EXPECT_FLOAT_EQ(p.Derived.OpNoteOffset[1][2], 2.0f - 60.0f);
}

TEST(DerivedFilters, LaneValuesModeWordsAndDiodes) {
    PrepareScope scope(false);
    TestPart part;
    XPatch& p = part.p();
    p.AuxFilterReso12[1] = 0.5f;
    p.AuxFilterNegative[2] = 0;
    p.FilterNormalize[3] = -1.0f;
    p.FilterTracking[0] = 3.0f;
    p.AuxFilterMode = 0x41 | 0x80; // only the low six bits count
    p.AuxFilterFMInput[2] = 5;
    p.FilterMode = 3;
    p.FilterSideInput[0] = 9;
    p.CombMode = 0;
    p.CombFMInput[0] = 1;
    p.DiodeType[0] = 3;
    p.DiodeType[1] = 7;
    p.AuxFilterType = 7;
    p.AuxFilterLimiter24[0] = 2.0f;
    PreparePatch(p);
    const XPatchDerived& d = p.Derived;
    EXPECT_EQ(d.AuxFilterReso12x4[1], 2.0f);
    // A lane whose AuxFilterNegative is 0 gets the lowest finite float, which in effect means no
    // lower clamp. The default lane is clamped at 0.
    EXPECT_EQ(d.AuxFilterLowerClamp[0], 0.0f);
    EXPECT_EQ(d.AuxFilterLowerClamp[2], -3.4028235e38f);
    EXPECT_EQ(d.FilterNormalizeMask[3], -1);
    EXPECT_EQ(d.FilterNormalizeMask[0], 0);
    EXPECT_EQ(d.FilterTrackingScale[0], 0.25f);
    // The word is rebuilt from the low six bits plus flags for the inputs in use. From 0xC1 only
    // 0x01 remains, and the FM input in lane 2 adds 0x80. For the main filter the side input adds
    // 0x40. CombMode 0 stays 0 even with its FM input set.
    EXPECT_EQ(d.AuxFilterModeWord, 0x01 + 0x80);
    EXPECT_EQ(d.FilterModeWord, 0x03 + 0x40);
    EXPECT_EQ(d.CombModeWord, 0);
    EXPECT_EQ(p.AuxFilterMode, 0xC1); // the stored mode stays as the patch has it
    // Rows are kinds of diode and columns are lanes. Types 3 and 7 share the first row, and the
    // two lanes left at their default fall in the last. Each lane is set in exactly one row, so
    // the masked results can be combined without counting a lane twice.
    const int32_t expect[4][4] = {{-1, -1, 0, 0}, {0, 0, 0, 0}, {0, 0, 0, 0}, {0, 0, -1, -1}};
    for (int r = 0; r < 4; ++r)
        for (int l = 0; l < 4; ++l) EXPECT_EQ(d.DiodeMask[r][l], expect[r][l]) << r << "," << l;
    EXPECT_EQ(d.AuxFilterLimit24[0], 2.0f * 1.5f);
}

TEST(DerivedFilters, PartEqualizerBands) {
    PrepareScope scope(false);
    TestPart part(48000.0f);
    XPatch& p = part.p();
    p.EqualizerFrequency[0] = 0.0f;
    p.EqualizerFrequency[1] = -2000.0f;
    p.EqualizerWidth[1] = 0.5f;
    p.EqualizerGain[1] = 0.0f;
    PrepareSampleRates(p);
    const XPatchDerived& d = p.Derived;
    EXPECT_EQ(d.PartEq[0].b0[2], 1.0f); // pass-through
    EXPECT_EQ(d.PartEq[0].a1[2], 0.0f);
    // A negative frequency selects biquad type 1 at its magnitude, so -2000 designs at 2000. The
    // coefficients are the same in all four lanes, which is why any lane can be compared.
    const BiquadCoefficients bp = ComputeBiquad(1, 0.0f, 0.5f, 2000.0f, 48000.0f);
    EXPECT_EQ(d.PartEq[1].b0[3], bp.b0);
    EXPECT_EQ(d.PartEq[1].a2[0], bp.a2);
    EXPECT_EQ(d.PartEqSpan, 32);
}

TEST(DerivedFilters, MorphBanksMixerAndUpsamplingFilters) {
    PrepareScope scope(false);
    TestPart part(48000.0f);
    XPatch& p = part.p();
    p.Oversample = 0;
    p.MorphFilterMode = 2;
    p.BankFilterType[4][1] = 2;
    p.BankFilterFrequency[4][1] = 1000.0f;
    p.BankFilterTypeMorph[4][1] = 3;
    p.BankFilterFrequencyMorph[4][1] = 500.0f;
    p.MixerCutoff[2] = 5000.0f;
    p.Upsample = 2;
    p.FilterLimiter[0] = 4.0f;
    PrepareSampleRates(p);
    const XPatchDerived& d = p.Derived;
    // The span packs two things: the mode in the low bits and 16 bytes' worth per row up to the
    // last one used. Row 4 is the fifth row, so 16 x 5 = 80, and mode 2 makes it 82.
    EXPECT_EQ(d.MorphBankSpan, 2 | (16 * 5));
    const BiquadCoefficients base = ComputeBiquad(2, 1.0f, 1.0f, 1000.0f, 48000.0f);
    const BiquadCoefficients morph = ComputeBiquad(3, 1.0f, 1.0f, 500.0f, 48000.0f);
    EXPECT_EQ(d.MorphBank[4][0][1], base.b0);
    // Entries 0 to 4 of a row hold the base coefficients and 5 to 9 the difference to the morph
    // target, so the blend is base + amount x difference. Index 5 + 3 is the difference of a1.
    EXPECT_FLOAT_EQ(d.MorphBank[4][5 + 3][1], morph.a1 - base.a1);
    EXPECT_EQ(d.MorphBank[4][0][0], 0.0f); // no FilterType in that lane
    EXPECT_EQ(d.MorphLimiter[0], -4.0f);
    // One lane with a usable cutoff is enough to switch the mixer filter on. The other lanes then
    // run through it with gain 0.
    EXPECT_EQ(d.MixerFilterActive, 1);
    EXPECT_EQ(d.MixerFilter.Gain[0], 0.0f); // a cutoff below 10 Hz designs nothing
    // For the unity check below: at DC each of the two sections has the numerator 1 + 2 + 1 = 4,
    // hence the factor 16 over the product of the two denominators.
    const ButterworthSections mixer = ButterworthLowpass(48000.0f, 5000.0f);
    EXPECT_EQ(d.MixerFilter.c1[2], mixer.c1);
    const ButterworthSections up = ButterworthLowpass(96000.0f, 20000.0f);
    EXPECT_EQ(d.UpsampleFilter.c4[1], up.c4);
    // A DC signal passes each design at unity.
    EXPECT_NEAR(mixer.gain * 16.0 / ((1 + mixer.c1 + mixer.c2) * (1 + mixer.c3 + mixer.c4)), 1.0, 1e-4);

    // The bank settings are still in the patch. Only the mode changes, and that alone must bring
    // the span to 0.
    p.MorphFilterMode = 0;
    PrepareSampleRates(p);
    EXPECT_EQ(p.Derived.MorphBankSpan, 0);
}

TEST(DerivedFilters, VocoderBands) {
    PrepareScope scope(false);
    TestPart part(48000.0f);
    XPatch& p = part.p();
    p.Oversample = 0;
    p.VocoderBands = 3; // odd: the last slot's second band stays silent
    p.VocoderBandistrib = 21;
    p.VocoderLowBand = 300.0f;
    p.VocoderHighBand = 3000.0f;
    p.VocoderBandwidth = 0.0f;  // a zero width is Q 1
    p.VocoderBandLink = 0.001f; // carriers fall below 8 Hz and are raised to it
    p.VocoderResonance = 0.25f;
    PrepareSampleRates(p);
    const XPatchDerived& d = p.Derived;
    const BiquadCoefficients low = ComputeBiquad(1, 0.0f, 0.0f, 300.0f, 48000.0f);
    const BiquadCoefficients mid = ComputeBiquad(1, 0.0f, 0.0f, 1650.0f, 48000.0f);
    const BiquadCoefficients high = ComputeBiquad(1, 0.0f, 0.0f, 3000.0f, 48000.0f);
    // A slot holds two bands, each doubled over two neighbouring lanes: band 0 in lanes 0 and 1,
    // band 1 in lanes 2 and 3, band 2 at the start of slot 1. With this distribution the bands are
    // evenly spaced in hertz, so the middle one is (300 + 3000) / 2 = 1650.
    EXPECT_EQ(d.VocoderBandModulator.b0[0][0], low.b0);
    EXPECT_EQ(d.VocoderBandModulator.b0[0][1], low.b0);
    EXPECT_FLOAT_EQ(d.VocoderBandModulator.a1[0][2], mid.a1);
    EXPECT_FLOAT_EQ(d.VocoderBandModulator.a1[1][0], high.a1);
    EXPECT_EQ(d.VocoderBandModulator.b0[1][2], 0.0f);
    const BiquadCoefficients carrier = ComputeBiquad(1, 0.0f, 0.25f, 8.0f, 48000.0f);
    EXPECT_EQ(d.VocoderBandCarrier.b0[1][1], carrier.b0);
    // Spans count 8 per band, so three bands give 24. The post filter is off and its span is 0,
    // which skips that stage.
    EXPECT_EQ(d.VocoderPreSpan, 24);
    EXPECT_EQ(d.VocoderSlowSpan, 24);
    EXPECT_EQ(d.VocoderPostSpan, 0);

    // One band (only a file can ask for it) sits at the low edge; 40 bands are held to 32.
    p.VocoderBands = 1;
    p.VocoderPostFilter = 1;
    p.VocoderFastMod = 1;
    // With one band there are no gaps to divide the range by, so the spacing must not be computed
    // as range / (bands - 1). That is why the coefficients are also checked for being finite.
    PrepareSampleRates(p);
    EXPECT_EQ(p.Derived.VocoderBandModulator.b0[0][0], low.b0);
    EXPECT_TRUE(std::isfinite(p.Derived.VocoderBandModulator.a2[0][0]));
    EXPECT_EQ(p.Derived.VocoderPostSpan, 8);
    EXPECT_EQ(p.Derived.VocoderFastSpan, 8);
    p.VocoderBands = 40;
    PrepareSampleRates(p);
    EXPECT_EQ(p.Derived.VocoderPostSpan, 256);
}

TEST(DerivedWaves, SuperOscillatorLaws) {
    PrepareScope scope(false);
    TestPart part(44100.0f);
    XPatch& p = part.p();
    p.Oversample = 1;
    p.SuperOscSaws[0] = 3;
    p.SuperOscType[0] = 1;  // "Linear1 [+X,-Y]"
    p.SuperOscShape[0] = 0; // the ramp
    p.SuperOscSpread[0] = 0;
    p.SuperOscLevel[0] = 0.5f;
    p.SuperOscType[1] = 258; // "Prime2 [+X,-X]"
    p.SuperOscSaws[1] = 40;  // held to 16
    p.SuperOscFilter[0] = 2.0f;
    p.AuxSuperOscSaws[2] = 7;
    PreparePatch(p);
    const XPatchDerived& d = p.Derived;
    // The count is the largest of the four lanes, because the lanes run together. Lane 1 asks for
    // 40, is held to 16 and sets the loop length, 16 x 16 = 256, for lane 0 as well.
    EXPECT_EQ(d.SuperSaws, 16);
    EXPECT_EQ(d.SuperSawSpan, 256);
    EXPECT_EQ(d.AuxSuperSaws, 7);
    EXPECT_EQ(d.SuperDetune[2][0], -2.0f);
    EXPECT_EQ(d.SuperLevel[0][0], 1.0f);
    EXPECT_FLOAT_EQ(d.SuperLevel[1][0], 0.75f); // 1 - 0.5 x ramp(0.5)
    EXPECT_FLOAT_EQ(d.SuperLevel[2][0], 0.5f);
    EXPECT_FLOAT_EQ(d.SuperCrossWeight[1][0], 0.5f);
    // Lane 0 has only 3 saws but the loop runs for 16, so its entries from index 3 on must have
    // level and weight 0 to stay silent.
    EXPECT_EQ(d.SuperLevel[3][0], 0.0f);
    EXPECT_EQ(d.SuperCrossWeight[3][0], 0.0f);
    // In this law the detune falls with the index and changes sign within a pair: index 1 gives 10
    // x sqrt(2), about 14.14, and index 4 gives 2.5 x -sqrt(3), about -4.33.
    EXPECT_FLOAT_EQ(d.SuperDetune[1][1], 10.0f * std::sqrt(2.0f));
    EXPECT_FLOAT_EQ(d.SuperDetune[4][1], 10.0f / 4.0f * -std::sqrt(3.0f));
    // 88.2 kHz render rate: m = 2.
    EXPECT_FLOAT_EQ(d.SuperFilterScale[0], 2.0f * 2.0f / 88200.0f);
}

// The floats of a generator wave: 127 levels of 2,049 points.
std::vector<float> GeneratorFloats(const XWaveTable& w) {
    return std::vector<float>(w.Data, w.Data + kGeneratorBlockBytes / 4);
}

// The same settings synthesised into a wave of the test's own.
std::vector<float> SynthesisedAlone(const float* harmonics, int32_t bits, int32_t normalize) {
    XHeapWaveMemory memory;
    XWaveTable own{};
    SynthesizeGeneratorWave(own, memory, harmonics, std::clamp(bits, 1, kMaxGeneratorLog2Size),
                            normalize != 0);
    // The samples are copied out before the block is released. The memory object is declared
    // before the wave and must outlive it, since the block was taken from it.
    std::vector<float> out = GeneratorFloats(own);
    ReleaseWaveData(own);
    return out;
}

TEST(DerivedWaves, GeneratorsOnTheBuiltInSettingsShareOneWave) {
    PrepareScope scope;
    // Part b is never edited. It stays on the shared wave throughout and shows whether work on
    // part a disturbs another user of it.
    TestPart a, b;
    PreparePatch(a.p());
    PreparePatch(b.p());
    const XWaveTable& shared = test::SharedTables().DefaultGeneratorWave();
    // This is a copy, not a pointer, so a later write into the shared wave shows up as a
    // difference.
    const std::vector<float> before = GeneratorFloats(shared);
    // It is what a patch of the default settings would build for itself.
    EXPECT_EQ(before,
              SynthesisedAlone(a->GeneratorHarmonics[0], a->GeneratorBits[0], a->GeneratorNormalize[0]));
    for (XPatch* p : {&a.p(), &b.p()})
        for (int g = 0; g < kGeneratorCount; ++g) {
            EXPECT_EQ(p->GeneratorWaves[g].Data, shared.Data) << g;
            EXPECT_EQ(p->GeneratorWaves[g].RawBlock, nullptr) << "borrowed, never given back by the patch";
        }

    struct Edit {
        const char* what;
        void (*apply)(XPatch&);
    };
    // Every edit touches generator 1 only, and each changes one input of the synthesis. That
    // leaves generator 0 to prove that the decision to share is made per generator, not per patch.
    const Edit edits[] = {
        {"a harmonic", [](XPatch& p) { p.GeneratorHarmonics[1][3] = 0.5f; }},
        {"the offset", [](XPatch& p) { p.GeneratorHarmonics[1][0] = 0.25f; }},
        {"the size", [](XPatch& p) { p.GeneratorBits[1] = 9; }},
        {"no normalizing", [](XPatch& p) { p.GeneratorNormalize[1] = 0; }},
    };
    for (const Edit& e : edits) {
        SCOPED_TRACE(e.what);
        XPatch& p = a.p();
        e.apply(p);
        PreparePatch(p);
        const XWaveTable& own = p.GeneratorWaves[1];
        ASSERT_NE(own.Data, shared.Data);
        EXPECT_NE(own.RawBlock, nullptr);
        // The owner must be the memory the block came from, so that it is given back to the same
        // place.
        EXPECT_EQ(own.Owner, &RecordMemory(p));
        EXPECT_EQ(GeneratorFloats(own),
                  SynthesisedAlone(p.GeneratorHarmonics[1], p.GeneratorBits[1], p.GeneratorNormalize[1]));
        EXPECT_EQ(GeneratorFloats(shared), before) << "the patch's build wrote the shared wave";
        EXPECT_EQ(p.GeneratorWaves[0].Data, shared.Data) << "the other generators keep sharing";
        EXPECT_EQ(b->GeneratorWaves[1].Data, shared.Data);
        // The built-in settings again: the patch's block goes back and it shares once more.
        InitPartPatch(XPartRouting{-1, 0}, p, true);
        PreparePatch(p);
        EXPECT_EQ(p.GeneratorWaves[1].Data, shared.Data);
        EXPECT_EQ(p.GeneratorWaves[1].RawBlock, nullptr);
    }

    // The editor's build aside takes the shared wave too; giving the build back and releasing the
    // record free nothing of it.
    {
        TestPart c;
        // The nonzero harmonic first gives this part a wave of its own, so the install further
        // down has to replace an owned block with the borrowed one, not just one borrowed pointer
        // with another.
        c->GeneratorHarmonics[2][5] = 1.0f;
        PreparePatch(c.p());
        c->GeneratorHarmonics[2][5] = 0.0f;
        XGeneratorBuild aside = SynthesizeGeneratorAside(c.p(), 2);
        EXPECT_EQ(aside.Wave.Data, shared.Data);
        InstallGeneratorWave(c.p(), aside);
        EXPECT_EQ(c->GeneratorWaves[2].Data, shared.Data);
        ReleaseGeneratorBuild(aside);
    }
    // These checks stand after the inner block on purpose: part c has been destroyed by now, so
    // its release is covered as well.
    EXPECT_EQ(GeneratorFloats(shared), before);
    EXPECT_EQ(test::SharedTables().DefaultGeneratorWave().Data, shared.Data);
    EXPECT_EQ(b->GeneratorWaves[2].Data, shared.Data);
}

TEST(DerivedWaves, OscillatorTablesAndFrames) {
    PrepareScope scope;
    TestPart part(48000.0f);
    XPatch& p = part.p();
    XDspTables& tables = test::SharedTables();
    p.Oversample = 0;
    p.OscWaveform[0] = 48; // the 300-frame set: 128 points
    p.OscWaveIndex[0] = 400.0f;
    p.OscWaveOver[0] = 1;
    p.OscUndertone[0] = -5.0f;
    p.OscOvertone[0] = 1.0e9f;
    p.OscInterpolate[0] = 0.5f;
    p.OscBandlimit[0] = 8000.0f;
    p.OscWaveform[1] = 1024; // a voice signal: the shape of its empty descriptor
    p.OscWaveform[2] = -3;   // no such table: the sine
    p.OscWaveOver[2] = 2;
    PreparePatch(p);
    const XPatchDerived& d = p.Derived;
    const XWaveTable& t = *tables.WaveTable(48);
    EXPECT_EQ(d.OscFrameCount[0], 300);
    EXPECT_EQ(p.OscWaveIndex[0], 299.0f); // lowered in the stored patch
    EXPECT_EQ(d.OscFrame[0], 299.0f);
    EXPECT_EQ(d.OscFrameMin[0], -1.0e38f);
    EXPECT_EQ(d.OscFrameMax[0], 1.0e38f);
    EXPECT_EQ(d.OscFoldMask[0], -1);
    // With 128 points the top 7 bits of the 32-bit phase pick the point and the lower 25 are the
    // fraction, which the mask keeps. The interpolation scale divides by the same 2^25. The
    // 8192-point sine uses 13 bits and leaves 19.
    EXPECT_EQ(d.OscPhaseMask[0], (1u << 25) - 1);
    EXPECT_FLOAT_EQ(d.OscIndexScale[0], 128.0f / 8192.0f);
    EXPECT_FLOAT_EQ(d.OscInterpScale[0], 0.5f / 33554432.0f);
    // The out-of-range undertone and overtone are held to the first and last level the table has,
    // so no level outside its data can be picked.
    EXPECT_EQ(d.OscLowLevel[0], t.First);
    EXPECT_EQ(d.OscHighLevel[0], t.Last);
    // A level takes one more point than its size, 128 + 1, so interpolation at the last point has
    // a neighbour to read. A frame is all its levels, one after another.
    EXPECT_EQ(d.OscLevelStride[0], 129);
    EXPECT_EQ(d.OscFrameStride[0], (t.Last - t.First + 1) * 129);
    EXPECT_FLOAT_EQ(d.OscHarmonicLimit[0], 8000.0f / float(t.LevelSpacing + 1));
    EXPECT_FLOAT_EQ(d.OscFrameInverse[0], 1.00001f / 300.0f);
    EXPECT_EQ(d.OscLevelStride[1], 5);
    EXPECT_EQ(d.OscPhaseMask[2], (1u << 19) - 1);
    EXPECT_EQ(d.OscFrameMax[2], 0.0f);
    EXPECT_EQ(d.OscFoldMask[2], 0);
}

TEST(DerivedWaves, AuxOperatorAndFormantTables) {
    PrepareScope scope;
    TestPart part;
    XPatch& p = part.p();
    p.AuxOscWaveform[0] = 0; // the sine slot: one level
    p.AuxOscOvertone[0] = 50;
    p.AuxOscWaveform[1] = 836; // generator wave 2
    p.AuxOscOvertone[1] = 500;
    p.AuxOscWaveform[2] = 836;
    p.AuxOscOvertone[2] = 0;
    p.AuxOscWaveform[3] = 69; // the first frame of the 300-frame set
    p.OPWaveform[1][0] = 725; // contour 5, raw points
    p.OPOvertone[1][0] = 7;
    p.AuxOscFormants[0] = 0;
    p.AuxOscFormants[1] = 3;
    p.AuxOscFormants[2] = 99; // held to 8
    PreparePatch(p);
    const XPatchDerived& d = p.Derived;
    // The overtone is turned into a level index and held to what the wave has. The sine has one
    // level, so 50 gives 0; the generator wave has 127, so 500 gives 126; an overtone of 0 gives
    // -1, below the first level.
    EXPECT_EQ(d.AuxOscHighLevel[0], 0);
    EXPECT_EQ(d.AuxOscWaveLog2[0], 13);
    EXPECT_EQ(d.AuxOscHighLevel[1], 126);
    EXPECT_EQ(d.AuxOscWaveLog2[1], 11);
    EXPECT_EQ(d.AuxOscHighLevel[2], -1);
    EXPECT_EQ(d.AuxOscWaveSize[3], 128);
    EXPECT_EQ(d.OpHighLevel[1][0], 0);
    EXPECT_EQ(d.OpWaveSize[1][0], 1 << p.Contours.Bits[5]);
    EXPECT_FLOAT_EQ(d.FormantFeed[0], 0.4f);
    // A formant count of 0 must not reach the division, so it takes a fixed feed of 0.4, while 3
    // gives 0.05 / 3. The count of 99 is held to 8 before it selects the sine table, which keeps
    // that lookup in range.
    EXPECT_FLOAT_EQ(d.FormantFeed[1], 0.05f / 3.0f);
    EXPECT_FLOAT_EQ(d.FormantDC[1], -0.312f);
    EXPECT_FLOAT_EQ(d.FormantPitch[1], 1.0f + 2.0f / 64.0f);
    EXPECT_FLOAT_EQ(d.FormantDC[2], -0.196f);
    EXPECT_EQ(d.FormantRatioOffset[0], 1.0f);
    EXPECT_EQ(d.FormantRatioScale[1], 1.0f);
    EXPECT_EQ(d.FormantPhaseMask[0], (1u << 19) - 1);
    EXPECT_EQ(d.FormantBase[2], GatherBaseOf(test::SharedTables().Lookup().PowerSine(8)));
}

// No legal patch value makes a derived value NaN or infinite.
TEST(DerivedValues, EdgeValuesStayFinite) {
    PrepareScope scope;
    TestPart part(22050.0f);
    XPatch& p = part.p();
    // All-zero bytes are 0.0f, so this sets every time in these arrays to zero, and each of them
    // would be a divisor if used directly.
    std::memset(p.OscCrossfade, 0, sizeof p.OscCrossfade);
    std::memset(p.EnvTime, 0, sizeof p.EnvTime);
    std::memset(p.TransModFilter, 0, sizeof p.TransModFilter);
    p.ControlRate = 0;
    p.VocoderBands = 1;
    p.VocoderBandwidth = 0.0f;
    p.VocoderMorphWidth = 0.0f;
    p.EqualizerFrequency[2] = 30000.0f; // above half the rate
    p.EqualizerWidth[2] = 0.0f;
    p.EqualizerGain[2] = 3.0f;
    p.MorphFilterMode = 1;
    p.BankFilterType[0][0] = 6;
    p.BankFilterFrequency[0][0] = 0.0f;
    p.BankFilterQ[0][0] = 0.0f;
    p.SuperOscSaws[0] = 0;
    p.OPBreakpoint[0][0] = -1.0f;
    p.OscBandlimit[0] = 0.0f;
    p.Undersample = 3;
    // Together with Undersample 3 this pushes the generator rate far below 1 Hz. The phase step
    // per hertz becomes very large but must still fit in a float.
    p.Reductor = 1000000;
    // All three preparation calls run, because the values checked below are spread over what they
    // derive.
    PreparePatch(p);
    PrepareSampleRates(p);
    PrepareRateScaling(p);
    const XPatchDerived& d = p.Derived;
    // The parameter is a reference so that an array keeps its full type and sizeof covers all of
    // it. The check reads the member as plain floats, so only members made up entirely of floats
    // may be passed.
    auto finite = [](const auto& a) {
        return test::AllFinite(reinterpret_cast<const float*>(&a), sizeof a / 4);
    };
    EXPECT_TRUE(finite(d.CrossfadeStep));
    EXPECT_TRUE(finite(d.EnvRate));
    EXPECT_TRUE(finite(d.TransModCoeff));
    EXPECT_TRUE(finite(d.VocoderBandModulator));
    EXPECT_TRUE(finite(d.VocoderMorphCarrier));
    EXPECT_TRUE(finite(d.PartEq));
    EXPECT_TRUE(finite(d.MorphBank));
    EXPECT_TRUE(finite(d.SuperLevel));
    EXPECT_TRUE(finite(d.OpKeyScaleLeft));
    EXPECT_TRUE(finite(d.HyperPhasePerHz));
    EXPECT_TRUE(finite(d.PhasePerHz));
    EXPECT_TRUE(finite(d.FxFilterScale));
    EXPECT_TRUE(finite(d.OscHarmonicLimit));
}

TEST(DerivedValues, RateScaling) {
    PrepareScope scope(false);
    TestPart part(88200.0f);
    XPatch& p = part.p();
    part.rates.RealSampleBase = 44100.0f;
    part.rates.OversampleBase = 44100.0f;
    p.Oversample = 9; // two steps, effects per step
    p.FXBrightness = 2.0f;
    p.DCFilter = 0.001f;
    p.FXDCFilter = 0.002f;
    p.MixerDCFilter[1] = 0.5f;
    PreparePatch(p);
    // This call comes after PreparePatch because the scaling depends on the rates derived there.
    PrepareRateScaling(p);
    const XPatchDerived& d = p.Derived;
    // Effects at 176.4 kHz with one effect-oversampling step.
    EXPECT_FLOAT_EQ(d.FxFilterScale[0], 2.0f * std::pow(44100.0f / 176400.0f, 0.3030303f));
    // Two steps at 88200 make 176400, a quarter of which is the 44100 base: 0.25. The second
    // factor is the same ratio scaled by 2^24.
    EXPECT_FLOAT_EQ(d.OversampleFactor[0], 44100.0f / (2.0f * 88200.0f));
    EXPECT_FLOAT_EQ(d.OversampleFactor24[0], 16777216.0f * 0.25f);
    // Each DC filter is scaled for the rate it runs at. The mixer's and the effects' run at 176400
    // and take 0.25; the part's runs at 88200 and takes 0.5, so 0.001 becomes 0.0005.
    EXPECT_FLOAT_EQ(d.MixerDCCoefficient[1], 0.5f * 0.25f);
    EXPECT_FLOAT_EQ(d.PartDCCoefficient[2], 0.0005f);
    EXPECT_FLOAT_EQ(p.Render.DcCoefficient[3], 0.0005f);
    EXPECT_FLOAT_EQ(d.FxDCCoefficient[0], 0.002f * 0.25f);
}

} // namespace
} // namespace mv
