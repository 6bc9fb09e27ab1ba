#pragma once
// The real-time audio path: the driver's buffer switch, the render thread (or timer thread) that
// renders each block ahead into a double-buffered set of sample banks, cut into MIDI frames, and
// the start, stop and quiescing that every change to a slot goes through.
//
// Hand-over is by atomic flags (sequentially consistent: a side that raises its busy flag and then
// reads the other side's flag can never miss the other's change) and two lock-free signals: the
// render thread sleeps until the switch has taken a block, and the switch sleeps, at most one block
// long, until the renderer has finished one. Nothing here allocates or locks once audio runs.
#include "host/audio/Decimator.h"
#include "host/audio/SampleBanks.h"
#include "platform/audio/AudioDriver.h"
#include "platform/os/RtSignal.h"
#include "platform/os/Thread.h"

#include <array>
#include <atomic>
#include <cstdint>
#include <functional>
#include <memory>
#include <string>

namespace audio {
class AudioHost;
}
namespace vst {
struct VstEvents;
}

namespace dv {

class CommandMailbox;
class ISongPlayer;
class SlotMidiQueue;
class TVstHost;
class WavRecorder;

struct RealTimeSettings {
    int32_t Threading = 1; // > 0 render thread, < 0 1 ms timer thread, 0 in the switch; |n| >= 2: the
                           // switch also renders a missing block itself
    int32_t Priority = 15; // 15: time-critical (a real-time thread)
    uint64_t ThreadCpu = 0;
    int32_t SleepMs = 1; // [Engine] Sleep; a stopped render thread waits for a start's signal instead
    int32_t Frame = -1;  // [Engine] Frame
    int32_t ProjectFrame = 0;
    int32_t SampleRate = 0; // requested rate, 0: the driver's
};

// How long the host waits for a plug-in's call (the render thread's block) before it gives the slot
// up.
inline constexpr int32_t kPluginWaitMs = 5000;
// The open and resume get longer: an instrument's first open in a process builds its tables,
// seconds on a busy machine (the engine's own first open takes about 2.5 s on an idle one).
inline constexpr int32_t kPluginOpenWaitMs = 10000;
// A change of an open plug-in (switched off, a new rate or block size, switched on) is quick: the
// audio path waits for it as for a block, about as long as a user waits for an answer.
inline constexpr int32_t kPluginChangeWaitMs = 2000;

class RealTimePath final : public audio::IAudioClient {
public:
    static constexpr int32_t kOutputPairs = 5;
    static constexpr int32_t kInputPairs = 4;
    static constexpr int32_t kMaxBlock = SampleBanks::kLength;

    RealTimePath(TVstHost& vst, SlotMidiQueue& queue, CommandMailbox& mailbox, audio::AudioHost& audio);
    ~RealTimePath() override;
    RealTimePath(const RealTimePath&) = delete;
    RealTimePath& operator=(const RealTimePath&) = delete;

    RealTimeSettings Settings;
    ISongPlayer* Song = nullptr;
    WavRecorder* Recorder = nullptr;
    std::function<void()> OnAudioStart; // command thread, after the path starts

    std::atomic<bool> EngineRunning{false};
    std::atomic<bool> AudioEnabled{false};
    std::atomic<bool> AudioConfigured{false};
    std::atomic<bool> SwitchBusy{false};
    std::atomic<bool> Rendering{false};
    std::atomic<bool> BlockReady{true};
    std::atomic<bool> BackBufferFree{true};

    // The configuration (command thread, audio stopped): chosen pairs, 0 none, p = channels 2p-1, 2p.
    std::array<int32_t, kInputPairs> InputSelection{};
    std::array<int32_t, kOutputPairs> OutputSelection{};
    // Source pair of each output in the output bank (0: the first pair) and its gain; any time.
    std::array<std::atomic<int32_t>, kOutputPairs> OutputRouting{};
    std::array<std::atomic<float>, kOutputPairs> OutputLevels{};

