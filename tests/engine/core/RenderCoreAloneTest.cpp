// The render core on its own, linked without the plug-in surface and the toolkit: the first engine
// of the process opens as a host opens it, plays in the tuning of the settings it is handed (it
// reads no settings file) and sounds a note, has no editor object, and its open notes that the
// toolkit's services were never installed (the library's first open must have them).
#include "common/CommonUnit.h"
#include "engine/core/EngineServices.h"
#include "engine/core/InstallCheck.h"
#include "tests/support/EngineTestKit.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <string>
#include <vector>

namespace {

TEST(RenderCoreAlone, OpensTunesAndRendersWithTheHeadlessServices) {
    mv::CoreSettings settings;
    settings.BaseNote = 60;
    settings.BasePitch = 261.5;
    // The process's settings file says otherwise: the core never reads it.
    mvtest::EngineKitOf<mv::XSynthCore> kit(settings,
                                            "[Engine]\nBaseNote=48\nBasePitch=100\nDAWThreading=1\n");
    EXPECT_EQ(kit.synth->OutputChannels(), 2) << "the single-engine mode the handed settings give";
    // The tuning reference of the process's first engine fills the note table, with no toolkit
    // reading its settings.
    EXPECT_FLOAT_EQ(mv::NoteFrequency(60), 261.5f);
    EXPECT_FLOAT_EQ(mv::NoteFrequency(72), 523.0f);

    EXPECT_EQ(kit.synth->Interface, nullptr);
    const std::vector<std::string> missing = mv::MissingInstalls();
    EXPECT_NE(std::find(missing.begin(), missing.end(), "EngineServices.Toolkit"), missing.end());

    kit.preparePart(1, true, false);
    kit.note(0, 60, 100, 0);
    kit.render();
    for (int b = 0; b < 3; ++b) kit.renderOnly();
    EXPECT_NEAR(kit.out(0).back(), mvtest::PartLevel(1), 1e-2f) << "part 1's voice sounds on the main output";
}

} // namespace
