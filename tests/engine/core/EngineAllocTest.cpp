// Rendering and event intake allocate nothing: every allocation of this program is counted
// while a block is processed.
#include <gtest/gtest.h>

#include <atomic>
#include <cstdlib>
#include <new>

#include "tests/support/EngineTestKit.h"

namespace {
std::atomic<bool> counting{false};
std::atomic<long> allocations{0};
} // namespace

void* operator new(size_t size) {
    if (counting.load(std::memory_order_relaxed)) allocations.fetch_add(1);
    if (void* p = std::malloc(size ? size : 1)) return p;
    throw std::bad_alloc();
}
void* operator new[](size_t size) {
    return operator new(size);
}
void* operator new(size_t size, std::align_val_t align) {
    if (counting.load(std::memory_order_relaxed)) allocations.fetch_add(1);
    size_t a = size_t(align);
    if (void* p = std::aligned_alloc(a, (size + a - 1) / a * a)) return p;
    throw std::bad_alloc();
}
void* operator new[](size_t size, std::align_val_t align) {
    return operator new(size, align);
}
void operator delete(void* p) noexcept {
    std::free(p);
}
void operator delete[](void* p) noexcept {
    std::free(p);
}
void operator delete(void* p, size_t) noexcept {
    std::free(p);
}
void operator delete[](void* p, size_t) noexcept {
    std::free(p);
}
void operator delete(void* p, std::align_val_t) noexcept {
    std::free(p);
}
void operator delete[](void* p, std::align_val_t) noexcept {
    std::free(p);
}
void operator delete(void* p, size_t, std::align_val_t) noexcept {
    std::free(p);
}
void operator delete[](void* p, size_t, std::align_val_t) noexcept {
    std::free(p);
}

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
        allocations = 0;
        counting = true;
        for (int b = 0; b < 50; ++b) {
            if (b % 10 == 0) kit.dispatch(vst::effProcessEvents, 0, 0, list);
            kit.renderOnly();
        }
        counting = false;
        EXPECT_EQ(allocations.load(), 0);
        EXPECT_NE(kit.out(0)[100], 0.0f); // it did render sound
    }
}

} // namespace
