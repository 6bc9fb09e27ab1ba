// Start-up and shutdown of the host, in the order the main window builds and frees what it owns.
#include "host/app/DolvaneHost.h"

#include "common/CommonUnit.h"
#include "host/audio/CrashLog.h"
#include "host/audio/HostHelpers.h"
#include "host/audio/VstHostError.h"
#include "platform/os/Desktop.h"
#include "platform/os/Files.h"
#include "platform/os/KeyValueStore.h"
#include "platform/os/Paths.h"
#include "platform/os/Thread.h"
#include "platform/os/Time.h"

#include <algorithm>
#include <chrono>
#include <cstdlib>
#include <stdexcept>
#include <utility>

namespace dv {

namespace {

constexpr int32_t kStartBlockSize = 8192;
constexpr double kStartTempo = 125.0;
constexpr uint32_t kHostCanDos = 0x20FFF;
constexpr const char* kPerformanceStatus =
    " F8: NEXT & RUN | F9/F5: RUN (Loaded only) | Ctrl+F8/L: NEXT | Ctrl+F9/F5/R: RUN (if not Running) | "
    "F7/Ctrl+F7/P: PREV | Ctrl+F2/Q: STOP | ";
constexpr const char* kStatusLine = "Ctrl+Load: new project, Alt+Load: record, Ctrl+Plugin: empty the slot.";

} // namespace

DolvaneHost::DolvaneHost(HostEnvironment environment) : env_(std::move(environment)) {
    if (env_.Midi == nullptr || env_.Dialogs == nullptr)
        throw std::invalid_argument("the host needs a MIDI system and a dialog service");
    core_ = std::make_unique<HostCore>(*env_.Midi, env_.ListAudioDevices);
    core_->Stop = env_.Stop;
    core_->WhileWaiting = env_.WhilePluginWaits;
    core_->Services = this;
    sequencer_ = env_.MakeSequencer ? env_.MakeSequencer(*this) : nullptr;
    if (!sequencer_) sequencer_ = std::make_unique<NoSequencer>(*this);
    core_->SetSongPlayer(sequencer_.get());
    core_->Vst.AppWindowHandle = env_.AppWindowHandle;
    for (int32_t s = 0; s < kSlots; ++s) {
        TVstPlugin& plugin = core_->Vst.VstPlugins(s);
        plugin.OnAudioMasterNeedIdle = [this, s, &plugin] {
            wantsIdle_[static_cast<size_t>(s)].store(true);
            plugin.EditIdle();
        };
        plugin.OnSizeWindow = [this, s](int32_t width, int32_t height) {
            return SizeSlotEditor(s, width, height);
        };
    }
    env_.ProgramFolder = WithSeparator(env_.ProgramFolder);
}

DolvaneHost::~DolvaneHost() {
    try {
        FormClose();
    } catch (...) {
        // the destructor only frees
    }
}

void DolvaneHost::sleepMs(uint32_t ms) {
    if (env_.SleepMs)
        env_.SleepMs(ms);
    else
        os::sleepMs(ms);
}

uint32_t DolvaneHost::tickCount() {
    if (env_.TickCount) return env_.TickCount();
    using namespace std::chrono;
    return static_cast<uint32_t>(duration_cast<milliseconds>(steady_clock::now().time_since_epoch()).count());
}

std::string DolvaneHost::SlotName(int32_t slot, bool withHash) {
    return slot == 0 ? "Synthesizer" : std::string("FX") + (withHash ? " #" : "") + std::to_string(slot);
}

std::string DolvaneHost::registryKey() const {
    return "\\Software\\Ostrobelkin\\Dolvane" + instanceSuffix_;
}

std::unique_ptr<mv::XRegistry> DolvaneHost::openRegistry() const {
    auto registry = std::make_unique<mv::XRegistry>(
        env_.RegistryPath.empty() ? os::KeyValueStore::defaultPath() : env_.RegistryPath);
    registry->OpenKey(registryKey(), true);
    return registry;
}

void DolvaneHost::readSettings(const HostCommandLine& line) {
    instance_ = line.Instance;
    instanceSuffix_ = InstanceSuffixOf(instance_);
    files_ = ChooseHostFiles(env_.ProgramFolder, env_.DataFolder);
    os::createDirs(files_.Folder);
    core_->LogFolder = files_.Folder;
    InstallCrashLog(files_.LogFile);
    settingsFileName_ = files_.SettingsFile;
    if (!line.SettingsFile.empty())
        settingsFileName_ = mv::ExtractFilePath(line.SettingsFile).empty() ? files_.Folder + line.SettingsFile
                                                                           : line.SettingsFile;
    // The process's folder is the launch folder only now: what is stored must not depend on it.
    commandLineProject_ = line.Project.empty() ? std::string() : AbsolutePath(line.Project);

    mv::XIniFile ini(settingsFileName_);
    computerSuffix_ = ComputerSectionSuffix();
    readWindowSettings(ini);
    settings_ = ReadHostSettings(ini, instance_, computerSuffix_);
    if (settings_.EditorCpu != 0) os::setCurrentThreadAffinity(settings_.EditorCpu);

    const LiveSetSettings live =
        ReadLiveSetSettings(ini, ResolveLiveSetSections(ini, instance_, computerSuffix_));
    liveSections_ = live.Sections;
    Live.StartEntry = live.StartEntry;
    Live.WaveSet = live.WaveSet;
    const int32_t boxHeight = Main.Window.ClientHeight - Scaled(kButtonBarHeight) - Scaled(kStatusBarHeight);
    Live.Build(live.Entries, live.Done, Scaled(kLiveBoxWidth), boxHeight, 16, Scaled(kLiveButtonHeight));
    Main.LiveBoxVisible = Live.Count() > 0;

    if (settings_.Performance) {
        Main.SlotButtonEnabled = Main.PluginButtonEnabled = Main.TempoEnabled = false;
        Main.StatusText = kPerformanceStatus;
    }
}

int32_t DolvaneHost::Scaled(int32_t n) const {
    // Rounded as a multiply-divide rounds: half away from zero.
    const int64_t p = int64_t(n) * ppi_;
    return static_cast<int32_t>(p >= 0 ? (p + 48) / 96 : -((-p + 48) / 96));
}

void DolvaneHost::readWindowSettings(const mv::XIniFile& ini) {
    int32_t ppi = env_.ReadWindowSettings ? env_.ReadWindowSettings(ini) : 96;
    // A density so high that the bar's controls would not fit the screen side by side is held
    // down to the one at which they just do.
    const os::ScreenRect area = os::desktop().primaryWorkArea();
    const int64_t fitting = int64_t(area.right - area.left) * 96 / kMinButtonBarWidth;
    ppi = static_cast<int32_t>(std::clamp<int64_t>(std::min<int64_t>(ppi, fitting), 24, 960));
    ppi_ = ppi;
    Main.Window.ClientWidth = Scaled(kMainWidth);
    Main.Window.ClientHeight = Scaled(kMainHeight);
}

void DolvaneHost::buildMenus() {
    SlotMenu.Clear();
    SlotMenu.Add("&Synthesizer", 0);
    SlotMenu.AddSeparator();
    SlotMenu.Add("FX #&1", 1);
    SlotMenu.Add("FX #&2", 2);
    SlotMenu.Check(0);
    ControlRoutingMenu.Clear();
    for (int32_t t = 0; t < 3; ++t) ControlRoutingMenu.Add("&" + std::to_string(t + 1), t);
    ControlRoutingMenu.Check(0);
    ConfigurationMenu.Clear();
    ConfigurationMenu.Add("System", 0);
    ConfigurationMenu.Add("Project", 1);
    ConfigurationMenu.Check(0);

    AsioMenu.Clear();
    AsioMenu.Add("None", 0);
    const auto& drivers = core_->Audio.DriverNames();
    for (size_t i = 0; i < drivers.size(); ++i) AsioMenu.Add(drivers[i], static_cast<int32_t>(i) + 1);

    buildMidiMenus();
}

void DolvaneHost::buildMidiMenus() {
    const std::vector<std::string>& devices = core_->Inputs[0]->DeviceNames();
    Lists.MidiNames = {"None"};
    Lists.MidiNames.insert(Lists.MidiNames.end(), devices.begin(), devices.end());
    for (int32_t input = 0; input < HostCore::kMidiInputs; ++input) {
        THostMenu& menu = MidiInputMenus[static_cast<size_t>(input)];
        menu.Clear();
        menu.Add("None", input << 8);
        for (size_t d = 0; d < devices.size(); ++d)
            menu.Add(devices[d], (input << 8) | static_cast<int32_t>(d + 1));
        menu.Check(0);
        core_->Inputs[static_cast<size_t>(input)]->PortNibble.store(
            static_cast<uint8_t>(Selection.MidiPorts[static_cast<size_t>(input)] << 4));
    }
}

void DolvaneHost::applyOverrides(const StartupOverrides& o) {
    configurationOverrides_ = o.Configuration;
    firstOutputOnPair1_ = o.FirstOutputOnPair1;
    audio::OfflineSettings& offline = core_->Audio.Offline();
    if (o.SampleRate > 0) {
        settings_.SampleRate = o.SampleRate;
        offline.sampleRate = o.SampleRate;
    }
    if (o.BufferSize > 0) {
        offline.bufferSize = o.BufferSize;
        core_->Audio.SetPreferredBlockSize(o.BufferSize);
    }
    if (o.SteppedOffline) offline.mode = audio::OfflineMode::Stepped;
    if (o.RenderInSwitch) settings_.Threading = 0;
    if (o.RecordingSeconds > settings_.Recording) settings_.Recording = o.RecordingSeconds;
}

void DolvaneHost::readRegistry() {
    try {
        auto registry = openRegistry();
        std::string folder = ReadStrValue(*registry, "VST", "Directory", DefaultPluginFolder());
        pluginFolder_ = WithSeparator(folder);
        projectFileName_ = ReadStrValue(*registry, "Last", "Project", "");
    } catch (const std::exception& e) {
        ShowHostError(e.what());
    }
    if (pluginFolder_.empty()) pluginFolder_ = DefaultPluginFolder();
    core_->Vst.SetPluginDir(pluginFolder_);
}

void DolvaneHost::Start(const std::vector<std::string>& args, const StartupOverrides& overrides) {
    if (started_) return;
    started_ = true;
    core_->Midi.HoldUntilStart.store(true);
    try {
        Main.Window.ClientWidth = Scaled(kMainWidth);
        Main.Window.ClientHeight = Scaled(kMainHeight);
        Main.Window.Visible = true;
        Main.Window.Exists = true;
        readSettings(ParseHostCommandLine(args));
        applyOverrides(overrides);

        // The plug-in folders and the program's folder are trusted; any other file needs a yes.
        for (const std::string& folder : UsualVstFolders()) trust_.TrustFolder(folder);
        trust_.TrustFolder(env_.ProgramFolder);

        TVstHost& vst = core_->Vst;
        vst.InstanceNumber = instance_;
        vst.PerformanceMode = settings_.Performance;
        vst.SetBlockSize(kStartBlockSize);
        vst.CanDos = kHostCanDos;
        vst.SetTempo(kStartTempo);
        hostTempo_.store(kStartTempo);
        vst.VendorString = "Ostrobelkin";
        vst.VendorVersion = 101;
        vst.ProductString = "Dolvane";
        vst.SetPluginDir(DefaultPluginFolder());
        vst.SetProjectFolder(env_.ProgramFolder);

        Selection.MidiPorts = settings_.MidiPorts;
        buildMenus();
        // Song-sync commands (status 0xF1, which time code shares) come in on the control input.
        core_->Midi.SyncInput.store(HostCore::kMidiInputs - 1);
        Main.StatusText += kStatusLine;
        ShrinkMainWindow();

        RealTimeSettings& rt = core_->Path.Settings;
        rt.Frame = settings_.Frame;
        rt.Priority = settings_.Priority;
        rt.ThreadCpu = settings_.ThreadCpu;
        rt.SleepMs = settings_.Sleep;
        rt.SampleRate = settings_.SampleRate;
        rt.Threading = settings_.Threading;
        core_->Midi.MidiFrameMode.store(settings_.MidiFrame);
        core_->Recorder.RecordingSeconds = settings_.Recording;
        core_->Recorder.WaveIndex = settings_.WaveIndex;

        if (configurationFixed()) ReadConfiguration();
        readRegistry();
        trust_.TrustFolder(pluginFolder_);

        if (core_->Path.AudioEnabled.load() && !core_->Path.StartThreads())
            ShowHostError("The render thread cannot be started.");
        if (!commandLineProject_.empty()) {
            if (os::fileExists(commandLineProject_)) {
                projectFileName_ = commandLineProject_;
            } else {
                // Not the last project instead: the one asked for is missing, and that is said.
                projectFileName_.clear();
                projectRefused_ = true;
                ShowHostError("Project not found: " + commandLineProject_);
            }
        }
    } catch (const std::exception& e) {
        ShowHostError(e.what());
    }
    try {
        LoadProject(true, true);
    } catch (const std::exception& e) {
        ShowHostError(e.what());
    }
    // Audio starts once the slots are open: an instrument's first open may take seconds, and a
    // device that ran meanwhile would play silence and drop what was played into it.
    if (core_->Path.AudioEnabled.load()) {
        core_->Path.AudioConfigured.store(true);
        startAudioNow();
    }
    // What was played during the start-up is in the queue for the first frame; from now on input
    // while audio is stopped is dropped.
    core_->Midi.HoldUntilStart.store(false);
    core_->Path.Settings.Threading = std::abs(core_->Path.Settings.Threading);
}

bool DolvaneHost::startAudioNow() {
    std::string error;
    if (core_->Path.StartAudio(error)) {
        // Running, but not as asked (outputs a sound server would not connect): said, not hidden.
        const std::string notice = core_->Audio.StartNotice();
        if (!notice.empty()) ShowHostError(notice);
        return true;
    }
    // Without a driver there is nothing to start; that is no error.
    if (core_->Audio.Driver() != nullptr && !error.empty()) ShowHostError(error);
    return false;
}

void DolvaneHost::stopAudioForLoad() {
    core_->Path.StopAudio(configurationFixed());
}

bool DolvaneHost::FormCloseQuery(bool ctrlHeld) {
    if (!(!settings_.Performance || instance_ == 0 || ctrlHeld) || !CloseQuerySlots()) return false;
    if (settings_.Performance) return true;
    if (projectFileName_.empty()) {
        SaveClick(false);
        return true;
    }
    if (!projectModified_) return true;
    const DialogAnswer answer =
        env_.Dialogs->Ask("Do you want to save project " + mv::ExtractFileName(projectFileName_) + "?",
                          DialogButtons::YesNoCancel);
    if (answer == DialogAnswer::Cancel) return false;
    if (answer == DialogAnswer::Yes) SaveAfterQuestion();
    return true;
}

bool DolvaneHost::ExitClick(bool ctrlHeld) {
    if (closed_) return true;
    if (!FormCloseQuery(ctrlHeld)) return false;
    FormClose();
    return true;
}

void DolvaneHost::FormClose() {
    if (closed_) return;
    closed_ = true;
    if (!started_) return;
    // The path and the threads stop before any slot goes; then the slots, the registry values and
    // what the window owns.
    // A stop request (a signal) ends without questions: the plug-ins are not closed, since a close
    // may ask (the engine's question to save an edited patch); their files stay as they are.
    const bool unattended = env_.Stop != nullptr && env_.Stop->load();
    core_->Shutdown(!unattended);
    // A hang the window said already is not said again.
    if (core_->GaveUpAtShutdown() && !hangSaid_)
        ShowHostError("A plug-in did not return in time: its slot was given up (Dolvane.log tells which).");
    for (int32_t s = 0; s < kSlots; ++s) {
        if (s > 0) SlotForms[static_cast<size_t>(s)] = SlotWindowModel();
    }
    Main.EditorPanelVisible = false;
    try {
        auto registry = openRegistry();
        WriteStrValue(*registry, "VST", "Directory", pluginFolder_);
        WriteStrValue(*registry, "Last", "Project", projectFileName_);
    } catch (const std::exception&) {
        // a registry that cannot be written ends that step only
    }
    SaveConfigurationToRegistry();

    if (Live.CurrentButton >= 0) MarkLiveEntryDone(Live.IndexOfButton(Live.CurrentButton));
    Live.LiveIndex = -1;
    sequencer_->StopSong();
    FreeLiveWave();
    core_->Recorder.FreeRecordingBuffer();
    core_->ProcessCommands();
}

int32_t DolvaneHost::ProcessCommands() {
    // While a plug-in opens the posted commands wait: they may call into the plug-ins.
    if (core_->Waiting()) return 0;
    int32_t handled = 0;
    for (const auto& [slot, text] : std::exchange(core_->PendingErrors, {})) {
        ++handled;
        if (slot >= 0 && slot < kSlots) givenUpSaid_[static_cast<size_t>(slot)] = true;
        ShowHostError(text);
    }
    handled += core_->ProcessCommands();
    if (runCaptionReset_.exchange(false)) Main.RunCaption = "RUN";
    if (!core_->Recorder.Recording() && Main.LoadCaptionRed) {
        Main.LoadCaption = "Load";
        Main.LoadCaptionRed = false;
    }
    return handled;
}

// ---- ISequencerHost ----

void DolvaneHost::QueueSequencerMidi(uint32_t message, uint8_t portByte, int32_t deltaFrames) {
    core_->Midi.QueueSequencerMidi(message, portByte, deltaFrames);
}

void DolvaneHost::QueueSequencerSysEx(int32_t length, const uint8_t* body, uint8_t portByte) {
    core_->Midi.QueueSequencerSysEx(length, body, portByte);
}

void DolvaneHost::SetSynthParameter(int32_t index, float value) {
    core_->Midi.SetSynthParameter(index, value);
}

void DolvaneHost::SetPartName(int32_t index, const char* text) {
    if (index < 0 || index >= static_cast<int32_t>(partNames_.size())) return;
    partNames_[static_cast<size_t>(index)] = text != nullptr ? text : "";
    core_->Vst.SetPartName(index, partNames_[static_cast<size_t>(index)].c_str());
}

} // namespace dv
