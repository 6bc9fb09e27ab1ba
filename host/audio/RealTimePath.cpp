// The switch and the renderer of the real-time path.
#include "host/audio/RealTimePath.h"

#include "host/audio/CommandMailbox.h"
#include "host/audio/HostInterfaces.h"
#include "host/audio/SlotMidiQueue.h"
#include "host/audio/TVstHost.h"
#include "host/audio/WavRecorder.h"
#include "platform/audio/AudioHost.h"
#include "platform/os/Cpu.h"
#include "platform/os/Thread.h"
#include "platform/os/Time.h"

#include <algorithm>
#include <cmath>
#include <cstring>
#include <exception>
#include <memory>
#include <mutex>
#include <typeinfo>
#include <vector>

namespace dv {

namespace {
constexpr uint32_t kRenderMxcsr = 0x9FC0; // all exceptions masked, flush-to-zero, denormals-are-zero

// The argument order matters for NaN: its comparisons are false, so std::max keeps -1 and the
// result stays in range.
float clampUnit(float v) {
    return std::min(1.0f, std::max(-1.0f, v));
}
} // namespace

// The flags stay for the whole process: a given-up thread reads its flag whenever its plug-in lets
// it go.
std::atomic<bool>* RealTimePath::newGiveUpFlag() {
    static std::mutex lock;
    // Never deleted, so no destructor at process exit takes a flag away from a thread still
    // reading it. The flags are held by pointer because a growing vector moves its elements, while
    // the returned addresses must stay valid.
    static auto* flags = new std::vector<std::unique_ptr<std::atomic<bool>>>;
    const std::lock_guard<std::mutex> hold(lock);
    flags->push_back(std::make_unique<std::atomic<bool>>(false));
    return flags->back().get();
}

RealTimePath::RealTimePath(TVstHost& vst, SlotMidiQueue& queue, CommandMailbox& mailbox,
                           audio::AudioHost& audio)
    : vst_(vst), queue_(queue), mailbox_(mailbox), audio_(audio),
      decimators_(std::make_unique<DecimatorState[]>(kOutputPairs)),
      decimated_(std::make_unique<float[]>(kMaxBlock)) {
    for (int32_t k = 0; k < kOutputPairs; ++k) {
        InitDecimator(decimators_[k]);
        OutputRouting[k].store(k);
        OutputLevels[k].store(0.5f);
    }
    inputIndex_.fill(-1);
    outputIndex_.fill(-1);
    audio_.SetClient(this);
    AudioEnabled.store(true);
}

// The engine flag falls first so that a block in progress ends at its next test. The render thread
// and then the stream are stopped while the object still exists, and the client pointer goes last.
RealTimePath::~RealTimePath() {
    EngineRunning.store(false);
    StopThreads();
    std::string ignored;
    audio_.SetActive(false, ignored);
    audio_.SetClient(nullptr);
}

// Called with the render guard held and BlockReady false, when the switch uses neither bank. The
// two stores are separate, so between them both indices name the same bank; BlockReady may only be
// raised afterwards.
void RealTimePath::flipBanks() {
    const int32_t render = renderBank_.load();
    renderBank_.store(switchBank_.load());
    switchBank_.store(render);
}

// Must be called from inside a catch block. It stops the engine at once, which is also how the
// callers further up learn of the failure, and posts the details to the mailbox. A negative slot
// means the exception came from outside the plug-in calls.
void RealTimePath::RecordException(const char* where, int32_t slot, uintptr_t address) {
    EngineRunning.store(false);
    HostCommand c;
    c.kind = slot >= 0 ? HostCommandKind::PluginException : HostCommandKind::TickException;
    c.slot = slot;
    c.address = address;
    copyField(c.where, where);
    try {
        // Rethrows the exception being handled just to read its type and text; with none in flight
        // this would terminate the process.
        throw;
    } catch (const std::exception& e) {
        copyField(c.message, e.what());
        copyField(c.typeName, typeid(e).name());
    } catch (...) {
        copyField(c.message, "unknown exception");
        copyField(c.typeName, "");
    }
    mailbox_.Post(c);
}

// Stops at the first slot that throws: the slots after it do not get these events, and false tells
// RenderMidiFrame to leave the frame unfinished.
bool RealTimePath::DeliverEvents(vst::VstEvents* events) {
    for (int32_t s = 0; s < vst_.SlotCount(); ++s) {
        TVstPlugin& plugin = vst_.VstPlugins(s);
        if (!plugin.ProcessEnabled.load()) continue;
        try {
            plugin.ProcessEvents(events);
        } catch (...) {
            vst::AEffect* e = plugin.Effect();
            RecordException("MidiProcessor", s, e ? reinterpret_cast<uintptr_t>(e->dispatcher) : 0);
            return false;
        }
    }
    return true;
}

// Returns nothing on failure: RecordException has cleared EngineRunning, which the caller tests
// after each slot.
void RealTimePath::processSlot(int32_t slot, float** inputs, float** outputs, int32_t count) {
    TVstPlugin& plugin = vst_.VstPlugins(slot);
    try {
        plugin.ProcessReplacing(inputs, outputs, count);
    } catch (...) {
        vst::AEffect* e = plugin.Effect();
        RecordException("VstProcess", slot, e ? reinterpret_cast<uintptr_t>(e->processReplacing) : 0);
    }
}

// Position and count are in oversampled samples. The song ticks before the queue is read, so what
// the tick queues is there before TakeFrame, and the slots get their events before they render the
// same stretch.
void RealTimePath::RenderMidiFrame(int32_t position, int32_t count) {
    if (Song != nullptr && Song->SongLoaded()) Song->SequencerTick(count);
    vst_.VstTimeInfo.UpdateVstTimeInfo(count);
    if (vst::VstEvents* events = queue_.TakeFrame()) {
        if (!DeliverEvents(events)) return; // the read half keeps its events
        queue_.FinishFrame();
    }
    const int32_t render = renderBank_.load();
    float** outputs = banks_.OutputPointers(render, position);
    if (vst_.VstPlugins(0).ProcessEnabled.load()) {
        // Inputs come from the switch bank because copyInputs writes into the render bank. Inputs
        // copied into bank 0 are read once a flip has made 0 the switch bank, so the two threads
        // never touch the same input buffer at once.
        processSlot(0, banks_.InputPointers(switchBank_.load(), position), outputs, count);
        if (!EngineRunning.load()) return;
    }
    for (int32_t s = 1; s < vst_.SlotCount(); ++s) {
        if (!vst_.VstPlugins(s).ProcessEnabled.load()) continue;
        // Later slots work on the first output pair as it stands after the slots before them. It
        // is copied because the slot writes to those same output buffers.
        std::memcpy(banks_.Fx(0), banks_.Output(render, 0) + position,
                    sizeof(float) * static_cast<size_t>(count));
        std::memcpy(banks_.Fx(1), banks_.Output(render, 1) + position,
                    sizeof(float) * static_cast<size_t>(count));
        processSlot(s, banks_.FxPointers(), outputs, count);
        if (!EngineRunning.load()) return;
    }
}

// Keeps up to two finished blocks. BlockReady means the switch bank holds one; BackBufferFree
// false means the render bank holds another. With both held there is nothing to do; with only the
// second held it is handed over by a flip; otherwise a new block is rendered.
RealTimePath::RenderResult RealTimePath::RenderAsioBlock(bool fromSwitch) {
    // A second caller leaves at once instead of waiting, so the driver's thread and the render
    // thread cannot render together.
    if (renderGuard_.test_and_set()) return RenderResult::Nothing;
    Rendering.store(true);
    switchRendering_.store(fromSwitch);
    // A plug-in call that never returns costs this thread: it stops where the call comes back.
    TVstPlugin::SetThreadGiveUpFlag(giveUp_.load());
    // Runs on each return below. The guard is released last, or the next renderer's flags could be
    // overwritten here. The leave counter lets QuiesceRealTime notice that this render ended even
    // if another has begun since.
    struct Leave {
        RealTimePath* self;
        ~Leave() {
            TVstPlugin::SetThreadGiveUpFlag(nullptr);
            self->switchRendering_.store(false);
            self->Rendering.store(false);
            self->renderLeaves_.fetch_add(1);
            self->renderGuard_.clear();
        }
    } leave{this};
    // Raised first, tested second: a stop that cleared EngineRunning either sees Rendering or is
    // seen here.
    if (!EngineRunning.load()) return RenderResult::Nothing;
    const int64_t started = os::counterNow();
    os::ThreadStalls stallsBefore;
    const bool countStalls = CountStalls && os::currentThreadStalls(stallsBefore);
    if (!BackBufferFree.load()) {
        if (BlockReady.load()) return RenderResult::Nothing;
        flipBanks();
        // BlockReady is raised after the flip because it is what allows the switch to read the
        // bank; the signal follows so that a woken switch finds it set.
        BackBufferFree.store(true);
        BlockReady.store(true);
        blockDone_.set();
        return RenderResult::Flipped;
    }
    const int32_t blockLength = blockLength_.load();
    // The length in plug-in samples: a driver block of 256 with a shift of 1 renders 512, and a
    // MIDI frame of 64 becomes 128, giving four frames.
    const int32_t total = blockLength << oversampleShift_;
    const int32_t frame = std::max(1, midiFrameSize_ << oversampleShift_);
    if (total <= 0 || total > kMaxBlock) return RenderResult::Nothing;
    const int32_t render = renderBank_.load();
    // With slot 0 disabled nothing else would overwrite the last block here, and the later slots
    // would take it as their input.
    for (int32_t c = 0; c < SampleBanks::kOutputs; ++c)
        std::fill(banks_.Output(render, c), banks_.Output(render, c) + total, 0.0f);
    for (int32_t position = 0; position < total;) {
        if (!EngineRunning.load()) return RenderResult::Nothing;
        // The last frame takes what is left: a total of 256 in frames of 100 gives 100, 100 and
        // 56.
        const int32_t count = std::min(frame, total - position);
        try {
            RenderMidiFrame(position, count);
        } catch (...) {
            // Exceptions from the plug-ins' event and audio calls are caught closer to the call,
            // so this one is reported without a slot.
            RecordException("SequencerTick", -1, 0);
            return RenderResult::Nothing;
        }
        position += count;
    }
    // A failed slot only makes RenderMidiFrame return early. This test keeps the half-rendered
    // block from being handed over when that was the last frame.
    if (!EngineRunning.load()) return RenderResult::Nothing;
    // If the switch has no block, this one goes to it at once; otherwise it stays in the render
    // bank until a later call flips it in.
    if (!BlockReady.load()) {
        flipBanks();
        BackBufferFree.store(true);
        BlockReady.store(true);
        blockDone_.set();
    } else {
        BackBufferFree.store(false);
    }
    BlockCount.fetch_add(1, std::memory_order_relaxed);
    // Counted at the driver's rate, without the oversampling factor.
    SamplesRendered.fetch_add(blockLength, std::memory_order_relaxed);
    if (RenderCountdown.load(std::memory_order_relaxed) > 0)
        RenderCountdown.fetch_sub(1, std::memory_order_relaxed);
    const int64_t took = os::counterNow() - started;
    if (os::ThreadStalls after; countStalls && os::currentThreadStalls(after)) {
        if (after.waits != stallsBefore.waits) BlocksThatWaited.fetch_add(1, std::memory_order_relaxed);
        if (after.pageFaults != stallsBefore.pageFaults)
            BlocksThatFaulted.fetch_add(1, std::memory_order_relaxed);
        // Keeps the zero-based number of the first stalled block; a negative value means none so
        // far. BlockCount already includes this block, hence the 1 taken off.
        if ((after.waits != stallsBefore.waits || after.pageFaults != stallsBefore.pageFaults) &&
            FirstStalledBlock.load(std::memory_order_relaxed) < 0)
            FirstStalledBlock.store(BlockCount.load(std::memory_order_relaxed) - 1,
                                    std::memory_order_relaxed);
    }
    RenderTicks.fetch_add(took, std::memory_order_relaxed);
    if (took > SlowestBlockTicks.load(std::memory_order_relaxed))
        SlowestBlockTicks.store(took, std::memory_order_relaxed); // one render at a time (the guard)
    return RenderResult::Rendered;
}

void RealTimePath::renderThreadBody(bool timer) {
    // The control register belongs to the thread, so BufferSwitch sets it again for the driver's
    // thread.
    os::MxcsrGuard sse(kRenderMxcsr);
    while (!terminating_.load()) {
        if (!EngineRunning.load()) {
            // Every start (and the stop of the thread) sets the signal: no need to look every
            // millisecond while the engine is stopped. The bound only guards against a lost start.
            switchTook_.wait(kStoppedWaitNs);
            continue;
        }
        if (timer) {
            RenderAsioBlock();
            switchTook_.wait(1'000'000); // the 1 ms period, cut short when a block is taken
            continue;
        }
        RenderResult result;
        // A flip renders nothing but frees the render bank, so the loop goes round again at once
        // to fill it and stay one block ahead.
        do result = RenderAsioBlock();
        while (result == RenderResult::Flipped && !terminating_.load());
        // Ahead by one block: sleep until the switch takes it (bounded, so a stop is seen).
        const double rate = std::max(DriverRate(), 1.0);
        // One block's duration in nanoseconds: 480 samples at 48000 Hz give 10,000,000. The lower
        // bounds avoid a division by zero and a wait too short to be a sleep.
        const int64_t block = static_cast<int64_t>(1e9 * std::max(blockLength_.load(), 1) / rate);
        switchTook_.wait(std::max<int64_t>(block, 1'000'000));
    }
}

// Runs on the switch while BlockReady is still true, so the render bank cannot be flipped away
// during the copy. Pairs without a mapped channel are skipped.
void RealTimePath::copyInputs(const float* const* inputs, int32_t frames) {
    const int32_t bank = renderBank_.load();
    for (int32_t i = 0; i < kInputPairs; ++i) {
        const int32_t c = inputIndex_[i];
        if (c < 0 || c >= inputPositions_) continue;
        for (int32_t side = 0; side < 2; ++side) {
            // Only the right half can be missing, when the pair starts at the device's last
            // channel; inputs[c + 1] must not be read then, and silence takes its place.
            const bool present = side == 0 || inputHasRight_[i];
            const float* x = present ? inputs[c + side] : nullptr;
            float* out = banks_.Input(bank, 2 * i + side);
            if (x == nullptr) {
                std::fill(out, out + (frames << oversampleShift_), 0.0f);
                continue;
            }
            if (oversampleShift_ == 0) {
                std::memcpy(out, x, sizeof(float) * static_cast<size_t>(frames));
                continue;
            }
            // Doubles the rate by linear interpolation. The last sample is kept per channel so
            // that blocks join: with 0.2 remembered, inputs 0.6 and 1.0 become 0.4, 0.6, 0.8, 1.0.
            float previous = upsampleMemory_[2 * i + side];
            for (int32_t j = 0; j < frames; ++j) {
                out[2 * j] = (x[j] + previous) * 0.5f;
                out[2 * j + 1] = x[j];
                previous = x[j];
            }
            upsampleMemory_[2 * i + side] = previous;
        }
    }
}

// Heard while the engine is stopped, on the first output pair only. It shares livePosition_ with
// mixOutputs, so the wave continues where it was when the engine starts or stops, and ends without
// looping.
void RealTimePath::playLiveWave(float* const* outputs, int32_t frames) {
    const int32_t c = outputIndex_[0];
    if (c < 0 || c >= outputPositions_ || liveLeft_ == nullptr) return;
    for (int32_t j = 0; j < frames && livePosition_ < liveLength_; ++j, ++livePosition_) {
        outputs[c][j] += clampUnit(liveLeft_[livePosition_]);
        if (outputHasRight_[0]) outputs[c + 1][j] += clampUnit(liveRight_[livePosition_]);
    }
}

void RealTimePath::mixOutputs(float* const* outputs, int32_t frames) {
    const int32_t bank = switchBank_.load();
    float peakLeft = PeakLeft.load(std::memory_order_relaxed);
    float peakRight = PeakRight.load(std::memory_order_relaxed);
    for (int32_t k = 0; k < kOutputPairs; ++k) {
        const int32_t c = outputIndex_[k];
        if (c < 0 || c >= outputPositions_) continue;
        // The routing value becomes a bank index, so it is held in range whatever was stored.
        const int32_t p = std::clamp(OutputRouting[k].load(std::memory_order_relaxed), 0, kOutputPairs - 1);
        const float g = OutputLevels[k].load(std::memory_order_relaxed);
        const float* left = banks_.Output(bank, 2 * p);
        const float* right = banks_.Output(bank, 2 * p + 1);
        if (oversampleShift_ != 0) {
            // Into scratch, not over the bank: two outputs may read the same pair.
            float* l = decimated_.get();
            // Each half holds kMaxBlock / 2 samples, which is enough because BufferSwitch turns
            // away blocks whose doubled length exceeds kMaxBlock.
            float* r = l + kMaxBlock / 2;
            // The filter history belongs to output k, not to source pair p: outputs sharing a
            // source would otherwise advance one history twice per block.
            Decimate2to1(decimators_[k], left, right, l, r, frames);
            left = l;
            right = r;
        }
        const bool live = k == 0 && liveLeft_ != nullptr;
        float* outL = outputs[c];
        float* outR = outputHasRight_[k] ? outputs[c + 1] : nullptr;
        for (int32_t j = 0; j < frames; ++j) {
            float l = g * left[j], r = g * right[j];
            // Added after the level, so OutputLevels does not change the wave's loudness.
            if (live && livePosition_ < liveLength_) {
                l += liveLeft_[livePosition_];
                r += liveRight_[livePosition_];
                ++livePosition_;
            }
            l = clampUnit(l);
            r = clampUnit(r);
            // Added, not stored: two output pairs may be mapped to the same channels. BufferSwitch
            // has zeroed them beforehand.
            outL[j] += l;
            if (outR != nullptr) outR[j] += r;
            // The peaks follow whichever pair plays on the first buffer position, and are only
            // ever raised here.
            if (c == 0) {
                peakLeft = std::max(peakLeft, std::fabs(l));
                peakRight = std::max(peakRight, std::fabs(r));
            }
        }
    }
    PeakLeft.store(peakLeft, std::memory_order_relaxed);
    PeakRight.store(peakRight, std::memory_order_relaxed);
}

// The driver's callback: waits for a finished block if none is ready, stores the new inputs, mixes
// the block out and hands the bank back to the renderer.
void RealTimePath::BufferSwitch(const float* const* inputs, float* const* outputs, int32_t frames) {
    if (!AudioEnabled.load()) return;
    // Zeroed before the tests below, so each early return leaves silence rather than old buffer
    // contents.
    for (int32_t p = 0; p < outputPositions_; ++p) std::fill(outputs[p], outputs[p] + frames, 0.0f);
    // Busy first, then the tests: whoever clears a flag and quiesces either sees the switch busy or
    // is seen here.
    SwitchBusy.store(true);
    struct Leave {
        RealTimePath* self;
        ~Leave() {
            self->SwitchBusy.store(false);
            self->switchLeaves_.fetch_add(1);
        }
    } leave{this};
    // SetLiveWave clears this flag while it exchanges the wave, so it is tested before anything
    // here reads the wave.
    if (!AudioConfigured.load()) return;
    os::MxcsrGuard sse(kRenderMxcsr);
    if (!EngineRunning.load()) {
        playLiveWave(outputs, frames);
        return;
    }
    // A block length the path was not set up for (a reset on its way) plays silence.
    if (frames != blockLength_.load() || (frames << oversampleShift_) > kMaxBlock) return;
    if (!BlockReady.load()) {
        // A completed render flips its block in at once, since BlockReady is false, and the loop
        // below is then passed without waiting. It still waits if another thread holds the render
        // guard.
        if (renderInSwitch()) RenderAsioBlock(true);
        // A driver with a deadline waits one block at most; one without waits for the block.
        const int64_t block = static_cast<int64_t>(1e9 * frames / std::max(DriverRate(), 1.0));
        const bool deadlined = driverHasDeadline_.load(std::memory_order_relaxed);
        const int64_t deadline = os::counterNow() + block;
        while (!BlockReady.load()) {
            if (!EngineRunning.load()) return;
            const int64_t left =
                deadlined ? deadline - os::counterNow() : std::max<int64_t>(block, 1'000'000);
            if (left <= 0 || !blockDone_.wait(left)) {
                // The block may have arrived just as the wait ran out, so the flag is read once
                // more before an underrun is counted. After an underrun the late block is not
                // lost: it is played by a later switch.
                if (BlockReady.load()) break;
                if (!deadlined) continue;
                Underruns.fetch_add(1, std::memory_order_relaxed);
                return;
            }
        }
    }
    if (inputsEnabled_) copyInputs(inputs, frames);
    mixOutputs(outputs, frames);
    // Comes after both the input copy and the mix: once this is false the renderer may flip the
    // banks. The signal then wakes it to refill.
    BlockReady.store(false);
    switchTook_.set();
    // Takes the driver's buffers, not the bank, which may already be in use again. The recording
    // therefore includes levels, clamping and the live wave; two positions are needed for a left
    // and a right.
    if (Recorder != nullptr && outputPositions_ >= 2)
        Recorder->WriteRecording(outputs[0], outputs[1], frames);
}

} // namespace dv
