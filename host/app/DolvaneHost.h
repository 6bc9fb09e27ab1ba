#pragma once
// The host program without its windows: what the main window owns and does. It holds the audio
// machinery (HostCore), the settings, the audio and MIDI configuration with its menus, the three
// slots and the windows that show their editors, the project, the live set, the captions, the
// meters and the song sync; every command is a function. The windows draw this model and call
// the commands; the headless program calls them directly. Dialogs go through IHostDialogs.
//
// Threads: everything here runs on the command (GUI) thread but the few members marked otherwise;
// the render path reaches the host only through the sequencer's calls (ISequencerHost) and atomics.
#include "host/app/AudioMidiConfiguration.h"
#include "host/app/HostDialogs.h"
#include "host/app/HostMenu.h"
#include "host/app/HostPaths.h"
#include "host/app/HostSettings.h"
#include "host/app/LiveSet.h"
#include "host/app/LiveWave.h"
#include "host/app/PluginTrust.h"
#include "host/audio/HostCore.h"
#include "host/audio/SequencerInterface.h"

#include <array>
#include <atomic>
#include <cstdint>
#include <functional>
#include <map>
#include <memory>
#include <string>
#include <utility>
#include <vector>

namespace dv {

struct HostEnvironment {
    std::string ProgramFolder; // the program's folder, where the engine lives
    std::string DataFolder;    // the per-user data folder ("" none)
    std::string RegistryPath;  // the store that stands in for the registry ("" the default)
    midi::MidiSystem* Midi = nullptr;
    bool ListAudioDevices = true;
    IHostDialogs* Dialogs = nullptr;
    // The song player; null: NoSequencer (no song loads).
    std::function<std::unique_ptr<ISequencer>(ISequencerHost&)> MakeSequencer;
    // The live set's fade and wait, and the system tick count (milliseconds).
    std::function<void(uint32_t)> SleepMs;
    std::function<uint32_t()> TickCount;
    // The native window a slot's editor opens in; null (headless): editors stay closed.
    std::function<void*(int32_t slot)> EditorParent;
    // For a plug-in without an editor of its own: the generic parameter editor is built in the
    // slot's window; its width and height.
    std::function<std::pair<int32_t, int32_t>(int32_t slot)> GenericEditor;
    // A plug-in asked for another editor size (audioMasterSizeWindow): the windows follow the model.
    std::function<void()> EditorResized;
    // Short messages for the MIDI monitor while it is shown (command thread).
    std::function<void(uint32_t message, uint8_t portByte)> MonitorMessage;
    // The "Executing" box: shown with a text, hidden with an empty one.
    std::function<void(const std::string& text)> ShowProgress;
    // The program's stop request (a signal); null: none.
    const std::atomic<bool>* Stop = nullptr;
    // Called every few milliseconds while the command thread waits for a plug-in's open (the
    // windows answer their events there); false gives the wait up as a stop request does. Null:
    // the thread sleeps.
    std::function<bool()> WhilePluginWaits;
    // The answer to the can-do "Dolvane": the main window; any non-zero value marks the own host.
    intptr_t AppWindowHandle = 1;
    // The windows' toolkit reads its settings from the open settings file and answers the pixels
    // per inch the windows are laid out for (96: as designed, no DPI scaling). Null: 96.
    std::function<int32_t(const mv::XIniFile& settings)> ReadWindowSettings;
};

// What the headless command line settles before audio starts.
struct StartupOverrides {
    // Configuration keys ("ASIO.Driver", "MIDI.Input0", ...) that win over the configuration's home;
    // when any is given the configuration is not written anywhere.
    std::map<std::string, std::string> Configuration;
    bool FirstOutputOnPair1 = false; // output #1 on the first pair when the configuration leaves it unset
    int32_t SampleRate = 0;          // requested rate (and the Offline driver's)
    int32_t BufferSize = 0;          // the Offline driver's block and the block asked of devices
    bool SteppedOffline = false;     // the Offline driver waits for Step()
    bool RenderInSwitch = false;     // Threading 0: deterministic rendering
    int32_t RecordingSeconds = 0;    // at least this long a recording may be
};

struct SlotWindowModel {
    bool Exists = false;
    bool Visible = false;
    int32_t Left = 0, Top = 0;
    int32_t ClientWidth = 0, ClientHeight = 0;
    int32_t ParentLeft = 0, ParentWidth = 0, ParentHeight = 0; // where the editor sits
    std::string Caption;
};

struct MeterModel {
    int32_t Width = 240; // of each bar
    int32_t LeftLength = 0, RightLength = 0;
    int32_t LeftColour = 0x00FF00, RightColour = 0x00FF00;
    std::string StatusText;
};

// The program's name in its titles (the application title without a project).
inline constexpr const char* kApplicationName = "Dolvane32";

struct MainWindowModel {
    SlotWindowModel Window; // the main window: slot 0's editor sits in its editor panel
    std::string ApplicationTitle = kApplicationName;
    bool EditorPanelVisible = false;
    bool StatusBarVisible = true;
    std::string StatusText = " Dolvane Mervalunda Synthesizer. ";
    bool LiveBoxVisible = false;
    bool ButtonBarEnabled = true;
    bool LiveBoxEnabled = true;
    bool SlotButtonEnabled = true, PluginButtonEnabled = true, TempoEnabled = true;
    std::string LoadCaption = "Load";
    bool LoadCaptionRed = false;
    bool RunVisible = false;
    std::string RunCaption = "RUN";
    std::string TempoText = "125";
    bool OverheadVisible = false;
    std::string ProgressText; // the "Executing" box while a live entry loads
    std::string UsageText;
    int32_t UsageColour = 0x00FF00;
    MeterModel Meters;
};

class DolvaneHost final : private IHostServices, public ISequencerHost {
public:
    static constexpr int32_t kSlots = 3;
    static constexpr int32_t kButtonBarHeight = 22;
    static constexpr int32_t kStatusBarHeight = 19;
    static constexpr int32_t kLiveBoxWidth = 96;
    static constexpr int32_t kMinSlotWidth = 512;
    static constexpr int32_t kShrunkWidth = 640;
    static constexpr int32_t kSlotFormWidth = 640, kSlotFormHeight = 424;
    static constexpr int32_t kMainWidth = 800, kMainHeight = 424;
    // The narrowest button bar that holds every control (RUN shown, the meter given up): the six
    // buttons, RUN, the tempo field after a 1-pixel gap, the usage box and Exit.
    static constexpr int32_t kMinButtonBarWidth = 6 * 48 + 64 + 1 + 48 + 50 + 48;

