// The engine's shape over its life: first-open set-up, voice distribution, the engine lock,
// the worker threads and teardown.
#include <algorithm>
#include <cstring>

#include "common/CommonUnit.h"
#include "engine/core/EngineServices.h"
#include "engine/core/EngineTables.h"
#include "engine/core/InstallCheck.h"
#include "engine/core/PartNumbers.h"
#include "engine/core/PartPatchFiles.h"
#include "engine/core/PartRender.h"
#include "engine/core/PluginPaths.h"
#include "engine/core/XMulti.h"
#include "engine/core/XSynthCore.h"
#include "engine/dsp/voice/VoiceEngine.h"
#include "engine/dsp/voice/XVoice.h"
#include "engine/patch/ContourStore.h"
#include "engine/patch/MemoryOwners.h"
#include "engine/patch/PatchInit.h"
#include "engine/patch/XPatch.h"
#include "engine/patch/XWaveMemory.h"
#include "platform/os/Cpu.h"
#include "platform/os/Time.h"

namespace mv {

namespace {
constexpr size_t kWorkerStack = 256 * 1024; // the part-run scratch and buffers live there
constexpr int kPartVoices = 16;
constexpr std::int64_t kVoiceStride = (std::int64_t(sizeof(XVoice)) + 15) / 16 * 16; // records on 16 bytes

// Undoes one lock; a counter never goes below zero.
void DecrementToZero(std::atomic<int32_t>& counter) {
    int32_t value = counter.load();
    while (value > 0 && !counter.compare_exchange_weak(value, value - 1)) {}
}
} // namespace

XPatch* XSynthCore::PartRecord(int index) const {
    return partRecords_ + (index - 1);
}

XPatch* XSynthCore::LeaderRecord(int e) const {
    return Leaders[e - 1] ? Leaders[e - 1]->Patch : nullptr;
}

void XSynthCore::Initialize() {
    XSynthGlobals& g = *globals_;
    showSplash();
    // The process's tables (built by the first engine's first open) and this engine's
    // references into them.
    InstallTableReferences(g, BuildProcessTables(Values.MaxWindow, CurrentPluginPaths().ModuleFolder));

    // The records of the parts this mode runs in one zeroed, aligned block of the engine's memory
    // (a record is about 80 KiB: the single-engine mode's one part takes one, not 32).
    int records = 0;
    for (int n = 1; n <= PartCount; ++n) records = std::max(records, PartRecordIndex(n, PartsPerEngine));
    {
        MemoryOwnerScope owner(MemoryOwner::PartRecords);
        partRecords_ = static_cast<XPatch*>(memory_->Alloc(std::int64_t(sizeof(XPatch)) * records));
    }
    for (int r = 1; r <= kMaxParts; ++r) g.PartRecords[r - 1] = r <= records ? PartRecord(r) : nullptr;
    RetainGlobalPatches();
    globalPatchesRetained_ = true;

    for (int n = 1; n <= PartCount; ++n) {
        MemoryOwnerScope owner(MemoryOwner::PartObjects);
        XPatch* record = PartRecord(PartRecordIndex(n, PartsPerEngine));
        Parts[n - 1] = new XMulti(n, this, record);
    }
    {
        MemoryOwnerScope owner(MemoryOwner::Frame);
        for (int e = 1; e <= EngineCount; ++e) {
            Leaders[e - 1] = Parts[e - 1];
            g.EngineRecords[e - 1] = Leaders[e - 1]->Patch;
            engines_[e - 1] = std::make_unique<EngineState>(e >= FirstWorkerEngine);
        }
        // The overflow chain's queues between the engines' renderers: in memory once the receiving
        // engine has a part with voices (PublishVoiceCounts), as its worker's ring.
        constexpr uint32_t kForwardedCapacity = 1024;
        for (int e = 1; e <= EngineCount && EngineCount > 1; ++e)
            for (int from = 1; from <= EngineCount; ++from)
                if (from != e)
                    Engine(e).forwarded[from - 1] =
                        std::make_unique<WorkerMidiQueue>(kForwardedCapacity, true);
    }
    for (int n = 1; n <= PartCount; ++n) {
        XPatch& record = *Parts[n - 1]->Patch;
        record.BoundVoiceCount = kPartVoices;
        InitPartRender(record);
    }
    ResolvePartInputs();

    {
        // One block whose pages come into memory for the voices a part plays with: in the multi
        // mode, parts that never get voices hold 16 records each that take no memory.
        MemoryOwnerScope owner(MemoryOwner::VoiceRecords);
        voiceBlock_ = static_cast<char*>(memory_->AllocOnUse(kVoiceStride * std::int64_t(VoiceCount)));
        voicePopulated_ = std::make_unique<std::atomic<bool>[]>(size_t(VoiceCount));
        for (int v = 0; v < VoiceCount; ++v)
            g.Voices[v] = reinterpret_cast<XVoice*>(voiceBlock_ + kVoiceStride * v);
    }
    XPatch* first = Parts[0]->Patch;
    first->LastVoice = kPartVoices - 1;
    first->LastVoiceCopy = kPartVoices - 1;

    // The editor object: the surface's services make it (none without them).
    if (Interface == nullptr) {
        MemoryOwnerScope owner(MemoryOwner::Editor);
        EngineServices().CreateEditor(*this);
    }
    // The user init patch, and outside the own host the default patch into part 1.
    {
        MemoryOwnerScope owner(MemoryOwner::PatchLoad);
        LoadStartPatches(*this, CurrentPluginPaths().ModuleFolder);
    }

    Parts[0]->AssignPartChannels();
    Parts[0]->InitHalfbandFilters();
    DistributeVoices();

    PublishVoiceCounts();
    for (int n = 1; n <= PartCount; ++n) BuildVoicePlan(*Parts[n - 1]->Patch);
    // Worker engines start last, once every part, voice and ring exists; rendering waits for
    // the first complete rate change.
    startWorkers();
    // A program that embeds the engine renders without a resume, and perhaps without a block size:
    // the cells its first blocks write take their memory here, not at the audio thread's write.
    PrepareMidiQueue();
    XPlugin::Initialize();
    // Whatever the open used of the start-up tables before they were filled.
    LogUninstalledUses();
}

// ---- First-open steps of subsystems still to come ---------------------------------------------

void XSynthCore::showSplash() {
    // The splash window arrives with the GUI toolkit; its factory makes none yet.
}

void XSynthCore::autoSavePatches() {
    // A destructor lets nothing out; a failed save has reported itself.
    try {
        AutoSavePatches(true);
    } catch (...) {}
}

void XSynthCore::ResolvePartInputs() {
    const float* zero = reinterpret_cast<const float*>(&globals_->Constants[kZero]);
    for (int n = 1; n <= PartCount; ++n) {
        XPatch& record = *Parts[n - 1]->Patch;
        const int e = EngineOfPart(n);
        XPatch* subs[kMaxParts / 4];
        int subCount = 0;
        for (int k = e + 4; k <= PartCount; k += 4) subs[subCount++] = Parts[k - 1]->Patch;
        record.InputPointerA = ResolvePartInput(record, subs, subCount, record.InputSourceA, zero);
        record.InputPointerB = ResolvePartInput(record, subs, subCount, record.InputSourceB, zero);
    }
}

void XSynthCore::DistributeVoices() {
    XSynthGlobals& g = *globals_;
    int v = 0;
    for (int n = 1; n <= PartCount; ++n) {
        XPatch* record = Parts[n - 1]->Patch;
        // Each voice learns its home when it is brought into memory (PopulateVoices) or lent: a
        // write here would bring a page of every voice in.
        for (int k = 0; k < kPartVoices && v < VoiceCount; ++k, ++v) record->BoundVoices[k] = g.Voices[v];
    }
    // Parts of one engine lend each other their spare voices.
    for (int n = 1; n <= PartCount; ++n) {
        const int partner = n + 4 <= PartCount ? n + 4 : n - 4;
        Parts[n - 1]->Patch->Voicing.LendingPartner = partner >= 1 ? Parts[partner - 1]->Patch : nullptr;
    }
    for (int n = 1; n <= PartCount; ++n) Parts[n - 1]->SetPartVoiceCount(-1, true);
    g.VoiceTotal = VoiceCount;
}

XSynthCore::~XSynthCore() {
    Destroying = true;
    // Workers end before anything they read goes, also after a first open that failed.
    stopWorkers();
    if (Initialized && Interface) autoSavePatches();
    destroyEditorObject();
    releaseEngine();
    // The pool goes last, with everything that lives in it (its range returns to the process).
    globals_ = nullptr;
    memory_.reset();
}

void XSynthCore::releaseEngine() {
    for (int n = 1; n <= kMaxParts; ++n) {
        if (!Parts[n - 1]) continue;
        FreeContourBuffers(*Parts[n - 1]->Patch);
        delete Parts[n - 1];
        Parts[n - 1] = nullptr;
    }
    if (globalPatchesRetained_) FreeGlobalPatches();
    globalPatchesRetained_ = false;
    if (globals_)
        for (XVoice*& voice : globals_->Voices) {
            if (voice) ReleaseVoiceLaneBuffers(*voice);
            voice = nullptr;
        }
    partRecords_ = nullptr;
}

// ---- Worker threads ------------------------------------------------------------------------

void XSynthCore::restartRings() {
    for (int e = FirstWorkerEngine; e <= EngineCount; ++e)
        if (engines_[e - 1]) {
            Engine(e).ring.restart(RingFrames);
            Engine(e).endRest();
        }
    if (engine1Delay_) engine1Delay_->restart(RingFrames);
}

void XSynthCore::startWorkers() {
    if (FirstWorkerEngine == 2 && EngineCount > 1) engine1Delay_ = std::make_unique<OutputDelay>();
    restartRings();
    {
        std::lock_guard<std::mutex> hold(workersMutex_);
        workersAllowed_ = true;
    }
    // The engines whose parts have voices now; the others when they first do (PublishVoiceCounts):
    // an instance that never plays them holds no thread for them.
    for (int e = FirstWorkerEngine; e <= EngineCount; ++e)
        if (engineHasVoices(e) && !startWorker(e)) {
            // The workers already running end before the failure leaves the first open.
            stopWorkers();
            throw std::runtime_error("Worker thread of engine " + std::to_string(e) + " could not start");
        }
}

bool XSynthCore::startWorker(int e) {
    std::lock_guard<std::mutex> hold(workersMutex_);
    if (!workersAllowed_ || workers_[e - 1] || e < FirstWorkerEngine || e > EngineCount) return true;
    os::ThreadOptions options;
    options.stackSize = kWorkerStack;
    options.priority = ThreadPriority;
    options.affinityMask = uint64_t(uint32_t(WorkerAffinity[e - 1]));
    workers_[e - 1] = std::make_unique<os::Thread>();
    if (!StartWorkerThread(
            *workers_[e - 1], [this, e] { workerLoop(e); }, options)) {
        workers_[e - 1].reset();
        return false;
    }
    Engine(e).workerRuns.store(1, std::memory_order_release);
    return true;
}

bool XSynthCore::StartWorkerThread(os::Thread& thread, std::function<void()> body,
                                   const os::ThreadOptions& options) {
    return thread.start(std::move(body), options);
}

void XSynthCore::stopWorkers() {
    std::lock_guard<std::mutex> hold(workersMutex_);
    workersAllowed_ = false;
    for (int e = FirstWorkerEngine; e <= EngineCount; ++e)
        if (engines_[e - 1] && workers_[e - 1]) Engine(e).exitFlag.store(1);
    for (int e = FirstWorkerEngine; e <= EngineCount; ++e) {
        if (!workers_[e - 1]) continue;
        Engine(e).work.set();
        Engine(e).done.set();
        // Joined without a time limit: the worker may still read the parts and voices that
        // are freed next, and it looks at the exit flag at least once per ring.
        workers_[e - 1]->join();
        workers_[e - 1].reset();
    }
}

// ---- Engine lock ---------------------------------------------------------------------------

void XSynthCore::LockEngine() {
    // A chunk or a rate rebuilds what the editor's drains write and prepare: none runs beside it.
    if (Interface != nullptr) EngineServices().EditorHoldDrain(*Interface);
    SuspendCounter.fetch_add(1);
    while (AudioBusy.load() || MidiBusy.load()) os::yieldThread();
    for (int n = 1; n <= PartCount; ++n) {
        XPatch* record = Parts[n - 1] ? Parts[n - 1]->Patch : nullptr;
        if (!record) continue;
        record->EditLock.fetch_add(1);
        EngineState* engine = engines_[EngineOfPart(n) - 1].get();
        while (engine && engine->busy.load()) os::yieldThread();
    }
    for (int n = 1; n <= PartCount; ++n)
        if (Parts[n - 1]) FlushKeptVoices(*Parts[n - 1]->Patch, true);
}

void XSynthCore::PopulateVoices() {
    if (!voiceBlock_ || voicesPopulated_.load() == VoiceCount) return;
    for (int n = 1; n <= PartCount; ++n) {
        const XPatch& p = *Parts[n - 1]->Patch;
        for (int k = 0; k <= std::min(p.LastVoice, kMaxPartVoices - 1); ++k) {
            XVoice* v = p.BoundVoices[k];
            const std::int64_t i = v ? (reinterpret_cast<char*>(v) - voiceBlock_) / kVoiceStride : -1;
            if (i < 0 || i >= VoiceCount || voicePopulated_[size_t(i)].exchange(true)) continue;
            memory_->Populate(v, sizeof(XVoice));
            SetVoiceState(*v, kStageFree);
            // The part whose list it comes from, as DistributeVoices dealt them out.
            if (v->Home == nullptr && i / kPartVoices < PartCount) v->Home = Parts[i / kPartVoices]->Patch;
            voicesPopulated_.fetch_add(1);
        }
    }
}

void XSynthCore::FreeAllVoices() {
    for (int v = 0; v < VoiceCount; ++v)
        if (voicePopulated_[size_t(v)].load()) SetVoiceState(*globals_->Voices[v], kStageFree);
}

bool XSynthCore::engineHasVoices(int e) const {
    for (int n = e; n <= PartCount; n += 4)
        if (Parts[n - 1] && Parts[n - 1]->Patch->LastVoice >= 0) return true;
    return false;
}

void XSynthCore::PublishVoiceCounts(int engine) {
    // Before a renderer may reach the voices, the ring and the queues of an engine with voices:
    // they are in memory when it does.
    PopulateVoices();
    for (int e = 1; e <= EngineCount; ++e) {
        if ((engine != 0 && e != engine) || !engines_[e - 1]) continue;
        if (!engineHasVoices(e)) continue;
        EngineState& st = Engine(e);
        if (st.ring.hasSlots()) st.ring.populate();
        st.midi.populate();
        for (auto& queue : st.forwarded)
            if (queue) queue->populate();
        // Once all of it is in memory. A refused thread leaves the engine halted and says so.
        if (!startWorker(e)) HaltWorkerEngine(e, "A worker thread could not start");
    }
    for (int e = 1; e <= EngineCount; ++e)
        if ((engine == 0 || e == engine) && engines_[e - 1] && Parts[e - 1]) {
            Engine(e).hasVoices.store(Parts[e - 1]->Patch->LastVoice >= 0 ? 1 : 0);
            // What changed under the lock may end the rest of the engine's parts.
            Engine(e).resting.store(0);
        }
}

void XSynthCore::WakeWaitingWorkers(int engine) {
    // Once the locks are down: a worker woken before would find its engine locked and doze on.
    for (int e = FirstWorkerEngine; e <= EngineCount; ++e)
        if ((engine == 0 || e == engine) && engines_[e - 1]) Engine(e).wakeWorker(true);
}

void XSynthCore::UnlockEngine() {
    PublishVoiceCounts();
    for (int n = 1; n <= PartCount; ++n) {
        XPatch* record = Parts[n - 1] ? Parts[n - 1]->Patch : nullptr;
        if (!record) continue;
        // Whatever changed under the lock, the voices call the part's routines as they stand now
        // (an unlock without a lock leaves the renderers' plan alone).
        if (record->EditLock.load() > 0) BuildVoicePlan(*record);
        DecrementToZero(record->EditLock);
        FlushDeferredPartSignal(*record);
    }
    DecrementToZero(SuspendCounter);
    WakeWaitingWorkers();
    if (Interface != nullptr) EngineServices().EditorReleaseDrain(*Interface);
}

void XSynthCore::LockPartEngine(int n) {
    if (n < 1 || n > PartCount || !Parts[n - 1]) return;
    // One thread prepares the part at a time: the editor's drains, and what its drain thread readies
    // aside while the part plays, end first.
    if (Interface != nullptr) EngineServices().EditorHoldDrain(*Interface);
    const int e = EngineOfPart(n);
    for (int k = e; k <= PartCount; k += 4) Parts[k - 1]->Patch->EditLock.fetch_add(1);
    while (engines_[e - 1]->busy.load() || MidiBusy.load()) os::yieldThread();
    FlushPartEngineVoices(n);
}

void XSynthCore::FlushPartEngineVoices(int n) {
    if (n < 1 || n > PartCount || !Parts[n - 1]) return;
    // Each voice by its lock, which writes back whichever pack keeps the voice.
    for (int k = EngineOfPart(n); k <= PartCount; k += 4)
        if (Parts[k - 1]) FlushKeptVoices(*Parts[k - 1]->Patch, true);
}

bool XSynthCore::ClaimPartEngine(int n) {
    if (n < 1 || n > PartCount || !Parts[n - 1]) return false;
    const int e = EngineOfPart(n);
    EngineState& st = Engine(e);
    int32_t idle = 0;
    // Claimed first, then the locks looked at: a locker raises its count, then looks at the claim.
    if (!st.busy.compare_exchange_strong(idle, 1)) return false;
    bool locked = Destroying.load() || SuspendCounter.load() != 0;
    for (int k = e; !locked && k <= PartCount; k += 4) locked = Parts[k - 1]->Patch->EditLock.load() != 0;
    if (locked) {
        st.busy.store(0);
        return false;
    }
    FlushPartEngineVoices(n);
    return true;
}

void XSynthCore::ReleasePartEngine(int n) {
    if (n < 1 || n > PartCount || !Parts[n - 1]) return;
    Engine(EngineOfPart(n)).busy.store(0, std::memory_order_release);
}

void XSynthCore::UnlockPartEngine(int n) {
    if (n < 1 || n > PartCount || !Parts[n - 1]) return;
    PublishVoiceCounts(EngineOfPart(n));
    const int e = EngineOfPart(n);
    for (int k = e; k <= PartCount; k += 4) {
        XPatch& record = *Parts[k - 1]->Patch;
        if (record.EditLock.load() > 0) BuildVoicePlan(record);
        DecrementToZero(record.EditLock);
        FlushDeferredPartSignal(record);
    }
    WakeWaitingWorkers(e);
    if (Interface != nullptr) EngineServices().EditorReleaseDrain(*Interface);
}

void XSynthCore::FlushDeferredPartSignal(XPatch& record) {
    if (record.EditLock.load() != 0) return;
    for (int e = 1; e <= EngineCount; ++e)
        if (engines_[e - 1] && LeaderRecord(e) == &record && Engine(e).deferredSignal.exchange(0) != 0)
            Engine(e).done.set();
}

namespace {
// The halt mark is added, not stored, so locks the editor holds survive the next rate change.
void MarkHalted(std::atomic<int32_t>& lock) {
    if (lock.load() < XPlugin::kSuspended) lock.fetch_add(XPlugin::kSuspended);
}
} // namespace

void XSynthCore::HaltEngine() {
    SuspendCounter.store(kSuspended);
    AudioBusy.store(false);
    // A message handler that failed never cleared its flag; an engine lock must not wait for it.
    MidiBusy.store(0);
    for (int n = 1; n <= PartCount; ++n)
        if (Parts[n - 1]) MarkHalted(Parts[n - 1]->Patch->EditLock);
}

void XSynthCore::HaltWorkerEngine(int e, const char* message) noexcept {
    for (int n = e; n <= PartCount; n += 4)
        if (Parts[n - 1]) MarkHalted(Parts[n - 1]->Patch->EditLock);
    KeepRenderError(message);
}

// ---- Failures ----------------------------------------------------------------------------

void XSynthCore::KeepRenderError(const char* message) noexcept {
    int32_t none = 0;
    if (!renderErrorState_.compare_exchange_strong(none, 1)) return; // the first failure is kept
    const char* text = message ? message : "unknown exception";
    std::strncpy(renderError_, text, sizeof(renderError_) - 1);
    renderError_[sizeof(renderError_) - 1] = '\0';
    renderErrorState_.store(2);
}

void XSynthCore::LogRenderError() {
    if (renderErrorState_.load() != 2) return;
    const std::string text = renderError_;
    int32_t waiting = 2;
    if (renderErrorState_.compare_exchange_strong(waiting, 3))
        AppendToLog("Render Exception: " + text + " [engine halted]\r\n");
}

std::string XSynthCore::TakeRenderError() {
    const int32_t state = renderErrorState_.load();
    if (state < 2) return {};
    std::string text = renderError_;
    int32_t expected = state;
    if (!renderErrorState_.compare_exchange_strong(expected, 0)) return {};
    return text;
}

// A part the renderer silenced for a non-finite output is not left stuck: its voices are made
// fresh and its filters and effects cleared (under the engine lock, as a load does), and it plays
// again from its next note. A patch that turns non-finite again is silenced again at once.
// The engine lock keeps only the renderers out: a host thread that calls while the editor edits
// hands the clearing to the editor's thread.
void XSynthCore::RecoverSilencedPart(XMulti& part) {
    if (LogSilencedPart(part) == 0) return;
    if (part.Patch->Render.Silenced.load() != 2) return; // not silenced, or cleared already
    if (Interface != nullptr && EngineServices().EditorTakeSilencedPartReset(*Interface)) return;
    ResetSilencedPart(part);
}

void XSynthCore::ResetSilencedPart(XMulti& part) {
    std::atomic<int32_t>& silenced = part.Patch->Render.Silenced;
    if (silenced.load() != 2) return;
    LockEngine();
    if (silenced.load() == 2) {
        part.ResetPartVoices();
        silenced.store(kSilenceCleared);
    }
    UnlockEngine();
}

intptr_t XSynthCore::dispatcher(int32_t opcode, int32_t index, intptr_t value, void* ptr, float opt) {
    // The host's dispatcher thread writes what the audio side could not; events come on the
    // audio thread, which writes nothing.
    if (opcode != vst::effProcessEvents) {
        LogRenderError();
        for (int n = 1; n <= PartCount && Initialized; ++n)
            if (Parts[n - 1]) RecoverSilencedPart(*Parts[n - 1]);
    }
    return XPlugin::dispatcher(opcode, index, value, ptr, opt);
}

void XSynthCore::destroyEditorObject() {
    if (Interface == nullptr) return;
    // The editor's drain thread reaches the editor through the part locks: it ends what it
    // prepares and starts nothing more before the pointer goes.
    EngineServices().EditorHoldDrain(*Interface);
    Interface = nullptr;
    setEditor(nullptr);
}

} // namespace mv
