// The patches the repository ships (the default patch and the demo's) load through the patch
// reader, select the oscillator members that exist, and play their oscillators at the pitch the
// patch asks for.
#include <gtest/gtest.h>

#include <cmath>
#include <string>

#include "OscTestSupport.h"
#include "engine/patchfiles/PatchFiles.h"
#include "tests/support/BuiltPaths.h"

namespace mv::test {
namespace {

struct Shipped {
    const char* File;
    int32_t OscMode, AuxOscMode;
    XVoiceRoutine Render, AuxRender;
    float OscSemitones, AuxSemitones; // pitch of lane 1 against the key
};

TEST(ShippedPatches, LoadAndPlayTheirOscillators) {
    const Shipped patches[] = {
        {"MervalundaPatches/Mervalunda.zq", 1, 2, OscWaveRender, AuxOscSawWaveRender, 0.0f, 0.07f},
        {"Demo Lead.zq", 1, 2, OscWaveRender, AuxOscSawWaveRender, 0.0f, 12.05f},
        {"Demo Bass.zq", 17, 2, OscWavePwRender, AuxOscSawWaveRender, 0.0f, -12.0f},
        {"Demo Pad.zq", 2, 0, OscWaveRender, nullptr, -0.08f, 0.0f},
    };
    for (const Shipped& s : patches) {
        SCOPED_TRACE(s.File);
        OscRig rig;
        XPatch& p = rig.p();
        EXPECT_TRUE(LoadPatchFile(
            nullptr, p, std::string(mvtest::FromProgram(MV_SHIPPED_DATA)) + "/" + s.File, kNormalMode, true));
        EXPECT_EQ(p.OscMode, s.OscMode);
        EXPECT_EQ(p.AuxOscMode, s.AuxOscMode);
        rig.Start(69);
        EXPECT_EQ(p.DspSlots.OscRender, s.Render);
        if (s.AuxRender) {
            EXPECT_EQ(p.DspSlots.AuxOscRender, s.AuxRender);
        }
        const auto main = rig.RenderLanes(1 << 14, false);
        EXPECT_NEAR(PeakFrequency(main[0], rig.Rate()), 440.0 * std::exp2(s.OscSemitones / 12.0), 0.5);
        if (s.AuxRender) {
            const auto aux = rig.RenderLanes(1 << 14, true);
            EXPECT_NEAR(PeakFrequency(aux[0], rig.Rate()), 440.0 * std::exp2(s.AuxSemitones / 12.0), 1.0);
        }
    }
}

} // namespace
} // namespace mv::test