    int32_t OversampleShift() const { return oversampleShift_; }
    // Command thread; refused (false, a reason) when the driver's block would overrun the banks.
    bool SetOversampling(bool on, std::string& error);
    int32_t MidiFrameSize() const { return midiFrameSize_; }
    int32_t BlockLength() const { return blockLength_.load(); }
    // The open driver's rate as the command thread last saw it (any thread: the driver object itself
    // may be replaced meanwhile).
    double DriverRate() const { return driverRate_.load(std::memory_order_relaxed); }

    // Mapped buffer positions (-1 none) and whether the pair's right channel exists.
    int32_t AsioInputIndex(int32_t pair) const { return inputIndex_[pair]; }
    int32_t AsioOutputIndex(int32_t output) const { return outputIndex_[output]; }
    bool InputsEnabled() const { return inputsEnabled_; }

    // Meters and counters.
    std::atomic<float> PeakLeft{0.0f}, PeakRight{0.0f};
    std::atomic<int32_t> BlockCount{0}, SamplesRendered{0}, RenderCountdown{0};
    std::atomic<int64_t> RenderTicks{0};
    std::atomic<int64_t> SlowestBlockTicks{0}; // the longest render of one block (os::counterNow units)
    // With CountStalls set (a diagnosis, before the audio starts), the renders that waited (a lock, a
    // sleep, a timed wait) or took a page fault, counted by the rendering thread's own counters.
    bool CountStalls = false;
    std::atomic<int64_t> BlocksThatWaited{0}, BlocksThatFaulted{0};
    std::atomic<int32_t> FirstStalledBlock{-1}; // BlockCount when the first of them began
    std::atomic<int64_t> Underruns{0};          // switches that found no block within one block's time
    // The bound of a stopped render thread's wait for a start's signal.
    static constexpr int64_t kStoppedWaitNs = 500'000'000;

    // Command thread.
    bool StartThreads();
    // False when the render thread did not end within limitMs (it is then left running).
    bool StopThreads(int32_t limitMs = kPluginWaitMs);
    // False (nothing changed) when the path did not become quiet to take the new frame size.
    bool ApplyMidiFrameSize();
    bool StartAudio(std::string& error);
    // False when the path did not become quiet (a plug-in hangs).
    bool StopAudio(bool keepDriverOpen);
    void ResetRenderBuffers();
    void MapAsioChannels();
    void UnmapAsioChannels();
    // Waits up to limitMs of wall time until the switch and the renderer that may have seen the
    // caller's earlier change have left; false on a time-out, and then nothing a thread may still
    // use may be freed or changed. Wall time: on a loaded machine a 1 ms sleep lasts longer.
    bool QuiesceRealTime(int32_t limitMs = 1000);
    // The thread that renders is stuck inside a plug-in's call (a quiesce timed out with the call
    // under way): it is given up, left to the plug-in and never joined (it stops for good if the
    // call ever returns), and the path gets a new one: a new render thread, or, when the driver's
    // thread was rendering in the switch, no driver (the old one is left open as it is: stopping it
    // would wait for its thread; the caller opens the driver again). The engine is stopped
    // afterwards. False when nothing is rendering or a new render thread cannot start.
    bool ReplaceStuckRenderer(std::string& error);
    // The block under way is rendered by the buffer switch (on the driver's thread).
    bool SwitchIsRendering() const { return Rendering.load() && switchRendering_.load(); }
    // Stops rendering, quiesces, runs change and lets the path go on as before; false (change not
    // run) when the path did not become quiet.
    bool WithPathPaused(const std::function<void()>& change);
    // Driver events, forwarded by the command thread. A change the path could not take (it did
    // not become quiet) is said: error holds kPathDoesNotStop, or the result is false.
    void AsioHostReset(std::string& error);
    bool AsioHostSampleRateChanged();
    static constexpr const char* kPathDoesNotStop = "The audio path does not stop.";
    void AsioHostLatencyChanged();
    // The live set's wave, played on output 0; replacing it waits for the switch to leave.
    bool SetLiveWave(const float* left, const float* right, int32_t length);

