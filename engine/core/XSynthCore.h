#pragma once
// The render core of the engine object: it takes the engine settings, finds out whether it runs
// under the own host, chooses the single-engine or the multi mode, and owns what renders: the part
// records, the parts, the voices, the worker engines, the MIDI intake and the recovery after a
// failure. The plug-in surface (engine/plugin's XSynthesizer) derives from it and adds what a host
// sees besides audio and MIDI: the parameter list, pins, speakers and the chunk.
#include "engine/core/CoreSettings.h"
#include "engine/core/XPlugin.h"
#include "engine/core/XSynthGlobals.h"
#include "engine/frame/EngineState.h"
#include "engine/frame/MidiFrameQueue.h"
#include "engine/patch/XEngineRates.h"
#include "platform/os/Thread.h"
#include "platform/vst2/VstTypes.h"

#include <atomic>
#include <cstdint>
#include <functional>
#include <limits>
#include <memory>
#include <mutex>
#include <string>
#include <vector>

namespace mv {

class XInterface; // the editor object
class XMulti;     // a timbral part; arrives with the parts
class XWaveMemory;

// The settings every engine of a process shares. A setting's default is its current value, so
// a second engine starts from what the first one read. Each engine works on its own copy
// (XSynthCore::Values), taken and given back under a lock while it is created, so no engine
// ever reads a value that another engine's creation is writing.
struct EngineProcessValues {
    intptr_t HostWindowHandle = 0; // the own host's answer to can-do "Dolvane"
    int32_t OwnHostPortMask = 0;   // $F0 under the own host; every own-host test asks for non-zero
    bool SingleEngineMode = false;
    bool PerformanceMode = false;
    int32_t OutputChannels = 2;
    double RealSampleBase = 44100.0;
    double OversampleBase = 44100.0;
    int32_t MaxWindow = 1023;
    int32_t DefaultSave = 0;
    int32_t Optimizer = 1;
    bool LegacyQFM = false;
    int32_t BaseNote = 69;
    double BasePitch = 440.0;
    bool ProgramChange = false;
    std::string BootMessage;
    int32_t BootTimer = 2560;
};
// The process's values; tests reset them between engines. Engines read their own copy.
EngineProcessValues& ProcessValues();
// A copy taken while no engine is being created: the defaults of the next engine's settings.
EngineProcessValues ProcessValuesNow();

// The embedding interface's modification callback.
using ModifyCallback = void (*)(void* user);

class XSynthCore : public XPlugin {
public:
    static constexpr int32_t kUniqueId = vst::fourCC('Z', 'Q', '4', '8');
    static constexpr int32_t kVendorVersion = 480;
    static constexpr int32_t kInputs = 4;
    // Host input samples beyond this magnitude are taken as it (NaN and infinities as 0): no
    // instrument signal comes near it, and a filter fed 1e30 overflows to silence.
    static constexpr float kInputBound = 1e3f;
    static constexpr int32_t kBaseParameters = 129;        // parameter 0 and the 128 automation values
    static constexpr int32_t kAutomationParameters = 6874; // the editor's registry, with "Automation" on
    static constexpr int32_t kMultiOutputs = 10;
    static constexpr int32_t kSingleOutputs = 2;

    // Takes the settings and declares the plug-in; host is null for the embedding interface.
    XSynthCore(vst::HostCallback host, const CoreSettings& settings);
    ~XSynthCore() override;

    // Audio and MIDI (audio thread).
    void processReplacing(float** inputs, float** outputs, int32_t sampleFrames) override;
    int32_t processEvents(vst::VstEvents* events) override;

    // Offers one queued or direct message, which belongs to host frame `frame`, to the parts in
    // order until one claims it; a part that a worker renders gets it through that worker's
    // queue. False when the engine is suspended (the message then stays where it is).
    bool DispatchMidiToParts(uint32_t cell, int64_t frame);
    // Hands a note of part `from`'s overflow chain to part `to` of another engine through that
    // engine's queue (on from's renderer). True when `to` will place it completely (the chain
    // stops there).
    bool ForwardToEngine(XMulti& from, XMulti& to, const uint8_t m[4]);
    // The status and port of the external control surface's controllers (from the editor settings).
    uint8_t ExternalControlStatus = 0xBF;
    uint8_t ExternalControlPort = 0xFF;

