// Voice binding: routes that change destination give back what they added, wave, shape and curve
// ids resolve by their ranges, a voice joining a part gets its random start state, and the
// polyphony setting decides when a part's voices are resized. Every id the voice layout binds
// to a cell is one the id lists name.
#include <gtest/gtest.h>

#include <atomic>
#include <cmath>
#include <functional>

#include "PrepareTestSupport.h"
#include "engine/dsp/prepare/DerivedValues.h"
#include "engine/dsp/prepare/VoiceBinding.h"
#include "engine/dsp/voice/VoiceLayout.h"
#include "engine/patch/IdSpaces.h"

namespace mv {
namespace {

using test::PrepareScope;
using test::TestPart;
using test::TestVoice;

TEST(VoiceLayoutIds, EveryIdBoundToACellHasAName) {
    XVoiceLayout layout{};
    FillVoiceLayout(layout);
    const struct {
        const char* Space;
        const int32_t* Cells;
        int32_t Last;
        std::string (*Name)(int32_t);
    } spaces[] = {
        {"signal", layout.Signal, 128, SignalSourceName},
        {"source", layout.ModSource, 512, ModSourceName},
        {"destination", layout.Dest, 1499, ModDestName},
        {"sync destination", layout.SyncDest, 116, SyncModDestName},
    };
    for (const auto& s : spaces)
        for (int32_t id = 1; id <= s.Last; ++id)
            if (s.Cells[id] != 0) {
                EXPECT_FALSE(s.Name(id).empty()) << s.Space << " " << id << " has a cell, no name";
            }
}

constexpr int32_t kPitchDest = 329;
constexpr int32_t kVolumeDest = 330;

// What the matrix does when a route outputs x: adds the change to its destinations.
void Apply(XRouteGroup& g, int lane, float x, float y) {
    *g.Dest[lane] += x - g.Output[lane];
    g.Output[lane] = x;
    *g.Dest2[lane] += y - g.Applied2[lane];
    g.Applied2[lane] = y;
}

TEST(VoiceBinding, ARedirectedRouteRestoresItsOldDestination) {
    PrepareScope scope;
    TestPart part;
    XPatch& p = part.p();
    p.ModSource[2][1] = kConstantId;
    p.ModDest[2][1] = kPitchDest;
    p.ModDest2[2][1] = kVolumeDest;
    PreparePatch(p);
    TestVoice tv(p);
    XVoice& v = tv.v();
    XRouteGroup& g = v.Bind.ModRoutes[2];
    ASSERT_EQ(g.Dest[1], &v.Pitch);
    ASSERT_EQ(g.Dest2[1], &v.Volume);
    EXPECT_EQ(*g.Source[1], 1.0f);
    v.Pitch = 0.25f;
    v.Volume = -0.5f;
    Apply(g, 1, 0.7f, 0.1f);
    Apply(g, 1, 0.9f, 0.3f); // two ticks: the destinations hold only the current contribution
    EXPECT_FLOAT_EQ(v.Pitch, 1.15f);
    EXPECT_FLOAT_EQ(v.Volume, -0.2f);

    // Pitch moves to the second destination, Volume's route goes nowhere.
    p.ModDest[2][1] = 0;
    p.ModDest2[2][1] = kPitchDest;
    BindVoiceModulation(&v, &p, nullptr);
    EXPECT_FLOAT_EQ(v.Pitch, 0.25f);
    EXPECT_FLOAT_EQ(v.Volume, -0.5f);
    EXPECT_EQ(g.Output[1], 0.0f);
    EXPECT_EQ(g.Applied2[1], 0.0f);
    EXPECT_EQ(g.Dest2[1], &v.Pitch);
    EXPECT_EQ(g.Dest[1], &v.DummyDest[0]); // no destination: the voice's dummy
    Apply(g, 1, 0.5f, 0.4f);
    EXPECT_FLOAT_EQ(v.Pitch, 0.65f);
}

TEST(VoiceBinding, TheEffectMatrixWithdrawsOnEveryPreparation) {
    PrepareScope scope;
    TestPart part;
    XPatch& p = part.p();
    p.FXModSource[3] = -2; // the modulation wheel
    p.FXModDest[3] = 1;    // Delay1Wet
    p.FXModDest2[3] = 0;
    PreparePatch(p);
    XRouteGroup& g = p.Derived.FxRoute;
    ASSERT_EQ(g.Dest[3], ResolveFXModDest(p, 1));
    EXPECT_EQ(g.Source[3], &p.ControllerValues[1]);
    EXPECT_EQ(*g.Shape[3], 1.0f); // no shape source: 1.0
    *g.Dest[3] += 0.6f;
    g.Output[3] = 0.6f;
    const float* wet = ResolveFXModDest(p, 1);
    p.FXModDest[3] = 2;
    PreparePatch(p);
    EXPECT_EQ(*wet, 0.0f);
    EXPECT_EQ(g.Dest[3], ResolveFXModDest(p, 2));
}

TEST(VoiceBinding, SourcesInputsAndVolume) {
    PrepareScope scope;
    TestPart part;
    XPatch& p = part.p();
    p.OscFMInput1[0] = 45;      // LeftOutput
    p.MixerInput3[2] = 47;      // ExtInput1, a part cell
    p.SampleHoldSource[1] = -7; // CC 6
    p.SyncModDest[0] = 17;      // LFO1Phase
    p.SyncModDest[1] = 999;     // none
    p.VolumeModSource = kConstantId;
    p.EnvModSource[4][3] = 128 + 44; // a modulation source as a signal: MultiMod1
    PreparePatch(p);
    TestVoice tv(p);
    XVoice& v = tv.v();
    EXPECT_EQ(v.Bind.OscFMInput1[0], &v.Output[0]);
    EXPECT_EQ(v.Bind.MixerInput[2][2], &p.InputVector[0]);
    EXPECT_EQ(v.Bind.SampleHoldSource[1], &p.ControllerValues[6]);
    EXPECT_EQ(v.Bind.SyncModDest[0], &v.LfoPhase[0]);
    EXPECT_EQ(v.Bind.SyncModDest[1], &v.DummyDest[0]);
    EXPECT_EQ(v.Bind.EnvModSource[4][3], &v.MultiModScalar[0]);
    EXPECT_EQ(*v.VolumeSource, 1.0f);
    EXPECT_EQ(*v.Bind.OscFMInput2[1], 0.0f); // id 0 reads the fallback zeros
}

TEST(VoiceBinding, WaveIdsByRange) {
    PrepareScope scope;
    TestPart part;
    XPatch& p = part.p();
    XDspTables& tables = test::SharedTables();
    p.OscWaveform[0] = 1024;             // voice signal channel 1
    p.OscWaveform[1] = 2000;             // user wave 2000, not a voice signal
    p.OscWaveform[2] = 1;                // the digital saw
    p.OscWaveform[3] = 254;              // generator wave 2
    p.AuxOscWaveform[0] = 2048 + 16 - 1; // channel 16: the part's input cells
    PreparePatch(p);
    TestVoice tv(p);
    XVoice& v = tv.v();
    const XVoiceBindings& b = v.Bind;
    EXPECT_EQ(ResolveOscillatorWave(p, 1024, false).Channel, 1);
    EXPECT_EQ(ResolveOscillatorWave(p, 2000, false).Channel, 0);
    EXPECT_EQ(b.OscTableBase[0], GatherBaseOf(VoiceSignalAddress(v, p, 1)));
    const XWaveTable& saw = *tables.WaveTable(1);
    EXPECT_EQ(b.OscTableBase[2], GatherBaseOf(saw.Data));
    EXPECT_EQ(b.OscTableOrigin[2], b.OscTableBase[2] - saw.First * (saw.Size + 1));
    EXPECT_EQ(b.OscLatchedBase[2], b.OscTableBase[2]);
    EXPECT_EQ(b.OscCrossfadeWeight[2], 1.0f);
    EXPECT_EQ(b.OscTableBase[3], GatherBaseOf(p.GeneratorWaves[1].Data));
    EXPECT_EQ(b.AuxOscTableBase[0], GatherBaseOf(&p.InputVector[0]));
    // User wave 2000 has no file here: the oscillator plays the sine rather than a signal.
    EXPECT_EQ(b.OscTableBase[1], GatherBaseOf(tables.WaveTable(251)->Data));
}

TEST(VoiceBinding, ShapesAndCurves) {
    PrepareScope scope;
    TestPart part;
    XPatch& p = part.p();
    XDspTables& tables = test::SharedTables();
    TestVoice tv(p);
    XVoice& v = tv.v();

    const XCurveBinding none = BindLfoShape(&v, p, 2751, 1.0f);
    EXPECT_EQ(none.Base, 0);
    EXPECT_EQ(none.Size, 0.0f);
    EXPECT_EQ(BindLfoShape(&v, p, 100000, 1.0f).Size, 0.0f);
    const XCurveBinding sine = BindLfoShape(&v, p, 0, 0.5f);
    EXPECT_EQ(sine.Base, tables.LfoWaveRegistry().Base[0]);
    // The size stays the table's; the limit goes into the position scale.
    EXPECT_FLOAT_EQ(sine.Size, tables.LfoWaveRegistry().LengthMinus1[0]);
    EXPECT_FLOAT_EQ(sine.Scale, 0.5f * tables.LfoWaveRegistry().LengthMinus1[0]);
    EXPECT_EQ(BindLfoShape(&v, p, -5, 1.0f).Size, 0.0f);   // no such shape
    EXPECT_EQ(BindPartLfoShape(p, 2100, 1.0f).Size, 0.0f); // part shapes take no voice signals
    const XCurveBinding contour = BindLfoShape(&v, p, 744 + 9, 1.0f);
    int32_t mask = 0;
    EXPECT_EQ(contour.Base, ContourGatherBase(p, 9, mask));
    EXPECT_EQ(contour.Size, float(mask + 1));

    // Transfer curves scale with |limit|; their size never grows past the table.
    const XCurveBinding drive = BindTransferCurve(&v, p, 0, -2.0f);
    EXPECT_EQ(drive.Base, tables.ShaperWaveRegistry().Base[0]);
    EXPECT_FLOAT_EQ(drive.Scale, 2.0f * tables.ShaperWaveRegistry().Scale[0]);
    EXPECT_FLOAT_EQ(drive.Size, float(tables.ShaperWaveRegistry().Length[0]));
    const XCurveBinding gen = BindTransferCurve(&v, p, 867, 0.5f);
    EXPECT_FLOAT_EQ(gen.Size, 0.5f * p.GeneratorWaves[0].Size);
    EXPECT_FLOAT_EQ(gen.Scale, 0.5f * 0.25f * p.GeneratorWaves[0].Size);

    // Envelope curves: the position scale of the limit rule.
    const XCurveBinding env = BindEnvelopeCurve(&v, p, 5, 1.0f);
    EXPECT_EQ(env.Base, tables.CurveWaveRegistry().Base[5]);
    EXPECT_FLOAT_EQ(env.Scale, tables.CurveWaveRegistry().LengthMinus1[5]);

    // Matrix curves: a built-in curve brings its sign flag and offset; a limit above 1 scales the
    // input but never moves the highest position past the table; a modulation-source signal
    // adds its value; a contour reads |x| with the sign put back.
    XRouteGroup g{};
    BindModCurve(&v, p, g, 0, 30, 2.0f); // a ratio curve: bipolar, offset 1
    const XWaveRegistry& r = tables.WaveRegistry();
    EXPECT_EQ(g.CurveBase[0], r.Base[30]);
    EXPECT_EQ(g.CurveOffset[0], 1.0f);
    EXPECT_EQ(g.CurveSign[0], 0u);
    EXPECT_FLOAT_EQ(g.CurveScale[0], 2.0f * r.Scale[30]);
    EXPECT_FLOAT_EQ(g.CurveMax[0], float(r.Length[30]));
    EXPECT_EQ(g.CurveInterp[0], ~0u);
    BindModCurve(&v, p, g, 1, 11, -1.0f);
    EXPECT_EQ(g.CurveSign[1], 0x80000000u);
    EXPECT_EQ(g.CurveInterp[1], 0u);
    BindModCurve(&v, p, g, 2, 2047 + 200, 1.0f); // channel 200: a modulation source
    EXPECT_EQ(g.CurveAdd[2], ~0u);
    BindModCurve(&v, p, g, 3, 760, 1.0f);
    EXPECT_EQ(g.CurveSign[3], 0x80000000u);
    EXPECT_EQ(g.CurveAdd[3], 0u);
}

// Every binder that reaches a built-in table: before a preparation has built the table, the voice
// reads silence of its shape in its place; the preparation builds what the patch's ids name, and
// the binder then reaches the table itself. (The wave binders name the id as a lane's preparation
// left it, set here beside the cell.)
TEST(VoiceBinding, ATableNotBuiltYetBindsAsSilenceUntilThePreparationBuildsIt) {
    PrepareScope scope;
    XGlobalMemory pool(ProcessAddressSpace(), 256 * XGlobalMemory::kMiB);
    XPoolWaveMemory memory(pool);
    XDspTableSettings settings;
    settings.MaxWindow = 15;
    XDspTables fresh(memory, settings, "");
    SetPreparationTables(&fresh);
    TestPart part;
    XPatch& p = part.p();
    TestVoice tv(p);
    XVoice& v = tv.v();
    using B = XDspTables;
    auto base = [&](B::BuiltIn k, int w) { return memory.OffsetOf(WaveData(fresh.BuiltInTable(k), w)); };
    auto top = [&](B::BuiltIn k, int w) {
        const XWaveTable& t = fresh.BuiltInTable(k);
        return memory.OffsetOf(LevelData(t, w, t.Last));
    };
    struct Case {
        const char* binder;
        B::BuiltIn table;
        GatherOffset real;
        std::function<void()> set;
        std::function<GatherOffset()> bind;
    };
    XRouteGroup g{};
    const Case cases[] = {
        {"oscillator", B::BasicWaves, base(B::BasicWaves, 0),
         [&] { p.OscWaveform[0] = p.Derived.OscWaveId[0] = B::kBasicWavesId; },
         [&] {
             BindOscillatorWave(v, p, 0);
             return GatherOffset(v.Bind.OscTableBase[0]);
         }},
        {"aux oscillator", B::DigitalSaw, base(B::DigitalSaw, 0),
         [&] { p.AuxOscWaveform[1] = p.Derived.AuxOscWaveId[1] = 2; },
         [&] {
             BindAuxOscillatorWave(v, p, 1);
             return GatherOffset(v.Bind.AuxOscTableBase[1]);
         }},
        {"operator", B::Frames47, base(B::Frames47, 4),
         [&] { p.OPWaveform[1][2] = p.Derived.OpWaveId[1][2] = 36 + 4; },
         [&] {
             BindOperatorWave(v, p, 1, 2);
             return GatherOffset(v.Bind.OpTableBase[1][2]);
         }},
        {"LFO", B::Frames256, top(B::Frames256, 5), [&] { p.LfoShape[3] = 393 + 5; },
         [&] { return BindLfoShape(&v, p, p.LfoShape[3], 1.0f).Base; }},
        {"chorus", B::Frames46, top(B::Frames46, 3), [&] { p.ChorusShape1[1][0] = 27 + 3; },
         [&] { return BindPartLfoShape(p, p.ChorusShape1[1][0], 1.0f).Base; }},
        {"envelope", B::Frames300, top(B::Frames300, 3), [&] { p.EnvCurve[2][1] = 94 + 3; },
         [&] { return BindEnvelopeCurve(&v, p, p.EnvCurve[2][1], 1.0f).Base; }},
        {"shaper", B::Frames95, top(B::Frames95, 1), [&] { p.ShaperCurve[0] = 650; },
         [&] { return BindTransferCurve(&v, p, p.ShaperCurve[0], 1.0f).Base; }},
        {"matrix", B::AnalogSaw, top(B::AnalogSaw, 0), [&] { p.ModCurve[7][3] = 41; },
         [&] {
             BindModCurve(&v, p, g, 3, p.ModCurve[7][3], 1.0f);
             return GatherOffset(g.CurveBase[3]);
         }},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.binder);
        c.set();
        EXPECT_FALSE(fresh.BuiltInReady(c.table));
        const GatherOffset before = c.bind();
        EXPECT_NE(before, c.real) << "bound to a table nobody built";
        EXPECT_EQ(before, fresh.ReadyBase(c.real)) << "its silent stand-in";
    }
    PrepareSharedTables(p);
    for (const Case& c : cases) {
        SCOPED_TRACE(c.binder);
        EXPECT_TRUE(fresh.BuiltInReady(c.table)) << "the preparation builds what the patch names";
        EXPECT_EQ(c.bind(), c.real);
    }
    SetPreparationTables(&test::SharedTables());
}

// The effects' LFO shapes name tables too: the preparation builds the table each shape field names,
// whichever lane or row holds the id (the effect LFOs bind their shapes on the rendering thread,
// where nothing may be built).
TEST(VoiceBinding, ThePreparationBuildsTheTablesTheEffectShapesName) {
    using B = XDspTables;
    struct Case {
        const char* field;
        void (*set)(XPatch& p, int32_t id);
    };
    const Case cases[] = {
        {"PhaserShape main left", [](XPatch& p, int32_t id) { p.PhaserShape[0] = id; }},
        {"PhaserShape aux right", [](XPatch& p, int32_t id) { p.PhaserShape[3] = id; }},
        {"ChorusShape1 row 2", [](XPatch& p, int32_t id) { p.ChorusShape1[1][2] = id; }},
        {"ChorusShape2 row 1", [](XPatch& p, int32_t id) { p.ChorusShape2[0][1] = id; }},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.field);
        PrepareScope scope;
        XGlobalMemory pool(ProcessAddressSpace(), 256 * XGlobalMemory::kMiB);
        XPoolWaveMemory memory(pool);
        XDspTableSettings settings;
        settings.MaxWindow = 15;
        XDspTables fresh(memory, settings, "");
        SetPreparationTables(&fresh);
        TestPart part;
        XPatch& p = part.p();
        c.set(p, 27 + 3); // a frame of the 46-frame set
        EXPECT_FALSE(fresh.BuiltInReady(B::Frames46));
        EXPECT_TRUE(PrepareSharedTables(p));
        EXPECT_TRUE(fresh.BuiltInReady(B::Frames46)) << "the preparation builds what the shape names";
        SetPreparationTables(&test::SharedTables());
    }
}

