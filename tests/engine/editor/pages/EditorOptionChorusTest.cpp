// The chorus page's sections: which voice each edits, and the values its controls reset to.
#include "engine/editor/pages/EditorOptionChorus.h"

#include <gtest/gtest.h>

#include <cstddef>
#include <cstring>
#include <set>
#include <utility>

#include "engine/patch/PatchInit.h"
#include "engine/patch/XPatch.h"

namespace {

using mv::kChorusControls;
using mv::kChorusSections;
using mv::XChorusControl;
using mv::XChorusSection;

const XChorusControl& Control(const char* caption) {
    for (const XChorusControl& c : kChorusControls)
        if (std::string(c.Caption) == caption) return c;
    ADD_FAILURE() << "no control " << caption;
    return kChorusControls[0];
}

TEST(EditorOptionChorus, SectionsEditTheirVoice) {
    struct Case {
        size_t Index;
        const char* Caption;
        int Unit, Voice;
    };
    const Case cases[] = {
        {0, "Chorus #1 [A]", 0, 1}, {4, "Chorus #1 [B]", 0, 3}, {5, "Chorus #2 [B]", 0, 4},
        {3, "Chorus #4 [A]", 1, 2}, {7, "Chorus #4 [B]", 1, 4},
    };
    const XChorusControl& time = Control("Time");
    for (const Case& c : cases) {
        const XChorusSection& s = kChorusSections[c.Index];
        EXPECT_EQ(mv::ChorusSectionCaption(s), c.Caption);
        EXPECT_EQ(mv::ChorusFieldOffset(time, s),
                  int32_t(offsetof(mv::XPatch, ChorusTime) + sizeof(float) * (c.Unit * 4 + c.Voice - 1)))
            << c.Caption;
    }
    // Every control of every section binds a field of its own.
    std::set<int32_t> fields;
    std::set<std::pair<int, int>> voices;
    for (const XChorusSection& s : kChorusSections) {
        voices.insert({s.Unit, s.Voice});
        for (const XChorusControl& c : kChorusControls)
            EXPECT_TRUE(fields.insert(mv::ChorusFieldOffset(c, s)).second) << c.Caption;
    }
    EXPECT_EQ(voices.size(), 8u);
}

// A reset restores what a fresh patch holds for that voice.
TEST(EditorOptionChorus, DefaultsAreThoseOfANewPatch) {
    const mv::XPatch& fresh = mv::DefaultsPatch();
    const auto* bytes = reinterpret_cast<const unsigned char*>(&fresh);
    for (const char* caption : {"Time", "Rate1", "Rate2", "StartPhase1", "StartPhase2"}) {
        const XChorusControl& c = Control(caption);
        std::set<float> seen;
        for (const XChorusSection& s : kChorusSections) {
            float stored = 0;
            std::memcpy(&stored, bytes + mv::ChorusFieldOffset(c, s), sizeof stored);
            EXPECT_EQ(mv::ChorusControlDefault(c, s), stored)
                << caption << " " << mv::ChorusSectionCaption(s);
            seen.insert(stored);
        }
        EXPECT_GT(seen.size(), 1u) << caption << ": the voices differ";
    }
    EXPECT_EQ(mv::ChorusControlDefault(Control("Depth2"), kChorusSections[6]), 0.005f);
    // Typed values may pass the travel up to the limit: 0.5 s of delay is accepted.
    const XChorusControl& time = Control("Time");
    EXPECT_LT(time.Hi, 0.5f);
    EXPECT_GE(time.LimitHi, 0.5f);
}

} // namespace
