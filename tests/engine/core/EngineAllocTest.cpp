// Rendering and event intake allocate nothing: every allocation of this program is counted
// while blocks are processed.
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <vector>

#include "engine/dsp/effects/PatchEffects.h"
#include "engine/dsp/prepare/PatchPrepare.h"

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

namespace {

// Part 1's main output for a short note, its patch with delay 1 at 0.1 s (and optionally every
// other effect) on the part's real render path.
std::vector<float> RenderWithEffects(float rate, bool delay, bool all, long* allocations) {
    mvtest::EngineKit kit("", rate, 256);
    kit.preparePart(1, true, false, 8);
    kit.synth->LockEngine();
    mv::XPatch& p = *kit.synth->Parts[0]->Patch;
    for (int l = 0; l < 4; ++l) {
        p.DelayWet[l] = delay ? 1.0f : 0.0f;
        p.DelayTime[l] = 0.1f;
        p.DelayFeedback[l] = 0.0f;
        if (all) p.ChorusWet[l] = p.PhaserWet[l] = p.ReverbWet[l] = p.TimeverbWet[l] = 0.3f;
    }
    p.Oversample |= all ? 8 : 0; // and the effect stage per render step
    mv::PreparePatch(p);
    mv::CreatePatchEffects(p, true);
    p.DspSlots.Kernel = mvtest::TestKernel; // the preparation chose the patch's own kernel again
    kit.synth->UnlockEngine();
    kit.note(0, 60, 100, 0);
    kit.render();
    std::vector<float> out;
    out.reserve(size_t(0.3f * rate) + 512); // no growth while allocations are counted
    out.assign(kit.out(0).begin(), kit.out(0).end());
    kit.send(0x80, 60, 0, 0);
    kit.render();
    out.insert(out.end(), kit.out(0).begin(), kit.out(0).end());
    mvtest::StartCountingAllocations();
    while (out.size() < size_t(0.3f * rate)) {
        kit.renderOnly();
        out.insert(out.end(), kit.out(0).begin(), kit.out(0).end());
    }
    *allocations = mvtest::StopCountingAllocations();
    return out;
}

TEST(EngineEffects, TheDelayEchoesOnThePartsRenderPathWithoutAllocating) {
    for (float rate : {44100.0f, 96000.0f}) {
        SCOPED_TRACE(rate);
        long allocations = 0;
        const std::vector<float> dry = RenderWithEffects(rate, false, false, &allocations);
        const std::vector<float> wet = RenderWithEffects(rate, true, false, &allocations);
        EXPECT_EQ(allocations, 0);
        // The two renders differ by the echo alone: nothing before 0.1 s, the note after it.
        const size_t echo = size_t(0.1f * rate);
        float before = 0.0f, after = 0.0f;
        for (size_t n = 0; n < echo - 2; ++n) before = std::max(before, std::fabs(wet[n] - dry[n]));
        for (size_t n = echo; n < echo + 256; ++n) after = std::max(after, std::fabs(wet[n] - dry[n]));
        EXPECT_LT(before, 1e-6f);
        EXPECT_GT(after, 0.01f);
        // Every effect, per render step: still nothing allocated, the output finite.
        const std::vector<float> all = RenderWithEffects(rate, true, true, &allocations);
        EXPECT_EQ(allocations, 0);
        for (float x : all) ASSERT_TRUE(std::isfinite(x));
    }
}

} // namespace