    // Rate, block size, latency and tempo (dispatcher thread, under the engine lock).
    void setSampleRate(float rate) override;
    void setBlockSize(int32_t frames) override;
    void resume() override;
    void ResizeMidiQueue();
    // Makes present the MIDI queue's cells that blocks of the block size in force reach.
    void PrepareMidiQueue();
    void ApplyTempo(double beatsPerMinute);
    void UpdateMasterEQ(int band);

    // The part load and save dialogs (part n, 1-based); true when a patch was loaded or saved.
    bool LoadPartDialog(int n);
    bool SavePartDialog(int n);
    // Saves the modified patches as the editor setting "AutoPatchSave" says, asking first when
    // `ask` is set. A part's modified mark goes only when its patch was saved.
    void AutoSavePatches(bool ask);
    // The editor setting "AutoPatchSave" this engine follows: below 0 never, 0 ask, 1 unasked.
    int32_t AutoPatchSave = 0;

    // A part's patch as an embedding program handles it (GUI thread; part n 1-based). Each returns
    // false and changes nothing for a part outside 1..PartCount or before the first open; a failed
    // load or save shows why and leaves the part as it was.
    // The patch's file name; nothing is loaded.
    bool SetPartFileName(int n, const std::string& fileName);
    // Starts the patch again, unmodified, from the user init patch, named "Init.zq" in its file's
    // folder.
    bool InitPart(int n);
    // Loads the patch file; the loaded patch counts as unmodified.
    bool LoadPart(int n, const std::string& fileName);
    // Saves the patch to fileName, or to its own file name when fileName is empty, and clears the
    // part's modified mark.
    bool SavePart(int n, const std::string& fileName);
    // Binds sample slot 1..4 to fileName, restarts that lane in every voice, marks the patch
    // modified and tells the host (and the embedding program).
    bool SetPartSample(int n, int slot, const std::string& fileName);
    // what = 1: the part wavetables the oscillators play are built again where their data is
    // missing or flagged, or all of them with force; any other what does nothing.
    bool UpdatePart(int n, int what, bool force);
    // Clears the modified marks of parts first..last (first below 1 counts as 1; last below 1 or
    // beyond the parts counts as the last part).
    void Demodify(int first, int last);

    // First open: tables, part records, parts, voices, workers; then what the host set earlier.
    void Initialize() override;
    void DistributeVoices();
    // Points every part's two internal inputs at the pairs its input sources name.
    void ResolvePartInputs();

    // The engine lock: stops rendering of every part and returns when no renderer is inside.
    void LockEngine();
    void UnlockEngine();
    // The editor's part lock: stops the engine that renders part n (1-based) and keeps MIDI away
    // from its parts; returns when neither its renderer nor a MIDI handler is inside.
    void LockPartEngine(int n);
    void UnlockPartEngine(int n);
    // The thread that renders next claims part n's engine for a moment before its block, as a
    // renderer does, without waiting: false when another renderer is inside or a lock holds one
    // of the engine's parts. Release with ReleasePartEngine.
    bool ClaimPartEngine(int n);
    void ReleasePartEngine(int n);
    // For a holder of part n's engine lock: the voices of the engine's parts as their kept packs
    // left them (FlushKeptVoices), before the holder reads or writes them.
    void FlushPartEngineVoices(int n);
    // Tells the renderers which engines have voices; run by every unlock, since voice counts
    // change only under a lock.
    void PublishVoiceCounts(int engine = 0); // 0: every engine
    // Brings the records of the voices the parts play with into memory, before a renderer can
    // reach them: the voices of parts that never get any take address space only. A record
    // brought in for the first time starts free.
    void PopulateVoices();
    // Every note stops: the voices in memory are free (the others are, once brought in).
    void FreeAllVoices();
    // Wakes the workers (of `engine`; 0: every one) that wait, from the unlocking thread: the
    // audio thread calls a worker without a system call, and its doze may be long.
    void WakeWaitingWorkers(int engine = 0);
    // Raised while a MIDI message is being handed to the parts (audio thread).
    std::atomic<int32_t> MidiBusy{0};
    // 1 while an editor window runs a modal loop.
    std::atomic<int32_t> ModalDialog{0};
    // Wakes the audio thread when it waits for this record's engine and the record is free.
    void FlushDeferredPartSignal(XPatch& record);
    // Stops the engine for good after a failure (until the next complete rate change).
    void HaltEngine();
    // Stops one worker engine after a failure in its thread; the others go on.
    void HaltWorkerEngine(int e, const char* message) noexcept;

