// The engine renderer: what renders an engine's frames and runs (its parts, routing, MIDI and
// clocks per frame, the host's inputs, rests), shared by the audio thread's block
// (EngineBlock.cpp), its collection of the worker engines (EngineWorkerPass.cpp) and the worker
// threads (EngineWorkers.cpp). A private header of those three.
#pragma once

#include <algorithm>
#include <cmath>
#include <cstring>
#include <exception>

#include "engine/core/EngineServices.h"
#include "engine/core/PartRender.h"
#include "engine/core/XMulti.h"
#include "engine/core/XSynthCore.h"
#include "engine/dsp/voice/RelaxedLanes.h"
#include "engine/dsp/voice/VoiceEngine.h"
#include "engine/patch/ControlEventQueue.h"
#include "engine/patch/XPatch.h"
#include "platform/os/Cpu.h"
#include "platform/os/Thread.h"
#include "platform/os/Time.h"
#include "platform/simd/Lanes.h"

namespace mv {

namespace {
constexpr int64_t kWaitSliceNs = 1'000'000; // the audio thread looks at locks at least this often
// Rendering offline (a bounce) nothing is late: the block waits for its workers this long.
constexpr int64_t kOfflineWaitNs = 10'000'000'000;
// In real time either thread renders a worker engine in runs of at most this many frames, and the
// worker lets go of its claim between runs: a worker whose processor stops holds up only the run it is in,
// and the audio thread renders from the next run on. The audio thread stops before a run that
// would end past the deadline (the one before it is its estimate).
constexpr int32_t kRunFrames = 16;

// Claims an engine for rendering: its worker and the audio thread both may, one at a time. The
// claim comes before the look at the engine's locks (see EngineState).
inline bool ClaimEngine(EngineState& st) {
    int32_t idle = 0;
    return st.busy.compare_exchange_strong(idle, 1);
}
} // namespace

// An engine's work as the audio thread estimates it (see chooseInline).
struct EngineLoad {
    int32_t voices = 0, lanes = 0, parts = 0;
};

// What one engine produced for a frame, before routing.
struct EngineOutput {
    float main[2];
    float individual[2];
};

struct EngineRenderer {
    XSynthCore& s;
    XVoiceRun* run_ = nullptr; // the scratch of the thread that renders part runs

    // The lanes of leader l that go to its engine's own pair: its separate output; with the outputs
    // mixed to one pair only those the main pair does not carry, so the mix hears each part once.
    M4 ownPairMask(const XPatch& l) const {
        const M4 second = LoadMaskRelaxed(l.SecondMask);
        return s.PairsMixed ? second & ~LoadMaskRelaxed(l.MainMask) : second;
    }

    // One (here and below): the single engine with its one part, whose loops over parts the
    // compiler then leaves out.
    template <bool One = false>
    bool engineLocked(int e) const {
        const int parts = One ? 1 : s.PartCount;
        for (int n = e; n <= parts; n += 4)
            if (s.Parts[n - 1]->Patch->EditLock.load() != 0) return true;
        return false;
    }

    // y = the leader's output plus its companions' direct bus (lanes 1-2: left, right).
    F4 engineFrame(int e, const float* in) {
        XMulti& leader = *s.Parts[e - 1];
        XPatch& l = *leader.Patch;
        XPartRender& lr = l.Render;
        F4 direct = F4::Zero(), fxBus = F4::Zero();
        if (l.LastVoice < 0) {
            direct.Store(lr.DirectBus);
            fxBus.Store(lr.FxBus);
            return F4::Zero();
        }
        XSynthGlobals* g = s.Globals();
        for (int n = e + 4; n <= s.PartCount; n += 4) { // the companions, in chain order
            XMulti& c = *s.Parts[n - 1];
            XPatch& cp = *c.Patch;
            if (cp.LastVoice < 0) continue;
            RenderPartFrame(c, g, in, nullptr);
            const F4 out = F4::Load(cp.Render.Main) * F4::Load(cp.Render.OutputGain);
            direct = direct + (out & LoadMaskRelaxed(cp.MainMask));
            fxBus = fxBus + (out & LoadMaskRelaxed(cp.SecondMask));
        }
        direct.Store(lr.DirectBus);
        fxBus.Store(lr.FxBus);
        RenderPartFrame(leader, g, in, lr.FxBus);
        return F4::Load(lr.Main) * F4::Load(lr.OutputGain) + direct;
    }

