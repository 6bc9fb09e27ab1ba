// Rendering and event intake allocate nothing: every allocation of this program is counted
// while blocks are processed.
#include <gtest/gtest.h>

#include "tests/support/AllocationCounter.h"
#include "tests/support/EngineTestKit.h"

namespace {

TEST(EngineAlloc, RenderingAndEventsAllocateNothing) {
    for (const char* settings :
         {"", "[Engine]\nDAWThreading=1\nQueue=64\n", "[Engine]\nDAWThreading=1\n[MIDI]\nDeltaFrames=0\n"}) {
        SCOPED_TRACE(settings);
        mvtest::EngineKit kit(settings, 44100.0f, 128);
        for (int n = 1; n <= kit.synth->PartCount; ++n) kit.preparePart(n, true, true, 8);
        // The event block is built before counting starts.
        std::vector<vst::VstMidiEvent> events(24);
        std::vector<char> block(sizeof(vst::VstEvents) + sizeof(void*) * events.size());
        auto* list = reinterpret_cast<vst::VstEvents*>(block.data());
        list->numEvents = int32_t(events.size());
        auto** slots = reinterpret_cast<vst::VstEvent**>(block.data() + offsetof(vst::VstEvents, events));
        for (size_t i = 0; i < events.size(); ++i) {
            vst::VstMidiEvent& e = events[i];
            e.type = vst::kVstMidiType;
            e.byteSize = sizeof(vst::VstMidiEvent) - 8;
            e.deltaFrames = int32_t(i * 5);
            const bool on = i % 3 != 2;
            e.midiData[0] = char((on ? 0x90 : 0xB0) | (i % 8));
            e.midiData[1] = char(on ? 40 + i : 1);
            e.midiData[2] = char(on ? 100 : 64);
            slots[i] = reinterpret_cast<vst::VstEvent*>(&e);
        }
        kit.renderOnly();
        mvtest::StartCountingAllocations(); // the counter sees allocations at all
        int* volatile probe = new int(1);
        delete probe;
        ASSERT_EQ(mvtest::StopCountingAllocations(), 1);
        mvtest::StartCountingAllocations();
        for (int b = 0; b < 50; ++b) {
            if (b % 10 == 0) kit.dispatch(vst::effProcessEvents, 0, 0, list);
            kit.renderOnly();
        }
        EXPECT_EQ(mvtest::StopCountingAllocations(), 0);
        EXPECT_NE(kit.out(0)[100], 0.0f); // it did render sound
    }
}

} // namespace
