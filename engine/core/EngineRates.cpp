// Sample rate, block size, latency and tempo: how the host's timing reaches every part.
#include <algorithm>
#include <bit>
#include <climits>
#include <cmath>
#include <cstdio>
#include <string>

#include "common/CommonUnit.h"
#include "engine/core/PartRender.h"
#include "engine/core/XMulti.h"
#include "engine/core/XSynthCore.h"
#include "engine/dsp/prepare/PatchPrepare.h"
#include "engine/dsp/voice/XVoice.h"
#include "engine/patch/Biquad.h"
#include "engine/patch/XPatch.h"

namespace mv {

namespace {

// Block sizes beyond this gain nothing but memory in the MIDI queue.
constexpr int64_t kMaxQueueBlock = 65536;
// The rates the engine runs at: below the lowest every filter of the patches is unstable; past
// the highest a device runs at, the effects' lines only grow out of the pool.
constexpr float kMinSampleRate = 8000.0f;
constexpr float kMaxSampleRate = 384000.0f;
constexpr float kDefaultSampleRate = 44100.0f;

std::string rateText(float rate) {
    char text[32];
    std::snprintf(text, sizeof text, "%g", double(rate));
    return text;
}

void setVector(XSynthGlobals& g, int index, float value) {
    for (uint32_t& lane : g.Constants[index].bits) lane = std::bit_cast<uint32_t>(value);
}

// A rate the engine runs at; a held one is logged.
float heldSampleRate(float rate) {
    // 0 (and nonsense) mean the default; a few hertz leave no room for a filter.
    float held = !(rate > 0.0f) || !std::isfinite(rate) ? kDefaultSampleRate
                                                        : std::clamp(rate, kMinSampleRate, kMaxSampleRate);
    if (std::bit_cast<uint32_t>(held) == std::bit_cast<uint32_t>(rate)) return rate;
    AppendToLogOnce("Sample rate " + rateText(rate) + " Hz is held to " + rateText(held) + " Hz\r\n");
    return held;
}

} // namespace

void XSynthCore::setSampleRate(float rate) {
    rate = heldSampleRate(rate);
    LockEngine();
    bool complete = false;
    try {
        XPlugin::setSampleRate(rate);
        // Held rates fit an int32; were one not to, it would saturate instead of wrapping.
        const int32_t frames = TruncToInt(rate);
        FramesPerSecond = frames > 0 ? frames : INT32_MAX;
        EngineSampleRate = rate;
        FrequencyLimit = rate < 48000.0f ? 22050.0f : 24000.0f;
        setVector(*globals_, kSampleRate, rate);
        setVector(*globals_, kFreqLimit, FrequencyLimit);
        // The free clock keeps its tempo at the new rate (the host's tempo comes with each block).
        SamplesPerWholeNote.store(double(rate) / FreeWholeNotesPerSecond, std::memory_order_relaxed);
        const EngineProcessValues& values =
            Values; // this engine's copy: another engine may be writing the process's
        PartRates = XEngineRates{rate, FrequencyLimit, float(values.RealSampleBase),
                                 float(values.OversampleBase), values.LegacyQFM ? 1 : 0};
        if (Initialized && Opened) {
            // What the workers had not yet taken reaches their parts now, as the audio thread's
            // parts had it; then all notes stop.
            flushWorkerMidi();
            FreeAllVoices();
            restartRings(); // no audio of the old rate plays after the change
            // Nothing renders before the first complete rate: the effects the open's patch loads
            // built at this rate are as new.
            const bool unplayed = !RateReady.load();
            for (int n = 1; n <= PartCount; ++n) {
                PrepareRateChange(*Parts[n - 1]->Patch, unplayed);
                ClearPartSignal(*Parts[n - 1]); // what a bad rate left in the filters goes
            }
            for (int band = 1; band <= 3; ++band) UpdateMasterEQ(band);
            if (PlayNotePending.exchange(false))
                for (int n = 1; n <= PartCount; ++n) Parts[n - 1]->PartPlayNote();
            complete = true;
        }
    } catch (...) {
        UnlockEngine();
        throw;
    }
    UnlockEngine();
    if (!complete) return;
    // A halted engine starts again; the set-up lock of a new engine goes. Locks the editor holds
    // stay: they are counted below the halt mark and above the set-up lock.
    for (int n = 1; n <= PartCount; ++n) {
        XPatch& record = *Parts[n - 1]->Patch;
        if (record.EditLock.load() >= kSuspended) record.EditLock.fetch_sub(kSuspended);
        if (setupLocks_) record.EditLock.fetch_sub(1);
        FlushDeferredPartSignal(record);
    }
    setupLocks_ = false;
    RateReady.store(true);
}

void XSynthCore::setBlockSize(int32_t frames) {
    AudioEffectX::setBlockSize(frames);
    if (frames <= 0) return;
    LockEngine();
    if (QueueMultiplier < 0) {
        int64_t ring = 2 * int64_t(frames) * -int64_t(QueueMultiplier);
        RingFrames = int32_t(std::clamp<int64_t>(ring, RenderRing::kMinFrames, RenderRing::kMaxFrames));
        globals_->RingFrames = RingFrames;
        restartRings();
        UpdateLatency();
    }
    ResizeMidiQueue();
    UnlockEngine();
}

void XSynthCore::resume() {
    UpdateLatency();
    PrepareMidiQueue();
    XPlugin::resume();
}

void XSynthCore::PrepareMidiQueue() {
    // A host that never set a block size plays blocks of the default one.
    if (MidiQueue) MidiQueue->prepare(int32_t(std::min<int64_t>(getBlockSize(), kMaxQueueBlock)));
}

void XSynthCore::ResizeMidiQueue() {
    if (!MidiQueue) return;
    const int32_t frames = int32_t(std::min<int64_t>(getBlockSize(), kMaxQueueBlock));
    const int64_t wanted = 32 * int64_t(frames);
    if (MidiQueueCells < wanted) { // the queue never shrinks
        MidiQueueCells = int32_t(wanted);
        MidiQueue->grow(MidiQueueCells); // waiting messages are dropped
    }
    // The cells this block size reaches take their memory now, not at the audio thread's write.
    MidiQueue->prepare(frames);
}

void XSynthCore::ApplyTempo(double bpm) {
    if (!(bpm > 0.0) || !std::isfinite(bpm)) bpm = 125.0; // NaN and infinity alike
    if (bpm < 1.0) bpm = 1.0;
    const float wholeNotesPerSecond = float(bpm * 0.25 / 60.0);
    FreeWholeNotesPerSecond = bpm * 0.25 / 60.0;
    // The renderers read both while this runs on another thread.
    SamplesPerWholeNote.store(double(EngineSampleRate) / FreeWholeNotesPerSecond, std::memory_order_relaxed);
    if (globals_) StoreTempo(*globals_, wholeNotesPerSecond);
}

void XSynthCore::UpdateMasterEQ(int band) {
    if (band < 1 || band > 3) return;
    const int b = band - 1;
    const BiquadCoefficients c =
        EqualizerBand(band, MasterEqFrequency[b], MasterEqWidth[b], MasterEqGain[b], EngineSampleRate);
    const float row[5] = {c.b0, c.b1, c.b2, c.a1, c.a2};
    for (int k = 0; k < 5; ++k)
        for (int l = 0; l < 4; ++l) MasterEqRows[b][k][l] = row[k];
    MasterEqTop = 0;
    for (int i = 3; i >= 1; --i)
        if (MasterEqFrequency[i - 1] != 0.0f) {
            MasterEqTop = 16 * i;
            break;
        }
}

} // namespace mv