    // n frames of engine e as engineFrame gives them, the host inputs of frame k in in[k], the
    // frame's y in y[k]. Parts that read another part's output render frame by frame; the others
    // render each run voice after voice (RenderPartRun).
    // Routed: y[k] holds the frame as route gives it instead, (main left, right, individual left,
    // right) of (y1, y2, y1, y2) under `routing`.
    // quiet: every row of `in` is zero; the part runs then read none of them.
    template <bool Routed = false>
    void engineRun(int e, const float (*in)[RenderRing::kInputs], int32_t n, float (*y)[4],
                   M4 routing = M4::All(), bool quiet = false) {
        const auto put = [&](int32_t k, F4 frame) {
            if constexpr (Routed)
                (Shuffle<0, 1, 0, 1>(frame) & routing).Store(y[k]);
            else
                frame.Store(y[k]);
        };
        XMulti& leader = *s.Parts[e - 1];
        XPatch& l = *leader.Patch;
        XPartRender& lr = l.Render;
        bool linked = false;
        for (int k = e; k <= s.PartCount; k += 4) {
            const XPatch& p = *s.Parts[k - 1]->Patch;
            linked = linked || (p.LastVoice >= 0 && ReadsPartOutputs(p));
        }
        if (linked || l.LastVoice < 0 || !run_) {
            for (int32_t k = 0; k < n; ++k) put(k, engineFrame(e, in[k]));
            return;
        }
        XSynthGlobals* g = s.Globals();
        const float* rows = quiet ? nullptr : in[0];
        alignas(16) float direct[XVoiceRun::kMaxFrames][4];
        alignas(16) float fxBus[XVoiceRun::kMaxFrames][4];
        alignas(16) float main[XVoiceRun::kMaxFrames][4];
        // Each part's frames times its output gain, as the sums below take them.
        const auto gained = [](const XPatch& p) {
            XPartMix mix;
            F4::Load(p.Render.OutputGain).Store(mix.Gain);
            M4::All().Store(mix.Routing);
            return mix;
        };
        bool companions = false;
        for (int c = e + 4; c <= s.PartCount; c += 4) { // the companions, in chain order
            XMulti& companion = *s.Parts[c - 1];
            XPatch& cp = *companion.Patch;
            if (cp.LastVoice < 0) continue;
            if (!companions)
                for (int32_t k = 0; k < n; ++k) {
                    F4::Zero().Store(direct[k]);
                    F4::Zero().Store(fxBus[k]);
                }
            companions = true;
            RenderPartRun(companion, g, rows, RenderRing::kInputs, n, nullptr, gained(cp), main, *run_);
            const M4 mainMask = LoadMaskRelaxed(cp.MainMask), secondMask = LoadMaskRelaxed(cp.SecondMask);
            for (int32_t k = 0; k < n; ++k) {
                const F4 out = F4::Load(main[k]);
                (F4::Load(direct[k]) + (out & mainMask)).Store(direct[k]);
                (F4::Load(fxBus[k]) + (out & secondMask)).Store(fxBus[k]);
            }
        }
        if (!companions) { // the leader alone: nothing on its buses; its frames straight into y
            F4::Zero().Store(lr.DirectBus);
            F4::Zero().Store(lr.FxBus);
            XPartMix mix = gained(l);
            if constexpr (Routed) {
                // Its Main holds each side in both pairs: (y1, y2, y1, y2) times the gain is Main
                // times the gain's first pair twice.
                Shuffle<0, 1, 0, 1>(F4::Load(mix.Gain)).Store(mix.Gain);
                routing.Store(mix.Routing);
            }
            RenderPartRun(leader, g, rows, RenderRing::kInputs, n, nullptr, mix, y, *run_);
            return;
        }
        F4::Load(direct[n - 1]).Store(lr.DirectBus);
        F4::Load(fxBus[n - 1]).Store(lr.FxBus);
        RenderPartRun(leader, g, rows, RenderRing::kInputs, n, fxBus, gained(l), main, *run_);
        for (int32_t k = 0; k < n; ++k) put(k, F4::Load(main[k]) + F4::Load(direct[k]));
    }