    explicit DolvaneHost(HostEnvironment environment);
    ~DolvaneHost() override;
    DolvaneHost(const DolvaneHost&) = delete;
    DolvaneHost& operator=(const DolvaneHost&) = delete;

    // ---- Start-up and shutdown ----
    // The whole start-up; args are the program's arguments ("/Instance<n>", a settings file, a
    // project). Errors are shown and start-up goes on.
    void Start(const std::vector<std::string>& args, const StartupOverrides& overrides = {});
    // May the program close? Asks to save (Performance mode asks nothing).
    bool FormCloseQuery(bool ctrlHeld = false);
    // Stops audio and the threads, closes the inputs, unloads the slots, stores the registry values
    // and frees what the main window owns. Runs once.
    void FormClose();
    // The Exit button: close when FormCloseQuery agrees; true when closed.
    bool ExitClick(bool ctrlHeld = false);
    bool Closed() const { return closed_; }

    // ---- The command loop ----
    // Everything the other threads posted; how many.
    int32_t ProcessCommands();
    // The 100 ms idle timer.
    void IdleTimerTick();

    // ---- Slots ----
    // Returns kept: FastLoad left the synthesizer as it was.
    bool LoadSlotPlugin(int32_t slot, std::string fileName, bool keepName);
    bool OpenSlot(int32_t slot); // false: refused, the reason shown
    void UnloadSlot(int32_t slot);
    bool CloseQuerySlots();
    void ShowSlotEditor(int32_t slot);
    void PlaceSlotWindow(SlotWindowModel& window);
    // The editor of a slot asks for a size (opcode 15); false without a window to resize.
    bool SizeSlotEditor(int32_t slot, int32_t width, int32_t height);
    void ShrinkMainWindow();
    void SlotMenuClick(int32_t tag);
    void PluginClick(bool ctrlHeld);
    bool LoadSlotDialog(int32_t slot, const std::string& fileName);
    static std::string SlotName(int32_t slot, bool withHash);

    // ---- Projects ----
    bool SaveProject(); // false with the reason shown
    // Save As: the project under another name, which it keeps. Into another folder the project
    // takes its own files along (its song and what the song reads; the engine takes its patches),
    // so the project it came from is never written. False (old name kept) with the reason shown.
    bool SaveProjectAs(const std::string& fileName);
    void LoadProject(bool showWindows, bool syncLiveSet);
    bool SaveQuery();
    // The Yes of a save question: in place, or through the save dialog when the project has no
    // file or an error was shown since it was loaded.
    void SaveAfterQuestion();
    void LoadClick(bool rightOrAlt, bool ctrlHeld);
    void SaveClick(bool plainLeftClick);
    void SetProjectFileName(const std::string& fileName);
    const std::string& ProjectFileName() const { return projectFileName_; }
    bool ProjectModified() const { return projectModified_; }
    void MarkProjectModified();
    bool ErrorShown() const { return errorShown_; }
    // Errors shown that a later command mended (a hung slot the user dropped): no error of the run.
    int32_t MendedErrors() const { return mendedErrors_; }

