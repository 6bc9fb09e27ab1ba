// The main window's own commands without drawing: captions, the tempo field, songs, recording,
// the song sync between instances, and the 100 ms idle timer with its meters and usage.
#include "host/app/DolvaneHost.h"

#include "common/CommonUnit.h"
#include "common/Numbers.h"
#include "host/audio/ExceptionLog.h"
#include "platform/os/AsciiText.h"
#include "platform/os/Files.h"
#include "platform/os/Time.h"

#include <cmath>

namespace dv {

namespace {

// Keeps the main window's captions, colours and meter lengths as plain values in Main, and turns
// commands into calls on the sequencer, the recorder and the tempo. Sync leaves this instance as
// queued 0xF1 MIDI events, while work meant for this instance's own timer waits as bits in
// PendingSyncFlags. The idle tick takes those bits first. On a tick without them it polls the
// render path's atomics: the hang watch reads the block count before the usage update may reset
// it, and the meters come last.
constexpr int32_t kRed = 0x0000FF;
constexpr int32_t kYellow = 0x00FFFF;
constexpr int32_t kLime = 0x00FF00;
// The filter's order is tied to the recorder: WaveIndex goes in as the dialog's FilterIndex and
// the index comes back as the wave format, so entries can't be reordered here alone.
constexpr const char* kWaveFilter = "16-bit PCM Wave (*.wav)|*.wav|24-bit PCM Wave (*.wav)|*.wav|"
                                    "32-bit PCM Wave (*.wav)|*.wav|32-bit FP Wave (*.wav)|*.wav";

} // namespace

void DolvaneHost::ShowHostError(const std::string& text) {
    errorShown_ = true;
    // The log keeps what a box showed after the box is gone (and what a headless run said).
    if (!files_.LogFile.empty()) os::appendFile(files_.LogFile, LogTimeNow() + ": " + text + "\r\n");
    env_.Dialogs->ShowError(text);
}

// Rebuilds the captions from scratch, so a ">" put in front by UpdateRunCaption is gone
// afterwards. With instance 2, a modified project "Song" and a plug-in with name and vendor, the
// main caption reads "[2] *Song: <slot> [Name by Vendor]"; the application title is just "[2]
// Song".
void DolvaneHost::UpdateCaptions(int32_t slot) {
    if (slot < 0 || slot >= kSlots) return;
    const std::string title =
        projectFileName_.empty() ? std::string(kApplicationName) : mv::ExtractFileTitle(projectFileName_);
    const std::string mark = projectModified_ && slot == 0 ? "*" : "";
    TVstPlugin& plugin = core_->Vst.VstPlugins(slot);
    std::string pluginText = "<Empty>";
    if (plugin.Active()) {
        const std::string name = plugin.GetEffectName(), vendor = plugin.GetVendorString();
        // With one of the two texts empty the other stands alone, without " by ".
        pluginText = !name.empty() && !vendor.empty() ? name + " by " + vendor : name.empty() ? vendor : name;
    }
    const std::string text = mark + title + ": " + SlotName(slot, true) + " [" + pluginText + "]";
    if (slot != 0) {
        SlotForms[static_cast<size_t>(slot)].Caption = text;
        // A change in another slot also refreshes the main window, whose caption is built from
        // slot 0. The recursion ends there because slot 0 skips this branch.
        UpdateCaptions(0);
        return;
    }
    const std::string prefix = instance_ != 0 ? "[" + std::to_string(instance_) + "] " : "";
    Main.ApplicationTitle = prefix + title;
    Main.Window.Caption = prefix + text;
}

void DolvaneHost::UpdateRunCaption() {
    const int32_t state = sequencer_->SongState();
    Main.RunCaption = state == kSongPaused ? "CONT" : "STOP";
    if (instance_ != 0 && state == kSongRunning) {
        // rfind with position 0 tests the first character alone, so repeated calls while the song
        // runs don't pile up marks.
        if (Main.ApplicationTitle.rfind('>', 0) != 0) Main.ApplicationTitle = ">" + Main.ApplicationTitle;
        if (Main.Window.Caption.rfind('>', 0) != 0) Main.Window.Caption = ">" + Main.Window.Caption;
    }
}

// Text that is no finite number, zero or a negative value switches to following the MIDI clock; a
// positive number switches back to a fixed tempo. "MIDI" itself returns early, so leaving the
// field untouched in that mode changes nothing.
void DolvaneHost::TempoEditExit(const std::string& text) {
    const std::string trimmed(os::trimmed(text));
    if (os::equalsNoCase(trimmed, "MIDI")) return;
    double value = 0.0;
    if (!mv::TryParseFloat(trimmed, value) || !std::isfinite(value)) value = 0.0;
    if (value <= 0.0) {
        ClockFollow = true;
        core_->Midi.ClockFollow.store(true);
        Main.TempoText = "MIDI";
        return;
    }
    ClockFollow = false;
    core_->Midi.ClockFollow.store(false);
    // Compared first so that leaving the field with the same tempo doesn't mark the project
    // modified. The steps after this block still run, because the field may just have left MIDI
    // mode.
    if (value != core_->Vst.Tempo()) {
        core_->Vst.SetTempo(value);
        MarkProjectModified();
        UpdateCaptions(0);
    }
    hostTempo_.store(value);
    Main.TempoText = mv::FormatDouble("##0.###", value);
    if (sequencer_->SongLoaded()) sequencer_->SetSongTempo(value);
}

void DolvaneHost::LoadSongCommand(const std::string& fileName) {
    if (fileName.empty()) {
        Main.RunVisible = false;
        sequencer_->StopSong();
        return;
    }
    sequencer_->LoadSong(fileName, songRate());
    sequencer_->StartSong();
    Main.RunCaption = "RUN";
    Main.RunVisible = true;
    SongFileName = fileName;
}

// Does nothing while a recording runs or when the recorder's limit is zero or less. The previous
// recording buffer is released before the dialog opens, so it is gone even if the user cancels.
void DolvaneHost::StartRecording() {
    WavRecorder& recorder = core_->Recorder;
    if (recorder.Recording() || recorder.RecordLimit() <= 0) return;
    recorder.FreeRecordingBuffer();
    FileDialogRequest request;
    request.Save = true;
    request.Title = "WAV Recording";
    request.DefaultExt = "wav";
    request.Filter = kWaveFilter;
    request.FilterIndex = recorder.WaveIndex;
    // Proposes the last recorded file, else the project's folder and title with ".wav", else an
    // empty name.
    request.FileName = !recorder.LastWaveFile.empty() ? recorder.LastWaveFile
                       : projectFileName_.empty()     ? std::string()
                                                      : mv::ExtractFilePath(projectFileName_) +
                                                        mv::ExtractFileTitle(projectFileName_) + ".wav";
    std::string chosen;
    if (!env_.Dialogs->ChooseFile(request, chosen)) return;
    BeginRecording(chosen, request.FilterIndex);
}

bool DolvaneHost::BeginRecording(const std::string& fileName, int32_t waveIndex, int64_t frames) {
    WavRecorder& recorder = core_->Recorder;
    // Name and format are stored before the start, so the next dialog proposes them even when this
    // start fails.
    recorder.LastWaveFile = fileName;
    recorder.WaveIndex = waveIndex;
    // The old file stays until the new one is complete: the recorder replaces it when it stops.
    if (!recorder.StartRecording(fileName, waveIndex, frames)) return false;
    Main.LoadCaption = "Stop";
    Main.LoadCaptionRed = true;
    return true;
}

void DolvaneHost::StopRecording() {
    std::string error;
    // The recorder receives the way to quiet the real-time path as a callback and decides itself
    // when to call it. The button returns to "Load" whether or not stopping succeeded.
    if (!core_->Recorder.StopRecording([this] { return core_->Path.QuiesceRealTime(1000); },
                                       core_->Path.DriverRate(), error))
        ShowHostError(error);
    Main.LoadCaption = "Load";
    Main.LoadCaptionRed = false;
}

void DolvaneHost::OverheadDisplayMouseUp(int32_t x, int32_t width, bool ctrlHeld) {
    // Reacts to a Ctrl click in the right third: at width 300, x = 201 counts and x = 200 doesn't.
    // The 64-bit products can't overflow. The cue mode then cycles 0, 1, 2, 0.
    if (!ctrlHeld || int64_t(x) * 3 <= int64_t(width) * 2) return;
    sequencer_->SetCueMode((sequencer_->CueMode() + 1) % 3);
}

// ---- Song sync ----

void DolvaneHost::SendSyncStop() {
    // The low four bits carry the command and the high four the sender's instance, so a stop from
    // instance 2 is 0x20 and a start 0x21. Instance 0 sends nothing.
    if (instance_ != 0) core_->Midi.QueueMidiEvent(0xF1, static_cast<uint8_t>(0 + (instance_ << 4)), 0, 0, 0);
}

void DolvaneHost::SendSyncStart() {
    if (instance_ != 0) core_->Midi.QueueMidiEvent(0xF1, static_cast<uint8_t>(1 + (instance_ << 4)), 0, 0, 0);
}

void DolvaneHost::SendSyncCommand(int32_t type) {
    switch (type) {
    case 0:
        SendSyncStop();
        break;
    case 1:
        SendSyncStart();
        break;
    case 2:
        SendSyncStop();
        // Bit 2 asks the idle timer to advance the live list; the project load thus happens in
        // HandlePendingSync and not in the caller.
        PendingSyncFlags.fetch_or(2);
        break;
    default:
        break;
    }
}

// Takes the command from the low four bits of data and ignores ports of 16 and above. syncBusy_
// drops a command that arrives while another is being carried out, since the clicks made here may
// lead to further sync.
void DolvaneHost::HostSyncCommand(int32_t port, int32_t data) {
    if ((port >> 4) != 0 || syncBusy_) return;
    syncBusy_ = true;
    const int32_t state = sequencer_->SongState();
    switch (data & 15) {
    case 1:
        if (!SongFileName.empty()) {
            sequencer_->StopSong();
            SekvoClick(false);
        }
        break;
    case 2:
        if (state != kSongRunning) SekvoClick(false);
        break;
    case 3:
        if (state == kSongRunning) SekvoClick(false);
        break;
    case 4:
        sequencer_->StopSong();
        break;
    case 5:
        // Here the high four bits name the sender. Data 0x25 comes from instance 2: instance 1,
        // with a song loaded but not started, passes on its own start (0x11) and clicks. A command
        // carrying this instance's own number is ignored, which stops an echo.
        if (((data >> 4) & 15) != instance_ && state == kSongLoaded) {
            SendSyncStart();
            SekvoClick(false);
        }
        break;
    default:
        break;
    }
    syncBusy_ = false;
}

void DolvaneHost::HandlePendingSync() {
    // The exchange takes the bits and clears them in one step, so a bit set during the work below
    // stays for the next tick.
    const uint32_t flags = PendingSyncFlags.exchange(0);
    if (flags & 2) {
        sequencer_->SetSyncStop();
        AdvanceLiveEntry();
    }
    if (flags & 1) UpdateRunCaption();
}

void DolvaneHost::AdvanceLiveEntry() {
    // A negative index means no entry has been live yet and leads to entry 0. At the end of the
    // list, or when the next project is missing, nothing changes and the current song goes on.
    const int32_t next = Live.LiveIndex < 0 ? 0 : Live.LiveIndex + 1;
    if (!Live.Valid(next) || liveProjectMissing(next)) return;
    LiveLoadBusy.store(true);
    const bool overhead = Main.OverheadVisible;
    Main.OverheadVisible = false;
    sequencer_->StopSong();
    const int32_t current = Live.IndexOfButton(Live.CurrentButton);
    if (Live.Valid(current)) Live.Entries[static_cast<size_t>(current)].Button.Colour = kDoneColour;
    LiveSet::Entry& entry = Live.Entries[static_cast<size_t>(next)];
    entry.Button.Colour = kCurrentColour;
    Live.CurrentButton = entry.Button.Id;
    Live.LiveIndex = next;
    // LoadProject gets no file name, so the member must be set first. The entry is already marked
    // current by now, so a failed load is reported but the list has still moved on.
    projectFileName_ = liveProjectFile(next);
    try {
        LoadProject(false, false);
    } catch (const std::exception& e) {
        ShowHostError(e.what());
    }
    UpdateCaptions(0);
    LiveLoadBusy.store(false);
    // Restores the overhead view hidden for the load, unless the load itself has turned it on.
    if (!Main.OverheadVisible) Main.OverheadVisible = overhead;
}

// ---- The idle timer ----

void DolvaneHost::updateUsage() {
    RealTimePath& path = core_->Path;
    const int32_t blocks = path.BlockCount.load();
    const int32_t samples = path.SamplesRendered.load();
    // Under 10 blocks the plug-ins get no idle calls from here; the percentage waits for 100
    // blocks, and the counters keep adding up until then.
    if (blocks < 10 || samples == 0) return;
    for (int32_t s = 0; s < kSlots; ++s) {
        TVstPlugin& plugin = core_->Vst.VstPlugins(s);
        if (!plugin.Active()) continue;
        if (wantsIdle_[static_cast<size_t>(s)].load()) plugin.Idle();
        plugin.EditIdle();
    }
    if (blocks < 100) return;
    const double seconds = double(path.RenderTicks.load()) / double(os::counterFrequency());
    // Render time as a share of the time the samples last: 0.1 s spent on 48000 samples at 48000
    // Hz gives 0.1 * 100 / 48000 * 48000 = 10 %.
    const double usage = seconds * 100.0 / double(samples) * core_->Audio.SampleRate();
    const std::string text = " " + mv::FormatDouble("###0.0", usage) + "% ";
    if (text != Main.UsageText) {
        Main.UsageText = text;
        Main.UsageColour = usage > 95.0 ? kRed : usage > 80.0 ? kYellow : kLime;
    }
    path.BlockCount.store(0);
    path.SamplesRendered.store(0);
    path.RenderTicks.store(0);
}

void DolvaneHost::updateMeters() {
    RealTimePath& path = core_->Path;
    // While the countdown set below is above zero the bars stand still, so a high peak stays
    // visible. The stored peaks aren't cleared in that time either.
    if (path.RenderCountdown.load() > 0) return;
    MeterModel& m = Main.Meters;
    auto bar = [&](float peak, int32_t& length, int32_t& colour, bool left) {
        float p = peak;
        if (p >= 1.0f) {
            p = 1.0f;
            colour = kRed;
            path.RenderCountdown.store(100);
        } else if (p > 0.8f) {
            colour = kYellow;
            // The left bar is done first and may set 25 freely. The right bar sets it only at
            // zero, so that its yellow doesn't shorten the 100 a red left bar has just set.
            if (left || path.RenderCountdown.load() == 0) path.RenderCountdown.store(25);
        } else {
            colour = kLime;
        }
        // Full scale at 1 (the log of the constant falls a hair short of 3).
        length = p >= 1.0f ? m.Width
                           : static_cast<int32_t>(std::log(1.0 + 19.085536923 * double(std::max(p, 0.0f))) /
                                                  3.0 * m.Width);
    };
    bar(path.PeakLeft.load(), m.LeftLength, m.LeftColour, true);
    bar(path.PeakRight.load(), m.RightLength, m.RightColour, false);
    m.StatusText = sequencer_->SongLoaded() ? sequencer_->SequencerStatusText() : std::string();
    path.PeakLeft.store(0.0f);
    path.PeakRight.store(0.0f);
}

void DolvaneHost::watchProcessing() {
    // Within the 2 s a user waits for an answer, well past any block a working plug-in renders.
    constexpr uint32_t kProcessHangReportMs = 1500;
    const RealTimePath& path = core_->Path;
    const uint32_t now = tickCount();
    const int32_t blocks = path.BlockCount.load();
    // A stopped engine or a changed block count restarts the watch and allows a new report later.
    if (!path.EngineRunning.load() || blocks != watchedBlocks_) {
        watchedBlocks_ = blocks;
        watchedSince_ = now;
        hangSaid_ = false;
        return;
    }
    // The unsigned difference stays right when the tick counter wraps. hangSaid_ limits the report
    // to one per standstill.
    if (hangSaid_ || now - watchedSince_ < kProcessHangReportMs) return;
    for (int32_t s = 0; s < kSlots; ++s) {
        TVstPlugin& plugin = core_->Vst.VstPlugins(s);
        const char* call = plugin.RenderCall.load();
        // RenderCall holds the name of a call in progress; null means this plug-in isn't the one
        // being waited for. If it is null in every slot nothing is reported, and the next tick
        // looks again.
        if (call == nullptr) continue;
        hangSaid_ = true;
        hangSlot_ = s;
        ShowHostError("The plug-in " + plugin.DLLFileName() + " in slot " + std::to_string(s) + " (" +
                      SlotName(s, true) + ") does not return from its processing (" + call +
                      "): audio has stopped.");
        return;
    }
}

void DolvaneHost::IdleTimerTick() {
    // While a plug-in opens nothing else calls into the plug-ins.
    if (idleBusy_ || closed_ || core_->Waiting()) return;
    // Keeps a tick from starting inside another one. The catch below lets control reach the reset
    // even after a failure; otherwise later ticks would all return at once.
    idleBusy_ = true;
    try {
        if (PendingSyncFlags.load() != 0) {
            HandlePendingSync();
        } else {
            if (core_->AutomationPending.exchange(false)) MarkProjectModified();
            watchProcessing();
            updateUsage();
            updateMeters();
        }
    } catch (const std::exception&) {
        // the tick ends; the next one runs normally
    }
    idleBusy_ = false;
}

} // namespace dv
