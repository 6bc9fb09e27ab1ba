// The part's MIDI handlers, note routing and the voice frame allocate nothing.
#include "PartTestSupport.h"
#include "tests/support/AllocationCounter.h"

namespace mvtest {
namespace {

// A pass over the handlers, with voices stolen and releases held back, runs between two readings
// of the allocation counter.
TEST(PartAllocation, HandlersRoutingAndFramesAllocateNothing) {
    PartRig rig(2, 16);
    mv::XPatch& p = rig.patch(1);
    // A count of 2 starts three voices a note, so twelve keys ask for at least 36 of the 16 voices
    // and stealing runs too.
    p.UnisonoVoices = 2;
    p.Declicker = 1;
    // The 127 ends the chord: key 40 gives 40 and 44.
    const int32_t chord[8] = {0, 4, 127, 0, 0, 0, 0, 0};
    std::copy(chord, chord + 8, p.ChordMemNote);
    rig.part(1).AssignPartChannels();
    int window = 0;
    rig.part(1).EditorForm = &window;
    mv::ProcessValues().ProgramChange = true;
    mv::F4 sums[4] = {};
    float levels = 0.0f;

    // The counter sees allocations at all.
    StartCountingAllocations();
    int* volatile probe = new int(1); // volatile: the compiler may not drop the pair
    delete probe;
    // A counter that missed this pair would let the zero below pass for nothing.
    ASSERT_EQ(StopCountingAllocations(), 1);

    StartCountingAllocations();
    for (int round = 0; round < 4; ++round) {
        for (int n = 0; n < 12; ++n) rig.noteOn(1, 40 + 3 * n, 90);
        rig.controller(1, 64, 127);
        // The pedal is down, so these releases stay pending until controller 64 returns to 0.
        for (int n = 0; n < 12; n += 2) rig.noteOff(1, 40 + 3 * n);
        rig.controller(1, 98, 3);
        rig.controller(1, 6, 20);
        rig.controller(1, 38, 7);
        rig.send(1, 0xE0, 12, 70);
        rig.send(1, 0xD0, 50, 0);
        rig.send(1, 0xA0, 43, 20);
        rig.send(1, 0xC0, 4, 0);
        rig.send(1, 0xF2, 0, 0);
        rig.send(1, 0xFA, 0, 0);
        for (int f = 0; f < 8; ++f)
            for (int k = rig.patch(1).LastVoice; k >= 0; --k)
                mv::VoiceFrame(rig.voiceOf(1, k), p, nullptr, sums, 2, &levels);
        uint8_t m[4] = {0x90, 70, 100, 0};
        mv::XMulti::ForwardToPartChain(rig.part(1).Arpeggiator, m);
        rig.controller(1, 64, 0);
        rig.controller(1, 123, 0);
    }
    EXPECT_EQ(StopCountingAllocations(), 0);
    // Had the notes been filtered out, zero allocations would prove nothing.
    EXPECT_GT(Calls().count("on") + Calls().count("declick"), 40) << "the round did route notes";
}

} // namespace
} // namespace mvtest
