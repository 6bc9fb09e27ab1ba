// Block rendering: the audio entry, the block loop over frames, the engine frame, and the
// worker threads that render engines ahead of the audio thread through their rings.
//
// The audio thread never waits for a worker without a limit: MIDI for a worker's parts goes into
// that worker's queue stamped with its host frame, and the worker hands it over right before it
// renders that frame. Frames a worker is late with (its processor not run) the audio thread
// renders itself from a point that still leaves time: whichever thread claims the engine renders
// the next stretch, with the same output. A frame neither has rendered by the block's deadline
// stays silent and counts as an xrun of that engine.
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
// Without workers the load meter times a call once this many frames have gone by since it last did.
constexpr int32_t kMeterFrames = 32;
// Rendering offline (a bounce) nothing is late: the block waits for its workers this long.
constexpr int64_t kOfflineWaitNs = 10'000'000'000;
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
// In real time either thread renders a worker engine in runs of at most this many frames, and the
// worker lets go of its claim between runs: a worker whose processor stops holds up only the run it is in,
// and the audio thread renders from the next run on. The audio thread stops before a run that
// would end past the deadline (the one before it is its estimate).
constexpr int32_t kRunFrames = 16;
// While the worker holds its engine past the take-over point, the audio thread looks again this
// often.
constexpr int64_t kTakeOverRetryNs = 100'000;
// A worker that finds the audio thread rendering its engine naps this long before it looks again.
constexpr int64_t kClaimNapNs = 50'000;
// The bounds of the audio thread's estimate of a voice frame's time in nanoseconds.
constexpr double kInlineNsFloor = 20.0;
constexpr double kInlineNsCeiling = 100'000.0;

// Claims an engine for rendering: its worker and the audio thread both may, one at a time. The
// claim comes before the look at the engine's locks (see EngineState).
bool ClaimEngine(EngineState& st) {
    int32_t idle = 0;
    return st.busy.compare_exchange_strong(idle, 1);
}

// Whether a part's control event queue holds entries (the editor drains the shown part's). One:
// the engine has one part (the single engine), known where the caller was compiled for it.
template <bool One = false>
bool PartQueuesHoldEntries(const XSynthCore& s) {
    const int parts = One ? 1 : s.PartCount;
    for (int n = 1; n <= parts; ++n)
        if (s.Parts[n - 1] && PendingControlEvents(*s.Parts[n - 1]->Patch) != 0) return true;
    return false;
}

