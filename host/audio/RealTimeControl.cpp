// Starting, stopping and re-configuring the real-time path (command thread), and the driver's events.
#include "host/audio/RealTimePath.h"

#include "host/audio/CommandMailbox.h"
#include "host/audio/HostInterfaces.h"
#include "host/audio/SlotMidiQueue.h"
#include "host/audio/TVstHost.h"
#include "host/audio/WavRecorder.h"
#include "platform/audio/AudioHost.h"
#include "platform/os/Thread.h"
#include "platform/os/Time.h"

#include <algorithm>
#include <cstring>

namespace dv {

void RealTimePath::refreshDriverValues() {
    driverRate_.store(audio_.SampleRate(), std::memory_order_relaxed);
    const int32_t t = Settings.Threading;
    switchRenders_.store(t == 0 || t >= 2 || t <= -2, std::memory_order_relaxed);
}

namespace {

// The render thread calls the plug-ins, whose frames may be large: room as a host's audio thread has.
constexpr size_t kRenderStack = 512 * 1024;
constexpr size_t kRenderStackTouch = 256 * 1024;

// Touches most of the render thread's stack before its first block, where the frames of the
// plug-ins' calls will lie, so that no block takes the page faults of a fresh stack.
[[gnu::noinline]] void touchRenderStack() {
    volatile char stack[kRenderStackTouch];
    for (size_t i = 0; i < sizeof stack; i += 1024) stack[i] = 0;
}

} // namespace

bool RealTimePath::StartThreads() {
    if (renderThread_.joinable() || Settings.Threading == 0) return true;
    terminating_.store(false);
    const bool timer = Settings.Threading < 0;
    os::ThreadOptions options;
    options.stackSize = kRenderStack;
    options.priority = std::min(Settings.Priority, 15);
    options.affinityMask = Settings.ThreadCpu;
    renderExited_.store(false);
    return renderThread_.start(
        [this, timer] {
            os::setCurrentThreadName("dv-render");
            touchRenderStack();
            renderThreadBody(timer);
            renderExited_.store(true);
        },
        options);
}

bool RealTimePath::StopThreads(int32_t limitMs) {
    terminating_.store(true);
    switchTook_.set();
    // A plug-in that never returns keeps the thread: after the limit it is left to itself.
    for (int32_t waited = 0; renderThread_.joinable() && !renderExited_.load(); ++waited) {
        if (waited >= limitMs) {
            renderThread_.detach();
            return false;
        }
        os::sleepMs(1);
    }
    renderThread_.join();
    return true;
}

bool RealTimePath::ApplyMidiFrameSize() {
    const int32_t n = audio_.BufferSize();
    int32_t f = Settings.ProjectFrame != 0 ? Settings.ProjectFrame : Settings.Frame;
    f = std::min(f, kMaxBlock);
    if (f == 0) f = n;
    if (f < 0) f = n / -f;
    // A frame holds one sample at the least: a divisor above the block length gave frames of 0.
    f = std::max(f, 1);
    const int32_t block = std::min(f << oversampleShift_, kMaxBlock);
    return WithPathPaused([&] {
        midiFrameSize_ = f;
        vst_.SetBlockSize(block);
    });
}

bool RealTimePath::SetOversampling(bool on, std::string& error) {
    const int32_t shift = on ? 1 : 0;
    if (shift == oversampleShift_) return true;
    if ((audio_.BufferSize() << shift) > kMaxBlock) {
        error = "Max. buffer size " + std::to_string(kMaxBlock >> shift) + " exceeded!";
        return false;
    }
    if (!WithPathPaused([&] {
            oversampleShift_ = shift;
            for (int32_t k = 0; k < kOutputPairs; ++k) ClearDecimatorHistory(decimators_[k]);
            upsampleMemory_.fill(0.0f);
        })) {
        error = kPathDoesNotStop;
        return false;
    }
    if (!ApplyMidiFrameSize() || !AsioHostSampleRateChanged()) {
        error = kPathDoesNotStop;
        return false;
    }
    return true;
}

void RealTimePath::ResetRenderBuffers() {
    renderBank_.store(0);
    switchBank_.store(1);
    BlockReady.store(true);
    BackBufferFree.store(true);
    banks_.Clear();
    upsampleMemory_.fill(0.0f);
    for (int32_t k = 0; k < kOutputPairs; ++k) ClearDecimatorHistory(decimators_[k]);
    queue_.ClearReadHalf();
    blockDone_.reset();
}

void RealTimePath::UnmapAsioChannels() {
    inputsEnabled_ = false;
    inputIndex_.fill(-1);
    outputIndex_.fill(-1);
    inputHasRight_.fill(false);
    outputHasRight_.fill(false);
    audio_.InputMap = audio::emptyChannelMap();
    audio_.OutputMap = audio::emptyChannelMap();
    inputPositions_ = outputPositions_ = 0;
}

void RealTimePath::MapAsioChannels() {
    UnmapAsioChannels();
    // Each chosen pair marks its left channel; the marked channels then take consecutive buffer
    // positions in channel order. A single last channel is a pair without its right half.
    auto map = [](const int32_t* selection, int32_t pairs, int32_t channels, audio::ChannelMap& channelMap,
                  int32_t* index, bool* hasRight) {
        std::array<bool, audio::kMaxChannels> marked{};
        for (int32_t i = 0; i < pairs; ++i) {
            const int32_t left = 2 * (selection[i] - 1);
            if (selection[i] > 0 && left < channels && left < audio::kMaxChannels) marked[left] = true;
        }
        int32_t position = 0;
        for (int32_t c = 0; c < audio::kMaxChannels; ++c) {
            if (!marked[c]) continue;
            channelMap[c] = static_cast<int16_t>(position);
            if (c + 1 < channels) channelMap[c + 1] = static_cast<int16_t>(position + 1);
            position += 2;
        }
        for (int32_t i = 0; i < pairs; ++i) {
            const int32_t left = 2 * (selection[i] - 1);
            if (selection[i] <= 0 || left >= channels || left >= audio::kMaxChannels) continue;
            index[i] = channelMap[left];
            hasRight[i] = left + 1 < channels;
        }
        return audio::mappedCount(channelMap);
    };
    inputPositions_ = map(InputSelection.data(), kInputPairs, audio_.InputChannelCount(), audio_.InputMap,
                          inputIndex_.data(), inputHasRight_.data());
    outputPositions_ = map(OutputSelection.data(), kOutputPairs, audio_.OutputChannelCount(),
                           audio_.OutputMap, outputIndex_.data(), outputHasRight_.data());
    inputsEnabled_ = std::any_of(inputIndex_.begin(), inputIndex_.end(), [](int32_t i) { return i >= 0; });
}

bool RealTimePath::QuiesceRealTime(int32_t limitMs) {
    const uint64_t switches = switchLeaves_.load(), renders = renderLeaves_.load();
    const int64_t until = os::counterNow() + int64_t(std::max(limitMs, 0)) * 1'000'000;
    bool switchLeft = false, renderLeft = false;
    for (;;) {
        switchLeft = switchLeft || !SwitchBusy.load() || switchLeaves_.load() != switches;
        renderLeft = renderLeft || !Rendering.load() || renderLeaves_.load() != renders;
        if (switchLeft && renderLeft) return true;
        if (os::counterNow() >= until) return false;
        os::sleepMs(1);
    }
}

bool RealTimePath::ReplaceStuckRenderer(std::string& error) {
    if (!Rendering.load()) return false;
    const bool inSwitch = switchRendering_.load();
    EngineRunning.store(false);
    // The stuck thread stops for good if its plug-in ever lets it go; the next one gets a new flag.
    giveUp_.exchange(newGiveUpFlag())->store(true);
    if (inSwitch) {
        // Stopping or closing the stream would wait for its thread: it is left as it is.
        audio_.AbandonDriver();
        SwitchBusy.store(false);
        switchLeaves_.fetch_add(1);
        UnmapAsioChannels();
    } else {
        renderThread_.detach();
    }
    // What the stuck thread held.
    switchRendering_.store(false);
    Rendering.store(false);
    renderLeaves_.fetch_add(1);
    renderGuard_.clear();
    if (!inSwitch && !StartThreads()) {
        error = "The render thread cannot be started.";
        return false;
    }
    return true;
}

bool RealTimePath::WithPathPaused(const std::function<void()>& change) {
    const bool wasRunning = EngineRunning.exchange(false);
    if (!QuiesceRealTime(1000)) {
        EngineRunning.store(wasRunning);
        return false;
    }
    change();
    if (wasRunning) EngineRunning.store(true);
    switchTook_.set();
    return true;
}

bool RealTimePath::StartAudio(std::string& error) {
    if (!AudioConfigured.load()) return false;
    // A start while the engine runs (a configuration change inside a load started it already)
    // begins again from cleared buffers: the renderer must not be in them meanwhile.
    EngineRunning.store(false);
    if (!QuiesceRealTime(1000)) {
        error = kPathDoesNotStop;
        return false;
    }
    ResetRenderBuffers();
    if (!audio_.Active()) {
        MapAsioChannels();
        if (audio_.Driver() != nullptr && Settings.SampleRate > 0 &&
            audio_.Driver()->SampleRate() != Settings.SampleRate)
            if (audio_.Driver()->SetSampleRate(Settings.SampleRate) && !AsioHostSampleRateChanged()) {
                error = kPathDoesNotStop;
                return false;
            }
    }
    for (int32_t s = 0; s < vst_.SlotCount(); ++s) {
        TVstPlugin& plugin = vst_.VstPlugins(s);
        if (!plugin.Active()) continue;
        plugin.CanDo("sendVstTimeInfo");
        plugin.CanDo("receiveVstTimeInfo");
    }
    vst_.VstTimeInfo.SetFlags(vst::kVstTransportPlaying, true);
    vst_.VstTimeInfo.UpdateVstTimeInfo(0);
    if (OnAudioStart) OnAudioStart();
    refreshDriverValues();
    if (audio_.Driver() == nullptr) {
        error = "no audio driver is open";
        return false;
    }
    blockLength_.store(audio_.BufferSize());
    driverHasDeadline_.store(audio_.Driver()->HasDeadline());
    // Unpaced, a block waits for the plug-ins however long they take: they may wait for their own
    // workers rather than drop what a late one had to render.
    vst_.SetProcessLevel(audio_.Driver()->HasDeadline() ? uint8_t{0} : uint8_t{vst::kVstProcessLevelOffline});
    if (!audio_.SetActive(true, error)) return false;
    blockLength_.store(audio_.BufferSize());
    EngineRunning.store(true);
    switchTook_.set();
    return true;
}

bool RealTimePath::StopAudio(bool keepDriverOpen) {
    EngineRunning.store(false);
    const bool quiet = QuiesceRealTime(1000);
    if (Recorder != nullptr && Recorder->Recording()) {
        std::string ignored;
        Recorder->StopRecording([this] { return QuiesceRealTime(1000); }, DriverRate(), ignored);
    }
    if (quiet) ResetRenderBuffers();
    vst_.VstTimeInfo.SetFlags(vst::kVstTransportPlaying, false);
    if (!keepDriverOpen) {
        std::string ignored;
        audio_.SetActive(false, ignored);
        UnmapAsioChannels();
    }
    return quiet;
}

void RealTimePath::AsioHostReset(std::string& error) {
    refreshDriverValues();
    const int32_t n = audio_.BufferSize();
    if (n % 2 != 0) {
        AudioEnabled.store(false);
        error = "Odd buffer size is not supported!";
    } else if (n > kMaxBlock) {
        AudioEnabled.store(false);
        error = "Max. buffer size " + std::to_string(kMaxBlock) + " exceeded!";
    } else if ((n << oversampleShift_) > kMaxBlock) {
        AudioEnabled.store(false);
        error = "Max. buffer size " + std::to_string(kMaxBlock >> oversampleShift_) + " exceeded!";
    }
    // Each step is tried, also after one that failed; the first refusal is what the user reads.
    bool quiet = WithPathPaused([&] { blockLength_.store(n); });
    quiet = ApplyMidiFrameSize() && quiet;
    quiet = AsioHostSampleRateChanged() && quiet;
    if (!quiet && error.empty()) error = kPathDoesNotStop;
}

bool RealTimePath::AsioHostSampleRateChanged() {
    refreshDriverValues();
    const double rate = static_cast<float>(double(1 << oversampleShift_) * audio_.SampleRate());
    if (!(rate > 0.0)) return true;
    const bool quiet = WithPathPaused([&] {
        for (int32_t s = 0; s < vst_.SlotCount(); ++s) {
            TVstPlugin& plugin = vst_.VstPlugins(s);
            if (plugin.Active()) plugin.SetSampleRate(static_cast<float>(rate));
        }
        vst_.VstTimeInfo.SetSampleRate(rate);
        vst_.VstTimeInfo.UpdateVstTimeInfo(0);
    });
    // The song follows the rate the plug-ins play at: unchanged when they were not told.
    if (quiet && Song != nullptr && Song->SongLoaded()) Song->SetSongSampleRate(rate);
    return quiet;
}

void RealTimePath::AsioHostLatencyChanged() {
    if (audio::AudioDriver* d = audio_.Driver()) {
        vst_.LatencyInput = d->InputLatency();
        vst_.LatencyOutput = d->OutputLatency();
    }
}

bool RealTimePath::SetLiveWave(const float* left, const float* right, int32_t length) {
    // The switch reads the wave while it is busy, also with the engine stopped: wait for it.
    const bool wasConfigured = AudioConfigured.exchange(false);
    const bool quiet = QuiesceRealTime(1000);
    if (quiet) {
        liveLeft_ = left != nullptr && right != nullptr && length > 0 ? left : nullptr;
        liveRight_ = liveLeft_ != nullptr ? right : nullptr;
        liveLength_ = liveLeft_ != nullptr ? length : 0;
        livePosition_ = 0;
    }
    AudioConfigured.store(wasConfigured);
    return quiet;
}

namespace {
void postEvent(CommandMailbox& mailbox, HostCommandKind kind) {
    HostCommand c;
    c.kind = kind;
    mailbox.Post(c);
}
} // namespace

void RealTimePath::DriverReset() {
    postEvent(mailbox_, HostCommandKind::DriverReset);
}
void RealTimePath::SampleRateChanged() {
    postEvent(mailbox_, HostCommandKind::SampleRateChanged);
}
void RealTimePath::LatencyChanged() {
    postEvent(mailbox_, HostCommandKind::LatencyChanged);
}
void RealTimePath::DriverDestroyed(const char* why) {
    EngineRunning.store(false);
    HostCommand c;
    c.kind = HostCommandKind::DriverDestroyed;
    copyField(c.message, why != nullptr ? why : "");
    mailbox_.Post(c);
}

} // namespace dv
