// The engine's side of the toolkit link on a real engine: a binding of the toolkit bound to a
// part record marks the part and the engine modified, finds the record's lists and part index,
// and writes derived rates by the engine's bases and rate.
#include "engine/plugin/ToolkitEngineLink.h"
#include "gui/XParamSlider.h"
#include "tests/support/EngineTestKit.h"

#include <gtest/gtest.h>

#include <cstddef>

namespace {

TEST(ToolkitEngineLink, ServesBindingsOfARealPart) {
    mvtest::EngineKit kit("", 48000.0f);
    mv::XToolkitEngineLink link(*kit.synth);
    mv::XMulti& part = *kit.synth->Parts[0];
    mv::XPatch& p = *part.Patch;
    ASSERT_NE(p.RandomizerList, nullptr);
    EXPECT_EQ(link.PartIndex(&p), 1);
    EXPECT_EQ(link.RandomizerList(&p), p.RandomizerList);
    EXPECT_EQ(link.SectionList(&p), p.SectionList);
    p.Randomizator = 0.75f;
    EXPECT_FLOAT_EQ(link.Randomizator(&p), 0.75f);
    EXPECT_FLOAT_EQ(link.RateFromRealSampleBase(480.0f), 480.0f * 44100.0f / 48000.0f);
    p.Oversample = 1;
    EXPECT_FLOAT_EQ(link.RateFromOversampleBase(&p, 480.0f), 480.0f * 44100.0f / (2.0f * 48000.0f));
    for (int i = 0; i < 1000; ++i) {
        const float r = link.Random();
        ASSERT_GE(r, 0.0f);
        ASSERT_LT(r, 1.0f);
    }

    // A slider bound to the part's Randomizator field through the link.
    part.Modified = false;
    mv::XParamSlider slider(nullptr, "Randomizator", 0, 0, -1.0, 1.0);
    slider.Synthesizer = &link;
    slider.Offset = int32_t(offsetof(mv::XPatch, Randomizator));
    slider.BindRecord(&p, &part);
    EXPECT_EQ(slider.UndoIndex, 0);
    slider.SetValueWrite(false, true, -0.5f, 0);
    EXPECT_FLOAT_EQ(p.Randomizator, -0.5f);
    EXPECT_TRUE(part.Modified);
    EXPECT_FALSE(link.NotificationInProgress());
}

} // namespace
