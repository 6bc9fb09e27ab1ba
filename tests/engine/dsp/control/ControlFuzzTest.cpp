// Random patch values, NaN and infinity among them, never make a control output non-finite: every
// state and output of the LFOs, envelopes, lag, sample-and-hold, matrices and modifiers, and the
// destinations the routes add to, stay finite through note starts, ticks, releases and retunes.
#include <gtest/gtest.h>

#include <cmath>
#include <cstddef>
#include <string>

#include "ControlTestSupport.h"
#include "tests/engine/dsp/prepare/PatchDice.h"

namespace mv {
namespace {

using test::ControlRig;
using test::PatchDice;

// The float fields of a block from field first up to (not including) field last.
template <class Block>
void ExpectFinite(const Block& block, size_t first, size_t last, const std::string& what) {
    const auto* bytes = reinterpret_cast<const char*>(&block);
    for (size_t at = first; at < last; at += 4) {
        float x;
        std::memcpy(&x, bytes + at, 4);
        ASSERT_TRUE(std::isfinite(x)) << what << " at byte " << at << ": " << x;
    }
}

void ExpectControlsFinite(const XVoice& v) {
    ExpectFinite(v.Lfo, offsetof(XLfoBlock, PhaseInput), sizeof(XLfoBlock), "LFO");
    ExpectFinite(v.AuxLfo, offsetof(XLfoBlock, PhaseInput), sizeof(XLfoBlock), "aux LFO");
    for (const XEnvBlock* e : {&v.Env, &v.AuxEnv}) {
        ExpectFinite(*e, 0, offsetof(XEnvBlock, CurveBase), "envelope");
        ExpectFinite(*e, offsetof(XEnvBlock, StageRateInput), sizeof(XEnvBlock), "envelope inputs");
    }
    ExpectFinite(v.Lag, 0, sizeof(XLagBlock), "lag");
    ExpectFinite(v.SampleHold, 0, sizeof(XSampleHoldBlock), "sample-and-hold");
    ExpectFinite(v.Matrix, 0, sizeof(XMatrixBlock), "matrix");
    for (int l = 0; l < 4; ++l) {
        ASSERT_TRUE(std::isfinite(v.LfoPhase[l]));
        ASSERT_TRUE(std::isfinite(v.AuxLfoPhase[l]));
        ASSERT_TRUE(std::isfinite(v.Modifier[l]));
        ASSERT_GE(v.EnvStage[l], 0);
        ASSERT_LE(v.EnvStage[l], 160);
    }
    auto routes = [](const XRouteGroup& g) {
        for (int l = 0; l < 4; ++l) {
            ASSERT_TRUE(std::isfinite(g.Output[l]));
            ASSERT_TRUE(std::isfinite(g.Applied2[l]));
            for (const float* cell : {g.Dest[l], g.Dest2[l]}) {
                if (!cell) continue;
                ASSERT_TRUE(std::isfinite(*cell));
            }
        }
    };
    for (const XRouteGroup& g : v.Bind.ModRoutes) routes(g);
    for (const XRouteGroup& g : v.Bind.MidiModRoutes) routes(g);
    for (const XRouteGroup& g : v.Bind.NoteModRoutes) routes(g);
    routes(v.Bind.OffModRoutes);
}

TEST(ControlModules, RandomPatchValuesKeepEveryControlOutputFinite) {
    ControlRig rig;
    XPatch& p = rig.p();
    XVoice& v = rig.v();
    PatchDice dice(9001);
    const int32_t kControlRates[] = {0, 1, 3, 16};
    for (int round = 0; round < 150; ++round) {
        SCOPED_TRACE("round " + std::to_string(round));
        if (round % 10 == 0) InitPartPatch(XPartRouting{-1, 0}, p, false);
        dice.Scramble(p, round % 3 == 0 ? 0.5 : 0.1, true, false);
        // Frame counts the test can run; the rest is as random as the dice make it.
        p.ControlRate = kControlRates[dice.Below(std::size(kControlRates))];
        p.Oversample = int32_t(dice.Below(3));
        rig.Prepare();
        rig.p().ControllerValues[1] = dice.Float(false);
        rig.p().ControllerValues[129] = dice.Float(false);

        rig.NoteOn(int(dice.Below(128)), 1 + int(dice.Below(127)));
        rig.Tick(40);
        ExpectControlsFinite(v);
        MidiModControl(&v, &p, nullptr);
        FxModControl(p);
        if (dice.Chance(0.3)) VoiceNoteOnDeclick(v, int(dice.Below(128)), 100);
        if (dice.Chance(0.3)) VoiceNoteOnTrueMono(v, int(dice.Below(128)), 100);
        rig.Tick(20);
        ExpectControlsFinite(v);
        rig.NoteOff();
        rig.Tick(40);
        ExpectControlsFinite(v);
        for (int l = 0; l < 4; ++l) ASSERT_TRUE(std::isfinite(p.Voicing.LfoPhase[l]));
        if (HasFatalFailure()) return;
    }
}

} // namespace
} // namespace mv