    // ---- Audio and MIDI configuration ----
    void ReadConfiguration();
    void SaveConfigurationToRegistry();
    void AddConfigurationLines(std::vector<std::string>& lines);
    void AsioDriverClick(int32_t tag);
    void SelectAsioDriver(int32_t index);
    void AsioOutputClick(int32_t tag);
    void AsioInputClick(int32_t tag);
    void OutputRoutingClick(int32_t output);
    // An item of output menu `output` chosen: a channel pair (or None), or the routing item, which
    // only outputs 2 to 5 have (output 1's pair items share its small tags).
    void OutputMenuClick(int32_t output, int32_t tag);
    void MidiInputClick(int32_t tag);
    void ControlRoutingClick(int32_t tag);
    void ConfigurationChange(int32_t tag);
    void OversampleClick();

    // ---- Main window ----
    void UpdateCaptions(int32_t slot);
    void UpdateRunCaption();
    void TempoEditExit(const std::string& text);
    // Ctrl + MIDI: a song file (empty: cancelled) is loaded and started.
    void LoadSongCommand(const std::string& fileName);
    void ShowHostError(const std::string& text) override;
    // The Load button's second function: the WAV Recording dialog, then BeginRecording.
    void StartRecording();
    // frames > 0: the take holds exactly that many frames (a render).
    bool BeginRecording(const std::string& fileName, int32_t waveIndex, int64_t frames = 0);
    void StopRecording();

    // The sequencer display clicked: Ctrl with x in its last third cycles the cue mode.
    void OverheadDisplayMouseUp(int32_t x, int32_t width, bool ctrlHeld);

    // ---- Song sync between instances ----
    void SendSyncStop();
    void SendSyncStart() override;
    void SendSyncCommand(int32_t type) override;
    void HostSyncCommand(int32_t port, int32_t data);
    void HandlePendingSync();
    void AdvanceLiveEntry();

    // ---- Live set ----
    void SekvoClick(bool withSender);
    void ResetRunCaption() override; // any thread
    void LoadLiveEntry(int32_t index);
    void NextLiveEntry(bool run);
    void PreviousLiveEntry();
    void ConfirmLiveRun(const std::string& projectFile);
    void MarkLiveEntryDone(int32_t index);
    void LiveButtonDrop(int32_t sourceTag, int32_t destTag);
    void LoadLiveWave(const std::string& fileName);
    void FreeLiveWave();

    // ---- The model the windows draw ----
    IHostDialogs& Dialogs() { return *env_.Dialogs; }
    // Alt+Right: the song runs this many times faster until a key is released.
    void SetFastForwardFactor(int32_t factor) { fastForward_.store(factor); }
    // The sequencer display's background: red while the program or its window is inactive.
    uint32_t DisplayAlertColor = 0;
    HostCore& Core() { return *core_; }
    ISequencer& Sequencer() { return *sequencer_; }
    const HostSettings& Settings() const { return settings_; }
    // The windows' pixels per inch: their sizes are designed at 96 and grow by this / 96. Never
    // more than lets the button bar fit the work area's width.
    int32_t PixelsPerInch() const { return ppi_; }
    // A designed size on the display: n x ppi / 96, rounded.
    int32_t Scaled(int32_t n) const;
    int32_t Instance() const { return instance_; }
    const std::string& InstanceSuffix() const { return instanceSuffix_; }
    const std::string& ComputerSuffix() const { return computerSuffix_; }
    const std::string& SettingsFileName() const { return settingsFileName_; }
    const HostFiles& Files() const { return files_; }
    const std::string& PluginFolder() const { return pluginFolder_; }
    PluginTrust& Trust() { return trust_; }
    MainWindowModel Main;
    std::array<SlotWindowModel, kSlots> SlotForms; // slot 0 unused: its editor is in Main
    int32_t ActiveSlot = 0;
    THostMenu SlotMenu, AsioMenu, ControlRoutingMenu, ConfigurationMenu;
    std::array<THostMenu, 5> OutputMenus;
    std::array<THostMenu, 4> InputMenus;
    std::array<THostMenu, 4> MidiInputMenus;
    bool OversampleChecked = false;
    bool ControlPanelEnabled = false;
    ConfigurationLists Lists;
    AudioMidiSelection Selection;
    LiveSet Live;
    std::string SongFileName;
    int32_t AutoStart = 0;
    bool ClockFollow = false;
    std::atomic<uint32_t> PendingSyncFlags{0};
    std::atomic<bool> LiveLoadBusy{false};