    // The message of a rendering failure, for the GUI side to show; empty when none.
    std::string TakeRenderError();
    // On the control side: logs a part the renderer silenced for a non-finite output and clears its
    // voices and signal state, so that it plays again from its next note. With an editor the
    // clearing is the editor's control thread's (ResetSilencedPart), as its edits are.
    void RecoverSilencedPart(XMulti& part);
    // Clears a part the renderer silenced and whose silence was logged (the control thread).
    void ResetSilencedPart(XMulti& part);
    // Writes a waiting failure message to the log, once (not on the audio thread).
    void LogRenderError();
    // Frames of worker engine e that its worker had not rendered in time (left silent).
    int32_t EngineXruns(int e) { return Engine(e).xruns.load(); }
    // How long a block may wait for worker frames, from its start, in nanoseconds; 0: three
    // quarters of the block's duration, or without a practical limit while the host renders
    // offline.
    int64_t RenderDeadlineNs = 0;
    // Renders offline whatever the host answers (the embedding interface): every block waits for
    // its workers.
    bool RendersOffline = false;
    // Whether the block in progress may wait for what it needs: the host renders offline, or there
    // is no host (the embedding interface). A call to the host: asked only where a wait is at stake.
    bool RenderMayWait();
    // Called by a worker that is about to rest, before it says so (null: nothing). Tests pause the
    // worker there to widen the window in which the audio thread empties its ring.
    void (*WorkerRestPause)(int engine) = nullptr;
    // How long after a block's start the audio thread waits for a late worker that is rendering
    // before it renders the rest itself, from the worker's next run on; 0: half the time to the
    // deadline. A late worker that is not rendering is not waited for; offline it always is.
    int64_t TakeOverNs = 0;
    // The most voices the audio thread renders in a block: worker engines whose voices (sounding,
    // plus one for each message waiting for them) fit beside engine 1's are rendered by the audio
    // thread itself, through their rings, and their workers sleep; with a real-time deadline only
    // while their estimated time stays within a quarter of the block, and counting a voice as the
    // lanes it takes and each sounding part as half a voice more. The output is the same
    // whichever thread renders. 0: every worker engine renders on its worker.
    static constexpr int32_t kInlineVoices = 16; // what the single-engine mode renders there
    int32_t InlineVoices = kInlineVoices;
    // Where a worker calls WorkerStall: before it claims its engine for a burst, between two runs
    // of a burst (the claim let go), or inside a run (the claim held, the run's MIDI handed over).
    enum class StallPoint { Burst, BetweenRuns, InRun };
    // Called by a worker at those points (null: nothing). Tests hold the worker there, as a system
    // that does not run its processor would.
    std::atomic<void (*)(int engine, StallPoint where)> WorkerStall{nullptr};
    // Called by a control thread that prepares part n (1-based), holding its edit lock or making
    // ready aside what the part's renderer takes next (null: nothing). Tests hold the thread there,
    // as a system that does not run its processor would.
    std::atomic<void (*)(int part)> PrepareHold{nullptr};

    intptr_t dispatcher(int32_t opcode, int32_t index, intptr_t value, void* ptr, float opt) override;

    EngineState& Engine(int e) { return *engines_[e - 1]; } // e = 1..EngineCount
    XPatch* PartRecord(int index) const;                    // 1..32
    XPatch* LeaderRecord(int e) const;

    // Tells the host (and an embedding program) that the setup changed.
    void SetModified();
    // Reports the latency that the settings and the ring length give.
    void UpdateLatency();

    bool SingleEngine() const { return singleEngine_; }
    bool OwnHost() const { return Values.OwnHostPortMask != 0; }
    int32_t OutputChannels() const { return outputChannels_; }
    XSynthGlobals* Globals() const { return globals_; }
    XWaveMemory* Memory() const { return memory_.get(); }

    // Set after an entry goes into a part's control event queue (any thread, the audio thread's
    // MIDI included): the editor's drain thread sleeps on it until there is something to drain.
    os::Event ControlEventsQueued{false};

