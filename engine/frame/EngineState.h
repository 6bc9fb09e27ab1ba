#pragma once
// What one engine (a leader part and its companions) shares between its renderer, the audio
// thread and the engine lock. Flags are sequentially consistent atomics: a locker raises its
// counter and then re-checks Busy, a renderer raises Busy and then re-checks the lock, so the
// two can never both go ahead.
#include <atomic>
#include <cstdint>
#include <memory>

#include "engine/frame/RenderRing.h"
#include "engine/frame/WorkerMidiQueue.h"
#include "platform/os/Event.h"
#include "platform/os/Time.h"

namespace mv {

struct EngineState {
    // An engine the audio thread renders itself (worker false) takes no ring and no MIDI queue. A
    // worker's queue comes into memory with its ring, before its thread starts.
    explicit EngineState(bool worker = true)
        : ring(worker), midi(worker ? WorkerMidiQueue::kCapacity : 0, true) {}

    // The renderer is inside its work: claimed by compare-exchange, as the audio thread renders
    // frames a late worker has not, so exactly one thread renders each stretch.
    std::atomic<int32_t> busy{0};
    std::atomic<int32_t> exitFlag{0};       // asks the worker to end
    std::atomic<int32_t> workerWaiting{0};  // the worker waits for the work event
    std::atomic<int32_t> deferredSignal{0}; // the audio thread waits for the done event
    // The leader part has voices. Voice counts change only under a lock; the unlock publishes
    // the new state here, so the audio thread never reads a count while it changes.
    std::atomic<int32_t> hasVoices{0};
    // The worker's engine rests: every frame in its ring is a rendered zero and its parts rest.
    // While it is set neither side touches the ring; the worker sets it, and the audio thread
    // (on MIDI or input for the engine) or an unlock clears it and wakes the worker.
    std::atomic<int32_t> resting{0};
    // MIDI was queued for the worker since the audio thread last woke it for MIDI: the audio
    // thread wakes it once per block for all of it, not with a system call per message.
    std::atomic<int32_t> midiWake{0};
    // When the audio thread last woke the worker (counter time): the worker expects the next wake
    // from then on, however late it ran itself.
    std::atomic<int64_t> wokenAt{0};
    // The audio thread's estimate of the engine's work: the voices its parts had sounding after
    // the last run (its renderer writes), the lanes they take (a part that renders its voices in
    // packs of four pays a whole pack for fewer) and the parts that sound (each part's run has
    // stages of its own); beside them the MIDI messages that wait for the renderer in `midi`
    // (each may start a voice).
    std::atomic<int32_t> voices{0};
    std::atomic<int32_t> lanes{0};
    std::atomic<int32_t> parts{0};
    // Messages its renderer took from `midi` since it last wrote the counts above: until it does,
    // the voices they started are in neither.
    std::atomic<int32_t> taken{0};
    // Frames the audio thread rendered in blocks it took the engine for itself, and those blocks
    // (read by tests).
    std::atomic<int64_t> inlineFrames{0};
    std::atomic<int64_t> inlineBlocks{0};
    // What one frame cost the audio thread when it last took over the engine (counter time; the
    // audio thread only): a take-over starts no run longer than the time left to its deadline.
    int64_t takeOverFrameNs = 0;
    os::Event work{false};
    os::Event done{false};

    // Calls the worker when it waits for work (the audio thread does when half its ring is taken,
    // it queues MIDI or a rest ends): no lock, and no system call unless `hurry`. The worker
    // naps, polls or dozes in bounded sleeps and takes the call when it looks next; in real time
    // the audio thread renders what it needs of the engine meanwhile. A system call that wakes
    // another processor can hold the caller until a virtual machine's host runs that processor
    // again (97 ms in a trace). `hurry` (offline blocks, other threads): woken at once.
    void wakeWorker(bool hurry = false) {
        if (workerWaiting.exchange(0) == 0) return;
        wokenAt.store(os::counterNow(), std::memory_order_relaxed);
        if (!hurry)
            work.setQuiet();
        else if (work.set())
            wakeCalls.fetch_add(1, std::memory_order_relaxed);
    }
    // An offline block waits for the worker's frames: ends its nap or doze at once, with a system
    // call, whether or not it said it waits.
    void hurryWorker() {
        if (workerWaiting.exchange(0) != 0) wokenAt.store(os::counterNow(), std::memory_order_relaxed);
        if (work.set()) wakeCalls.fetch_add(1, std::memory_order_relaxed);
    }

