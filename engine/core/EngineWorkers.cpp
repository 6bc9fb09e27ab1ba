// The worker threads: each renders its engine ahead of the audio thread into its ring, in runs
// published together, and waits for the audio thread's call between bursts (polls, naps, dozes).

#include "engine/core/EngineRenderer.h"

namespace mv {

namespace {
// A worker with a full ring whose next frames are due within this long sleeps only until shortly
// before they are due and then looks for the audio thread's wake without sleeping (it polls its
// event): a sleeping thread can take a millisecond to run again on a loaded or virtual machine,
// most of a 64-frame block. Polling the whole time instead costs a processor per worker and, in
// the real-time class, the class's share of the processors. Rings that give a worker longer let
// it nap until the frames are due.
constexpr int64_t kPollDueNs = 3'000'000;
// The poll starts this long before the frames are due and ends this long after (the host's thread
// may call a little late); then the worker sleeps, so a host that stops calling leaves no thread
// polling.
constexpr int64_t kPollLeadNs = 500'000;
constexpr int64_t kPollSlackNs = 500'000;
// After that, naps this long, this many times: a quarter of a 64-frame block late at most, for
// 20 ms; a host that has not called by then has stopped, and the worker dozes.
constexpr int64_t kLateNapNs = 250'000;
constexpr int kLateNaps = 80;
// A worker with nothing to do until the audio thread calls (its engine at rest, its ring full past
// the late naps, or offline) dozes: it sleeps this long and looks for the call. In real time the
// audio thread never wakes it with a system call; it renders what it needs of the engine itself
// until the worker is back, this long at most while the host calls.
constexpr int64_t kDozeNs = 10'000'000;
// Once the host has made no call for kDozeIdleNs, each doze is twice the last, up to this: a host
// that stops calling leaves each worker waking ten times a second, and one that calls again
// renders the worker engines on its own thread for this long at most. A host that pauses for less
// (a test, a host between two renders) finds its workers back within kDozeNs. An engine without voices or
// with a locked part needs no frames: its worker dozes this long at once (the unlock that gives it voices
// wakes it, from the locker's thread).
constexpr int64_t kDeepDozeNs = 100'000'000;
constexpr int64_t kDozeIdleNs = 1'000'000'000;
// A worker that finds the audio thread rendering its engine naps this long before it looks again.
constexpr int64_t kClaimNapNs = 50'000;
} // namespace

// Hands the worker its parts' MIDI up to host frame `frame`.
void EngineRenderer::deliverMidi(EngineState& st, int64_t frame) {
    if (frame != INT64_MAX) st.clockFrame = frame;
    deliverForwarded(st, frame);
    while (const WorkerMidi* queued = st.midi.peek(frame)) {
        const WorkerMidi m = *queued;
        st.taken.fetch_add(1, std::memory_order_relaxed); // before the pop shows it gone
        st.midi.pop();
        XMulti& part = *s.Parts[m.part - 1];
        if (m.reserved != 0) part.ReservedVoices.fetch_sub(m.reserved);
        uint8_t bytes[4];
        MidiFrameQueue::unpack(m.message, bytes);
        part.Claimed = false;
        part.HandlePartMidi(bytes);
        part.Claimed = false;
    }
}

// How many of the ring's free slots from `slot` (host frame `frame`, its MIDI delivered) the
// worker renders as one run: consecutive host frames up to the next with MIDI. Frame by frame
// while a clock runs, notes wait in the overflow chain, or the engine may be coming to rest
// (the rest is counted frame by frame).
int32_t EngineRenderer::workerRunLength(int e, EngineState& st, int32_t slot, int64_t frame) const {
    if (!run_ || st.restFrames > 0) return 1;
    for (int n = e; n <= s.PartCount; n += 4)
        if (s.Parts[n - 1]->Arpeggiator.NeedsClock()) return 1;
    for (const auto& queue : st.forwarded)
        if (queue && queue->peekAny()) return 1;
    const int32_t free = std::min(st.ring.freeWorkerSlots(), XVoiceRun::kMaxFrames);
    // The queue holds its messages in frame order, and those of the free slots' frames went in
    // before the slots were handed over: the oldest one waiting ends the run.
    const WorkerMidi* queued = st.midi.peekAny();
    const int64_t midiAt = queued ? queued->frame : INT64_MAX;
    // The slots hold their frames in collection order, rising: when the last of them holds the
    // frame n - 1 on, so do all between.
    const int32_t most = int32_t(std::min<int64_t>(free, std::max<int64_t>(midiAt - frame, 1)));
    if (int32_t last = slot + most - 1; most > 1) {
        if (last >= st.ring.frames()) last -= st.ring.frames();
        if (st.ring.slotFrame(last) == frame + most - 1) return most;
    }
    int32_t n = 1;
    for (int32_t next = slot; n < free; ++n) {
        next = next + 1 == st.ring.frames() ? 0 : next + 1;
        if (st.ring.slotFrame(next) != frame + n || frame + n >= midiAt) break;
    }
    return n;
}

// n slots from `slot` on as one run, published together. Only the run's last frame may start
// the rest count: whether the parts rested before it is not known.
void EngineRenderer::renderSlots(int e, EngineState& st, int32_t slot, int32_t n) {
    alignas(16) float copy[XVoiceRun::kMaxFrames][RenderRing::kInputs];
    alignas(16) float y[XVoiceRun::kMaxFrames][4];
    // The slots' inputs where they lie, gathered only when the run wraps round the ring.
    const int32_t first = std::min(n, st.ring.frames() - slot);
    const float(*in)[RenderRing::kInputs] = st.ring.inputRows(slot);
    if (first < n) {
        std::memcpy(copy, in, sizeof(copy[0]) * size_t(first));
        std::memcpy(copy + first, st.ring.inputRows(0), sizeof(copy[0]) * size_t(n - first));
        in = copy;
    }
    // As route gives each frame, its masks read once for the run.
    const XPatch& l = *s.Parts[e - 1]->Patch;
    alignas(16) int32_t mainMask[4], secondMask[4];
    LoadLanesRelaxed(l.MainMask).Store(mainMask);
    ownPairMask(l).Store(secondMask);
    alignas(16) const int32_t cells[4] = {mainMask[0], mainMask[1], secondMask[0], secondMask[1]};
    const M4 routing = M4::Load(cells);
    // Into the slots where they lie; a run that wraps round the ring is split after.
    engineRun<true>(e, in, n, first == n ? st.ring.outputRows(slot) : y, routing, st.ring.quietInputs());
    if (first < n) {
        std::memcpy(st.ring.outputRows(slot), y, sizeof(y[0]) * size_t(first));
        std::memcpy(st.ring.outputRows(0), y + first, sizeof(y[0]) * size_t(n - first));
    }
    const int32_t last = first < n ? n - first - 1 : slot + n - 1;
    const float* o = st.ring.outputSlot(last);
    st.restFrames = 0;
    countRest(e, st, EngineOutput{{o[0], o[1]}, {o[2], o[3]}});
    st.ring.publishWorkerSlot(last);
}

// The engine's next run of slots from `slot` on, at most `limit`, rendered and published by
// the thread that holds the engine's claim (its worker, or the audio thread when the worker is
// late). The frames rendered.
int32_t EngineRenderer::renderNext(int e, EngineState& st, int32_t slot, int32_t limit, bool worker) {
    const int64_t frame = st.ring.slotFrame(slot);
    // Before the frame's notes, which take their part's noise. The rest's frames are the
    // first gap in the slots' frames after it began: the audio thread may have handed out
    // one more slot while the worker was deciding to rest, and that slot follows on.
    if (st.restedSince && frame != st.lastSlotFrame + 1) {
        st.restedSince = false;
        for (int n = e; n <= s.PartCount; n += 4)
            SkipRestingFrames(*s.Parts[n - 1]->Patch, frame - st.lastSlotFrame - 1);
    }
    deliverMidi(st, frame);
    if (worker)
        if (auto stall = s.WorkerStall.load(std::memory_order_relaxed))
            stall(e, XSynthCore::StallPoint::InRun);
    clockParts(e);
    const int32_t n = std::min(workerRunLength(e, st, slot, frame), limit);
    st.lastSlotFrame = frame + n - 1;
    if (n == 1) {
        // Routed here: the audio thread reads no part's settings when it collects.
        const EngineOutput routed = route(e, engineFrame(e, st.ring.inputSlot(slot)));
        storeOutput(st, slot, routed);
        countRest(e, st, routed);
        st.ring.publishWorkerSlot(slot);
    } else {
        renderSlots(e, st, slot, n);
    }
    const EngineLoad load = engineLoad(e);
    st.voices.store(load.voices, std::memory_order_relaxed);
    st.lanes.store(load.lanes, std::memory_order_relaxed);
    st.parts.store(load.parts, std::memory_order_relaxed);
    st.taken.store(0, std::memory_order_release);
    return n;
}

// The worker's burst: renders slot after slot until the ring is full, then waits to be woken.
// Entered with the engine claimed; returns with the claim let go.
void EngineRenderer::burst(int e, EngineState& st) {
    const int64_t now = os::counterNow();
    st.measureStart = now;
    // Where the next wake is counted from: the audio thread's last wake, unless that is long past.
    int64_t began = st.wokenAt.load(std::memory_order_relaxed);
    if (now - began > kPollDueNs) began = now;
    st.framesSinceMeasure = 0;
    for (;;) {
        int32_t slot = st.ring.nextWorkerSlot();
        if (slot < 0) { // the ring is full
            account(st);
            if (mayRest(e, st)) {
                if (s.WorkerRestPause) s.WorkerRestPause(e);
                st.restFrames = 0;
                st.restedSince = true;
                st.resting.store(1); // before the lock can go ahead: an unlock ends it
                st.busy.store(0);
                return;
            }
            // The audio thread wakes a waiting worker once half the ring is taken; announced
            // first and then looked at again, so a collect in between is never missed. The
            // ring is read before busy drops: a locker may restart it from then on.
            st.workerWaiting.store(1);
            const int32_t ready = st.ring.ready();
            const bool wait = ready > st.ring.frames() / 2;
            const int64_t due = wait ? dueNs(ready - st.ring.frames() / 2) : 0;
            st.busy.store(0);
            if (wait && !st.exitFlag.load()) awaitWake(st, began, due);
            st.workerWaiting.store(0);
            return;
        }
        // Offline nothing takes over: the runs are as long as the scratch holds, so their set-up
        // is paid a quarter as often.
        const int32_t limit =
            s.workersPoll_.load(std::memory_order_relaxed) ? kRunFrames : XVoiceRun::kMaxFrames;
        const int32_t n = renderNext(e, st, slot, limit, true);
        st.framesSinceMeasure += n;
        if (st.framesSinceMeasure >= s.FramesPerSecond) {
            account(st);
            st.measureStart = os::counterNow();
        }
        // Let go between runs: an audio thread past its take-over point renders the next run
        // (nextWorkerSlot then starts after it), and a locker waits for one run only. Claimed
        // again, then the lock looked at, as at the burst's start.
        st.busy.store(0);
        if (auto stall = s.WorkerStall.load(std::memory_order_relaxed))
            stall(e, XSynthCore::StallPoint::BetweenRuns);
        if (!ClaimEngine(st)) {
            account(st);
            return;
        }
        if (st.exitFlag.load() || st.resting.load() || engineLocked(e) || st.hasVoices.load() == 0) {
            account(st);
            st.busy.store(0);
            return;
        }
    }
}

// When a worker with a full ring is woken next, from the wake that began its burst: once the audio
// thread has taken `frames` more frames. 0 offline (it dozes until woken).
int64_t EngineRenderer::dueNs(int32_t frames) const {
    if (!s.workersPoll_.load(std::memory_order_relaxed) || !(s.EngineSampleRate > 0.0f)) return 0;
    return std::max<int64_t>(int64_t(double(frames) * 1e9 / double(s.EngineSampleRate)), 1);
}

// Waits for the audio thread's call, due `due` after `began`: naps until shortly before then
// and, when it is due soon, polls from there. A call that comes late finds the worker in
// short naps for a while, then dozing: the audio thread's calls need no system call.
void EngineRenderer::awaitWake(EngineState& st, int64_t began, int64_t due) {
    if (due > 0) {
        const bool poll = due <= kPollDueNs;
        const int64_t sleep = began + due - (poll ? kPollLeadNs : 0) - os::counterNow();
        if (sleep > 0 && st.work.nap(sleep)) return;
        if (poll && st.work.poll(began + due + kPollSlackNs - os::counterNow())) return;
        for (int k = 0; k < kLateNaps && !st.exitFlag.load(); ++k)
            if (st.work.nap(kLateNapNs)) return;
    }
    while (!st.exitFlag.load())
        if (doze(st)) return;
}

// Sleeps until called or for a doze (see kDozeNs): kDozeNs until the host has made no call for
// kDozeIdleNs, then twice the last up to kDeepDozeNs; `deep`: kDeepDozeNs at once. True when
// called or the host called meanwhile.
bool EngineRenderer::doze(EngineState& st, bool deep) {
    const int64_t frame = s.audioFrame_.load(std::memory_order_relaxed);
    const int64_t now = os::counterNow();
    if (frame != st.dozeFrame) {
        st.dozeFrame = frame;
        st.dozeIdleSince = now;
    }
    st.dozeNs = deep                                   ? kDeepDozeNs
                : now - st.dozeIdleSince < kDozeIdleNs ? kDozeNs
                                                       : std::min(2 * st.dozeNs, kDeepDozeNs);
    st.dozes.fetch_add(1, std::memory_order_relaxed);
    const bool called = st.work.waitNs(st.dozeNs);
    return called || s.audioFrame_.load(std::memory_order_relaxed) != frame;
}

// The worker takes the real-time class of the host's audio thread when that thread has one;
// where the system refuses, it stays as it is.
void EngineRenderer::followAudioPriority(int& applied) {
    const int wanted = s.audioRealtime_.load(std::memory_order_relaxed);
    if (wanted == applied) return;
    os::setCurrentThreadRealtime(wanted);
    applied = wanted;
}

void EngineRenderer::worker(int e) {
    os::MxcsrGuard mxcsr(s.Globals()->Mxcsr);
    EngineState& st = s.Engine(e);
    int realtime = 0;
    for (;;) {
        if (st.exitFlag.load()) return;
        if (st.resting.load()) { // until the audio thread or an unlock ends the rest
            st.workerWaiting.store(1);
            if (st.resting.load() && !st.exitFlag.load()) doze(st);
            st.workerWaiting.store(0);
            continue;
        }
        followAudioPriority(realtime);
        if (auto stall = s.WorkerStall.load(std::memory_order_relaxed))
            stall(e, XSynthCore::StallPoint::Burst);
        // Claim, then look at the lock: a locker that came first wins, and one that comes
        // later waits for this burst. The audio thread holds the claim while it renders
        // frames this worker was late with; they are published when it is back.
        if (!ClaimEngine(st)) {
            st.work.nap(kClaimNapNs);
            continue;
        }
        const bool voices = st.hasVoices.load() != 0;
        if (engineLocked(e) || !voices) {
            try {
                // Parts of an engine without voices ignore their MIDI: it goes at once.
                if (!engineLocked(e)) {
                    deliverMidi(st, INT64_MAX);
                    st.taken.store(0, std::memory_order_release); // they start no voices
                }
            } catch (const std::exception& error) {
                s.HaltWorkerEngine(e, error.what());
            } catch (...) {
                s.HaltWorkerEngine(e, nullptr);
            }
            // Nothing to render: a deep doze. The unlock that gives the engine voices and the
            // engine's end wake the worker; the audio thread calls it when it queues MIDI (it
            // takes that at the doze's end) or needs frames. A set before this doze is kept by
            // the event.
            st.workerWaiting.store(1);
            st.busy.store(0);
            const bool midiWaits = !engineLocked(e) && st.midi.peekAny() != nullptr;
            if (!st.exitFlag.load() && !midiWaits) doze(st, true);
            st.workerWaiting.store(0);
            continue;
        }
        try {
            burst(e, st);
        } catch (const std::exception& error) {
            st.busy.store(0);
            s.HaltWorkerEngine(e, error.what());
        } catch (...) {
            st.busy.store(0);
            s.HaltWorkerEngine(e, nullptr);
        }
    }
}

void XSynthCore::workerLoop(int engine) {
    XVoiceRun run; // the worker's scratch for part runs, on its own stack
    EngineRenderer{*this, &run}.worker(engine);
}

void XSynthCore::flushWorkerMidi() {
    for (int e = FirstWorkerEngine; e <= EngineCount; ++e)
        if (engines_[e - 1]) EngineRenderer{*this}.deliverMidi(Engine(e), INT64_MAX);
}
} // namespace mv
