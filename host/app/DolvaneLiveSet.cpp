// The live set's commands (loading an entry with its fade, the next and previous entry, the done
// flags, reordering, the wave) and the RUN button.
#include "host/app/DolvaneHost.h"

#include "common/CommonUnit.h"
#include "platform/os/AsciiText.h"
#include "platform/os/Files.h"
#include "platform/os/Paths.h"

namespace dv {

// Moves a performance from one project to another: the entry being left is marked done, the
// outputs are faded, the new project is loaded and its song may be started. The next and previous
// commands only pick an index beside Live.LiveIndex and hand it to LoadLiveEntry, which ends in
// ConfirmLiveRun and, from there, SekvoClick. LiveLoadBusy is raised for the length of a load and
// turns further load commands away. Project paths are worked out here, and an invalid index gives
// an empty one.
std::string DolvaneHost::liveProjectFile(int32_t index) const {
    if (!Live.Valid(index)) return std::string();
    std::string project = os::toNativePath(os::trimmed(Live.Entries[static_cast<size_t>(index)].Project));
    // A name without a folder is the settings file's folder's, as the wave files are.
    if (!project.empty() && project[0] != '/') project = mv::ExtractFilePath(settingsFileName_) + project;
    return project;
}

// The index must be valid already, since the message reads Entries with it. LoadLiveEntry checks
// that first and calls this before it asks or changes anything.
bool DolvaneHost::liveProjectMissing(int32_t index) {
    const std::string project = liveProjectFile(index);
    if (!project.empty() && os::fileExists(project)) return false;
    // The performance goes on with what plays now; an empty project would only sound of nothing.
    ShowHostError("Live entry " + Live.Entries[static_cast<size_t>(index)].Name +
                  ": project not found: " + (project.empty() ? std::string("(none named)") : project));
    return true;
}

// LoadProject hides RUN for a project without a song, so the call does nothing then. Without a
// sender only bit 0 of PendingSyncFlags is set and the caption is not touched here.
void DolvaneHost::SekvoClick(bool withSender) {
    if (!Main.RunVisible) return;
    sequencer_->RunSong();
    if (withSender)
        UpdateRunCaption();
    else
        PendingSyncFlags.fetch_or(1);
}

void DolvaneHost::ResetRunCaption() {
    runCaptionReset_.store(true);
}

void DolvaneHost::setProgress(const std::string& text) {
    if (Main.ProgressText == text) return;
    Main.ProgressText = text;
    if (env_.ShowProgress) env_.ShowProgress(text);
}

void DolvaneHost::LoadLiveEntry(int32_t index) {
    if (LiveLoadBusy.load() || !CloseQuerySlots() || !Live.Valid(index)) return;
    if (liveProjectMissing(index)) return;
    const std::string name = Live.Entries[static_cast<size_t>(index)].Name;
    const uint32_t stopTick = sequencer_->StopTick();
    // True once the song has been stopped for at least 2000 ticks: with a stop at 10000, 11999
    // still asks the question and 12000 does not. A stop tick of 0 counts as not stopped.
    const bool stopped = stopTick != 0 && tickCount() >= stopTick + 2000;
    if (!stopped && env_.Dialogs->Ask("LOAD ... " + name + " ?", DialogButtons::OkCancel) != DialogAnswer::Ok)
        return;

    LiveLoadBusy.store(true);
    const bool overhead = Main.OverheadVisible;
    RealTimePath& path = core_->Path;
    std::vector<float> saved;
    // Every way out gives the levels back and opens the window's controls again.
    struct Finally {
        DolvaneHost& host;
        const bool& overhead;
        std::vector<float>& saved;
        // The loop has work only when an exception falls between the reading of the levels and
        // their return, because saved is empty before that and cleared after it. It holds
        // references, so it sees the vector as it is on leaving.
        ~Finally() {
            for (size_t k = 0; k < saved.size(); ++k) host.core_->Path.OutputLevels[k].store(saved[k]);
            host.LiveLoadBusy.store(false);
            if (!host.Main.OverheadVisible) host.Main.OverheadVisible = overhead;
            host.Main.ButtonBarEnabled = host.Main.LiveBoxEnabled = true;
            host.setProgress({});
        }
    } finally{*this, overhead, saved};
    try {
        setProgress("Loading " + name);
        Main.OverheadVisible = false;
        sequencer_->StopSong();
        Main.ButtonBarEnabled = Main.LiveBoxEnabled = false;
        if (Live.CurrentButton >= 0) {
            const int32_t current = Live.IndexOfButton(Live.CurrentButton);
            if (Live.Valid(current)) Live.Entries[static_cast<size_t>(current)].Button.Colour = kDoneColour;
            MarkLiveEntryDone(current);
            // LiveIndex still names the entry being left, so its wave must be started before
            // LiveIndex moves on below.
            if (Live.Valid(Live.LiveIndex)) {
                const std::string wave = Live.WaveFor(Live.Entries[static_cast<size_t>(Live.LiveIndex)].Name);
                if (!wave.empty()) LoadLiveWave(wave);
            }
        }
        LiveSet::Entry& entry = Live.Entries[static_cast<size_t>(index)];
        Live.CurrentButton = entry.Button.Id;
        entry.Button.Colour = kCurrentColour;
        Live.LiveIndex = entry.Button.Tag;
        const std::string project = liveProjectFile(Live.LiveIndex);

        for (size_t k = 0; k < RealTimePath::kOutputPairs; ++k) saved.push_back(path.OutputLevels[k].load());
        FadeOutLevels(
            saved, settings_.FadeOutMs, stopped,
            [&](int32_t k, float level) { path.OutputLevels[static_cast<size_t>(k)].store(level); },
            [this](uint32_t ms) { sleepMs(ms); });
        // Buffers filled before the fade ended still have to be played; the wait is worked out
        // from the sample rate and buffer size.
        sleepMs(DrainWaitMs(core_->Audio.SampleRate(), core_->Audio.BufferSize()));
        // The driver keeps running when it stays the same, so the wave plays on during the load.
        stopAudioForLoad();
        setProgress({});

        const bool wasEmpty = projectFileName_.empty();
        projectFileName_ = project;
        // The live set is not synchronised here: CurrentButton already names the new entry, and
        // LoadProject would mark that one done.
        LoadProject(wasEmpty, false);
        UpdateCaptions(0);

        // LoadProject has stored levels of its own in the path; these put the ones from before the
        // fade back over them.
        for (size_t k = 0; k < saved.size(); ++k) path.OutputLevels[k].store(saved[k]);
        saved.clear();
        path.AudioConfigured.store(true);
        startAudioNow();
        ConfirmLiveRun(project);
    } catch (const std::exception& e) {
        ShowHostError(e.what());
    }
}

// A negative LiveIndex starts at entry 0, and after the last entry nothing happens. With run set,
// AutoLive is 1 during the load, so ConfirmLiveRun starts the song without asking; Restore puts
// the setting back on every way out.
void DolvaneHost::NextLiveEntry(bool run) {
    if (LiveLoadBusy.load() || !CloseQuerySlots()) return;
    const int32_t k = Live.LiveIndex < 0 ? 0 : Live.LiveIndex + 1;
    if (k >= Live.Count()) return;
    const int32_t autoLive = settings_.AutoLive;
    if (run) settings_.AutoLive = 1;
    struct Restore {
        int32_t& value;
        int32_t saved;
        ~Restore() { value = saved; }
    } restore{settings_.AutoLive, autoLive};
    LoadLiveEntry(k);
}

void DolvaneHost::PreviousLiveEntry() {
    if (LiveLoadBusy.load() || !CloseQuerySlots()) return;
    const int32_t k = Live.LiveIndex - 1;
    if (k >= 0 && k < Live.Count()) LoadLiveEntry(k);
}

// AutoLive 1 starts the song, 2 asks first, and 0 follows the project's own AutoStart; other
// values start nothing.
void DolvaneHost::ConfirmLiveRun(const std::string& projectFile) {
    if (!sequencer_->HoldsSong()) return;
    const int32_t autoLive = settings_.AutoLive;
    if (autoLive == 1 || (autoLive == 0 && AutoStart != 0)) {
        SekvoClick(false);
    } else if (autoLive == 2) {
        if (env_.Dialogs->Ask("RUN ... " + mv::ExtractTrimmedFileTitle(projectFile) + " ?",
                              DialogButtons::OkCancel) == DialogAnswer::Ok)
            SekvoClick(false);
    }
}

// The flag is keyed by the entry's name, so entries with equal names share it. An index of no
// entry is ignored, which lets callers pass a failed button lookup.
void DolvaneHost::MarkLiveEntryDone(int32_t index) {
    if (!settings_.LiveSave || !Live.Valid(index)) return;
    try {
        mv::IniFileBase ini(settingsFileName_);
        ini.WriteString(liveSections_.LiveDone, Live.Entries[static_cast<size_t>(index)].Name, "1");
        ini.UpdateFile();
    } catch (const std::exception&) {
        // a done flag that cannot be written is lost
    }
}

void DolvaneHost::LiveButtonDrop(int32_t sourceTag, int32_t destTag) {
    Live.Drop(sourceTag, destTag);
}

void DolvaneHost::LoadLiveWave(const std::string& fileName) {
    // What plays stops at once; its buffers go once the switch has left them.
    if (!core_->Path.SetLiveWave(nullptr, nullptr, 0)) return;
    auto wave = std::make_unique<LiveWaveData>();
    if (!LoadLiveWaveFile(fileName, mv::ExtractFilePath(settingsFileName_), *wave)) return;
    FreeLiveWave();
    if (!core_->Path.SetLiveWave(wave->Left.data(), wave->Right.data(), wave->Frames())) return;
    // The path holds raw pointers into this data. Moving the unique_ptr leaves the buffers where
    // they are, so the pointers stay good while liveWave_ owns them.
    liveWave_ = std::move(wave);
}

void DolvaneHost::FreeLiveWave() {
    if (!core_->Path.SetLiveWave(nullptr, nullptr, 0)) return; // still in use: kept
    liveWave_.reset();
}

} // namespace dv