    // Ends a rest: the ring is the audio thread's and the worker's again. Any thread; `hurry` as
    // for wakeWorker.
    void endRest(bool hurry = false) {
        if (resting.exchange(0) != 0) wakeWorker(hurry);
    }

    // The worker's sleeps while it waits for a call (worker only): how long the last doze was,
    // the audio thread's frame count when one began, and since when (counter time) it has not
    // changed.
    int64_t dozeNs = 0;
    int64_t dozeFrame = -1;
    int64_t dozeIdleSince = 0;
    // Dozes the worker began (read by tests).
    std::atomic<int32_t> dozes{0};

    // Frames in a row the worker rendered with all its parts at rest (worker only), and whether
    // a part of the resting engine hears the host's inputs (written before the rest begins).
    int32_t restFrames = 0;
    bool restHearsInputs = false;
    // The host frame of the last slot the worker rendered, and whether it rested since (worker
    // only): the frames in between are the rest its parts' time skips.
    int64_t lastSlotFrame = 0;
    bool restedSince = false;

    // Load accounting: written by the renderer, read by the editor.
    int32_t framesSinceMeasure = 0;
    int64_t measureStart = 0;
    std::atomic<int32_t> framesMeasured{0};
    std::atomic<int64_t> busyTicks{0};

    // Frames the audio thread had to leave silent because the worker was late (read by the GUI
    // side), and messages a full MIDI queue could not take.
    std::atomic<int32_t> xruns{0};
    std::atomic<int32_t> midiDropped{0};
    // The worker's thread runs: it starts when a part of the engine first has voices, its ring and
    // queues in memory by then. Until then the audio thread queues nothing for the engine's parts,
    // which would drop it.
    std::atomic<int32_t> workerRuns{0};
    // System calls made to wake the worker from its sleep (read by tests).
    std::atomic<int32_t> wakeCalls{0};

    RenderRing ring;      // worker engines only
    WorkerMidiQueue midi; // the MIDI of the engine's parts, for its worker; worker engines only
    // Notes the arpeggiators of engine s + 1 hand down the overflow chain to this engine's parts,
    // one queue per sending engine (its renderer writes, this engine's renderer reads). Made in
    // the multi mode only.
    std::unique_ptr<WorkerMidiQueue> forwarded[4];
    // The host frame this engine's renderer is at: the stamp of the notes it hands on.
    int64_t clockFrame = 0;
};

// Holds back the output of the engine the audio thread renders by the rings' length, so that
// every engine reaches the host with the one latency the engine reports.
class OutputDelay {
public:
    static constexpr int32_t kMaxFrames = RenderRing::kMaxFrames;
    void restart(int32_t frames);
    int32_t frames() const { return frames_; }
    // Puts in one frame (main L, R, individual L, R) with its companions' share (routed alike) and
    // gives the one from `frames` ago, less the share a load dropped.
    void push(const float in[4], const float share[4], float out[4]) {
        if (frames_ == 0) {
            for (int i = 0; i < 4; ++i) out[i] = in[i];
            return;
        }
        float* slot = line_[pos_];
        float* kept = share_[pos_];
        for (int i = 0; i < 4; ++i) {
            out[i] = slot[i];
            slot[i] = in[i];
        }
        if (dropLeft_.load(std::memory_order_relaxed) > 0) dropOne(out, kept);
        for (int i = 0; i < 4; ++i) kept[i] = share[i];
        if (++pos_ == frames_) pos_ = 0;
    }
    // A patch loaded into one of the engine's parts (the leader, else its companions): the frames
    // the line holds leave that part's share out. While the engine is locked (nothing pushes).
    void dropPartBefore(bool leader);

private:
    void dropOne(float out[4], const float share[4]);

    int32_t frames_ = 0;
    int32_t pos_ = 0;
    std::atomic<int32_t> dropLeft_{0}; // frames still to come out with a share left out
    std::atomic<int32_t> dropWhat_{0}; // 1 the leader's, 2 the companions', 3 both
    alignas(16) float line_[kMaxFrames][4] = {};
    alignas(16) float share_[kMaxFrames][4] = {};
};

} // namespace mv