    EngineProcessValues Values;               // this engine's copy of the process's settings
    int32_t ParameterCount = kBaseParameters; // declared to the host: 129, or 7003 with "Automation"
    int32_t WorkerAffinity[kMaxEngines] = {};
    std::unique_ptr<MidiFrameQueue> MidiQueue; // the DeltaFrames queue (in every mode)
    int32_t QueueMultiplier = 0;
    int32_t DeltaFrames = 1;
    int32_t MidiQueueCells = 0;
    int32_t LatencySetting = -1;
    int32_t ReportedLatency = 0;
    int32_t ThreadPriority = 2;
    int32_t RingFrames = 0;
    int32_t WorkerMask = 0;
    int64_t RenderStart = 0;
    int64_t RenderEnd = 0;
    float OutputGate = 5e-07f;
    vst::SpeakerArrangementOf<kMultiOutputs> InputArrangement{};
    vst::SpeakerArrangementOf<kMultiOutputs> OutputArrangement{};
    bool ChunkApplied = false;
    bool SpeakerArrangementOn = true;
    int32_t ClearOutputPairs = 0;
    int32_t VoiceCount = 0;
    int32_t EngineCount = 0;
    int32_t PartsPerEngine = 0;
    int32_t FirstWorkerEngine = 2;
    int32_t PrecisionTimer = 0;
    // The audio thread's own load accounting (the editor's load meter reads and clears it).
    std::atomic<int64_t> FramesRendered{0};
    std::atomic<int64_t> RenderTicks{0};
    // Written by the host's time info on the audio thread and by ApplyTempo on any thread.
    // Double: the arpeggiator's steps add up over minutes and must stay on the host's grid.
    std::atomic<double> SamplesPerWholeNote{44100.0 * 240.0 / 125.0};
    // The tempo of ApplyTempo (125 BPM until set): the clock when the host gives none.
    double FreeWholeNotesPerSecond = 125.0 / 240.0;
    XMulti* Parts[kMaxParts] = {};
    XMulti* Leaders[kMaxEngines] = {};
    const void* HostPartNames = nullptr; // the own host's table of per-part names
    XInterface* Interface = nullptr;     // the editor object
    // The editor's hooks' work for cells its drain wrote waits (the editor writes it): the audio
    // thread calls the editor before a block only for this, a queued entry, a drain that runs or a
    // timed block.
    std::atomic<bool> EditorPreparePending{false};
    // A drain of the editor's queue runs, or a hold keeps drains out (the editor writes it).
    std::atomic<bool> EditorDraining{false};
    // What the surface keeps beside the editor object for this engine (the toolkit link its
    // bindings ask); it goes with the engine.
    std::shared_ptr<void> EditorLink;
    std::string EmbeddedParamList; // the embedding interface's last parameter list text
    // The channels the embedding program passes: the mode's ten, or two with the ten mixed to one
    // pair ([Engine] EmbeddedOutputs=2); the mix renders the ten into EmbeddedMix first.
    int32_t EmbeddedOutputs = kMultiOutputs;
    std::vector<float> EmbeddedMix;
    // The ten are summed to one pair (set with EmbeddedMix, before the first block): a part's own
    // pair then carries only what the main pair does not, so the sum hears every part once.
    bool PairsMixed = false;
    void* ModifyUser = nullptr;
    ModifyCallback ModifyProc = nullptr;

    // Engine-wide audio values.
    float EngineSampleRate = 44100.0f;
    float FrequencyLimit = 44100.0f;
    int32_t FramesPerSecond = 44100;
    float MasterEqFrequency[3] = {};
    float MasterEqWidth[3] = {};
    float MasterEqGain[3] = {};
    alignas(16) float MasterEqRows[3][5][4] = {};
    int32_t MasterEqTop = 0; // highest band with a non-zero frequency, times 16
    // The rates every part of this engine derives its values from (the parts hold a pointer).
    XEngineRates PartRates{44100.0f, 22050.0f, 44100.0f, 44100.0f, 0};

protected:
    // Starts one worker thread; false when the system refuses it. Tests replace it to see how a
    // refusal is handled.
    virtual bool StartWorkerThread(os::Thread& thread, std::function<void()> body,
                                   const os::ThreadOptions& options);
    // Empties the rings and the engine-1 delay (engine locked).
    void restartRings();

private:
    friend struct EngineRenderer;
    // skip: the settings say never to ask (the host is then a foreign one).
    bool probeOwnHost(bool skip, bool& performanceDefault);
    void applyMultiSettings(const CoreSettings& settings, bool performanceDefault);
    void declareSurface(int32_t clearOutput);
    void createGlobals();
    // First-open steps whose subsystems plug in here as they arrive.
    void showSplash();
    // The editor goes first, on the thread that closes the plug-in, while the engine still stands.
    void destroyEditorObject();
    void autoSavePatches();

