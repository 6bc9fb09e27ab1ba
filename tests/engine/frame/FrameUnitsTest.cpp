#include <gtest/gtest.h>

#include <algorithm>
#include <bit>
#include <cmath>
#include <cstdlib>
#include <memory>
#include <string>
#include <thread>
#include <vector>

#include "engine/frame/EngineState.h"
#include "engine/frame/HalfbandDecimator.h"
#include "engine/frame/MidiFrameQueue.h"
#include "engine/frame/WorkerMidiQueue.h"
#include "platform/os/Thread.h"
#include "platform/os/VirtualMemory.h"

namespace mv {
namespace {

float lane0(__m128 v) {
    return _mm_cvtss_f32(v);
}

// Amplitude of a decimated sine whose frequency is a fraction of the oversampled rate.
float decimatedAmplitude(int oversample, double cyclesPerInputSample) {
    HalfbandState state;
    InitHalfbandState(state, oversample);
    double power = 0;
    int counted = 0;
    for (int n = 0; n < 4000; ++n) {
        float s1 = float(std::sin(2 * M_PI * cyclesPerInputSample * (2 * n)));
        float s2 = float(std::sin(2 * M_PI * cyclesPerInputSample * (2 * n + 1)));
        float y = lane0(Decimate(state, _mm_set1_ps(s1), _mm_set1_ps(s2)));
        if (n >= 1000) {
            power += double(y) * y;
            ++counted;
        }
    }
    return float(std::sqrt(2 * power / counted)); // amplitude from the mean power
}

TEST(HalfbandDecimator, PassesLowBandAndRejectsImage) {
    for (int oversample : {1, 4}) {
        EXPECT_NEAR(decimatedAmplitude(oversample, 0.02), 1.0f, 0.01f) << oversample;
        EXPECT_NEAR(decimatedAmplitude(oversample, 0.15), 1.0f, 0.02f) << oversample;
        // Above a quarter of the input rate the content would alias: it must be gone.
        EXPECT_LT(decimatedAmplitude(oversample, 0.35), 0.01f) << oversample;
        EXPECT_LT(decimatedAmplitude(oversample, 0.45), 0.001f) << oversample;
    }
    HalfbandState state;
    InitHalfbandState(state, 0);
    float dc = 0;
    for (int n = 0; n < 500; ++n) dc = lane0(Decimate(state, _mm_set1_ps(1), _mm_set1_ps(1)));
    EXPECT_NEAR(dc, 1.0f, 1e-4f);
}

TEST(MidiFrameQueue, FramesAndOverflow) {
    MidiFrameQueue q(32 * 64);
    // Seventeen messages for frame 2: the last spills into frame 3's cells.
    for (int i = 0; i < 17; ++i) ASSERT_TRUE(q.push(2, 0x90u | uint32_t(i) << 8));
    ASSERT_TRUE(q.push(3, 0x80u));
    std::vector<uint32_t> got;
    auto take = [&](uint32_t m) {
        got.push_back(m);
        return true;
    };
    EXPECT_EQ(q.dispatchFrame(0, false, take), 0);
    EXPECT_EQ(q.dispatchFrame(2, false, take), 16);
    EXPECT_EQ(q.dispatchFrame(3, false, take), 2);
    ASSERT_EQ(got.size(), 18u);
    EXPECT_EQ(got[16], 0x90u | 16u << 8); // one frame late
    EXPECT_EQ(got[17], 0x80u);
    EXPECT_EQ(q.dispatchFrame(3, false, take), 0); // cells were cleared
    EXPECT_FALSE(q.push(0, 0x00));                 // would read as a free cell

    // The queue's last frame cannot spill past the end; stamps beyond the queue land there.
    MidiFrameQueue small(32 * 4);
    const int32_t last = small.cells() / 16 - 1;
    for (int i = 0; i < 15; ++i) ASSERT_TRUE(small.push(last, 0xB0));
    EXPECT_TRUE(small.push(1 << 30, 0xB1));
    EXPECT_FALSE(small.push(last, 0xB0));
    EXPECT_TRUE(small.push(-5, 0xB2)); // before the block: its first frame
    got.clear();
    EXPECT_EQ(small.dispatchFrame(0, false, take), 1);
    EXPECT_EQ(got.back(), 0xB2u);

    // A kept message stays for the next visit.
    MidiFrameQueue k(64);
    k.push(0, 0x90);
    k.push(0, 0x91);
    EXPECT_EQ(k.dispatchFrame(0, false, [](uint32_t) { return false; }), 0);
    EXPECT_EQ(k.dispatchFrame(0, false, take), 2);

    k.push(1, 0x90);
    k.grow(32); // smaller: kept as is
    EXPECT_EQ(k.cells(), 64);
    k.grow(128); // larger: waiting messages are dropped
    EXPECT_EQ(k.dispatchFrame(1, false, take), 0);
}

// The queue of the default size takes memory for the cells blocks reach, made present before the
// audio thread writes them: a message at any frame of a block, a spill past its last frame and a
// stamp beyond the queue bring in no page.
TEST(MidiFrameQueue, TakesMemoryOnlyForTheCellsBlocksReach) {
    MidiFrameQueue q(32 * 2048);
    const std::size_t bytes = std::size_t(q.cells()) * sizeof(uint32_t);
    if (os::residentBytes(q.cellData(), bytes) < 0)
        GTEST_SKIP() << "this system does not tell which pages are in memory";
    if (q.presentCells() == q.cells()) GTEST_SKIP() << "this system reserves no address space";
    // qemu's user mode (the x86 tests) answers the populating advice with success and brings no
    // page in: its madvise leaves advice it does not emulate undone.
    if (std::getenv("MV_EMULATED_PROGRAM"))
        GTEST_SKIP() << "under qemu: its madvise(MADV_POPULATE_WRITE) succeeds without bringing a page in";
    q.prepare(256);
    const std::int64_t prepared = os::residentBytes(q.cellData(), bytes);
    EXPECT_GE(prepared, 32 * 256 * std::int64_t(sizeof(uint32_t)));
    EXPECT_LT(prepared, std::int64_t(bytes) / 4) << "the whole queue is in memory";
    ASSERT_TRUE(q.push(3, 0x90u));
    q.prepare(1024); // more cells for longer blocks: what waits stays
    const std::int64_t longer = os::residentBytes(q.cellData(), bytes);
    EXPECT_GE(longer, 32 * 1024 * std::int64_t(sizeof(uint32_t)));
    int pushed = 1;
    for (int32_t f = 0; f < 1024; ++f, ++pushed) ASSERT_TRUE(q.push(f, 0xB0u));
    for (int i = 0; i < 16; ++i, ++pushed) ASSERT_TRUE(q.push(1023, 0xB1u)); // spill past the block
    ASSERT_TRUE(q.push(1 << 30, 0xB2u));                                     // beyond the queue
    ++pushed;
    EXPECT_EQ(os::residentBytes(q.cellData(), bytes), longer) << "a write brought a page in";
    int got = 0;
    for (int32_t f = 0; f < 1024; ++f) got += q.dispatchFrame(f, f == 1023, [](uint32_t) { return true; });
    EXPECT_EQ(got, pushed);
}

// The block's last frame takes everything still queued: what spilled past it and what was
// stamped beyond it, in cell order, ending with a note-off that must not be lost.
TEST(MidiFrameQueue, TheLastFrameOfABlockLeavesNothingBehind) {
    MidiFrameQueue q(32 * 64);
    const int32_t lastOfBlock = 7; // a block of 8 frames
    for (int i = 0; i < 16; ++i) ASSERT_TRUE(q.push(lastOfBlock, 0xB0u | uint32_t(i) << 8));
    ASSERT_TRUE(q.push(lastOfBlock, 0x80u | 60u << 8)); // the seventeenth: spills past the block
    ASSERT_TRUE(q.push(20, 0x90u | 61u << 8));          // stamped past the block
    std::vector<uint32_t> got;
    auto take = [&](uint32_t m) {
        got.push_back(m);
        return true;
    };
    for (int32_t f = 0; f < lastOfBlock; ++f) EXPECT_EQ(q.dispatchFrame(f, false, take), 0);
    EXPECT_EQ(q.dispatchFrame(lastOfBlock, true, take), 18);
    ASSERT_EQ(got.size(), 18u);
    EXPECT_EQ(got[16], 0x80u | 60u << 8);
    EXPECT_EQ(got[17], 0x90u | 61u << 8);
    for (int32_t f = 0; f < 64; ++f) EXPECT_FALSE(q.hasMessages(f)) << f;

    // A refused message keeps the rest waiting for the next block.
    ASSERT_TRUE(q.push(3, 0x90u));
    ASSERT_TRUE(q.push(30, 0x91u));
    EXPECT_EQ(q.dispatchFrame(3, true, [](uint32_t) { return false; }), 0);
    got.clear();
    EXPECT_EQ(q.dispatchFrame(3, true, take), 2);
}

// The ring delays a worker's output by exactly its length, whatever the two threads' timing.
TEST(RenderRing, DelayEqualsLength) {
    for (int32_t n : {32, 100}) {
        auto state = std::make_unique<EngineState>();
        RenderRing& ring = state->ring;
        ring.restart(n);
        std::atomic<bool> stop{false};
        std::thread worker([&] {
            while (!stop.load()) {
                int32_t slot = ring.nextWorkerSlot();
                if (slot < 0) {
                    std::this_thread::yield();
                    continue;
                }
                // The "engine" echoes its input, so the output shows the delay; the slot's frame
                // stamp belongs to the same host frame as its inputs.
                ring.outputSlot(slot)[0] = ring.inputSlot(slot)[0];
                ring.outputSlot(slot)[1] = float(ring.slotFrame(slot) - 999) == ring.inputSlot(slot)[0]
                                               ? -ring.inputSlot(slot)[0]
                                               : 0.5f;
                ring.publishWorkerSlot(slot);
            }
        });
        const int total = 5000;
        std::vector<float> out(total);
        for (int t = 0; t < total; ++t) {
            float in[RenderRing::kInputs] = {float(t + 1)};
            float o[RenderRing::kOutputs];
            while (!ring.collect(in, 1000 + t, o)) ring.waitForFrames(1 + t % 7, 1'000'000);
            out[size_t(t)] = o[0];
            ASSERT_EQ(o[1], -o[0]);
        }
        stop = true;
        worker.join();
        for (int t = 0; t < n; ++t) ASSERT_EQ(out[size_t(t)], 0.0f) << t;
        for (int t = n; t < total; ++t) ASSERT_EQ(out[size_t(t)], float(t - n + 1)) << t;
    }
}

// Every slot of the ring holds a rendered frame: the audio thread takes a whole ring of frames
// without the worker, and the worker fills the whole ring again, in runs that wrap round.
TEST(RenderRing, HoldsItsLengthInFrames) {
    for (int32_t n : {32, 100, 128}) {
        auto state = std::make_unique<EngineState>();
        RenderRing& ring = state->ring;
        ring.restart(n);
        EXPECT_EQ(ring.ready(), n) << n;
        EXPECT_TRUE(ring.full()) << n;
        float in[RenderRing::kInputs] = {};
        float out[RenderRing::kOutputs];
        int64_t frame = 0;
        // Takes `count` frames, each the output of the frame a ring earlier (silence at first).
        const auto take = [&](int32_t count) {
            for (int32_t k = 0; k < count; ++k, ++frame) {
                in[0] = float(frame);
                ASSERT_TRUE(ring.collect(in, frame, out)) << n << " frame " << frame;
                ASSERT_EQ(out[0], frame < n ? 0.0f : float(frame - n)) << n << " frame " << frame;
            }
        };
        take(n);
        EXPECT_FALSE(ring.collect(in, frame, out)) << n << ": an empty ring gave a frame";
        EXPECT_EQ(ring.freeWorkerSlots(), n) << n;
        for (int step = 0; step < 12; ++step) {
            // The worker renders every free slot as one run, published by its last slot.
            const int32_t run = ring.freeWorkerSlots();
            int32_t last = ring.nextWorkerSlot();
            ASSERT_GE(last, 0) << n;
            for (int32_t k = 0; k < run; ++k) {
                ring.outputSlot(last)[0] = ring.inputSlot(last)[0];
                if (k + 1 < run) last = last + 1 == n ? 0 : last + 1;
            }
            ring.publishWorkerSlot(last);
            EXPECT_EQ(ring.ready(), n) << n << " step " << step;
            EXPECT_EQ(ring.nextWorkerSlot(), -1) << n << " step " << step;
            // Then the audio thread takes part of the ring, so the next run starts elsewhere.
            const int32_t count = (step * 37) % n + 1;
            take(count);
            EXPECT_EQ(ring.ready(), n - count) << n << " step " << step;
        }
    }
}

// Rows of zeros are not written over slots that hold zeros already: whatever runs the audio thread
// hands over, every slot the worker renders holds the inputs of its frame, and the ring says its
// inputs are all zero exactly when every slot's are.
TEST(RenderRing, QuietInputsHoldEverySlotsRow) {
    struct Case {
        const char* Name;
        int32_t Length, Run;
        std::vector<int64_t> Loud; // frames whose row is not zero
    };
    const Case cases[] = {
        {"silence", 32, 16, {}},
        {"one loud frame", 32, 16, {40}},
        {"loud at a run's end, runs wrapping", 40, 12, {35, 100}},
        {"a negative zero is not zero", 32, 8, {50}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.Name);
        auto state = std::make_unique<EngineState>();
        RenderRing& ring = state->ring;
        ring.restart(c.Length);
        EXPECT_TRUE(ring.quietInputs());
        const bool negativeZero = std::string(c.Name).find("negative") != std::string::npos;
        const auto row = [&](int64_t frame, float* r) {
            std::fill(r, r + RenderRing::kInputs, 0.0f);
            if (std::find(c.Loud.begin(), c.Loud.end(), frame) != c.Loud.end())
                r[3] = negativeZero ? -0.0f : float(frame);
        };
        // After the restart every slot holds zeros, as if a ring of quiet frames had gone by.
        int64_t frame = 0, lastLoud = -1 - c.Length;
        for (int step = 0; step < 20; ++step) {
            // The worker renders every free slot, checking each one's inputs.
            const int32_t free = ring.freeWorkerSlots();
            int32_t slot = ring.nextWorkerSlot();
            const bool quiet = ring.quietInputs();
            for (int32_t k = 0; k < free; ++k) {
                float expected[RenderRing::kInputs];
                row(ring.slotFrame(slot), expected);
                for (int32_t i = 0; i < RenderRing::kInputs; ++i)
                    ASSERT_EQ(std::bit_cast<uint32_t>(ring.inputSlot(slot)[i]),
                              std::bit_cast<uint32_t>(expected[i]))
                        << "frame " << ring.slotFrame(slot) << " input " << i;
                if (k + 1 < free) slot = slot + 1 == c.Length ? 0 : slot + 1;
            }
            if (free > 0) ring.publishWorkerSlot(slot);
            // Quiet exactly when the last ring of frames handed over had zero rows.
            EXPECT_EQ(quiet, frame - 1 - lastLoud >= c.Length) << "step " << step;
            // The audio thread hands over a run of frames, quiet when each row's bits are zero.
            float in[16][RenderRing::kInputs], out[16][RenderRing::kOutputs];
            bool runQuiet = true;
            for (int32_t k = 0; k < c.Run; ++k) {
                row(frame + k, in[k]);
                for (float x : in[k]) runQuiet = runQuiet && std::bit_cast<uint32_t>(x) == 0;
            }
            const int32_t taken = ring.collectRun(in, frame, c.Run, out, runQuiet);
            ASSERT_EQ(taken, c.Run);
            // A run that is not quiet counts as loud to its end.
            if (!runQuiet) lastLoud = frame + taken - 1;
            frame += taken;
        }
    }
}

// The audio thread fills a worker's queue over minutes of play: none of its pages may be met for
// the first time then, as a page fault can hold the thread for milliseconds.
TEST(WorkerMidiQueue, ItsStorageIsTouchedWhenItIsMade) {
    auto queue = std::make_unique<mv::WorkerMidiQueue>();
    os::ThreadStalls before, after;
    if (!os::currentThreadStalls(before)) GTEST_SKIP() << "the system does not count page faults";
    uint32_t taken = 0;
    while (queue->push({int64_t(taken), 0x403c90u, 1, 0})) ++taken;
    os::currentThreadStalls(after);
    EXPECT_EQ(taken, mv::WorkerMidiQueue::kCapacity);
    EXPECT_EQ(after.pageFaults - before.pageFaults, 0);
    ASSERT_NE(queue->peekAny(), nullptr);
    EXPECT_EQ(queue->peekAny()->frame, 0);
}

} // namespace
} // namespace mv