    // Driver thread.
    void BufferSwitch(const float* const* inputs, float* const* outputs, int32_t frames) override;
    void DriverReset() override;
    void SampleRateChanged() override;
    void LatencyChanged() override;
    void DriverDestroyed(const char* why) override;

    // Render path.
    enum class RenderResult { Nothing, Flipped, Rendered };
    // fromSwitch: called by the buffer switch on the driver's thread.
    RenderResult RenderAsioBlock(bool fromSwitch = false);
    void RenderMidiFrame(int32_t position, int32_t count);
    // Hands events to every slot the path runs; false when one threw (recorded, engine stopped).
    bool DeliverEvents(vst::VstEvents* events);
    // Records an exception of the render path and stops the engine; the command thread logs it.
    void RecordException(const char* where, int32_t slot, uintptr_t address);

    SampleBanks& Banks() { return banks_; }
    int32_t RenderBank() const { return renderBank_.load(); }
    int32_t SwitchBank() const { return switchBank_.load(); }

private:
    static std::atomic<bool>* newGiveUpFlag();
    void flipBanks();
    void renderThreadBody(bool timer);
    void copyInputs(const float* const* inputs, int32_t frames);
    void mixOutputs(float* const* outputs, int32_t frames);
    void playLiveWave(float* const* outputs, int32_t frames);
    bool renderInSwitch() const { return switchRenders_.load(std::memory_order_relaxed); }
    void refreshDriverValues();
    void processSlot(int32_t slot, float** inputs, float** outputs, int32_t count);

    TVstHost& vst_;
    SlotMidiQueue& queue_;
    CommandMailbox& mailbox_;
    audio::AudioHost& audio_;
    SampleBanks banks_;
    std::unique_ptr<DecimatorState[]> decimators_;
    std::unique_ptr<float[]> decimated_; // 2 x kMaxBlock / 2: one output's decimated pair
    std::array<float, 2 * kInputPairs> upsampleMemory_{};
    std::atomic_flag renderGuard_ = ATOMIC_FLAG_INIT;
    std::atomic<int32_t> renderBank_{0}, switchBank_{1};
    std::atomic<int32_t> blockLength_{0};
    std::atomic<bool> driverHasDeadline_{true};
    std::atomic<double> driverRate_{0.0};
    std::atomic<bool> switchRenders_{false}; // from Settings.Threading when audio starts
    int32_t oversampleShift_ = 0;
    int32_t midiFrameSize_ = 0;
    std::array<int32_t, kInputPairs> inputIndex_{};
    std::array<bool, kInputPairs> inputHasRight_{};
    std::array<int32_t, kOutputPairs> outputIndex_{};
    std::array<bool, kOutputPairs> outputHasRight_{};
    bool inputsEnabled_ = false;
    int32_t outputPositions_ = 0;
    int32_t inputPositions_ = 0;
    const float* liveLeft_ = nullptr;
    const float* liveRight_ = nullptr;
    int32_t liveLength_ = 0;
    int32_t livePosition_ = 0;
    os::RtSignal blockDone_;  // renderer -> switch: a block is ready
    os::RtSignal switchTook_; // switch -> renderer: a block was taken (also: wake up)
    std::atomic<bool> terminating_{false};
    // Set for the thread that renders when it is given up; a new flag for each new thread.
    std::atomic<std::atomic<bool>*> giveUp_{newGiveUpFlag()};
    std::atomic<bool> switchRendering_{false}; // the block under way is rendered by the switch
    std::atomic<bool> renderExited_{true};
    // Counted each time the switch or the renderer leaves: a quiesce needs to see each of them
    // leave once (or idle), not both idle at one moment, which a driver that switches back to back
    // may never show.
    std::atomic<uint64_t> switchLeaves_{0};
    std::atomic<uint64_t> renderLeaves_{0};
    os::Thread renderThread_;
};

} // namespace dv