    void processFailed(const std::exception* error) noexcept override;
    // The single engine's audio entry in the plug-in record: the host's call goes straight to
    // processReplacing, without the base entry's look-up of the object and its virtual call,
    // which blocks of one frame pay at every frame.
    static void VST_CALL singleEntry(vst::AEffect* effect, float** inputs, float** outputs, int32_t frames);
    void processWithWorkers(float** inputs, float** outputs, int32_t sampleFrames);
    void startWorkers();
    // Engine e's worker thread, unless it runs (not for the audio thread). False: the system
    // refused it.
    bool startWorker(int e);
    // Whether a part of engine e has voices (engine locked, or on the thread that gave them).
    bool engineHasVoices(int e) const;
    void stopWorkers();
    void workerLoop(int engine);
    void releaseEngine();
    // Keeps the first failure's message for the log and the GUI side (no allocation).
    void KeepRenderError(const char* message) noexcept;
    // Hands every worker's queued MIDI to its parts at once (engine locked).
    void flushWorkerMidi();
    bool savePartPatch(int n, const std::string& fileName);
    // Part n when it exists and the engine has opened, else null.
    XMulti* editablePart(int n) const;
    // The editor window drops the modified mark from its caption when it shows one of the parts.
    void refreshPartCaption(int first, int last);
    // Part n's patch was replaced (under its lock): the frames its engine rendered ahead leave
    // its share out, so none of the old patch is heard after the load.
    void dropPartOutputBefore(int n);

    // The engine's pool (its range of the process's reservation) or, in 32-bit builds, its heap
    // blocks: the engine record, the part records, the voices and every block a record builds
    // live in it. The destructor lets it go last.
    std::unique_ptr<XWaveMemory> memory_;
    XSynthGlobals* globals_ = nullptr;
    XPatch* partRecords_ = nullptr;
    // The voice records, one block, and which of them PopulateVoices brought into memory (the
    // unlocking threads may run it at once).
    char* voiceBlock_ = nullptr;
    std::unique_ptr<std::atomic<bool>[]> voicePopulated_;
    std::atomic<int32_t> voicesPopulated_{0};
    bool globalPatchesRetained_ = false;
    std::unique_ptr<EngineState> engines_[kMaxEngines];
    std::unique_ptr<os::Thread> workers_[kMaxEngines];
    // Worker threads start once the open has made every part, voice and ring (startWorkers), and
    // no more once they stop. The threads that unlock the engine may start them at once.
    std::mutex workersMutex_;
    bool workersAllowed_ = false;
    std::unique_ptr<OutputDelay> engine1Delay_; // when the audio thread renders engine 1 beside workers
    bool setupLocks_ = true; // new part records are locked until the first complete rate change
    char renderError_[512] = {};
    // 0 none, 1 being written, 2 waiting for the log, 3 logged (kept for the GUI side).
    std::atomic<int32_t> renderErrorState_{0};
    std::atomic<int64_t> audioFrame_{0};    // host frames rendered so far: the MIDI stamps' clock
    uint64_t audioThread_ = 0;              // the thread that rendered last
    std::atomic<int32_t> audioRealtime_{0}; // its real-time priority, which the workers take
    // The last block had a real-time deadline (not offline): a worker looks for its next wake
    // without sleeping when that wake is due soon.
    std::atomic<bool> workersPoll_{false};
    // The audio thread's time per voice and frame of the worker engines it rendered itself, in
    // nanoseconds (a running mean; audio thread only): what it expects the next such block to take.
    double inlineNsPerVoiceFrame_ = 250.0;
    // The host tempo the clock values were last taken from, at which rate, and the values stored
    // then (audio thread only): a call whose tempo, rate and stored values are unchanged stores
    // nothing.
    double clockTempo_ = std::numeric_limits<double>::quiet_NaN();
    float clockRate_ = 0.0f;
    double clockSamplesPerWholeNote_ = 0.0;
    float clockWholeNotesPerSecond_ = 0.0f;
    // Frames since the load meter last timed a call (audio thread only).
    int32_t meterFrames_ = 0;
    bool singleEngine_ = false;
    int32_t outputChannels_ = kMultiOutputs;
};

} // namespace mv