    // How many frames from f on engine 1 renders as one run: up to the next frame with MIDI and
    // the block's last frame (which takes all that is left, so it is a run of its own unless
    // nothing waits for it); frame by frame while an
    // arpeggiator of its parts clocks or notes wait in its overflow chain.
    int32_t runLength(int32_t f, int32_t frames) {
        const int32_t last = frames - 1;
        if (f >= last) return 1;
        if (s.FirstWorkerEngine == 2) {
            for (int n = 1; n <= s.PartCount; n += 4)
                if (s.Parts[n - 1]->Arpeggiator.NeedsClock()) return 1;
            for (auto& queue : s.Engine(1).forwarded)
                if (queue && queue->peekAny()) return 1;
        }
        int32_t n = 1;
        while (n < XVoiceRun::kMaxFrames && f + n < last && !(s.MidiQueue && s.MidiQueue->hasMessages(f + n)))
            ++n;
        // The last frame joins the run when its dispatch would find nothing: no message waits for
        // it and, with a single engine, no other engine hands notes down.
        if (f + n == last && n < XVoiceRun::kMaxFrames && s.EngineCount == 1 &&
            !(s.MidiQueue && s.MidiQueue->waitsFrom(last)))
            ++n;
        return n;
    }

    EngineOutput route(int e, F4 y) {
        const XPatch& l = *s.Parts[e - 1]->Patch;
        alignas(16) float m[4], i[4];
        // The part's routing buttons write these masks while this thread renders.
        (y & M4(LoadLanesRelaxed(l.MainMask))).Store(m);
        (y & ownPairMask(l)).Store(i);
        return {{m[0], m[1]}, {i[0], i[1]}};
    }

    // The arpeggiator clocks of the engine's parts; the clock plays notes into its part like MIDI.
    void clockParts(int e) {
        for (int n = e; n <= s.PartCount; n += 4) {
            XMulti& part = *s.Parts[n - 1];
            if (part.Arpeggiator.NeedsClock() && part.Patch->EditLock.load() == 0)
                part.Arpeggiator.ArpStep(1);
        }
    }

    // The notes other engines' arpeggiators handed down the overflow chain to this engine's
    // parts, up to host frame `frame`; each goes to the status handler of its part.
    void deliverForwarded(EngineState& st, int64_t frame) {
        for (auto& queue : st.forwarded) {
            if (!queue) continue;
            while (const WorkerMidi* queued = queue->peek(frame)) {
                const WorkerMidi m = *queued;
                queue->pop();
                XMulti& part = *s.Parts[m.part - 1];
                if (m.reserved != 0) part.ReservedVoices.fetch_sub(m.reserved);
                uint8_t bytes[4];
                MidiFrameQueue::unpack(m.message, bytes);
                if (part.Patch->EditLock.load() != 0 || part.Patch->LastVoice < 0 || !part.ListensTo(bytes))
                    continue;
                part.Claimed = false;
                part.RunStatusHandler(bytes);
                part.Claimed = false;
            }
        }
    }

    // Whether engine 1's frame may have notes to hand on or a clock to run: other engines hand
    // notes down only where there are others, and a clock runs only where a part needs one.
    // Engine 1 claimed (its parts read as its renderer reads them).
    template <bool One = false>
    bool engine1Moves() const {
        if (!One && s.EngineCount > 1) return true;
        const int parts = One ? 1 : s.PartCount;
        for (int n = 1; n <= parts; n += 4)
            if (s.Parts[n - 1]->Arpeggiator.NeedsClock()) return true;
        return false;
    }

