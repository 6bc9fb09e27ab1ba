/*
 * Assembles the audio host, moves plug-ins in and out of its slots, and contains the ones that
 * hang. Plug-in code without a time limit runs through runWatched on a helper thread, while the
 * command thread polls for its end, a stop request or the deadline. Other threads post to Mailbox,
 * and ProcessCommands acts on the posts from the command thread. A slot is freed only after its
 * ProcessEnabled is cleared and the render path is quiet; if the path is stuck inside a plug-in,
 * its RenderCall names the culprit and abandonSlot gives it up. From then on Abandoned stays set,
 * which makes MustEndAtOnce true for the rest of the run.
 */
#include "host/audio/HostCore.h"

#include "host/audio/ExceptionLog.h"
#include "host/audio/HostHelpers.h"
#include "host/audio/VstHostError.h"
#include "platform/os/Files.h"
#include "platform/os/Thread.h"
#include "platform/os/Time.h"
#include "platform/vst2/AEffect.h"

#include <algorithm>
#include <chrono>
#include <exception>
#include <memory>
#include <utility>

namespace dv {

namespace {
constexpr int32_t kStartBlockSize = 8192;
constexpr double kStartTempo = 125.0;
constexpr int32_t kStartTimeFlags = 0x2600;
// Both limits apply to effect slots as well as to slot 0; OpenSlot only words the message
// differently.
constexpr int32_t kMaxSynthInputs = 8;
constexpr int32_t kMaxOutputs = 10;
} // namespace

// Opcodes without a case of their own still give a usable text, so 12 becomes "dispatcher opcode
// 12".
std::string DispatcherCallName(int32_t opcode) {
    switch (opcode) {
    case vst::effOpen:
        return "effOpen";
    case vst::effSetSampleRate:
        return "effSetSampleRate";
    case vst::effSetBlockSize:
        return "effSetBlockSize";
    case vst::effMainsChanged:
        return "effMainsChanged";
    default:
        return "dispatcher opcode " + std::to_string(opcode);
    }
}

// Path and Midi are handed references to the members declared before them, so the declaration
// order in the class matters. Midi needs Path at construction, so the link back from Path to Midi
// is made in the body, through OnAudioStart.
HostCore::HostCore(midi::MidiSystem& midiSystem, bool listAudioDevices)
    : Audio(listAudioDevices), Path(Vst, Queue, Mailbox, Audio), Midi(Queue, Vst, Path, Mailbox) {
    Vst.VstVersion = 2100;
    Vst.SetBlockSize(kStartBlockSize);
    Vst.SetTempo(kStartTempo);
    Vst.VstTimeInfo.SetTempoScale(1.0);
    // All flags are cleared first, so that exactly the start flags are set afterwards.
    Vst.VstTimeInfo.SetFlags(~0, false);
    Vst.VstTimeInfo.SetFlags(kStartTimeFlags, true);
    Vst.VstTimeInfo.UpdateVstTimeInfo(0);
    for (int32_t s = 0; s < Vst.SlotCount(); ++s) {
        TVstPlugin& plugin = Vst.VstPlugins(s);
        // The callback only raises a flag and does no work inside the plug-in's call.
        plugin.OnAudioMasterAutomate = [this](int32_t, float) { AutomationPending.store(true); };
        plugin.OnAudioMasterIdle = [&plugin] { plugin.Idle(); };
        plugin.OnAudioMasterNeedIdle = [&plugin] { plugin.EditIdle(); };
    }
    Vst.VstPlugins(0).PreferEngineEntry = true;
    // Changes to an open plug-in go through the watched wait too; a false answer means the slot
    // has been given up.
    Vst.WatchChange = [this](TVstPlugin& plugin, const std::function<void()>& change) {
        return watchChange(plugin, change);
    };
    // The fourth input shares port 0 with the first. The port is stored in the high nibble, so
    // port 2 becomes 0x20, which is the form HostMidi undoes with a shift by 4.
    static constexpr uint8_t kDefaultPorts[kMidiInputs] = {0, 1, 2, 0};
    for (int32_t i = 0; i < kMidiInputs; ++i) {
        Inputs[i] = std::make_unique<TMidiInput>(midiSystem, i);
        Inputs[i]->Handler = &Midi;
        Inputs[i]->PortNibble.store(static_cast<uint8_t>(kDefaultPorts[i] << 4));
    }
    Path.Recorder = &Recorder;
    // Without this the first MIDI clock after a pause would be measured from the last one before
    // it and give a far too slow tempo.
    Path.OnAudioStart = [this] { Midi.ResetClockTimes(); };
    SetFinestTimerResolution();
}

// Does nothing after an earlier Shutdown, so plug-ins left open by Shutdown(false) are not closed
// here either.
HostCore::~HostCore() {
    Shutdown();
}

// Path and Midi keep the bare pointer, so the player must outlive its use or be replaced here
// first; the code in both places allows for null.
void HostCore::SetSongPlayer(ISongPlayer* song) {
    Path.Song = song;
    Midi.Song = song;
}

// The old plug-in has to be out before the new library is loaded. When OpenSlot refuses the new
// one for its channel counts, it is switched off again but its library is not unloaded here.
void HostCore::LoadSlot(int32_t slot, const std::string& fileName) {
    if (!UnloadSlot(slot)) throw VstHostError("The audio path does not stop.");
    TVstPlugin& plugin = Vst.VstPlugins(slot);
    plugin.LoadPluginDll(fileName);
    OpenSlot(slot);
}

// An empty slot is left alone without an error. Otherwise the plug-in is opened under the watched
// wait and its channel counts are checked; each failure leaves by an exception before the path may
// run the slot.
void HostCore::OpenSlot(int32_t slot) {
    TVstPlugin& plugin = Vst.VstPlugins(slot);
    if (plugin.DLLFileName().empty()) return;
    // effOpen is the plug-in's own code with no time limit: it runs on a helper thread, waited
    // for a bounded time, so that a plug-in that never returns costs its slot, not the program.
    std::exception_ptr error;
    // Copied before the wait: runWatched has already abandoned a hung plug-in by the time the
    // messages below are built.
    const std::string file = plugin.DLLFileName();
    std::string call;
    switch (runWatched(
        slot, [&plugin] { plugin.SetActive(true); }, kPluginOpenWaitMs, error, call)) {
    case WatchedEnd::Returned:
        break;
    case WatchedEnd::Stopped:
        throw VstHostError("The plug-in " + file + " in slot " + std::to_string(slot) +
                           " had not returned from " + call + " when the program was asked to stop.");
    case WatchedEnd::TimedOut:
        throw VstHostError("The plug-in " + file + " in slot " + std::to_string(slot) +
                           " did not return from " + call + " within " +
                           std::to_string(kPluginOpenWaitMs / 1000) + " s; the slot is given up.");
    }
    // What the plug-in threw on the helper thread continues here, on the caller's thread.
    if (error) std::rethrow_exception(error);
    // The first failed check gives the text. With 0 inputs and 2 outputs a plug-in passes, 3
    // inputs fail as odd, 10 inputs exceed the limit of 8, and 10 outputs are still accepted.
    const char* failure = nullptr;
    const int32_t inputs = plugin.numInputs(), outputs = plugin.numOutputs();
    if (!plugin.Loaded())
        failure = "Plugin loading error!";
    else if (inputs % 2 != 0)
        failure = "Odd number of inputs are not supported!";
    else if (outputs == 0 || outputs % 2 != 0)
        failure = "Zero/Odd number of outputs are not supported!";
    else if (inputs > kMaxSynthInputs)
        failure = slot == 0 ? "Max. 8 synthesizer inputs supported!" : "Max. 8 effect inputs supported!";
    else if (outputs > kMaxOutputs)
        failure = slot == 0 ? "Max. 10 synthesizer outputs supported!" : "Max. 10 effect outputs supported!";
    else if (slot > 0 && outputs < 2)
        failure = "FX slots must have at least stereo outputs!";
    if (failure != nullptr) {
        plugin.SetActive(false);
        throw VstHostError(failure);
    }
    // Set last, so that the path cannot enter a plug-in that is half open or about to be refused.
    plugin.ProcessEnabled.store(true);
}

// The caller gets error only with Returned, and call only with the two other ends. After those the
// slot has already been logged and abandoned, so the caller must not go on using its plug-in.
HostCore::WatchedEnd HostCore::runWatched(int32_t slot, const std::function<void()>& body, int32_t limitMs,
                                          std::exception_ptr& error, std::string& call) {
    TVstPlugin& plugin = Vst.VstPlugins(slot);
    struct Run {
        std::atomic<bool> done{false};
        std::atomic<bool> givenUp{false};
        std::exception_ptr error;
    };
    // Shared: a given-up helper may still reach it when its plug-in lets it go.
    auto run = std::make_shared<Run>();
    os::Thread helper;
    helper.start([&body, run] {
        // The flag lives in run, and the lambda's own shared pointer keeps it valid for as long as
        // the helper exists, even after this function has returned.
        TVstPlugin::SetThreadGiveUpFlag(&run->givenUp);
        try {
            body();
        } catch (...) {
            // An exception leaving a thread's function would end the program, so it is carried
            // over to the waiting side.
            run->error = std::current_exception();
        }
        // Stored after error, so whoever sees done also sees the finished exception pointer.
        run->done.store(true);
    });
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::milliseconds(limitMs);
    bool stopped = false;
    // WhileWaiting may lead to another wait inside this one. Restoring the earlier value, rather
    // than false, keeps Waiting() true until the outer wait ends, and the destructor does so on
    // every way out.
    const bool nested = waiting_;
    waiting_ = true;
    struct WaitMark {
        bool& waiting;
        bool before;
        ~WaitMark() { waiting = before; }
    } mark{waiting_, nested};
    while (!run->done.load() && std::chrono::steady_clock::now() < deadline) {
        if (Stop != nullptr && Stop->load()) {
            stopped = true;
            break;
        }
        // A WhileWaiting function sets the pace of the loop itself; the sleep is there only when
        // none is given.
        if (!WhileWaiting) {
            os::sleepMs(1);
        } else if (!WhileWaiting()) {
            stopped = true;
            break;
        }
    }
    // Asked again after the loop, so a plug-in that returned just at the deadline or the stop
    // request keeps its slot.
    if (run->done.load()) {
        helper.join();
        error = run->error;
        return WatchedEnd::Returned;
    }
    // The name of the hung call is read before abandonSlot takes the plug-in away. The helper
    // cannot be joined, as it may never end, so it is detached.
    call = DispatcherCallName(plugin.DispatchUnderWay.load());
    run->givenUp.store(true);
    helper.detach();
    abandonSlot(slot,
                stopped ? call + ": no return before the stop request"
                        : call + ": no return within " + std::to_string(limitMs) + " ms",
                -1);
    return stopped ? WatchedEnd::Stopped : WatchedEnd::TimedOut;
}

// Unlike OpenSlot, a hang is not thrown but queued in PendingErrors and answered with false. An
// exception of the plug-in itself is still thrown on to the caller.
bool HostCore::watchChange(TVstPlugin& plugin, const std::function<void()>& change) {
    const int32_t slot = plugin.Slot();
    const std::string file = plugin.DLLFileName();
    std::exception_ptr error;
    std::string call;
    const WatchedEnd end = runWatched(slot, change, kPluginChangeWaitMs, error, call);
    if (end == WatchedEnd::Returned) {
        if (error) std::rethrow_exception(error);
        return true;
    }
    // Said once the change is over: the caller may hold the path paused.
    PendingErrors.emplace_back(
        slot, end == WatchedEnd::Stopped
                  ? "The plug-in " + file + " in slot " + std::to_string(slot) + " had not returned from " +
                        call + " when the program was asked to stop."
                  : "The plug-in " + file + " in slot " + std::to_string(slot) + " did not return from " +
                        call + " within " + std::to_string(kPluginChangeWaitMs / 1000) +
                        " s; the slot is given up.");
    return false;
}

// The flag goes down before the wait; the other way round the path could enter the plug-in again
// after being found quiet. On false the plug-in stays loaded but is no longer enabled.
bool HostCore::UnloadSlot(int32_t slot) {
    TVstPlugin& plugin = Vst.VstPlugins(slot);
    plugin.ProcessEnabled.store(false);
    if (!Path.QuiesceRealTime(1000)) return false;
    closeSlot(slot);
    return true;
}

// The editor goes first, because its code is in the library that is freed next. The caller must
// have made sure that the path is out of this slot.
void HostCore::closeSlot(int32_t slot) {
    TVstPlugin& plugin = Vst.VstPlugins(slot);
    plugin.EditClose();
    plugin.UnloadPluginDll();
}

bool HostCore::pathStandsInAnotherSlot(int32_t slot) {
    for (int32_t s = 0; s < Vst.SlotCount(); ++s)
        if (s != slot && Vst.VstPlugins(s).RenderCall.load() != nullptr) return true;
    return false;
}

// Tries the plain unload first. If the path stays busy, RenderCall decides: a call in another slot
// allows a normal close, no call at all is an error, and a call in this slot means replacing the
// render thread and abandoning the plug-in.
bool HostCore::DropSlot(int32_t slot, std::string& error, int32_t waitMs) {
    TVstPlugin& plugin = Vst.VstPlugins(slot);
    plugin.ProcessEnabled.store(false);
    if (Path.QuiesceRealTime(waitMs) && UnloadSlot(slot)) return true;
    const char* call = plugin.RenderCall.load();
    if (call == nullptr && pathStandsInAnotherSlot(slot)) {
        // Inside another slot's plug-in (one that does not return, seen after ProcessEnabled was
        // cleared), the path reads this slot's flag again before it could call it: it closes as
        // any slot does, and the hung one is left to its own drop.
        closeSlot(slot);
        return true;
    }
    if (call == nullptr) {
        error = "The audio path does not stop.";
        return false;
    }
    // Both are read before the renderer is replaced; newStream then chooses between a full
    // StartDriver and a mere StartAudio.
    const int32_t driver = Audio.DriverIndex();
    const bool newStream = Path.SwitchIsRendering();
    if (!Path.ReplaceStuckRenderer(error)) {
        if (error.empty()) error = "The audio path does not stop.";
        return false;
    }
    // Reached only once the stuck renderer has been replaced; if that fails, the slot keeps its
    // plug-in.
    abandonSlot(slot,
                std::string(call) + ": no return; dropped by the user, the audio path goes on without it "
                                    "(the plug-in stays in memory, never closed)",
                -1);
    if (newStream) return StartDriver(driver, error);
    return Path.StartAudio(error);
}

// Takes the first slot with a call under way. Setting gaveUpAtShutdown_ makes Shutdown leave all
// the remaining slots loaded.
bool HostCore::giveUpStuckRenderer(const char* when) {
    for (int32_t s = 0; s < Vst.SlotCount(); ++s) {
        TVstPlugin& plugin = Vst.VstPlugins(s);
        const char* call = plugin.RenderCall.load();
        if (call == nullptr) continue;
        std::string ignored;
        // With the engine stopped a renderer that left meanwhile is no longer rendering.
        if (!Path.ReplaceStuckRenderer(ignored)) return false;
        abandonSlot(s, std::string(call) + ": no return " + when, -1);
        gaveUpAtShutdown_ = true;
        return true;
    }
    return false;
}

// AudioConfigured stays false through every step that can fail before StartAudio, so an early
// return leaves the path marked as not configured.
bool HostCore::StartDriver(int32_t driverIndex, std::string& error) {
    Path.StopAudio(false);
    Path.AudioConfigured.store(false);
    if (!Audio.SetDriverIndex(driverIndex, error)) return false;
    // A string of its own, so that text already in error is not mistaken for a failed reset.
    std::string resetError;
    Path.AsioHostReset(resetError);
    if (!resetError.empty()) {
        error = resetError;
        return false;
    }
    Path.AsioHostLatencyChanged();
    if (!Path.StartThreads()) {
        error = "The render thread cannot be started.";
        return false;
    }
    Path.AudioConfigured.store(true);
    return Path.StartAudio(error);
}

int32_t HostCore::ProcessCommands() {
    int32_t handled = 0;
    // The list is emptied before the first text is shown, so an error added meanwhile waits for
    // the next call instead of changing the list being walked.
    for (const auto& [slot, text] : std::exchange(PendingErrors, {})) {
        ++handled;
        if (Services != nullptr) Services->ShowHostError(text);
    }
    HostCommand c;
    // Runs until the mailbox is empty, so commands posted during the handling are taken in the
    // same call.
    while (Mailbox.Take(c)) {
        ++handled;
        switch (c.kind) {
        case HostCommandKind::PluginException:
        case HostCommandKind::TickException: {
            // A slot number outside the range, such as -1, is logged under the sequencer's name.
            const std::string file =
                c.slot >= 0 && c.slot < Vst.SlotCount() ? Vst.VstPlugins(c.slot).DLLFileName() : "Sequencer";
            std::string shown;
            WriteExceptionLog(LogFolder, file, c, shown);
            if (Services != nullptr) Services->ShowHostError(shown);
            break;
        }
        case HostCommandKind::SongSync:
            if (Services != nullptr) Services->SongSync(c.a, c.b);
            break;
        case HostCommandKind::SongTempo:
            // Checked again here, as the song may have gone between the post and now.
            if (Path.Song != nullptr && Path.Song->SongLoaded()) Path.Song->SetSongTempo(c.value);
            break;
        case HostCommandKind::Monitor:
            if (Services != nullptr)
                Services->MonitorMessage(static_cast<uint32_t>(c.a), static_cast<uint8_t>(c.b));
            break;
        case HostCommandKind::DriverReset: {
            std::string error;
            Path.AsioHostReset(error);
            if (!error.empty() && Services != nullptr) Services->ShowHostError(error);
            break;
        }
        case HostCommandKind::SampleRateChanged:
            if (!Path.AsioHostSampleRateChanged() && Services != nullptr)
                Services->ShowHostError(RealTimePath::kPathDoesNotStop);
            break;
        case HostCommandKind::LatencyChanged:
            Path.AsioHostLatencyChanged();
            break;
        case HostCommandKind::DriverDestroyed:
            // The path stopped at once; the user learns why it went quiet.
            Path.EngineRunning.store(false);
            if (Services != nullptr)
                Services->ShowHostError(c.message[0] != 0
                                            ? std::string("The audio device stopped: ") + c.message
                                            : std::string("The audio device stopped."));
            break;
        }
    }
    return handled;
}

// Only the first call has an effect. The order is to quiet the path, stop the audio and threads,
// close the inputs and only then unload the plug-ins.
void HostCore::Shutdown(bool closePlugins) {
    if (shutDown_) return;
    shutDown_ = true;
    Path.EngineRunning.store(false);
    // A working plug-in's block is long done within the first wait: a call still under way then
    // has hung, and its thread is given up at once rather than waited for. A stop request (a
    // signal) waits less: the program has two seconds in all.
    const bool stopRequested = Stop != nullptr && Stop->load();
    const int32_t quietMs = stopRequested ? kStopQuietMs : 1000;
    const int64_t since = os::counterNow();
    if (!Path.QuiesceRealTime(quietMs))
        giveUpStuckRenderer(stopRequested ? "at the stop request" : "at the exit");
    Path.StopAudio(false);
    // Time already spent counts against the thread limit: after a stop request, 120 ms of waiting
    // leave 180 of the 300, and 300 or more leave 0. The division takes the counter as
    // nanoseconds.
    const int64_t waitedMs = (os::counterNow() - since) / 1'000'000;
    const int32_t threadLimitMs = stopRequested ? kStopQuietMs : kPluginWaitMs;
    if (!Path.StopThreads(static_cast<int32_t>(std::max<int64_t>(threadLimitMs - waitedMs, 0)))) {
        for (int32_t s = 0; s < Vst.SlotCount(); ++s)
            if (const char* call = Vst.VstPlugins(s).RenderCall.load())
                abandonSlot(
                    s, std::string(call) + ": no return within " + std::to_string(threadLimitMs) + " ms", -1);
        // Set even if no slot shows a call, since the thread is still running either way.
        Abandoned.store(true);
        gaveUpAtShutdown_ = true;
    }
    for (auto& input : Inputs) input->Close();
    // With the render thread left inside a plug-in no slot is touched again; a plug-in given up
    // earlier is no longer in its slot, and the others close as usual. Without closing, the
    // plug-ins stay as they are until the process ends (a close may ask the user).
    if (!closePlugins) {
        leftOpen_ = true;
        return;
    }
    if (!gaveUpAtShutdown_)
        for (int32_t s = 0; s < Vst.SlotCount(); ++s) UnloadSlot(s);
}

// Logs before Abandon, while the slot still has its file name. An empty LogFolder puts the log in
// the current directory; otherwise a missing slash is added.
void HostCore::abandonSlot(int32_t slot, const std::string& what, int32_t limitMs) {
    TVstPlugin& plugin = Vst.VstPlugins(slot);
    std::string path = LogFolder;
    if (!path.empty() && path.back() != '/') path += '/';
    const std::string why =
        limitMs < 0 ? what : what + ": no return within " + std::to_string(limitMs) + " ms";
    os::appendFile(path + "Dolvane.log", LogTimeNow() + ": " + plugin.DLLFileName() + "[" +
                                             std::to_string(slot) + "]\r\n" + why +
                                             "; the slot is given up\r\n\r\n");
    Abandoned.store(true);
    plugin.Abandon();
}

} // namespace dv
