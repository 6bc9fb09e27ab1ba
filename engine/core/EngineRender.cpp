// Block rendering: the audio entry, the block loop over frames, the engine frame, and the
// worker threads that render engines ahead of the audio thread through their rings.
#include <algorithm>
#include <bit>
#include <cstring>
#include <exception>

#include "engine/core/PartRender.h"
#include "engine/core/XMulti.h"
#include "engine/core/XSynthesizer.h"
#include "engine/dsp/SseLanes.h"
#include "engine/patch/XPatch.h"
#include "platform/os/Cpu.h"
#include "platform/os/Time.h"

namespace mv {

// What one engine produced for a frame, before routing.
struct EngineOutput {
    float main[2];
    float individual[2];
};

struct EngineRenderer {
    XSynthesizer& s;

    bool engineLocked(int e) const {
        for (int n = e; n <= s.PartCount; n += 4)
            if (s.Parts[n - 1]->Patch->EditLock.load() != 0) return true;
        return false;
    }

    // y = the leader's output plus its companions' direct bus (lanes 1-2: left, right).
    __m128 engineFrame(int e, const float* in) {
        XMulti& leader = *s.Parts[e - 1];
        XPatch& l = *leader.Patch;
        XPartRender& lr = l.Render;
        __m128 direct = _mm_setzero_ps(), fxBus = _mm_setzero_ps();
        if (l.LastVoice < 0) {
            _mm_store_ps(lr.DirectBus, direct);
            _mm_store_ps(lr.FxBus, fxBus);
            return _mm_setzero_ps();
        }
        XSynthGlobals* g = s.Globals();
        for (int n = e + 4; n <= s.PartCount; n += 4) { // the companions, in chain order
            XMulti& c = *s.Parts[n - 1];
            XPatch& cp = *c.Patch;
            if (cp.LastVoice < 0) continue;
            RenderPartFrame(c, g, in, nullptr);
            __m128 out = _mm_mul_ps(LoadLanes(cp.Render.Main), LoadLanes(cp.Render.OutputGain));
            direct = _mm_add_ps(direct, _mm_and_ps(out, LoadLaneMask(cp.MainMask)));
            fxBus = _mm_add_ps(fxBus, _mm_and_ps(out, LoadLaneMask(cp.SecondMask)));
        }
        _mm_store_ps(lr.DirectBus, direct);
        _mm_store_ps(lr.FxBus, fxBus);
        RenderPartFrame(leader, g, in, lr.FxBus);
        return _mm_add_ps(_mm_mul_ps(LoadLanes(lr.Main), LoadLanes(lr.OutputGain)), direct);
    }

    EngineOutput route(int e, __m128 y) {
        const XPatch& l = *s.Parts[e - 1]->Patch;
        alignas(16) float m[4], i[4];
        _mm_store_ps(m, _mm_and_ps(y, LoadLaneMask(l.MainMask)));
        _mm_store_ps(i, _mm_and_ps(y, LoadLaneMask(l.SecondMask)));
        return {{m[0], m[1]}, {i[0], i[1]}};
    }

    // Before a frame's MIDI reaches the parts, every worker engine catches up to the frame
    // before it, so a note sounds exactly the ring's length after its frame on every engine.
    void dispatchFrame(int32_t f) {
        if (s.MidiQueue && s.MidiQueue->hasMessages(f)) {
            for (int e = s.FirstWorkerEngine; e <= s.EngineCount; ++e) {
                EngineState& st = s.Engine(e);
                while (!st.ring.full() && st.hasVoices.load() && !engineLocked(e)) {
                    if (st.workerWaiting.exchange(0) != 0) st.work.set();
                    os::yieldThread();
                }
            }
            s.MidiQueue->dispatchFrame(f, [this](uint32_t cell) { return s.DispatchMidiToParts(cell); });
        }
        for (int n = 1; n <= s.PartCount; ++n) {
            XMulti& part = *s.Parts[n - 1];
            if (!part.Arpeggiator.Running) continue;
            s.MidiBusy.store(1); // the clock plays notes into the parts like MIDI does
            if (part.Patch->EditLock.load() == 0 && s.SuspendCounter.load() == 0) part.Arpeggiator.ArpStep(1);
            s.MidiBusy.store(0);
        }
    }