    // The MIDI of frame f (host frame `frame`): the frame's queued messages, and on the block's
    // last frame everything still queued, so no message is left behind. Then the clocks of the
    // parts the audio thread renders (engine1: it holds engine 1's claim).
    void dispatchFrame(int32_t f, int64_t frame, bool last, bool engine1) {
        if (s.FirstWorkerEngine == 2) s.Engine(1).clockFrame = frame;
        if (s.MidiQueue && s.MidiQueue->waitsFrom(f))
            s.MidiQueue->dispatchFrame(
                f, last, [this, frame](uint32_t cell) { return s.DispatchMidiToParts(cell, frame); });
        if (s.FirstWorkerEngine == 2 && (!engine1 || engine1Moves()) && s.SuspendCounter.load() == 0) {
            s.MidiBusy.store(1);
            if (s.SuspendCounter.load() == 0) {
                deliverForwarded(s.Engine(1), frame);
                clockParts(1);
            }
            s.MidiBusy.store(0);
        }
    }

    // The host's inputs of frame f into in (four channels and four zeros), held as hostInputRun
    // holds them; true when the row is zero (each bit).
    __attribute__((always_inline)) static bool hostInputFrame(float** inputs, int32_t f, float* in) {
        const auto at = [&](int c) { return inputs && inputs[c] ? inputs[c][f] : 0.0f; };
        const F4 row = held(F4(at(0), at(1), at(2), at(3)));
        row.Store(in);
        F4::Zero().Store(in + 4);
        return (AsInt(row) == I4::Zero()).AllSet();
    }

    // One NaN would stay in every part's filters: a non-finite sample becomes 0, a finite one is
    // held to the bound.
    __attribute__((always_inline)) static F4 held(F4 x) {
        const F4 bound(XSynthCore::kInputBound);
        const I4 exponent(0x7F800000);
        return Min(Max(x & ~((AsInt(x) & exponent) == exponent), -bound), bound);
    }

    // The host's inputs of frames f .. f + n - 1 into in[0 .. n - 1], four channels and four zeros a
    // frame: four frames at a time, turned from channels into frames, and frame by frame after.
    // One NaN would stay in every part's filters: a non-finite sample becomes 0, a finite one is
    // held to the bound. True when every row is zero (each bit: -0 is a value a part keeps).
    static bool hostInputRun(float** inputs, int32_t f, int32_t n, float (*in)[RenderRing::kInputs]) {
        static_assert(XSynthCore::kInputs == 4 && RenderRing::kInputs == 8);
        if (n == 1) // a frame alone: no channel to walk
            return hostInputFrame(inputs, f, in[0]);
        const float* channel[4];
        for (int c = 0; c < 4; ++c) channel[c] = inputs && inputs[c] ? inputs[c] + f : nullptr;
        const auto read = [&](int c, int32_t k) {
            return channel[c] ? held(F4::LoadUnaligned(channel[c] + k)) : F4::Zero();
        };
        int32_t k = 0;
        I4 bits = I4::Zero();
        for (; k + 4 <= n; k += 4) {
            F4 a = read(0, k), b = read(1, k), c = read(2, k), d = read(3, k);
            bits = bits | AsInt(a) | AsInt(b) | AsInt(c) | AsInt(d);
            Transpose(a, b, c, d);
            const F4 frames[4] = {a, b, c, d};
            for (int j = 0; j < 4; ++j) {
                frames[j].Store(in[k + j]);
                F4::Zero().Store(in[k + j] + 4);
            }
        }
        for (; k < n; ++k) {
            const auto at = [&](int c) { return channel[c] ? channel[c][k] : 0.0f; };
            const F4 row = held(F4(at(0), at(1), at(2), at(3)));
            bits = bits | AsInt(row);
            row.Store(in[k]);
            F4::Zero().Store(in[k] + 4);
        }
        return (bits == I4::Zero()).AllSet();
    }

    // Whether a frame of a resting engine must be rendered after all: MIDI waits for its parts
    // (the worker takes it when it renders the frame it belongs to), a clock runs, or a part that
    // hears the host's inputs gets a sound there.
    bool restEnds(int e, EngineState& st, const float* in) const {
        if (st.midi.peekAny()) return true;
        for (const auto& queue : st.forwarded)
            if (queue && queue->peekAny()) return true;
        for (int n = e; n <= s.PartCount; n += 4)
            if (s.Parts[n - 1]->Arpeggiator.NeedsClock()) return true;
        if (st.restHearsInputs)
            for (int c = 0; c < RenderRing::kInputs; ++c)
                if (in[c] != 0.0f) return true;
        return false;
    }

