// The audio thread's block: the plug-in's audio entries, the block loop over frames (MIDI,
// clocks, engine 1) and the lean path of the single engine without workers. What renders an
// engine's frames is the renderer's (EngineRenderer.h); the worker engines' share of a block is in
// EngineWorkerPass.cpp.

#include "engine/core/EngineRenderer.h"

namespace mv {

namespace {
// Without workers the load meter times a call once this many frames have gone by since it last did.
constexpr int32_t kMeterFrames = 32;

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

// Pass 1: MIDI, clocks and engine 1 (when the audio thread renders it); the main pair holds
// engine 1's frame (or silence) afterwards.
void EngineRenderer::localPass(float** inputs, float** outputs, int32_t frames, int64_t base, bool engine1) {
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
void EngineRenderer::singleFrame(float** inputs, float** outputs, int64_t frame) {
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

// A block without workers (the single engine), processReplacing's work less what only workers
// need: no process level, deadline or take-over, no clear (the engine writes both outputs at
// every frame), engine 1 always on this thread; the editor is called only when it has
// something to do. Rendering and locks as in processReplacing.
template <bool One>
void EngineRenderer::alone(float** inputs, float** outputs, int32_t frames) {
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
        engine1 = enterEngine1<One>(metered ? start + waitBudgetNs(frames, false) : 0, frames, false, giveUp);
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
