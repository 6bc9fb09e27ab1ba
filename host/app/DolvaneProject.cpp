// Projects: saving the whole set-up, loading it back, and the Load and Save commands.
#include "host/app/DolvaneHost.h"

#include "common/CommonUnit.h"
#include "common/Numbers.h"
#include "host/app/ProjectFile.h"
#include "host/app/SlotPreset.h"
#include "host/app/VstHostError.h"
#include "platform/os/AsciiText.h"
#include "platform/os/Files.h"

#include <algorithm>

namespace dv {

namespace {

constexpr const char* kProjectFilter = "Dolvane Project Files|*.dvp|All Files|*.*";

} // namespace

void DolvaneHost::SetProjectFileName(const std::string& fileName) {
    projectFileName_ = fileName;
}

void DolvaneHost::MarkProjectModified() {
    if (projectModified_) return;
    projectModified_ = true;
    UpdateCaptions(0);
}

bool DolvaneHost::projectHasFile() const {
    return !projectFileName_.empty() && os::fileExists(projectFileName_);
}

double DolvaneHost::songRate() const {
    return double(1 << core_->Path.OversampleShift()) * core_->Audio.SampleRate();
}

bool DolvaneHost::SaveProject() {
    projectModified_ = false;
    errorShown_ = false;
    UpdateCaptions(0);
    core_->Vst.SetProjectFolder(projectFolder());

    std::array<ProjectSlotRecord, kSlots> slots;
    for (int32_t s = 0; s < kSlots; ++s) {
        TVstPlugin& plugin = core_->Vst.VstPlugins(s);
        ProjectSlotRecord& record = slots[static_cast<size_t>(s)];
        record.Plugin = plugin.DLLFileName();
        record.Blob = SavePreset(plugin);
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

void DolvaneHost::loadSlotFromProject(int32_t slot, const mv::XIniFile* ini) {
    const std::string section = ProjectSectionName(slot);
    try {
        const bool kept = LoadSlotPlugin(slot, ini->ReadString(section, "Plugin", ""), false);
        TVstPlugin& plugin = core_->Vst.VstPlugins(slot);
        if (!kept) {
            plugin.WindowLeft = ini->ReadInteger(section, "Left", -1);
            plugin.WindowTop = ini->ReadInteger(section, "Top", -1);
            plugin.WindowVisible = ini->ReadInteger(section, "Visible", slot == 0 ? 1 : 0);
        }
        ProjectBlobText blob = ReadBlobText(*ini, section);
        if (slot == 0) AppendExtender(*ini, blob);
        if (!blob.Text.empty()) {
            // A damaged blob leaves the plug-in its own state; the slot still runs.
            try {
                std::vector<uint8_t> bytes;
                if (!DecodeProjectBlob(blob.Text, blob.Size, bytes))
                    throw VstHostError("Invalid project: " + projectFileName_);
                LoadPreset(plugin, bytes);
            } catch (const std::exception& e) {
                ShowHostError(e.what());
            }
        }
        if (kept) {
            if (void* parent = env_.EditorParent ? env_.EditorParent(0) : nullptr) plugin.EditOpen(parent);
        } else {
            OpenSlot(slot);
        }
    } catch (const std::exception& e) {
        ShowHostError(e.what());
    }
}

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
    if (projectHasFile()) ini = std::make_unique<mv::XIniFile>(projectFileName_);
    core_->Vst.SetProjectFolder(projectFolder());
    if (ini) {
        const std::string g = "Global";
        ActiveSlot = ini->ReadInteger(g, "ActiveSlot", 0);
        if (ActiveSlot < 0 || ActiveSlot >= kSlots) ActiveSlot = 0; // a slot number from a file
        Selection.ConfigurationSource =
            configurationFixed() ? 0 : (ini->ReadInteger(g, "Configuration", 0) != 0);
        const std::string songKey = ini->ReadString(g, "Song", "");
        AutoStart = ini->ReadInteger(g, "AutoStart", 0);
        const int32_t rate = ini->ReadInteger(g, "SampleRate", 0);
        if (rate > 0) {
            settings_.SampleRate = rate;
            core_->Path.Settings.SampleRate = rate;
            projectSampleRate_ = true;
        }

        const ProjectTempo tempo = ResolveProjectTempo(ini->ReadFloat(g, "Tempo", core_->Vst.Tempo()),
                                                       ini->ReadFloat(g, "TempoScale", 0.0));
        ClockFollow = tempo.ClockFollow;
        core_->Midi.ClockFollow.store(tempo.ClockFollow);
        core_->Path.WithPathPaused([&] { core_->Vst.VstTimeInfo.SetTempoScale(tempo.TempoScale); });
        core_->Vst.SetTempo(tempo.HostTempo);
        hostTempo_.store(tempo.SongTempo);
        Main.TempoText = tempo.FieldText;
        markModified = tempo.Modified;

        core_->Midi.SetTempoSmooth(LimitTempoSmooth(ini->ReadFloat(g, "TempoSmooth", 0.0)));
        projectFrame_ = LimitFrame(ini->ReadInteger(g, "Frame", 0));
        core_->Path.Settings.ProjectFrame = projectFrame_;
        core_->Path.ApplyMidiFrameSize();
        for (size_t k = 0; k < RealTimePath::kOutputPairs; ++k) {
            const double level = ini->ReadFloat(g, "Output" + std::to_string(k + 1) + "Level",
                                                core_->Path.OutputLevels[k].load());
            if (AcceptProjectLevel(level)) core_->Path.OutputLevels[k].store(static_cast<float>(level));
        }

        if (!os::trimmed(songKey).empty()) {
            SongFileName = SongFileOfKey(songKey, projectFolder());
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
    } else if (showWindows) {
        try {
            LoadSlotPlugin(0, "", false);
            OpenSlot(0);
        } catch (const std::exception& e) {
            ShowHostError(e.what());
        }
    }
    if (!configurationFixed()) ReadConfiguration();
    SendSyncStop();
    if (core_->Vst.VstPlugins(ActiveSlot).DLLFileName().empty()) ActiveSlot = 0;

    if (showWindows) {
        SlotMenu.Check(SlotMenu.IndexOfTag(ActiveSlot));
        for (int32_t s = 0; s < kSlots; ++s)
            if (s != ActiveSlot && core_->Vst.VstPlugins(s).Active()) ShowSlotEditor(s);
        ShowSlotEditor(ActiveSlot);
    }
    if (syncLiveSet) {
        if (Live.CurrentButton >= 0) {
            const int32_t current = Live.IndexOfButton(Live.CurrentButton);
            if (Live.Valid(current)) Live.Entries[static_cast<size_t>(current)].Button.Colour = kDoneColour;
            MarkLiveEntryDone(current);
            Live.CurrentButton = -1;
        }
        for (int32_t i = 0; i < Live.Count(); ++i)
            if (os::equalsNoCase(liveProjectFile(i), projectFileName_)) {
                Live.Entries[static_cast<size_t>(i)].Button.Colour = kCurrentColour;
                Live.CurrentButton = Live.Entries[static_cast<size_t>(i)].Button.Id;
                Live.LiveIndex = i;
                break;
            }
        if (showWindows && !SongFileName.empty()) ConfirmLiveRun(projectFileName_);
    }
    if (markModified) MarkProjectModified();
}

bool DolvaneHost::SaveQuery() {
    if (!projectModified_) return true;
    const std::string name = projectFileName_.empty() ? std::string() : mv::ExtractFileName(projectFileName_);
    const DialogAnswer answer =
        env_.Dialogs->Ask("Do you want to save project " + name + "?", DialogButtons::YesNoCancel);
    if (answer == DialogAnswer::Cancel) return false;
    if (answer == DialogAnswer::Yes) SaveProject();
    return true;
}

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
    projectFileName_ = chosen;
    SaveProject();
    UpdateCaptions(0);
}

} // namespace dv