    // After rendering a frame: whether every part of the engine rests (what it computes next is
    // zero again), and the count of such frames in a row.
    void countRest(int e, EngineState& st, const EngineOutput& routed) {
        bool rests = routed.main[0] == 0.0f && routed.main[1] == 0.0f && routed.individual[0] == 0.0f &&
                     routed.individual[1] == 0.0f;
        for (int n = e; rests && n <= s.PartCount; n += 4) rests = PartRests(*s.Parts[n - 1]);
        st.restFrames = rests ? std::min(st.restFrames + 1, RenderRing::kMaxFrames + 1) : 0;
    }

    // With its ring full: a worker whose last ring of frames all rested, with nothing queued and
    // no clock running, rests too; the audio thread then neither collects its zeros nor wakes it.
    bool mayRest(int e, EngineState& st) const {
        if (st.restFrames <= st.ring.frames() || engineLocked(e) || st.midi.peekAny()) return false;
        for (const auto& queue : st.forwarded)
            if (queue && queue->peekAny()) return false;
        bool hears = false;
        for (int n = e; n <= s.PartCount; n += 4) {
            const XMulti& part = *s.Parts[n - 1];
            if (part.Arpeggiator.NeedsClock()) return false;
            hears = hears || (part.Patch->LastVoice >= 0 && ReadsHostInputs(*part.Patch));
        }
        st.restHearsInputs = hears;
        return true;
    }

    enum class Collected { Frame, Silence, Late };

    // The worker's frames are needed now. Offline the block waits for them: a napping or dozing
    // worker is woken at once. In real time this thread renders them itself whenever the worker
    // is not inside a run, and a late worker may sleep on a processor the virtual machine's host
    // holds: a system call that wakes it there holds this thread until that processor runs again.
    // So the worker takes the call when its nap or doze ends.
    static void hurry(EngineState& st, int64_t takeOver) {
        if (takeOver == INT64_MAX)
            st.hurryWorker();
        else
            st.wakeWorker();
    }

    // Offline the worker renders beside this thread from the wake on; in real time it comes when
    // it looks next (see EngineState::wakeWorker).
    static void wake(EngineState& st, bool offline) { st.wakeWorker(offline); }

    static void storeOutput(EngineState& st, int32_t slot, const EngineOutput& routed) {
        float* o = st.ring.outputSlot(slot);
        o[0] = routed.main[0];
        o[1] = routed.main[1];
        o[2] = routed.individual[0];
        o[3] = routed.individual[1];
    }

    static void account(EngineState& st) {
        if (st.framesSinceMeasure <= 0) return;
        st.framesMeasured.fetch_add(st.framesSinceMeasure);
        int64_t ticks = os::counterNow() - st.measureStart;
        if (ticks >= 0) st.busyTicks.fetch_add(ticks);
        st.framesSinceMeasure = 0;
    }

    // A block's duration in nanoseconds.
    int64_t durationNs(int32_t frames) const {
        return int64_t(double(frames) * 1e9 / double(s.EngineSampleRate));
    }
    // How long a block may wait for its workers or an edit-locked engine 1, from its start.
    int64_t waitBudgetNs(int32_t frames, bool offline) const {
        return s.RenderDeadlineNs > 0 ? s.RenderDeadlineNs
               : offline              ? kOfflineWaitNs
                                      : durationNs(frames) * 3 / 4;
    }

    // Hosts expect the question at every call; the clock's values are worked out again only when
    // the tempo or the rate changed, or ApplyTempo or a rate change stored their own since.
    void followHostTempo() {
        const vst::VstTimeInfo* time = s.getTimeInfo(vst::kVstTempoValid);
        if (!time || !(time->flags & vst::kVstTempoValid) ||
            (time->tempo == s.clockTempo_ && s.EngineSampleRate == s.clockRate_ &&
             s.SamplesPerWholeNote.load(std::memory_order_relaxed) == s.clockSamplesPerWholeNote_ &&
             LoadTempo(*s.globals_) == s.clockWholeNotesPerSecond_))
            return;
        s.clockTempo_ = time->tempo;
        s.clockRate_ = s.EngineSampleRate;
        const double tempo = std::isfinite(time->tempo) ? std::max(time->tempo, 1.0) : 125.0;
        s.clockWholeNotesPerSecond_ = float(tempo / 240.0);
        // Divided exactly: an estimate would let the arpeggiator drift against the host's bars.
        s.clockSamplesPerWholeNote_ = double(s.EngineSampleRate) * 240.0 / tempo;
        s.SamplesPerWholeNote.store(s.clockSamplesPerWholeNote_, std::memory_order_relaxed);
        StoreTempo(*s.globals_, s.clockWholeNotesPerSecond_);
    }