TEST(VoiceBinding, ShapeLimitScale) {
    EXPECT_FLOAT_EQ(ShapeLimitScale(0.5f, 8191.0f), 4095.5f);
    EXPECT_FLOAT_EQ(ShapeLimitScale(-0.5f, 8191.0f), 4096.0f);
    EXPECT_FLOAT_EQ(ShapeLimitScale(3.0f, 8191.0f), 8192.0f);
    EXPECT_FLOAT_EQ(ShapeLimitScale(-1.0f, 0.0f), 0.0f);
    EXPECT_FLOAT_EQ(ShapeLimitScale(1.0f, 100.0f), 100.0f);
}

TEST(VoiceBinding, VoiceSignalChannels) {
    PrepareScope scope;
    TestPart part;
    XPatch& p = part.p();
    TestVoice tv(p);
    XVoice& v = tv.v();
    const ParameterOffsetTables& ids = PreparationIds();
    EXPECT_EQ(VoiceSignalAddress(v, p, 16), &p.InputVector[0]);
    EXPECT_EQ(VoiceSignalAddress(v, p, 12), &v.Output[0]);
    EXPECT_EQ(VoiceSignalAddress(v, p, 26), &v.Bind.ModRoutes[0].Output[0]); // ModMatrix row 1
    EXPECT_EQ(VoiceSignalAddress(v, p, 42), &v.Bind.OffModRoutes.Output[0]);
    EXPECT_EQ(VoiceSignalAddress(v, p, 60), part.zero);
    EXPECT_EQ(VoiceSignalAddress(v, p, 65 + 44), ids.ResolveSignalSource(&v, p, 45));
    EXPECT_EQ(VoiceSignalAddress(v, p, 192 + 284), &v.Sign);
    EXPECT_EQ(*VoiceSignalAddress(v, p, 0), 0.0f);
}

