#pragma once
// The host's audio machinery in one object, as the main window owns it: the VST host with its three
// slots, the slot MIDI queue, the audio component and the real-time path, the MIDI routing and the
// four MIDI inputs, the recorder, and the mailbox through which the other threads reach the command
// thread. The program's windows and settings are built around it; the test host drives it alone.
#include "host/audio/CommandMailbox.h"
#include "host/audio/HostInterfaces.h"
#include "host/audio/HostMidi.h"
#include "host/audio/RealTimePath.h"
#include "host/audio/SlotMidiQueue.h"
#include "host/audio/TMidiInput.h"
#include "host/audio/TVstHost.h"
#include "host/audio/WavRecorder.h"
#include "platform/audio/AudioHost.h"
#include "platform/midi/MidiPorts.h"

#include <array>
#include <atomic>
#include <exception>
#include <functional>
#include <memory>
#include <string>
#include <utility>
#include <vector>

namespace dv {

// The name of a dispatcher call in messages and the log.
std::string DispatcherCallName(int32_t opcode);

class HostCore {
public:
    static constexpr int32_t kMidiInputs = 4;

    // listAudioDevices false offers only the Offline driver (no sound system is asked).
    HostCore(midi::MidiSystem& midiSystem, bool listAudioDevices = true);
    ~HostCore();
    HostCore(const HostCore&) = delete;
    HostCore& operator=(const HostCore&) = delete;

    TVstHost Vst;
    SlotMidiQueue Queue;
    CommandMailbox Mailbox;
    audio::AudioHost Audio;
    RealTimePath Path;
    HostMidi Midi;
    WavRecorder Recorder;
    std::array<std::unique_ptr<TMidiInput>, kMidiInputs> Inputs;

    IHostServices* Services = nullptr;
    // A stop request of the program (a signal): a wait for a plug-in's open gives up at once.
    const std::atomic<bool>* Stop = nullptr;
    // Runs on the command thread every few milliseconds while it waits for a plug-in's open (the
    // windows answer their events there); false gives the wait up as a stop request does. Null:
    // the thread sleeps.
    std::function<bool()> WhileWaiting;
    // The command thread waits for a plug-in's open: nothing else may call a plug-in meanwhile.
    bool Waiting() const { return waiting_; }
    std::string LogFolder = "."; // where "Dolvane.log" goes
    std::atomic<bool> AutomationPending{false};

    void SetSongPlayer(ISongPlayer* song);

    // Loads a library into a slot (unloading what was there) and opens it; throws VstHostError with
    // the text the user is shown.
    void LoadSlot(int32_t slot, const std::string& fileName);
    // Opens the slot's plug-in and lets the path run it once its channel counts fit.
    void OpenSlot(int32_t slot);
    // Stops the path from running the slot, then closes and unloads it; false (the plug-in stays)
    // when the path did not become quiet.
    bool UnloadSlot(int32_t slot);
    // The user's drop of a slot: unloads it, or, when the path is still inside this slot's
    // processing after waitMs (a plug-in that does not return), gives the plug-in up (never
    // called, closed or freed again) and starts the path again without it on a new thread. False
    // (error says why) when the path did not become quiet for another reason or could not start
    // again. With the path inside another slot's plug-in the slot is closed as usual.
    bool DropSlot(int32_t slot, std::string& error, int32_t waitMs = 1000);

    // Opens a driver and starts audio with the chosen pairs.
    bool StartDriver(int32_t driverIndex, std::string& error);
    // Command thread: handles everything the other threads posted. Returns how many.
    int32_t ProcessCommands();
    // Stops audio and the threads, closes the inputs and unloads the slots (closePlugins false, an
    // end without questions: leaves them open, and the process must end at once).
    void Shutdown(bool closePlugins = true);
    // A plug-in did not return within kPluginWaitMs (its slot was given up); the process must end
    // without running the plug-in's static destructors under the thread still inside it.
    std::atomic<bool> Abandoned{false};
    // Shutdown itself had to leave a thread inside a plug-in.
    bool GaveUpAtShutdown() const { return gaveUpAtShutdown_; }
    // No destructor may run after the run: a thread is inside a plug-in, or the plug-ins were left
    // open (their libraries' static destructors would run under them).
    bool MustEndAtOnce() const { return Abandoned.load() || leftOpen_; }

    // Slots given up during a change and what to tell the user, shown by ProcessCommands.
    std::vector<std::pair<int32_t, std::string>> PendingErrors;

private:
    // Closes the slot's editor and plug-in and frees its library; the path no longer calls it.
    void closeSlot(int32_t slot);
    // A plug-in call of the audio path is under way in a slot other than this one.
    bool pathStandsInAnotherSlot(int32_t slot);
    enum class WatchedEnd { Returned, TimedOut, Stopped };
    // Runs body (a plug-in's own code with no time limit of its own) on a helper thread and waits
    // up to limitMs for it while the windows answer (WhileWaiting); a plug-in that does
    // not return in time, or before a stop request, costs its slot (logged, given up; call names
    // the dispatcher call it hung in). error: what body threw.
    WatchedEnd runWatched(int32_t slot, const std::function<void()>& body, int32_t limitMs,
                          std::exception_ptr& error, std::string& call);
    // A change of an open plug-in (sample rate, block size) under the same limit.
    bool watchChange(TVstPlugin& plugin, const std::function<void()>& change);
    // Logs and gives up the slot whose plug-in did not return from what (within limitMs; below 0:
    // what says it all).
    void abandonSlot(int32_t slot, const std::string& what, int32_t limitMs);
    // Gives up the render thread stuck in a slot's call (logged with when); false when no call of
    // the render path is under way.
    bool giveUpStuckRenderer(const char* when);
    // How long a stop request waits for the path to become quiet, and for the render thread.
    static constexpr int32_t kStopQuietMs = 300;
    bool shutDown_ = false;
    bool gaveUpAtShutdown_ = false;
    bool leftOpen_ = false;
    bool waiting_ = false;
};

} // namespace dv
