// The audio thread's share of the worker engines in a block: their frames collected from the
// rings, the engines it renders itself (chosen by their estimated work), take-overs from a late
// worker and the refill of its ring, and the pass that adds them to the outputs.
//
// The audio thread never waits for a worker without a limit: MIDI for a worker's parts goes into
// that worker's queue stamped with its host frame, and the worker hands it over right before it
// renders that frame. Frames a worker is late with (its processor not run) the audio thread
// renders itself from a point that still leaves time: whichever thread claims the engine renders
// the next stretch, with the same output. A frame neither has rendered by the block's deadline
// stays silent and counts as an xrun of that engine.

#include "engine/core/EngineRenderer.h"

namespace mv {

namespace {
// While the worker holds its engine past the take-over point, the audio thread looks again this
// often.
constexpr int64_t kTakeOverRetryNs = 100'000;
// The bounds of the audio thread's estimate of a voice frame's time in nanoseconds.
constexpr double kInlineNsFloor = 20.0;
constexpr double kInlineNsCeiling = 100'000.0;
} // namespace

// One frame of a worker engine: collected, silent (no voices, or locked with an empty ring),
// or late (the worker has not rendered it by the deadline).
// y: main left, right, individual left, right, as the worker routed them.
// inlined: the audio thread renders the engine in this block (its worker is left asleep).
EngineRenderer::Collected EngineRenderer::collect(int e, const float* in, int64_t frame, int32_t wanted,
                                                  int64_t takeOver, int64_t deadline, bool inlined,
                                                  float y[RenderRing::kOutputs]) {
    EngineState& st = s.Engine(e);
    if (!st.hasVoices.load()) return Collected::Silence;
    if (st.resting.load()) {
        if (!restEnds(e, st, in)) return Collected::Silence;
        // The ring holds rendered zeros; this frame's inputs go where they always go, so
        // what the worker renders from them comes out one ring later, as ever.
        if (inlined)
            st.resting.store(0);
        else
            st.endRest(takeOver == INT64_MAX);
    }
    if (st.ring.collect(in, frame, y)) return Collected::Frame;
    if (engineLocked(e)) return Collected::Silence;
    // A ring shorter than the block, or one its worker had not filled: what is missing now,
    // at once.
    if (inlined && takeOverFrames(e, st, wanted, deadline) > 0 && st.ring.collect(in, frame, y))
        return Collected::Frame;
    hurry(st, takeOver);
    for (;;) {
        const int64_t now = os::counterNow();
        const int64_t left = deadline - now;
        if (left <= 0) return Collected::Late;
        int64_t wait = std::min(left, kWaitSliceNs);
        // The worker is late: its frames for the rest of the block come from here, at once
        // while it is not inside a run (waiting for it to start is a sleep, and a sleeping
        // thread may wake too late on a loaded machine), from the take-over point on whenever
        // it lets go of its engine between runs. Offline the block waits for the worker.
        const bool mayTakeOver = now >= takeOver || (takeOver != INT64_MAX && st.busy.load() == 0);
        if (!mayTakeOver) {
            wait = std::min(wait, takeOver - now);
        } else {
            if (takeOverFrames(e, st, wanted, deadline) > 0 && st.ring.collect(in, frame, y))
                return Collected::Frame;
            wait = std::min(wait, kTakeOverRetryNs);
        }
        st.ring.waitForFrames(wanted, wait);
        if (st.ring.collect(in, frame, y)) return Collected::Frame;
        if (engineLocked(e)) return Collected::Silence;
        // A worker may find its ring full and say it rests only after this thread has taken
        // every frame of it: it renders nothing more until its rest ends, however often it is
        // woken. Its frames were rendered zeros, as at a rest found above.
        if (st.resting.load()) {
            if (!restEnds(e, st, in)) return Collected::Silence;
            st.endRest(takeOver == INT64_MAX);
        }
        // A worker that announced its wait only after the wake above (it had looked at the
        // lock or the voice count just before they changed) would sleep through the deadline.
        hurry(st, takeOver);
    }
}

// m frames from host frame `frame` on of a worker engine, each as collect gives it (y[k] for
// in[k]): what its ring holds taken a run at a time, the rest frame by frame. `inlined`: this
// thread renders the engine itself in this block; else its worker is woken once half its ring
// is taken (a block's frames with the default ring: the other half leaves it a block), the
// runs taken so that the wake comes at that frame.
// quiet: every row of `in` is zero.
void EngineRenderer::collectFrames(int e, const float (*in)[RenderRing::kInputs], bool quiet, int64_t frame,
                                   int32_t m, int32_t wanted, int64_t takeOver, int64_t deadline,
                                   bool inlined, float (*y)[RenderRing::kOutputs]) {
    EngineState& st = s.Engine(e);
    if (!st.hasVoices.load()) { // silent, as collect would find each frame
        std::memset(y, 0, sizeof(y[0]) * size_t(m));
        return;
    }
    const int32_t half = st.ring.frames() / 2;
    for (int32_t k = 0; k < m;) {
        if (st.hasVoices.load() && !st.resting.load()) {
            int32_t n = m - k;
            if (!inlined) {
                const int32_t aboveHalf = st.ring.ready() - half;
                if (aboveHalf > 0) n = std::min(n, aboveHalf);
            }
            if (n = st.ring.collectRun(in + k, frame + k, n, y + k, quiet); n > 0) {
                k += n;
                if (!inlined && st.ring.ready() <= half) wake(st, takeOver == INT64_MAX);
                continue;
            }
        }
        std::memset(y[k], 0, sizeof(y[k]));
        const Collected c = collect(e, in[k], frame + k, wanted - k, takeOver, deadline, inlined, y[k]);
        if (c == Collected::Late) st.xruns.fetch_add(1, std::memory_order_relaxed);
        if (!inlined && c == Collected::Frame && st.ring.ready() <= half) wake(st, takeOver == INT64_MAX);
        ++k;
    }
}

// The audio thread renders up to `wanted` of engine e's next frames, as its worker would, when
// it can claim the engine; it stops before the deadline. The frames rendered.
int32_t EngineRenderer::takeOverFrames(int e, EngineState& st, int32_t wanted, int64_t deadline) {
    if (!ClaimEngine(st)) return 0;
    int32_t rendered = 0;
    try {
        if (!engineLocked(e) && st.resting.load() == 0 && st.hasVoices.load() != 0) {
            int64_t now = os::counterNow();
            while (rendered < wanted && now < deadline) {
                // A slow engine's run would hold the block far past its deadline.
                int32_t limit = std::min(wanted - rendered, kRunFrames);
                if (st.takeOverFrameNs > 0)
                    limit = int32_t(std::min<int64_t>(limit, (deadline - now) / st.takeOverFrameNs));
                if (limit <= 0) {
                    // One slow run (a preemption) must not shut the engine out for good.
                    st.takeOverFrameNs /= 2;
                    break;
                }
                const int32_t slot = st.ring.nextWorkerSlot();
                if (slot < 0) break;
                const int32_t n = renderNext(e, st, slot, limit);
                rendered += n;
                const int64_t after = os::counterNow();
                if (n > 0) st.takeOverFrameNs = (after - now) / n;
                now = after;
            }
        }
    } catch (const std::exception& error) {
        st.busy.store(0);
        s.HaltWorkerEngine(e, error.what());
        return 0;
    } catch (...) {
        st.busy.store(0);
        s.HaltWorkerEngine(e, nullptr);
        return 0;
    }
    st.busy.store(0);
    return rendered;
}

// The sounding voices of engine e, the lanes they take and its parts that sound. Its renderer
// only (or the audio thread holding engine 1).
EngineLoad EngineRenderer::engineLoad(int e) const {
    EngineLoad load;
    for (int k = e; k <= s.PartCount; k += 4) {
        const XPatch& p = *s.Parts[k - 1]->Patch;
        if (p.LastVoice < 0 || p.SoundingVoices <= 0) continue;
        load.voices += p.SoundingVoices;
        load.lanes += p.VoicePlan.ChainPackedRun ? (p.SoundingVoices + 3) & ~3 : p.SoundingVoices;
        ++load.parts;
    }
    return load;
}

// The worker engines the audio thread renders itself in this block (bit e): fan-out pays only
// where the work is large, since a hand-over costs wakes, claims and a processor's caches.
// In engine order, each whose estimated work fits beside what the audio thread renders
// already (engine 1's, and the engines taken before it) within InlineVoices and, with a
// real-time deadline, whose estimated time keeps the audio thread's share of the block
// within a quarter. Output is the same either way: the same runs of the same slots.
// Offline the work is the voices (the hand-overs would only add to the time). In real time
// the block's time counts: a voice is the lanes it takes and each sounding part adds its own
// stages, so the audio thread's share stays within what the single-engine mode renders there
// (16 voices in 8 parts of 2 would cost it about twice that) and the rest goes to workers that
// are woken every block, which polls without a system call.
// own: engine 1's, counted while the audio thread held its claim.
int32_t EngineRenderer::chooseInline(int32_t frames, bool offline, int64_t blockNs, const EngineLoad& own) {
    // A part's stages per frame (noise, inputs, effects, DC filter) against a voice's.
    constexpr double kPartWork = 0.5;
    const auto work = [offline](int32_t voices, int32_t lanes, int32_t parts) {
        return offline ? double(voices) : double(lanes) + kPartWork * double(parts);
    };
    double load = work(own.voices, own.lanes, own.parts);
    const double budget = offline ? 1e300 : double(blockNs) / 4.0;
    double cost = 0.0;
    int32_t mask = 0;
    for (int e = s.FirstWorkerEngine; e <= s.EngineCount; ++e) {
        EngineState& st = s.Engine(e);
        // Until its renderer takes them: a worker that has not rendered since they came
        // leaves its voices' estimate behind them. In real time each may start a pack of lanes
        // of its own: its engine gets only its parts' messages, so they are few.
        // Read in this order, so a message is counted as waiting, as taken or in the voices.
        const uint32_t waiting = st.midi.waiting();
        const uint32_t taken = uint32_t(std::max(0, st.taken.load(std::memory_order_acquire)));
        const int32_t queued = int32_t(std::min<uint32_t>(waiting + taken, 1024));
        const int32_t v = st.voices.load(std::memory_order_relaxed) + queued;
        const double more = work(v, st.lanes.load(std::memory_order_relaxed) + (offline ? 1 : 4) * queued,
                                 st.parts.load(std::memory_order_relaxed));
        if (s.InlineVoices <= 0 || load + more > double(s.InlineVoices)) continue;
        const double time = double(v) * double(frames) * s.inlineNsPerVoiceFrame_;
        if (cost + time > budget) {
            // The estimate comes from blocks rendered here; one a busy moment made too high
            // must not keep the engines on their workers for good.
            s.inlineNsPerVoiceFrame_ = std::max(s.inlineNsPerVoiceFrame_ * 0.995, kInlineNsFloor);
            continue;
        }
        load += more;
        cost += time;
        mask |= 1 << e;
    }
    return mask;
}

// After the block's frames of an engine the audio thread renders: the slots they freed,
// rendered as its worker would (runs, the rest it may come to), so the ring is full again.
// Stops before a run that would end past the deadline; the worker is woken for what is left.
void EngineRenderer::refill(int e, EngineState& st, int64_t deadline, bool offline) {
    if (!ClaimEngine(st)) { // the worker is inside a run: it goes on
        wake(st, offline);
        return;
    }
    const int64_t start = os::counterNow();
    int32_t rendered = 0;
    bool full = false;
    try {
        if (!engineLocked(e) && st.resting.load() == 0 && st.hasVoices.load() != 0) {
            int64_t now = start, run = 0;
            while (now + run < deadline) {
                const int32_t slot = st.ring.nextWorkerSlot();
                if (slot < 0) {
                    full = true;
                    if (mayRest(e, st)) {
                        st.restFrames = 0;
                        st.restedSince = true;
                        st.resting.store(1); // before the lock can go ahead: an unlock ends it
                    }
                    break;
                }
                rendered += renderNext(e, st, slot, XVoiceRun::kMaxFrames);
                const int64_t after = os::counterNow();
                run = after - now;
                now = after;
            }
        } else {
            full = true;
            // Parts of an engine without voices ignore their MIDI, as on the worker.
            if (!engineLocked(e) && st.hasVoices.load() == 0) {
                deliverMidi(st, INT64_MAX);
                st.taken.store(0, std::memory_order_release); // they start no voices
            }
        }
    } catch (const std::exception& error) {
        st.busy.store(0);
        s.HaltWorkerEngine(e, error.what());
        return;
    } catch (...) {
        st.busy.store(0);
        s.HaltWorkerEngine(e, nullptr);
        return;
    }
    st.busy.store(0);
    st.inlineFrames.fetch_add(rendered, std::memory_order_relaxed);
    if (!full) wake(st, offline);
    const int32_t voices = st.voices.load(std::memory_order_relaxed);
    // Timed only against a real-time deadline (an offline render may run under a profiler).
    if (!offline && rendered >= 16 && voices > 0) {
        const double ns = double(os::counterNow() - start) / (double(rendered) * double(voices));
        s.inlineNsPerVoiceFrame_ += (std::min(ns, kInlineNsCeiling) - s.inlineNsPerVoiceFrame_) * 0.125;
    }
}

// Pass 2: every frame of every worker engine, from the highest engine down, added to the
// main pair; the individual pairs are written.
void EngineRenderer::workerPass(float** inputs, float** outputs, int32_t frames, int64_t base,
                                int64_t takeOver, int64_t deadline, bool offline, int64_t blockNs,
                                const EngineLoad& own) {
    const int32_t inlined = chooseInline(frames, offline, blockNs, own);
    // An edit that takes no lock (automation, a live control) and lets a resting part sound
    // ends its engine's rest at the block's first frame, where the edit takes effect. The
    // parts are read as the MIDI handlers read them: announced, then the locks looked at, so
    // a loader that rewrites a part under its lock either is seen here or waits for the look.
    s.MidiBusy.store(1);
    for (int e = s.EngineCount; e >= s.FirstWorkerEngine; --e) {
        EngineState& st = s.Engine(e);
        const bool own = (inlined >> e) & 1;
        if (st.midiWake.exchange(0, std::memory_order_relaxed) != 0 && !own) wake(st, offline);
        if (!st.resting.load() || engineLocked(e)) continue;
        for (int n = e; n <= s.PartCount; n += 4)
            if (!PartStaysAtRest(*s.Parts[n - 1])) {
                if (own)
                    st.resting.store(0);
                else
                    st.endRest(offline);
                break;
            }
    }
    s.MidiBusy.store(0);
    const int32_t channels = s.OutputChannels();
    auto channel = [&](int32_t c) -> float* { return c < channels ? outputs[c] : nullptr; };
    float* mainL = channel(0);
    float* mainR = channel(1);
    alignas(16) float in[XVoiceRun::kMaxFrames][RenderRing::kInputs];
    // Every engine's frames of a run, collected engine after engine, then mixed.
    alignas(16) float y[kMaxEngines][XVoiceRun::kMaxFrames][RenderRing::kOutputs];
    alignas(16) float sum[XVoiceRun::kMaxFrames][2];
    for (int32_t from = 0; from < frames;) {
        const int32_t m = std::min(frames - from, XVoiceRun::kMaxFrames);
        const bool quiet = hostInputRun(inputs, from, m, in);
        for (int e = s.FirstWorkerEngine; e <= s.EngineCount; ++e)
            collectFrames(e, in, quiet, base + from, m, frames - from, takeOver, deadline, (inlined >> e) & 1,
                          y[e - 1]);
        // Summed from the highest engine down, each frame as it always was.
        std::memset(sum, 0, sizeof(sum[0]) * size_t(m));
        for (int e = s.EngineCount; e >= s.FirstWorkerEngine; --e) {
            const float(*ye)[RenderRing::kOutputs] = y[e - 1];
            for (int32_t k = 0; k < m; ++k) {
                sum[k][0] += ye[k][0];
                sum[k][1] += ye[k][1];
            }
            if (float* indL = channel(2 * e))
                for (int32_t k = 0; k < m; ++k) indL[from + k] = ye[k][2];
            if (float* indR = channel(2 * e + 1))
                for (int32_t k = 0; k < m; ++k) indR[from + k] = ye[k][3];
        }
        if (mainL)
            for (int32_t k = 0; k < m; ++k) mainL[from + k] += sum[k][0];
        if (mainR)
            for (int32_t k = 0; k < m; ++k) mainR[from + k] += sum[k][1];
        from += m;
    }
    for (int e = s.FirstWorkerEngine; e <= s.EngineCount; ++e)
        if ((inlined >> e) & 1) {
            EngineState& st = s.Engine(e);
            st.inlineBlocks.store(st.inlineBlocks.load(std::memory_order_relaxed) + 1,
                                  std::memory_order_relaxed);
            refill(e, st, deadline, offline);
        }
}

} // namespace mv