TEST(VoiceBinding, JoiningAPartSeedsTheRandomState) {
    PrepareScope scope;
    TestPart part;
    PreparePatch(part.p());
    TestVoice a(part.p()), b(part.p());
    for (const XVoice* v : {&a.v(), &b.v()})
        for (int l = 0; l < 4; ++l) {
            EXPECT_LT(v->OscPhase[l], 0x7FFFFFFFu);
            EXPECT_GE(v->LfoPhase[l], 0.0f);
            EXPECT_LT(v->LfoPhase[l], 1.0f);
            EXPECT_NE(v->Bind.NoiseState[l], 0u);
            for (int k = 0; k < 3; ++k) {
                EXPECT_NE(v->Bind.DriftState[k][l], 0u);
                EXPECT_GE(v->Bind.DriftOffset[k][l], -0.5f);
                EXPECT_LT(v->Bind.DriftOffset[k][l], 0.5f);
            }
        }
    // Two voices start apart.
    EXPECT_NE(a.v().OscPhase[0], b.v().OscPhase[0]);
    EXPECT_NE(a.v().Bind.DriftState[0][0], b.v().Bind.DriftState[0][0]);
    EXPECT_EQ(VoiceState(a.v()), kStageFree);
}

TEST(VoiceBinding, RateChangesFlagTheVoicesForBinding) {
    PrepareScope scope;
    TestPart part;
    XPatch& p = part.p();
    TestVoice a(p), b(p), c(p);
    p.BoundVoices[0] = &a.v();
    p.BoundVoices[1] = &b.v();
    p.BoundVoices[2] = &c.v();
    p.LastVoice = 1;
    PrepareSampleRates(p);
    EXPECT_EQ(a.v().Bind.Rebind, 1);
    EXPECT_EQ(b.v().Bind.Rebind, 1);
    EXPECT_EQ(c.v().Bind.Rebind, 0); // beyond the part's last voice
}

TEST(VoiceBinding, PolyphonyPlans) {
    const struct {
        int32_t polyphony, last;
        bool apply;
        int32_t newLast;
        bool resize;
    } cases[] = {
        {0, 15, false, 15, false},                           // Polyphony 0 leaves the count alone
        {-3, 15, false, 15, false}, {8, 15, true, 7, false}, // 16 -> 8 voices keeps them allocated
        {8, 31, true, 7, true},                              // from 32 voices the part shrinks
        {32, 15, true, 31, true},                            // growing always resizes
        {16, 15, true, 15, false},  {20, 19, true, 19, false},
        {17, 19, true, 16, true},   {500, 15, true, 127, true}, // held to the part's 128 voices
        {1, -1, true, 0, true},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(std::to_string(c.polyphony) + " from index " + std::to_string(c.last));
        const XPolyphonyPlan plan = PlanPatchPolyphony(c.polyphony, c.last);
        EXPECT_EQ(plan.Apply, c.apply);
        if (!c.apply) continue;
        EXPECT_EQ(plan.Previous, c.last);
        EXPECT_EQ(plan.Last, c.newLast);
        EXPECT_EQ(plan.Resize, c.resize);
    }
}

} // namespace
} // namespace mv