    // ---- ISequencerHost ----
    void QueueSequencerMidi(uint32_t message, uint8_t portByte, int32_t deltaFrames) override;
    void QueueSequencerSysEx(int32_t length, const uint8_t* body, uint8_t portByte) override;
    void SetSynthParameter(int32_t index, float value) override;
    int32_t HostInstance() const override { return instance_; }
    int32_t FastForwardFactor() const override { return fastForward_.load(); }
    double HostTempo() const override { return hostTempo_.load(); }
    void SetHostTempo(double tempo) override { hostTempo_.store(tempo); }
    void SetPartName(int32_t index, const char* text) override;
    void ShowSongError(const std::string& text) override { ShowHostError(text); }
    midi::MidiSystem* MidiOutputs() override { return env_.Midi; }

private:
    // IHostServices (from the mailbox)
    void SongSync(int32_t port, int32_t data) override { HostSyncCommand(port, data); }
    void MonitorMessage(uint32_t message, uint8_t portByte) override {
        if (env_.MonitorMessage) env_.MonitorMessage(message, portByte);
    }
    void setProgress(const std::string& text);

    // start-up steps
    void readSettings(const HostCommandLine& line);
    // The window of a slot around an editor of w x h (the main window for slot 0).
    void sizeEditorWindow(int32_t slot, int32_t w, int32_t h);
    void buildMenus();
    // The MIDI input lists and menus from the inputs' devices.
    void buildMidiMenus();
    void readRegistry();
    void startAudio();
    void applyOverrides(const StartupOverrides& overrides);
    // registry helpers
    std::string registryKey() const;
    std::unique_ptr<mv::XRegistry> openRegistry() const;
    // configuration helpers
    ConfigurationSource configurationSource(std::unique_ptr<mv::XIniFile>& file,
                                            std::unique_ptr<mv::XRegistry>& registry);
    // The configuration's home is the settings file or the command line: it is read from there
    // alone and never written.
    bool configurationFixed() const {
        return settings_.IniHasConfiguration || !configurationOverrides_.empty();
    }
    void clickMenuItem(THostMenu& menu, int32_t index);
    // project helpers
    std::string projectFolder() const;
    // The song and every file it reads, when they all lie below folder `from`, copied to the same
    // places below `to`; SongFileName then names the copy. A song that reads files elsewhere, or
    // whose copy would replace another file, stays where it is (said).
    void carrySongAlong(const std::string& from, const std::string& to);
    // A live entry's project; a name without a folder is in the settings file's folder.
    std::string liveProjectFile(int32_t index) const;
    // True (and said) when the entry's project file is not there: nothing is faded or loaded then.
    bool liveProjectMissing(int32_t index);
    void loadSlotFromProject(int32_t slot, const mv::XIniFile* ini);
    // The windows' settings and density, from the settings file.
    void readWindowSettings(const mv::XIniFile& ini);
    bool projectHasFile() const;
    // misc
    void showErrorText(const std::string& text);
    void sleepMs(uint32_t ms);
    uint32_t tickCount();
    void updateMeters();
    // Says once, naming the slot, when the path has been inside a plug-in's processing without
    // finishing a block for kProcessHangReportMs.
    void watchProcessing();
    void updateUsage();
    void stopAudioForLoad();
    bool startAudioNow();
    double songRate() const;

    HostEnvironment env_;
    std::unique_ptr<HostCore> core_;
    std::unique_ptr<ISequencer> sequencer_;
    PluginTrust trust_;
    HostSettings settings_;
    HostFiles files_;
    int32_t instance_ = 0;
    int32_t ppi_ = 96;
    std::string instanceSuffix_;
    std::string computerSuffix_;
    std::string settingsFileName_;
    std::string commandLineProject_;
    std::string pluginFolder_;
    std::string projectFileName_;
    bool projectModified_ = false;
    bool errorShown_ = false;
    bool projectRefused_ = false; // the project asked for was not found: the next load starts nothing
    bool projectSampleRate_ = false;
    int32_t projectFrame_ = 0;
    std::map<std::string, std::string> configurationOverrides_;
    LiveSetSections liveSections_;
    bool firstOutputOnPair1_ = false;
    std::unique_ptr<LiveWaveData> liveWave_;
    std::atomic<double> hostTempo_{125.0};
    std::atomic<int32_t> fastForward_{1};
    std::atomic<bool> runCaptionReset_{false};
    std::array<std::atomic<bool>, kSlots> wantsIdle_{};
    std::array<std::string, 48> partNames_;
    bool syncBusy_ = false;
    bool idleBusy_ = false;
    int32_t watchedBlocks_ = -1;
    uint32_t watchedSince_ = 0;
    bool hangSaid_ = false;
    int32_t hangSlot_ = -1;
    // A slot given up during a change was said; the user's drop of it mends that error.
    std::array<bool, kSlots> givenUpSaid_{};
    int32_t mendedErrors_ = 0;
    bool closed_ = false;
    bool started_ = false;
    bool recordingFromLoad_ = false;
};

} // namespace dv
