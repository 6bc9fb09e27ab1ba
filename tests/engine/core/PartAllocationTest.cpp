// The part's MIDI handlers, note routing and the voice frame allocate nothing.
#include <atomic>
#include <cstdlib>
#include <new>

#include "PartTestSupport.h"

namespace {

std::atomic<bool> counting{false};
std::atomic<int> allocations{0};

void* Allocate(size_t size) {
    if (counting.load(std::memory_order_relaxed)) allocations.fetch_add(1);
    if (void* p = std::malloc(size ? size : 1)) return p;
    throw std::bad_alloc();
}

} // namespace

void* operator new(size_t size) {
    return Allocate(size);
}
void* operator new[](size_t size) {
    return Allocate(size);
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
void* operator new(size_t size, std::align_val_t align) {
    if (counting.load(std::memory_order_relaxed)) allocations.fetch_add(1);
    const size_t a = size_t(align);
    if (void* p = std::aligned_alloc(a, (size + a - 1) / a * a)) return p;
    throw std::bad_alloc();
}
void operator delete(void* p, std::align_val_t) noexcept {
    std::free(p);
}
void operator delete(void* p, size_t, std::align_val_t) noexcept {
    std::free(p);
}

namespace mvtest {
namespace {

TEST(PartAllocation, HandlersRoutingAndFramesAllocateNothing) {
    PartRig rig(2, 16);
    mv::XPatch& p = rig.patch(1);
    p.UnisonoVoices = 2;
    p.Declicker = 1;
    const int32_t chord[8] = {0, 4, 127, 0, 0, 0, 0, 0};
    std::copy(chord, chord + 8, p.ChordMemNote);
    rig.part(1).AssignPartChannels();
    int window = 0;
    rig.part(1).EditorForm = &window;
    mv::ProcessValues().ProgramChange = true;
    __m128 sums[4] = {};
    float levels = 0.0f;

    // The counter sees allocations at all.
    counting = true;
    int* volatile probe = new int(1); // volatile: the compiler may not drop the pair
    delete probe;
    counting = false;
    ASSERT_EQ(allocations.exchange(0), 1);

    counting = true;
    for (int round = 0; round < 4; ++round) {
        for (int n = 0; n < 12; ++n) rig.noteOn(1, 40 + 3 * n, 90);
        rig.controller(1, 64, 127);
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
    counting = false;
    EXPECT_EQ(allocations.load(), 0);
    EXPECT_GT(Calls().count("on") + Calls().count("declick"), 40) << "the round did route notes";
}

} // namespace
} // namespace mvtest