    void block(float** inputs, float** outputs, int32_t frames) {
        const int32_t channels = s.OutputChannels();
        auto channel = [&](int32_t c) -> float* { return c < channels ? outputs[c] : nullptr; };
        const bool ownEngine1 = s.FirstWorkerEngine == 2;
        float* mainL = channel(0);
        float* mainR = channel(1);
        alignas(16) float in[RenderRing::kInputs];

        for (int32_t f = 0; f < frames; ++f) {
            dispatchFrame(f);
            for (int c = 0; c < RenderRing::kInputs; ++c)
                in[c] = (c < XSynthesizer::kInputs && inputs && inputs[c]) ? inputs[c][f] : 0.0f;
            float sumL = 0.0f, sumR = 0.0f;

            if (ownEngine1) {
                EngineOutput o = route(1, engineFrame(1, in));
                float now[4] = {o.main[0], o.main[1], o.individual[0], o.individual[1]}, out[4];
                if (s.engine1Delay_)
                    s.engine1Delay_->push(now, out);
                else
                    std::memcpy(out, now, sizeof(out));
                sumL = out[0];
                sumR = out[1];
                if (float* indL = channel(2)) indL[f] = out[2];
                if (float* indR = channel(3)) indR[f] = out[3];
            }

            // The worker engines, highest first, each done when its frame is collected, or it
            // has no voices, or it is locked with an empty ring (silence).
            unsigned pending = 0;
            for (int e = s.FirstWorkerEngine; e <= s.EngineCount; ++e) pending |= 1u << e;
            while (pending) {
                for (int e = s.EngineCount; e >= s.FirstWorkerEngine; --e) {
                    if (!(pending & (1u << e))) continue;
                    EngineState& st = s.Engine(e);
                    float y[2] = {0.0f, 0.0f};
                    bool done = true;
                    if (st.hasVoices.load() && !st.ring.collect(in, y)) done = engineLocked(e);
                    if (!done) continue;
                    pending &= ~(1u << e);
                    alignas(16) float v[4] = {y[0], y[1], 0.0f, 0.0f};
                    EngineOutput o = route(e, LoadLanes(v));
                    sumL += o.main[0];
                    sumR += o.main[1];
                    if (float* indL = channel(2 * e)) indL[f] = o.individual[0];
                    if (float* indR = channel(2 * e + 1)) indR[f] = o.individual[1];
                    if (st.workerWaiting.exchange(0) != 0) st.work.set();
                }
                if (pending) os::yieldThread();
            }
            // Written, not added: the outputs hold this engine's frame whatever the host left there.
            if (mainL) mainL[f] = sumL;
            if (mainR) mainR[f] = sumR;
        }
    }

