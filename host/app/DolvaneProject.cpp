// Projects: saving the whole set-up, loading it back, and the Load and Save commands.
#include "host/app/DolvaneHost.h"

#include "common/CommonUnit.h"
#include "common/Numbers.h"
#include "host/app/ProjectFile.h"
#include "host/audio/SlotPreset.h"
#include "host/audio/VstHostError.h"
#include "host/sequence/SongFiles.h"
#include "platform/os/AsciiText.h"
#include "platform/os/Files.h"

#include <algorithm>
#include <utility>

namespace dv {

namespace {

// Gathers the slots, the tempo, levels, song and configuration into a project file, and puts them
// back from one. Saving commands end in SaveProject, which writes to whatever projectFileName_
// holds, so SaveProjectAs sets the new name before calling it and restores the old one on failure.
// LoadProject also works from projectFileName_; LoadClick stops the audio before it and starts it
// again afterwards. An error shown since the last load or save leaves errorShown_ set, and a plain
// Save then asks for a name.
constexpr const char* kProjectFilter = "Dolvane Project Files|*.dvp|All Files|*.*";

} // namespace

void DolvaneHost::SetProjectFileName(const std::string& fileName) {
    projectFileName_ = fileName;
}

// Only the first change refreshes the captions; later calls return at once until a save or load
// clears the flag.
void DolvaneHost::MarkProjectModified() {
    if (projectModified_) return;
    projectModified_ = true;
    UpdateCaptions(0);
}

bool DolvaneHost::projectHasFile() const {
    return !projectFileName_.empty() && os::fileExists(projectFileName_);
}

// The rate after oversampling: a shift of 2 at 48000 gives 4 * 48000 = 192000, and a shift of 0
// leaves the rate as it is.
double DolvaneHost::songRate() const {
    return double(1 << core_->Path.OversampleShift()) * core_->Audio.SampleRate();
}

bool DolvaneHost::SaveProject() {
    // Whatever asked for the save, a file that holds something else is never replaced.
    if (os::fileExists(projectFileName_) && !MaySaveOver(projectFileName_)) {
        ShowHostError("Not saved: " + projectFileName_ +
                      " is not a Dolvane project, so it is left as it is.");
        return false;
    }
    projectModified_ = false;
    errorShown_ = false;
    UpdateCaptions(0);
    // SaveProjectAs may just have changed the name and with it the folder, so the folder is set
    // before the plug-ins' states are taken.
    core_->Vst.SetProjectFolder(projectFolder());

    std::array<ProjectSlotRecord, kSlots> slots;
    for (int32_t s = 0; s < kSlots; ++s) {
        TVstPlugin& plugin = core_->Vst.VstPlugins(s);
        ProjectSlotRecord& record = slots[static_cast<size_t>(s)];
        record.Plugin = plugin.DLLFileName();
        record.Blob = SavePreset(plugin);
        // Slot 0 lives in the main window; the other slots have their own entry in SlotForms.
        const SlotWindowModel& window = s == 0 ? Main.Window : SlotForms[static_cast<size_t>(s)];
        record.HasWindow = window.Exists;
        record.Left = window.Left;
        record.Top = window.Top;
        record.Visible = window.Visible;
    }
    ProjectGlobalRecord global;
    global.ActiveSlot = ActiveSlot;
    global.ClockFollow = ClockFollow;
    global.Tempo = core_->Vst.Tempo();
    global.TempoSmooth = static_cast<float>(core_->Midi.TempoSmooth());
    // The rate is written only if the loaded project brought one of its own. LoadProject takes 0
    // as none given and keeps the user's setting.
    global.SampleRate = projectSampleRate_ ? settings_.SampleRate : 0;
    for (size_t k = 0; k < global.Levels.size(); ++k) global.Levels[k] = core_->Path.OutputLevels[k].load();
    global.Song = SongFileName.empty() ? std::string() : SongKeyValue(SongFileName, projectFolder());
    global.AutoStart = AutoStart;

    std::vector<std::string> lines = ProjectLines(slots, global);
    AddConfigurationLines(lines);
    if (!WriteProjectFile(projectFileName_, lines)) {
        ShowHostError("Cannot write project " + projectFileName_);
        return false;
    }
    SaveConfigurationToRegistry();
    return true;
}

// Errors are caught and shown here, so one slot that fails does not keep LoadProject from going on
// to the next.
void DolvaneHost::loadSlotFromProject(int32_t slot, const mv::XIniFile* ini) {
    try {
        const ProjectSlotData data = ReadProjectSlot(*ini, slot);
        const bool kept = LoadSlotPlugin(slot, data.Plugin, false);
        TVstPlugin& plugin = core_->Vst.VstPlugins(slot);
        // LoadSlotPlugin answers true only when fast loading finds the same file already in slot
        // 0. That plug-in is neither opened again nor moved; it only gets the new state below. The
        // window values set here are used up by ShowSlotEditor, which resets them to -1.
        if (!kept) {
            plugin.WindowLeft = data.Left;
            plugin.WindowTop = data.Top;
            plugin.WindowVisible = data.Visible;
            // Opened first: a plug-in may set itself up on effOpen and drop a state it was given
            // before (MVerb does).
            OpenSlot(slot);
        } else if (void* parent = env_.EditorParent ? env_.EditorParent(0) : nullptr) {
            plugin.EditOpen(parent);
        }
        if (!data.HasBlob) return;
        // A damaged blob leaves the plug-in its own state; the slot still runs. The state goes in
        // while the path leaves the slot alone.
        const bool running = plugin.ProcessEnabled.exchange(false);
        // ProcessEnabled is already off, but the path may still be inside the plug-in, so the
        // state waits until it has left. If it does not leave, the old flag is put back and the
        // outer handler shows the error.
        if (running && !core_->Path.QuiesceRealTime(1000)) {
            plugin.ProcessEnabled.store(true);
            throw VstHostError("The audio path does not stop.");
        }
        core_->Vst.TakeMissingFiles(); // only what this state names
        // The inner try keeps a bad state from skipping the line that switches processing on
        // again.
        try {
            if (!data.BlobValid) throw VstHostError("Invalid project: " + projectFileName_);
            LoadPreset(plugin, data.Blob);
        } catch (const std::exception& e) {
            ShowHostError(e.what());
        }
        // Restores what was found, so a slot that was not processing before stays off.
        plugin.ProcessEnabled.store(running);
        const std::vector<std::string> missing = core_->Vst.TakeMissingFiles();
        if (!missing.empty()) {
            std::string text =
                SlotName(slot, true) + ": files of the project are missing, their parts are silent:";
            for (const std::string& file : missing) text += "\r\n" + file;
            ShowHostError(text);
        }
    } catch (const std::exception& e) {
        ShowHostError(e.what());
    }
}

// Expects projectFileName_ to be set and the audio to be prepared by the caller, as LoadClick and
// LoadLiveEntry do. The globals come before the slots, so folder, tempo and frame size stand when
// the plug-ins open. An empty name, or one without a file, gives a new project.
void DolvaneHost::LoadProject(bool showWindows, bool syncLiveSet) {
    if (instance_ == 0) showWindows = true;
    core_->Path.RenderCountdown.store(0);
    projectModified_ = false;
    errorShown_ = false;
    projectSampleRate_ = false;
    UpdateCaptions(0);
    ActiveSlot = 0;
    for (int32_t i = 0; i < static_cast<int32_t>(partNames_.size()); ++i) SetPartName(i, "");
    bool markModified = false;

    std::unique_ptr<mv::XIniFile> ini;
    // The exchange reads and clears the earlier refusal, so it counts for this load only.
    bool refused = std::exchange(projectRefused_, false);
    if (projectHasFile()) {
        if (IsProjectFile(projectFileName_)) {
            ini = std::make_unique<mv::XIniFile>(projectFileName_);
        } else {
            // Refused and forgotten: no Save can then write over it.
            const std::string file = projectFileName_;
            projectFileName_.clear();
            refused = true;
            UpdateCaptions(0);
            ShowHostError("Not a Dolvane project: " + file);
        }
    }
    // Comes after a refusal may have cleared the name; projectFolder then falls back to the
    // program folder.
    core_->Vst.SetProjectFolder(projectFolder());
    if (ini) {
        std::array<float, RealTimePath::kOutputPairs> levels{};
        for (size_t k = 0; k < levels.size(); ++k) levels[k] = core_->Path.OutputLevels[k].load();
        const ProjectGlobals g = ReadProjectGlobals(*ini, core_->Vst.Tempo(), levels, projectFolder());
        ActiveSlot = g.ActiveSlot;
        // The source is held at 0 while the configuration is fixed, and ReadConfiguration is
        // skipped below in that case as well.
        Selection.ConfigurationSource = configurationFixed() ? 0 : (g.Configuration ? 1 : 0);
        AutoStart = g.AutoStart;
        if (g.SampleRate > 0) {
            settings_.SampleRate = g.SampleRate;
            core_->Path.Settings.SampleRate = g.SampleRate;
            projectSampleRate_ = true;
        }
        ClockFollow = g.Tempo.ClockFollow;
        core_->Midi.ClockFollow.store(g.Tempo.ClockFollow);
        // The result is kept rather than acted on at once, so the tempo is still set and the frame
        // size still tried. One message then covers a failure of either step.
        const bool scaled =
            core_->Path.WithPathPaused([&] { core_->Vst.VstTimeInfo.SetTempoScale(g.Tempo.TempoScale); });
        core_->Vst.SetTempo(g.Tempo.HostTempo);
        // Two different tempos are in play: HostTempo goes to the plug-in side, while hostTempo_
        // holds SongTempo in spite of its name.
        hostTempo_.store(g.Tempo.SongTempo);
        Main.TempoText = g.Tempo.FieldText;
        markModified = g.Tempo.Modified;
        core_->Midi.SetTempoSmooth(g.TempoSmooth);
        projectFrame_ = g.Frame;
        core_->Path.Settings.ProjectFrame = projectFrame_;
        // A path that does not stop (a plug-in hangs) keeps the old speed factor and frame size.
        if (!core_->Path.ApplyMidiFrameSize() || !scaled) ShowHostError(RealTimePath::kPathDoesNotStop);
        for (size_t k = 0; k < levels.size(); ++k) core_->Path.OutputLevels[k].store(g.Levels[k]);

        if (!g.SongFile.empty()) {
            SongFileName = g.SongFile;
            // Must come before LoadSong. The title is compared without regard to case, and only
            // the song named as the start entry resets the tick.
            if (!Live.StartEntry.empty() &&
                os::equalsNoCase(mv::ExtractFileTitle(SongFileName), Live.StartEntry))
                sequencer_->ResetStartTick();
            sequencer_->LoadSong(SongFileName, songRate());
            Main.RunCaption = "RUN";
            Main.RunVisible = true;
        } else {
            SongFileName.clear();
            Main.RunVisible = false;
            sequencer_->StopSong();
        }
        for (int32_t s = 0; s < kSlots; ++s) loadSlotFromProject(s, ini.get());
    } else if (showWindows && !refused) {
        // Only a new project starts with the engine: a refused one loads nothing (the engine's first
        // start builds its tables, seconds of work for a run that only reports the error).
        try {
            // An empty name in slot 0 stands for the engine file in the program folder.
            LoadSlotPlugin(0, "", false);
            OpenSlot(0);
        } catch (const std::exception& e) {
            ShowHostError(e.what());
        }
    }
    if (!configurationFixed()) ReadConfiguration();
    SendSyncStop();
    // The project's active slot may have stayed empty, for instance when its plug-in was not
    // loaded; slot 0 is then chosen before any window is shown.
    if (core_->Vst.VstPlugins(ActiveSlot).DLLFileName().empty()) ActiveSlot = 0;

    if (showWindows) {
        SlotMenu.Check(SlotMenu.IndexOfTag(ActiveSlot));
        for (int32_t s = 0; s < kSlots; ++s)
            if (s != ActiveSlot && core_->Vst.VstPlugins(s).Active()) ShowSlotEditor(s);
        // Shown even when slot 0 is empty, because ShowSlotEditor then shrinks the main window.
        ShowSlotEditor(ActiveSlot);
        mv::FormGeometry g{Main.Window.Left, Main.Window.Top, Main.Window.ClientWidth,
                           Main.Window.ClientHeight, false};
        g = mv::KeepOnScreen(g);
        Main.Window.Left = g.left;
        Main.Window.Top = g.top;
    }
    if (syncLiveSet) {
        if (Live.CurrentButton >= 0) {
            const int32_t current = Live.IndexOfButton(Live.CurrentButton);
            if (Live.Valid(current)) Live.Entries[static_cast<size_t>(current)].Button.Colour = kDoneColour;
            MarkLiveEntryDone(current);
            // If no entry matches below, none is current. LiveIndex keeps its value in that case,
            // so the next and previous commands go on from the old position.
            Live.CurrentButton = -1;
        }
        // Full paths are compared without regard to case, and the first match wins when several
        // entries name the same project.
        for (int32_t i = 0; i < Live.Count(); ++i)
            if (os::equalsNoCase(liveProjectFile(i), projectFileName_)) {
                Live.Entries[static_cast<size_t>(i)].Button.Colour = kCurrentColour;
                Live.CurrentButton = Live.Entries[static_cast<size_t>(i)].Button.Id;
                Live.LiveIndex = i;
                break;
            }
        if (showWindows && !SongFileName.empty()) ConfirmLiveRun(projectFileName_);
    }
    // Left to the end because the flag was cleared at the start; the tempo reading may have
    // changed what the file holds.
    if (markModified) MarkProjectModified();
}

// Tells the caller whether to go on: only Cancel answers false.
bool DolvaneHost::SaveQuery() {
    if (!projectModified_) return true;
    const std::string name = projectFileName_.empty() ? std::string() : mv::ExtractFileName(projectFileName_);
    const DialogAnswer answer =
        env_.Dialogs->Ask("Do you want to save project " + name + "?", DialogButtons::YesNoCancel);
    if (answer == DialogAnswer::Cancel) return false;
    if (answer == DialogAnswer::Yes) SaveAfterQuestion();
    return true;
}

void DolvaneHost::SaveAfterQuestion() {
    // After an error in the load the file may hold more than was read: the name is asked for.
    if (projectFileName_.empty() || errorShown_)
        SaveClick(false);
    else
        SaveProject();
}

// One button serves three commands. While a recording runs, each click just stops it; otherwise a
// right or Alt click starts one, and what is left loads a project. Ctrl skips the dialog and
// leaves the name empty, which makes LoadProject begin a new project.
void DolvaneHost::LoadClick(bool rightOrAlt, bool ctrlHeld) {
    if (core_->Recorder.Recording()) {
        StopRecording();
        return;
    }
    if (rightOrAlt) {
        StartRecording();
        return;
    }
    if (!CloseQuerySlots() || !SaveQuery()) return;
    std::string chosen;
    const bool fromDialog = !ctrlHeld;
    if (fromDialog) {
        FileDialogRequest request;
        request.Title = "Load Project";
        request.DefaultExt = "dvp";
        request.Filter = kProjectFilter;
        request.MustExist = true;
        request.FileName = projectFileName_;
        if (!env_.Dialogs->ChooseFile(request, chosen)) return;
        // Refused before anything changes: the open project, its name and folder stay.
        if (!IsProjectFile(chosen)) {
            const bool shownBefore = errorShown_; // about another file: a plain Save still saves
            ShowHostError("Not a Dolvane project: " + chosen);
            errorShown_ = shownBefore;
            return;
        }
    }
    stopAudioForLoad();
    core_->Path.AudioConfigured.store(false);
    projectFileName_ = chosen;
    LoadProject(true, true);
    UpdateCaptions(0);
    core_->Path.AudioConfigured.store(true);
    startAudioNow();
    if (fromDialog && sequencer_->SongState() == kSongStarted) sequencer_->RunSong();
}

// Saves without a question only for a plain left click on a named project with no error shown;
// otherwise the dialog asks for the name, offering the present one.
void DolvaneHost::SaveClick(bool plainLeftClick) {
    if (!projectFileName_.empty() && plainLeftClick && !errorShown_) {
        SaveProject();
        return;
    }
    FileDialogRequest request;
    request.Save = true;
    request.Title = "Save Project";
    request.DefaultExt = "dvp";
    request.Filter = kProjectFilter;
    request.OverwritePrompt = true;
    request.FileName = projectFileName_;
    std::string chosen;
    if (!env_.Dialogs->ChooseFile(request, chosen)) return;
    SaveProjectAs(chosen);
    // Needed after a failed save too: SaveProject refreshes the captions while the new name is
    // set, and SaveProjectAs then puts the old name back.
    UpdateCaptions(0);
}

bool DolvaneHost::SaveProjectAs(const std::string& fileName) {
    const std::string before = projectFileName_, song = SongFileName;
    const std::string from = before.empty() ? std::string() : mv::ExtractFilePath(before);
    const std::string to = mv::ExtractFilePath(fileName);
    // A name that is refused below copies nothing first.
    const bool refused = os::fileExists(fileName) && !MaySaveOver(fileName);
    // The song is copied before the save because SaveProject writes SongFileName into the project.
    // A project never saved before has no folder to copy from, so its song stays where it is.
    if (!refused && !from.empty() && !to.empty() && from != to) carrySongAlong(from, to);
    projectFileName_ = fileName;
    if (SaveProject()) {
        // The player reads the copy from now on: a RUN after the song's end plays the new project's.
        if (SongFileName != song) sequencer_->SongMoved(SongFileName);
        return true;
    }
    projectFileName_ = before; // a refused name is not kept
    SongFileName = song;
    return false;
}

// Works in two passes: the first reads every file and looks for conflicts, the second writes, so a
// conflict is found before anything is copied. SongFileName changes only at the end; on each
// earlier return the project goes on naming the song at its old place.
void DolvaneHost::carrySongAlong(const std::string& from, const std::string& to) {
    if (SongFileName.empty()) return;
    const std::vector<std::string> files = SongFiles(SongFileName);
    // A file counts as below only if it starts with the old folder and is longer than it. One file
    // elsewhere keeps the whole song where it is, since its place under the new folder could not
    // be derived.
    auto below = [&](const std::string& file) {
        return file.size() > from.size() && file.compare(0, from.size(), from) == 0;
    };
    if (files.empty() || !std::all_of(files.begin(), files.end(), below)) return;
    std::vector<std::pair<std::string, std::string>> copies; // target, bytes
    for (const std::string& file : files) {
        std::string bytes, there;
        // The part after the old folder is kept: from /a/ to /b/, the file /a/songs/x becomes
        // /b/songs/x.
        const std::string target = to + file.substr(from.size());
        if (!os::readFile(file, bytes)) return;
        // A target with the same bytes is accepted, so saving into the same folder again works;
        // one that cannot be read counts as different.
        if (os::fileExists(target) && !(os::readFile(target, there) && there == bytes)) {
            ShowHostError("The song stays at " + SongFileName + ": " + target +
                          " is another file, which the copy would replace.");
            return;
        }
        copies.emplace_back(target, std::move(bytes));
    }
    // A target that exists by now was found identical in the first pass and needs no writing.
    for (const auto& [target, bytes] : copies)
        if (!os::fileExists(target) &&
            !(os::createDirs(mv::ExtractFilePath(target)) && os::writeFileAtomic(target, bytes))) {
            ShowHostError("The song stays at " + SongFileName + ": " + target + " cannot be written.");
            return;
        }
    SongFileName = to + SongFileName.substr(from.size());
}

} // namespace dv