    // The load meter's count of a timed call, from RenderStart on.
    void countRenderTime(int32_t frames) {
        s.FramesRendered.fetch_add(frames, std::memory_order_relaxed);
        s.RenderEnd = os::counterNow();
        if (s.RenderEnd - s.RenderStart >= 0)
            s.RenderTicks.fetch_add(s.RenderEnd - s.RenderStart, std::memory_order_relaxed);
    }

    // Waits for an edit-locked engine 1 until the deadline (0: the block's budget from the first
    // wait on). False: render the block without it.
    template <bool One = false>
    bool enterEngine1(int64_t deadline, int32_t frames, bool offline, bool& giveUp) {
        EngineState& one = s.Engine(1);
        for (;;) {
            one.busy.store(1);
            if (!engineLocked<One>(1)) return true;
            one.busy.store(0);
            // An engine lock that arrives meanwhile must not wait for this block.
            if (s.Destroying.load() || s.SuspendCounter.load() != 0) {
                giveUp = true;
                return false;
            }
            const int64_t now = os::counterNow();
            if (deadline == 0) deadline = now + waitBudgetNs(frames, offline);
            const int64_t left = deadline - now;
            if (left <= 0 || s.Parts[0]->Patch->EditLock.load() >= XPlugin::kSuspended) return false;
            one.deferredSignal.store(1);
            one.done.waitNs(std::min(left, kWaitSliceNs));
            one.deferredSignal.store(0);
        }
    }

    // The audio thread's block (EngineBlock.cpp).
    void localPass(float** inputs, float** outputs, int32_t frames, int64_t base, bool engine1);
    template <bool One>
    void singleFrame(float** inputs, float** outputs, int64_t frame);
    template <bool One>
    void alone(float** inputs, float** outputs, int32_t frames);

    // The audio thread's share of the worker engines (EngineWorkerPass.cpp).
    Collected collect(int e, const float* in, int64_t frame, int32_t wanted, int64_t takeOver,
                      int64_t deadline, bool inlined, float y[RenderRing::kOutputs]);
    void collectFrames(int e, const float (*in)[RenderRing::kInputs], bool quiet, int64_t frame, int32_t m,
                       int32_t wanted, int64_t takeOver, int64_t deadline, bool inlined,
                       float (*y)[RenderRing::kOutputs]);
    int32_t takeOverFrames(int e, EngineState& st, int32_t wanted, int64_t deadline);
    EngineLoad engineLoad(int e) const;
    int32_t chooseInline(int32_t frames, bool offline, int64_t blockNs, const EngineLoad& own);
    void refill(int e, EngineState& st, int64_t deadline, bool offline);
    void workerPass(float** inputs, float** outputs, int32_t frames, int64_t base, int64_t takeOver,
                    int64_t deadline, bool offline, int64_t blockNs, const EngineLoad& own);

    // The worker threads (EngineWorkers.cpp).
    void deliverMidi(EngineState& st, int64_t frame);
    int32_t workerRunLength(int e, EngineState& st, int32_t slot, int64_t frame) const;
    void renderSlots(int e, EngineState& st, int32_t slot, int32_t n);
    int32_t renderNext(int e, EngineState& st, int32_t slot, int32_t limit, bool worker = false);
    void burst(int e, EngineState& st);
    int64_t dueNs(int32_t frames) const;
    void awaitWake(EngineState& st, int64_t began, int64_t due);
    bool doze(EngineState& st, bool deep = false);
    void followAudioPriority(int& applied);
    void worker(int e);
};

} // namespace mv
