#pragma once
// The program without windows: its command line, and a run of the host from start-up to shutdown
// driven by it (the real-time run for a time or until a signal, the stepped render of a file, the
// device list).
#include <atomic>
#include <cstdint>
#include <cstdio>
#include <memory>
#include <string>
#include <vector>

namespace midi {
class MidiSystem;
}

namespace dv {

class DolvaneHost;
class IHostDialogs;

struct HeadlessOptions {
    std::vector<std::string> HostArgs; // "/Instance<n>", a settings file, a project
    bool Headless = false;
    std::string Audio; // a driver's name, or the start of one
    int32_t Rate = 0;
    int32_t Buffer = 0;
    std::vector<std::string> MidiInputs; // names, or parts of names, for inputs 1..4
    std::string Song;
    bool Run = false;
    std::string Render; // WAV file; the Offline driver is stepped for Seconds
    double Seconds = -1.0;
    std::string Record;
    int32_t WaveIndex = 0; // 0: the setting
    std::string SaveProject;
    std::vector<std::string> AllowedPlugins;
    bool ListDevices = false;
    bool Help = false;
};

extern const char* const kHeadlessUsage;

// False with a reason for a command line that cannot run.
bool ParseHeadlessArgs(const std::vector<std::string>& args, HeadlessOptions& options, std::string& error);

struct HeadlessContext {
    std::string ProgramFolder;
    std::string DataFolder;
    std::string RegistryPath; // "" the default
    std::FILE* Out = stdout;
    std::FILE* Errors = stderr;
    const std::atomic<bool>* Stop = nullptr; // set by a signal: shut down like Exit
};

// Runs the host; the exit status (0, 2 after an error was shown).
int RunHeadless(const HeadlessOptions& options, const HeadlessContext& context);

// What the windowed run shares with the headless one: the MIDI system the options ask for, the
// start-up with the command line's overrides, song, RUN and saved project (-1 when the run goes on,
// else the exit status), and the line that says what the audio runs on.
std::unique_ptr<midi::MidiSystem> MidiSystemFor(const HeadlessOptions& options);
int StartFromOptions(DolvaneHost& host, const HeadlessOptions& options, IHostDialogs& dialogs,
                     midi::MidiSystem& midi);
void ReportAudio(DolvaneHost& host, std::FILE* out);

} // namespace dv