    void worker(int e) {
        os::MxcsrGuard mxcsr(s.Globals()->Mxcsr);
        EngineState& st = s.Engine(e);
        for (;;) {
            st.busy.store(0);
            if (st.exitFlag.load()) return;
            // Announce, then look at the lock: a locker that came first wins, and one that comes
            // later waits for this burst.
            st.busy.store(1);
            if (engineLocked(e) || !st.hasVoices.load()) {
                st.busy.store(0);
                os::sleepMs(1);
                continue;
            }
            st.measureStart = os::counterNow();
            st.framesSinceMeasure = 0;
            for (;;) {
                int32_t slot = st.ring.nextWorkerSlot();
                if (slot < 0) { // the ring is full
                    st.workerWaiting.store(1);
                    account(st);
                    st.busy.store(0);
                    st.work.wait(1);
                    st.workerWaiting.store(0);
                    break;
                }
                __m128 y = engineFrame(e, st.ring.inputSlot(slot));
                alignas(16) float out[4];
                _mm_store_ps(out, y);
                float* o = st.ring.outputSlot(slot);
                o[0] = out[0];
                o[1] = out[1];
                st.ring.publishWorkerSlot(slot);
                if (++st.framesSinceMeasure >= s.FramesPerSecond) {
                    account(st);
                    st.measureStart = os::counterNow();
                }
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
};

void XSynthesizer::workerLoop(int engine) {
    EngineRenderer{*this}.worker(engine);
}

void XSynthesizer::processReplacing(float** inputs, float** outputs, int32_t sampleFrames) {
    if (!RateReady.load() || sampleFrames <= 0 || outputs == nullptr) return;
    for (int32_t k = ClearOutputPairs; k >= 1; --k) {
        float* left = outputs[2 * k - 2];
        float* right = outputs[2 * k - 1];
        if (left && right) {
            std::memset(left, 0, sizeof(float) * size_t(sampleFrames));
            std::memset(right, 0, sizeof(float) * size_t(sampleFrames));
        }
    }
    if (Destroying.load() || SuspendCounter.load() != 0) return;
    AudioBusy.store(true);
    if (SuspendCounter.load() != 0) { // a lock came in between: let it have the engine
        AudioBusy.store(false);
        return;
    }
    os::MxcsrGuard mxcsr(globals_->Mxcsr);
    const bool ownEngine1 = FirstWorkerEngine == 2;
    if (ownEngine1) {
        EngineState& one = Engine(1);
        for (;;) {
            one.busy.store(1);
            if (!EngineRenderer{*this}.engineLocked(1)) break;
            one.busy.store(0);
            // A halted engine stays locked until the next rate change, and an engine lock that
            // arrives meanwhile must not wait for this block: either way the block stays silent.
            if (Destroying.load() || SuspendCounter.load() != 0 ||
                Parts[0]->Patch->EditLock.load() >= kSuspended) {
                AudioBusy.store(false);
                return;
            }
            one.deferredSignal.store(1);
            one.done.wait(1);
            one.deferredSignal.store(0);
        }
    }
    RenderStart = os::counterNow();

    if (vst::VstTimeInfo* time = getTimeInfo(vst::kVstTempoValid);
        time && (time->flags & vst::kVstTempoValid)) {
        float wholeNotesPerSecond = float(std::max(time->tempo, 1.0)) / 240.0f;
        SamplesPerWholeNote = EngineSampleRate * _mm_cvtss_f32(_mm_rcp_ss(_mm_set_ss(wholeNotesPerSecond)));
        for (uint32_t& lane : globals_->Constants[kTempo].bits)
            lane = std::bit_cast<uint32_t>(wholeNotesPerSecond);
    }

    EngineRenderer{*this}.block(inputs, outputs, sampleFrames);

    FramesRendered += sampleFrames;
    RenderEnd = os::counterNow();
    if (RenderEnd - RenderStart >= 0) RenderTicks += RenderEnd - RenderStart;
    if (ownEngine1) Engine(1).busy.store(0);
    AudioBusy.store(false);
}

void XSynthesizer::processFailed(const std::exception* error) noexcept {
    if (FirstWorkerEngine == 2 && engines_[0]) Engine(1).busy.store(0);
    HaltEngine();
    // The audio thread shows nothing: the message waits for the GUI side (no allocation here).
    const char* text = error ? error->what() : "unknown exception";
    std::strncpy(renderError_, text ? text : "", sizeof(renderError_) - 1);
    renderError_[sizeof(renderError_) - 1] = '\0';
    renderErrorPending_.store(true);
}

std::string XSynthesizer::TakeRenderError() {
    if (!renderErrorPending_.exchange(false)) return {};
    return renderError_;
}

} // namespace mv