// The audio thread before a block (start: its clock reading, 0 untimed). Host automation set
// before this call is heard in it: the editor applies its queue first, waiting for what that needs
// only offline (RenderMayWait, which it asks only when something is queued). It is called only
// when it has something to do: a timed block's start for its drain thread, an entry queued, a
// drain that runs (it may hold this block's entries, taken off the queue and not yet applied) or
// its hooks' work waiting, looked at in that order (see XEditor::ApplyQueued).
// Inline: the host's shortest blocks call it at every frame, and it mostly finds nothing to do.
template <bool One = false>
__attribute__((always_inline)) inline void ApplyEditorQueue(XSynthCore& s, int64_t start) {
    if (s.Interface != nullptr && (start != 0 || PartQueuesHoldEntries<One>(s) || s.EditorDraining.load() ||
                                   s.EditorPreparePending.load()))
        EngineServices().EditorApplyQueued(*s.Interface, start);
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

    // Pass 1: MIDI, clocks and engine 1 (when the audio thread renders it); the main pair holds
    // engine 1's frame (or silence) afterwards.
    void localPass(float** inputs, float** outputs, int32_t frames, int64_t base, bool engine1) {
        const int32_t channels = s.OutputChannels();
        auto channel = [&](int32_t c) -> float* { return c < channels ? outputs[c] : nullptr; };
        float* mainL = channel(0);
        float* mainR = channel(1);
        float* indL = s.EngineCount > 1 ? channel(2) : nullptr;
        float* indR = s.EngineCount > 1 ? channel(3) : nullptr;
        alignas(16) float in[XVoiceRun::kMaxFrames][RenderRing::kInputs];
        alignas(16) float y[XVoiceRun::kMaxFrames][4];
        for (int32_t f = 0; f < frames;) {
            dispatchFrame(f, base + f, f == frames - 1, engine1);
            // The frames up to the next MIDI render as one run.
            const int32_t n = engine1 && run_ ? runLength(f, frames) : 1;
            if (engine1) {
                const bool quiet = hostInputRun(inputs, f, n, in);
                engineRun(1, in, n, y, M4::All(), quiet);
            }
            if (engine1 && !s.engine1Delay_) {
                // The routed frames straight to the outputs.
                const XPatch& l = *s.Parts[0]->Patch;
                const M4 mainMask = LoadMaskRelaxed(l.MainMask), secondMask = ownPairMask(l);
                const bool individual = s.FirstWorkerEngine == 2;
                for (int32_t k = 0; k < n; ++k, ++f) {
                    const F4 y1 = F4::Load(y[k]);
                    const F4 m = y1 & mainMask;
                    if (mainL) mainL[f] = m.Lane0();
                    if (mainR) mainR[f] = Shuffle<1, 1, 1, 1>(m).Lane0();
                    if (individual) {
                        const F4 i = y1 & secondMask;
                        if (indL) indL[f] = i.Lane0();
                        if (indR) indR[f] = Shuffle<1, 1, 1, 1>(i).Lane0();
                    }
                }
                continue;
            }
            if (engine1) {
                // Routed as route gives each frame, its masks read once for the run: (main left,
                // right, individual left, right) of (y1, y2, y1, y2); then held back by the rings'
                // length.
                const XPatch& l = *s.Parts[0]->Patch;
                alignas(16) int32_t mainMask[4], secondMask[4];
                LoadLanesRelaxed(l.MainMask).Store(mainMask);
                ownPairMask(l).Store(secondMask);
                alignas(16) const int32_t cells[4] = {mainMask[0], mainMask[1], secondMask[0], secondMask[1]};
                const M4 routing = M4::Load(cells);
                const bool individual = s.FirstWorkerEngine == 2;
                for (int32_t k = 0; k < n; ++k, ++f) {
                    alignas(16) float now[4];
                    float out[4];
                    (Shuffle<0, 1, 0, 1>(F4::Load(y[k])) & routing).Store(now);
                    s.engine1Delay_->push(now, out);
                    if (mainL) mainL[f] = out[0];
                    if (mainR) mainR[f] = out[1];
                    if (individual) {
                        if (indL) indL[f] = out[2];
                        if (indR) indR[f] = out[3];
                    }
                }
                continue;
            }
            // Engine 1 not rendered here: silence. Written, not added: the outputs hold this
            // engine's frame whatever the host left there.
            for (int32_t k = 0; k < n; ++k, ++f) {
                if (mainL) mainL[f] = 0.0f;
                if (mainR) mainR[f] = 0.0f;
                if (s.FirstWorkerEngine == 2) {
                    if (indL) indL[f] = 0.0f;
                    if (indR) indR[f] = 0.0f;
                }
            }
        }
    }

    // localPass for a block of one frame of the single engine, engine 1 claimed and not delayed:
    // its loop's bookkeeping left out, and the frame's dispatch only where MIDI waits or a clock
    // runs.
    template <bool One>
    void singleFrame(float** inputs, float** outputs, int64_t frame) {
        if ((s.MidiQueue && s.MidiQueue->waitsFrom(0)) || engine1Moves<One>())
            dispatchFrame(0, frame, true, true);
        else
            s.Engine(1).clockFrame = frame;
        alignas(16) float in[1][RenderRing::kInputs];
        alignas(16) float y[1][4];
        static_assert(XSynthCore::kSingleOutputs == 2);
        XMulti& leader = *s.Parts[0];
        XPatch& l = *leader.Patch;
        const M4 mainMask = LoadMaskRelaxed(l.MainMask);
        F4 m = F4::Zero();
        if ((One || s.PartCount <= 4) && l.LastVoice >= 0 && run_ && !ReadsPartOutputs(l)) {
            // The leader alone (engineRun's case without companions), its routing taken into its
            // mix: nothing on its buses, and the host's inputs read only where it hears them.
            const float* rows = nullptr;
            if (ReadsHostInputs(l) && !hostInputFrame(inputs, 0, in[0])) rows = in[0];
            F4::Zero().Store(l.Render.DirectBus);
            F4::Zero().Store(l.Render.FxBus);
            XPartMix mix;
            F4::Load(l.Render.OutputGain).Store(mix.Gain);
            mainMask.Store(mix.Routing);
            RenderPartRun(leader, s.Globals(), rows, RenderRing::kInputs, 1, nullptr, mix, y, *run_);
            m = F4::Load(y[0]);
        } else {
            const bool quiet = hostInputFrame(inputs, 0, in[0]);
            engineRun(1, in, 1, y, M4::All(), quiet);
            m = F4::Load(y[0]) & mainMask;
        }
        if (outputs[0]) outputs[0][0] = m.Lane0();
        if (outputs[1]) outputs[1][0] = Shuffle<1, 1, 1, 1>(m).Lane0();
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

    // One frame of a worker engine: collected, silent (no voices, or locked with an empty ring),
    // or late (the worker has not rendered it by the deadline).
    // y: main left, right, individual left, right, as the worker routed them.
    // inlined: the audio thread renders the engine in this block (its worker is left asleep).
    Collected collect(int e, const float* in, int64_t frame, int32_t wanted, int64_t takeOver,
                      int64_t deadline, bool inlined, float y[RenderRing::kOutputs]) {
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

    // m frames from host frame `frame` on of a worker engine, each as collect gives it (y[k] for
    // in[k]): what its ring holds taken a run at a time, the rest frame by frame. `inlined`: this
    // thread renders the engine itself in this block; else its worker is woken once half its ring
    // is taken (a block's frames with the default ring: the other half leaves it a block), the
    // runs taken so that the wake comes at that frame.
    // quiet: every row of `in` is zero.
    void collectFrames(int e, const float (*in)[RenderRing::kInputs], bool quiet, int64_t frame, int32_t m,
                       int32_t wanted, int64_t takeOver, int64_t deadline, bool inlined,
                       float (*y)[RenderRing::kOutputs]) {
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
    int32_t takeOverFrames(int e, EngineState& st, int32_t wanted, int64_t deadline) {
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
    EngineLoad engineLoad(int e) const {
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
    int32_t chooseInline(int32_t frames, bool offline, int64_t blockNs, const EngineLoad& own) {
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
    void refill(int e, EngineState& st, int64_t deadline, bool offline) {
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
    void workerPass(float** inputs, float** outputs, int32_t frames, int64_t base, int64_t takeOver,
                    int64_t deadline, bool offline, int64_t blockNs, const EngineLoad& own) {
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
                collectFrames(e, in, quiet, base + from, m, frames - from, takeOver, deadline,
                              (inlined >> e) & 1, y[e - 1]);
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

    // Hands the worker its parts' MIDI up to host frame `frame`.
    void deliverMidi(EngineState& st, int64_t frame) {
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
    int32_t workerRunLength(int e, EngineState& st, int32_t slot, int64_t frame) const {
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

    static void storeOutput(EngineState& st, int32_t slot, const EngineOutput& routed) {
        float* o = st.ring.outputSlot(slot);
        o[0] = routed.main[0];
        o[1] = routed.main[1];
        o[2] = routed.individual[0];
        o[3] = routed.individual[1];
    }

    // n slots from `slot` on as one run, published together. Only the run's last frame may start
    // the rest count: whether the parts rested before it is not known.
    void renderSlots(int e, EngineState& st, int32_t slot, int32_t n) {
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
    int32_t renderNext(int e, EngineState& st, int32_t slot, int32_t limit, bool worker = false) {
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
    void burst(int e, EngineState& st) {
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
    int64_t dueNs(int32_t frames) const {
        if (!s.workersPoll_.load(std::memory_order_relaxed) || !(s.EngineSampleRate > 0.0f)) return 0;
        return std::max<int64_t>(int64_t(double(frames) * 1e9 / double(s.EngineSampleRate)), 1);
    }

    // Waits for the audio thread's call, due `due` after `began`: naps until shortly before then
    // and, when it is due soon, polls from there. A call that comes late finds the worker in
    // short naps for a while, then dozing: the audio thread's calls need no system call.
    void awaitWake(EngineState& st, int64_t began, int64_t due) {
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
    bool doze(EngineState& st, bool deep = false) {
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
    void followAudioPriority(int& applied) {
        const int wanted = s.audioRealtime_.load(std::memory_order_relaxed);
        if (wanted == applied) return;
        os::setCurrentThreadRealtime(wanted);
        applied = wanted;
    }

    void worker(int e) {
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

    // A block without workers (the single engine), processReplacing's work less what only workers
    // need: no process level, deadline or take-over, no clear (the engine writes both outputs at
    // every frame), engine 1 always on this thread; the editor is called only when it has
    // something to do. Rendering and locks as in processReplacing.
    template <bool One>
    void alone(float** inputs, float** outputs, int32_t frames) {
        // The load meter times one call in every kMeterFrames frames or more, whose frames alone it
        // counts: in small blocks the clock would cost more than a frame.
        const bool metered = frames >= kMeterFrames - s.meterFrames_;
        const int64_t start = metered ? os::counterNow() : 0;
        ApplyEditorQueue<One>(s, start);
        // Both claims, then one full fence before the locks are looked at: each locker raises its
        // count, then looks at the claim (sequentially consistent), so either it sees the claim
        // or this thread sees its count. One fence a call, not one per claim: at the host's
        // shortest blocks each costs as much as a voice's frame.
        EngineState& one = s.Engine(1);
        s.AudioBusy.store(true, std::memory_order_relaxed);
        one.busy.store(1, std::memory_order_relaxed);
        std::atomic_thread_fence(std::memory_order_seq_cst);
        if (s.Destroying.load(std::memory_order_relaxed) ||
            s.SuspendCounter.load(std::memory_order_relaxed) != 0) { // a lock came in between
            one.busy.store(0, std::memory_order_release);
            s.AudioBusy.store(false, std::memory_order_release);
            s.silenceOutputs(outputs, frames);
            return;
        }
        s.meterFrames_ = metered ? 0 : s.meterFrames_ + frames;
        bool engine1 = !engineLocked<One>(1);
        if (!engine1) {
            // Edit-locked: let it go, and wait for it as a block with workers does.
            one.busy.store(0, std::memory_order_release);
            bool giveUp = false;
            engine1 =
                enterEngine1<One>(metered ? start + waitBudgetNs(frames, false) : 0, frames, false, giveUp);
            if (giveUp) {
                s.AudioBusy.store(false, std::memory_order_release);
                s.silenceOutputs(outputs, frames);
                return;
            }
        }
        s.RenderStart = start;
        followHostTempo();
        // Loaded after the host's answer: its callback runs in the host's own mode, and what it
        // may leave in the register does not reach the render.
        os::MxcsrScope mxcsr(s.globals_->Mxcsr);
        const int64_t base = s.audioFrame_.load(std::memory_order_relaxed);
        if (frames == 1 && engine1 && !s.engine1Delay_)
            singleFrame<One>(inputs, outputs, base);
        else
            localPass(inputs, outputs, frames, base, engine1);
        // Release: see processReplacing.
        s.Engine(1).busy.store(0, std::memory_order_release);
        s.audioFrame_.store(base + frames, std::memory_order_relaxed);
        if (metered) countRenderTime(frames);
        s.AudioBusy.store(false, std::memory_order_release);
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
};

void XSynthCore::workerLoop(int engine) {
    XVoiceRun run; // the worker's scratch for part runs, on its own stack
    EngineRenderer{*this, &run}.worker(engine);
}

void XSynthCore::flushWorkerMidi() {
    for (int e = FirstWorkerEngine; e <= EngineCount; ++e)
        if (engines_[e - 1]) EngineRenderer{*this}.deliverMidi(Engine(e), INT64_MAX);
}

void XSynthCore::processReplacing(float** inputs, float** outputs, int32_t sampleFrames) {
    if (sampleFrames <= 0 || outputs == nullptr) return;
    // Every output is written on every call: silence while the engine does not render (before
    // its first rate, suspended, locked, halted), whatever ClearOutput says.
    if (!RateReady.load() || Destroying.load() || SuspendCounter.load() != 0) {
        silenceOutputs(outputs, sampleFrames);
        return;
    }
    if (FirstWorkerEngine > EngineCount) { // the single engine: no workers
        XVoiceRun run;
        EngineRenderer renderer{*this, &run};
        if (PartCount == 1)
            renderer.alone<true>(inputs, outputs, sampleFrames);
        else
            renderer.alone<false>(inputs, outputs, sampleFrames);
        return;
    }
    processWithWorkers(inputs, outputs, sampleFrames);
}

void VST_CALL XSynthCore::singleEntry(vst::AEffect* effect, float** inputs, float** outputs, int32_t frames) {
    // The record is this engine's own (the host calls the entry it was given, with its record).
    auto* self = static_cast<XSynthCore*>(static_cast<vst::AudioEffect*>(effect->object));
    // As the base entry: an exception leaves silence and halts the engine.
    self->renderGuarded(outputs, frames,
                        [&] { self->XSynthCore::processReplacing(inputs, outputs, frames); });
}

// A block of the multi mode: workers render engines beside the audio thread. In a function of its
// own, so the lean path above does not set up this one's frame.
void XSynthCore::processWithWorkers(float** inputs, float** outputs, int32_t sampleFrames) {
    // The clock is read for the workers' deadlines, while engine 1 stays locked, for the load
    // meter and, before the editor applies its queue, for its drain thread (the host renders);
    // without workers the meter times one call in every kMeterFrames frames or more, whose frames
    // alone it counts: in small blocks the clock would cost more than a frame.
    const bool workers = FirstWorkerEngine <= EngineCount;
    const bool metered = workers || sampleFrames >= kMeterFrames - meterFrames_;
    const int64_t start = metered ? os::counterNow() : 0;
    ApplyEditorQueue(*this, start);
    // The single engine writes both its outputs at every frame: a clear before would be lost work.
    if (!singleEngine_)
        for (int32_t k = ClearOutputPairs; k >= 1; --k) {
            float* left = outputs[2 * k - 2];
            float* right = outputs[2 * k - 1];
            if (left && right) {
                std::memset(left, 0, sizeof(float) * size_t(sampleFrames));
                std::memset(right, 0, sizeof(float) * size_t(sampleFrames));
            }
        }
    AudioBusy.store(true);
    if (Destroying.load() || SuspendCounter.load() != 0) { // a lock came in between: let it have the engine
        AudioBusy.store(false);
        silenceOutputs(outputs, sampleFrames);
        return;
    }
    meterFrames_ = metered ? 0 : meterFrames_ + sampleFrames;
    // Only workers wait on the process level: the single engine does not ask the host for it.
    const bool offline = workers && (RendersOffline || callHost(vst::audioMasterGetCurrentProcessLevel) ==
                                                           vst::kVstProcessLevelOffline);
    if (workers && workersPoll_.load(std::memory_order_relaxed) == offline)
        workersPoll_.store(!offline, std::memory_order_relaxed);
    // The workers follow the host's audio thread into its scheduling class; the class is looked
    // up again only when another thread calls.
    if (const uint64_t self = os::currentThreadId(); self != audioThread_) {
        audioThread_ = self;
        audioRealtime_.store(os::currentRealtimePriority(), std::memory_order_relaxed);
    }

    os::MxcsrGuard mxcsr(globals_->Mxcsr);
    XVoiceRun run;
    EngineRenderer renderer{*this, &run};
    // The block's duration and budget only where something waits on them: the workers, and the
    // deadline of a timed call (0: from the clock once it is needed); an edit-locked engine 1
    // works its budget out when it waits.
    const int64_t blockNs = workers ? renderer.durationNs(sampleFrames) : 0;
    const int64_t deadline = metered ? start + renderer.waitBudgetNs(sampleFrames, offline) : 0;
    const int64_t takeOver =
        offline || !workers ? INT64_MAX : start + (TakeOverNs > 0 ? TakeOverNs : (deadline - start) / 2);
    const bool ownEngine1 = FirstWorkerEngine == 2;
    bool engine1 = false;
    if (ownEngine1) {
        bool giveUp = false;
        engine1 = renderer.enterEngine1(deadline, sampleFrames, offline, giveUp);
        if (giveUp) {
            AudioBusy.store(false);
            silenceOutputs(outputs, sampleFrames);
            return;
        }
    }
    RenderStart = start;

    renderer.followHostTempo();

    const int64_t base = audioFrame_.load(std::memory_order_relaxed);
    renderer.localPass(inputs, outputs, sampleFrames, base, engine1);
    // Engine 1's parts are read only under its claim: once it is let go an editor may lock them.
    const EngineLoad own = engine1 && ownEngine1 && workers ? renderer.engineLoad(1) : EngineLoad{};
    // Release: a lock that sees the claim gone sees the frame's writes to the parts (it reads the
    // flag sequentially consistent, which includes acquire).
    if (ownEngine1) Engine(1).busy.store(0, std::memory_order_release);
    if (workers)
        renderer.workerPass(inputs, outputs, sampleFrames, base, takeOver, deadline, offline, blockNs, own);
    audioFrame_.store(base + sampleFrames, std::memory_order_relaxed);
    if (metered) renderer.countRenderTime(sampleFrames);
    // Release, as engine 1's claim above. Raising it stays sequentially consistent: the look at
    // the locks after it must not come before it (the locker raises its count, then looks here).
    AudioBusy.store(false, std::memory_order_release);
}

void XSynthCore::processFailed(const std::exception* error) noexcept {
    if (FirstWorkerEngine == 2 && engines_[0]) Engine(1).busy.store(0);
    HaltEngine();
    KeepRenderError(error ? error->what() : nullptr);
}

} // namespace mv
