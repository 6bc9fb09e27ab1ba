/*
 * Turns a command line into one run of the host without windows. ParseHeadlessArgs fills a
 * HeadlessOptions, and RunHeadless either prints the device list or builds the MIDI system, the
 * dialogs and a DolvaneHost and hands them to StartFromOptions. From there a render steps the
 * Offline driver block by block on the calling thread, while a real-time run loops over the
 * mailbox until it is stopped or its time is up. Errors gather in the HeadlessDialogs object, and
 * whether that list is empty decides between exit status 0 and 2.
 */
#include "host/app/HeadlessRun.h"

#include "common/Numbers.h"
#include "host/app/AudioMidiConfiguration.h"
#include "host/app/DolvaneHost.h"
#include "host/app/HostPaths.h"
#include "host/sequence/Sequencer.h"
#include "platform/audio/AudioHost.h"
#include "platform/midi/RtMidiSystem.h"
#include "platform/midi/VirtualMidi.h"
#include "platform/os/AsciiText.h"

#include <algorithm>
#include <chrono>
#include <cmath>
#include <cstdio>
#include <cstdlib>

namespace dv {

// Option names and limits are written out here and again in ParseHeadlessArgs, so a change to one
// needs the same change in the other.
const char* const kHeadlessUsage = R"(usage: dolvane [/Instance<n>] [SETTINGS.ini] [PROJECT.dvp] [options]
  --headless          run without windows (also the mode when no display can be opened)
  --audio NAME        the audio driver (as listed, or the start of its name); output #1 plays on
                      the first pair when the configuration leaves it unset
  --rate HZ           sample rate asked of the driver
  --buffer N          block length of the Offline driver (and asked of devices that let us choose)
  --midi-in NAME      open the next MIDI input on the device whose name contains NAME (repeatable, 4)
  --song FILE         load a song and start it, as the MIDI button's song dialog does: it stands
                      at its first bar until RUN (--run)
  --run               press RUN (with --song: only when the song loaded)
  --render OUT.wav    render SECONDS on the stepped Offline driver into a WAV file, then exit
  --record FILE       record the first output pair while the program runs
  --format FORMAT     pcm16, pcm24, pcm32 or float (the [Engine] WaveIndex setting)
  --seconds N         run that long, then exit like Exit (without: until SIGINT or SIGTERM)
  --save-project FILE save the project under that name after start-up
  --allow-plugin FILE a plug-in outside the trusted folders that a project may load
  --list-devices      list the audio drivers and MIDI inputs (with --audio: that driver's outputs
                      and inputs)
The exit status is 2 when an error was shown.
)";

namespace {

// Serves both as the period of IdleTimerTick and as the longest single wait on the mailbox in
// RunHeadless.
constexpr int32_t kIdleMs = 100;

// The finite test matters for --seconds: a NaN is neither below 0 nor above 86400, so the caller's
// range test alone would let it through.
template <typename T>
bool parseNumber(const std::string& text, T& value) {
    if constexpr (std::is_same_v<T, double>) {
        return mv::TryParseFloat(text, value) && std::isfinite(value);
    } else {
        return mv::TryParseInt(text, value);
    }
}

// An empty prefix matches every text, so callers that treat an empty name as "not given" must test
// for that first.
bool startsWithNoCase(std::string_view text, std::string_view prefix) {
    return text.size() >= prefix.size() && os::equalsNoCase(text.substr(0, prefix.size()), prefix);
}

// The name itself (any case), else the first name that starts with it.
int32_t findByName(const std::vector<std::string>& names, const std::string& wanted) {
    // Two passes let an exact name win over an earlier longer one: with "ALSA hw" and "ALSA"
    // listed, "alsa" gives 1, not 0.
    for (size_t i = 0; i < names.size(); ++i)
        if (os::equalsNoCase(names[i], wanted)) return static_cast<int32_t>(i);
    for (size_t i = 0; i < names.size(); ++i)
        if (startsWithNoCase(names[i], wanted)) return static_cast<int32_t>(i);
    return -1;
}

// The name itself, else the first that contains it.
int32_t findByPart(const std::vector<std::string>& names, const std::string& wanted) {
    // Unlike findByName, case counts here, in both passes.
    for (size_t i = 0; i < names.size(); ++i)
        if (names[i] == wanted) return static_cast<int32_t>(i);
    for (size_t i = 0; i < names.size(); ++i)
        if (names[i].find(wanted) != std::string::npos) return static_cast<int32_t>(i);
    return -1;
}

} // namespace

std::unique_ptr<midi::MidiSystem> MidiSystemFor(const HeadlessOptions& o) {
    // A render that names no MIDI input gets a virtual system. One that does name inputs needs the
    // real system, because StartFromOptions looks the names up in it.
    if (!o.Render.empty() && o.MidiInputs.empty()) return std::make_unique<midi::VirtualMidi>();
    return midi::createRtMidiSystem(
        startsWithNoCase(o.Audio, "JACK") ? midi::RtMidiApi::Jack : midi::RtMidiApi::Alsa, "Dolvane");
}

namespace {

// Works on an AudioHost of its own and starts no DolvaneHost, so no settings or project are
// involved. Returns 2 when the named driver is not found or cannot be selected.
int listDevices(const HeadlessOptions& o, const HeadlessContext& c) {
    audio::AudioHost audio(true);
    const std::vector<std::string>& drivers = audio.DriverNames();
    if (o.Audio.empty()) {
        std::fprintf(c.Out, "audio drivers:\n  None\n");
        for (const std::string& name : drivers) std::fprintf(c.Out, "  %s\n", name.c_str());
    } else {
        const int32_t d = findByName(drivers, o.Audio);
        std::string error;
        // For an unknown name the test stops at d < 0, so error stays empty and the message shows
        // the name alone; otherwise SetDriverIndex may supply the reason.
        if (d < 0 || !audio.SetDriverIndex(d, error)) {
            std::fprintf(c.Errors, "dolvane: no audio driver %s %s\n", o.Audio.c_str(), error.c_str());
            return 2;
        }
        audio::AudioDriver& driver = *audio.Driver();
        std::vector<std::string> outputs, inputs;
        for (int32_t ch = 0; ch < driver.OutputCount(); ++ch) outputs.push_back(driver.OutputName(ch));
        for (int32_t ch = 0; ch < driver.InputCount(); ++ch) inputs.push_back(driver.InputName(ch));
        std::fprintf(c.Out, "%s: %.0f Hz, %d frames a block\noutputs:\n",
                     drivers[static_cast<size_t>(d)].c_str(), driver.SampleRate(), driver.BufferSize());
        for (const ChannelItem& item : ChannelPairItems("Output", outputs))
            std::fprintf(c.Out, "  %-12s %s\n", item.Name.c_str(), item.Caption.c_str());
        std::fprintf(c.Out, "inputs:\n");
        for (const ChannelItem& item : ChannelPairItems("Input", inputs))
            std::fprintf(c.Out, "  %-12s %s\n", item.Name.c_str(), item.Caption.c_str());
    }
    std::unique_ptr<midi::MidiSystem> midi = MidiSystemFor(o);
    std::fprintf(c.Out, "MIDI inputs:\n");
    for (const std::string& name : midi->InputNames()) std::fprintf(c.Out, "  %s\n", name.c_str());
    return 0;
}

} // namespace

// Later options overwrite earlier ones, except --midi-in and --allow-plugin, which add up. On
// failure the options may be partly filled, even with the refused number, so a caller must not use
// them after false.
bool ParseHeadlessArgs(const std::vector<std::string>& args, HeadlessOptions& o, std::string& error) {
    for (size_t i = 0; i < args.size(); ++i) {
        const std::string& a = args[i];
        // An option that reads v below must also be named here; otherwise v stays empty and the
        // real value is parsed as the next argument.
        const bool takesValue = a == "--audio" || a == "--rate" || a == "--buffer" || a == "--midi-in" ||
                                a == "--song" || a == "--render" || a == "--seconds" || a == "--record" ||
                                a == "--format" || a == "--save-project" || a == "--allow-plugin";
        std::string v;
        if (takesValue) {
            if (i + 1 >= args.size()) {
                error = a + " needs a value";
                return false;
            }
            // The next argument is taken whatever it looks like: in "--song --run" the song is
            // called "--run" and RUN is not set.
            v = args[++i];
        }
        const std::string bad = "bad value for " + a + ": " + v;
        if (a == "--headless") {
            o.Headless = true;
        } else if (a == "--audio") {
            o.Audio = v;
        } else if (a == "--rate") {
            // The comma expression stores the message first and then returns false; the other
            // refusals below use the same form.
            if (!parseNumber(v, o.Rate) || o.Rate < 8000 || o.Rate > 768000) return error = bad, false;
        } else if (a == "--buffer") {
            // Even lengths from 2 to 8192 pass, so 256 is accepted and 255 refused.
            if (!parseNumber(v, o.Buffer) || o.Buffer < 2 || o.Buffer > 8192 || o.Buffer % 2 != 0)
                return error = bad, false;
        } else if (a == "--midi-in") {
            // Tested before the push, so the list never grows past four and StartFromOptions
            // writes at most MIDI.Input0 to MIDI.Input3.
            if (o.MidiInputs.size() >= 4) return error = "at most four MIDI inputs", false;
            o.MidiInputs.push_back(v);
        } else if (a == "--song") {
            o.Song = v;
        } else if (a == "--run") {
            o.Run = true;
        } else if (a == "--render") {
            o.Render = v;
        } else if (a == "--seconds") {
            // Zero is a valid length. Only the default of -1 means that no time was given, so
            // negative input has to be refused.
            if (!parseNumber(v, o.Seconds) || o.Seconds < 0.0 || o.Seconds > 86400.0)
                return error = bad, false;
        } else if (a == "--record") {
            o.Record = v;
        } else if (a == "--format") {
            static const char* const kFormats[] = {"pcm16", "pcm24", "pcm32", "float"};
            const auto found = std::find(std::begin(kFormats), std::end(kFormats), v);
            if (found == std::end(kFormats)) return error = bad, false;
            // The array position plus one, because 0 is kept for "use the setting": pcm16 gives 1
            // and float gives 4. The order of kFormats therefore matters.
            o.WaveIndex = static_cast<int32_t>(found - std::begin(kFormats)) + 1;
        } else if (a == "--save-project") {
            o.SaveProject = v;
        } else if (a == "--allow-plugin") {
            o.AllowedPlugins.push_back(v);
        } else if (a == "--list-devices") {
            o.ListDevices = true;
        } else if (a == "--help" || a == "-h") {
            // Only sets the flag; parsing goes on, and a bad option further along still makes the
            // call fail.
            o.Help = true;
        } else if (a.size() >= 2 && a[0] == '-' && a[1] == '-') {
            error = "unknown option " + a;
            return false;
        } else {
            // Whatever does not begin with two dashes lands here, including an unknown argument
            // with a single dash.
            o.HostArgs.push_back(a);
        }
    }
    // Paths are taken against the launch folder now; what the program stores is then relative to
    // the project's folder, never to wherever it was started.
    for (std::string* path : {&o.Song, &o.Render, &o.Record, &o.SaveProject}) *path = AbsolutePath(*path);
    // AbsolutePath returns an empty path unchanged, so options that were not given still read as
    // empty in the tests below.
    for (std::string& path : o.AllowedPlugins) path = AbsolutePath(path);
    if (!o.Render.empty()) {
        // Checked after the loop so that --seconds may stand before or after --render. The default
        // of -1 fails the test, while 0 passes.
        if (!(o.Seconds >= 0.0)) return error = "--render needs --seconds", false;
        if (!o.Record.empty())
            return error = "--render records by itself; --record is for real-time runs", false;
    }
    return true;
}

// Collects all overrides first and starts the host only once every driver and MIDI name has been
// found. A status of 2 therefore means that Start was not called, and -1 that it was.
int StartFromOptions(DolvaneHost& host, const HeadlessOptions& o, IHostDialogs& dialogs,
                     midi::MidiSystem& midi) {
    const bool render = !o.Render.empty();
    StartupOverrides overrides;
    if (render) {
        // A render fixes the driver and plays on the first pair only; the loops below set every
        // other output pair and all input pairs to None. --audio does not choose the driver here.
        overrides.Configuration = {{"ASIO.Driver", "Offline"}, {"ASIO.Output0", "Output1+2"}};
        for (int32_t k = 1; k < RealTimePath::kOutputPairs; ++k)
            overrides.Configuration["ASIO.Output" + std::to_string(k)] = "None";
        for (int32_t k = 0; k < RealTimePath::kInputPairs; ++k)
            overrides.Configuration["ASIO.Input" + std::to_string(k)] = "None";
        overrides.SteppedOffline = true;
        overrides.RenderInSwitch = true;
        // Rounded up to whole seconds plus one, so the figure always exceeds the take: 2.5 gives 4
        // and 10 gives 11.
        overrides.RecordingSeconds = static_cast<int32_t>(std::ceil(o.Seconds)) + 1;
    } else if (!o.Audio.empty()) {
        const int32_t d = findByName(host.Core().Audio.DriverNames(), o.Audio);
        // A negative index is an error only when the user did not ask for "None", which is
        // accepted here as running without a driver.
        if (d < 0 && !os::equalsNoCase(o.Audio, "None")) {
            dialogs.ShowError("No audio driver named " + o.Audio);
            return 2;
        }
        // Stores the full name from the driver list, not the possibly shortened text that was
        // typed.
        overrides.Configuration["ASIO.Driver"] =
            d < 0 ? "None" : host.Core().Audio.DriverNames()[static_cast<size_t>(d)];
        overrides.FirstOutputOnPair1 = true;
    }
    if (!o.MidiInputs.empty()) {
        const std::vector<std::string> names = midi.InputNames();
        for (size_t i = 0; i < o.MidiInputs.size(); ++i) {
            const int32_t d = findByPart(names, o.MidiInputs[i]);
            if (d < 0) {
                dialogs.ShowError("No MIDI input named " + o.MidiInputs[i]);
                return 2;
            }
            // The first --midi-in goes to MIDI.Input0, the second to MIDI.Input1, and so on, each
            // with the full device name.
            overrides.Configuration["MIDI.Input" + std::to_string(i)] = names[static_cast<size_t>(d)];
        }
    }
    // Both are 0 when not given. The parser refuses 0 from the user, so it cannot be mistaken for
    // a request.
    overrides.SampleRate = o.Rate;
    overrides.BufferSize = o.Buffer;
    // Has to come before Start, since the host arguments may name a project that loads one of
    // these plug-ins.
    for (const std::string& file : o.AllowedPlugins) host.Trust().TrustFile(file);

    host.Start(o.HostArgs, overrides);
    if (!o.Song.empty()) host.LoadSongCommand(o.Song);
    // RUN after a refused song would load it again only to refuse it a second time.
    if (o.Run && (o.Song.empty() || host.Sequencer().SongState() != kSongNone)) host.SekvoClick(true);
    if (!o.SaveProject.empty()) host.SaveProjectAs(o.SaveProject);
    host.ProcessCommands();
    return -1;
}

// A driver that is selected but whose engine is not running is reported as no audio. The flush
// makes the line appear at once even when the output is a pipe or a file.
void ReportAudio(DolvaneHost& host, std::FILE* out) {
    if (audio::AudioDriver* driver = host.Core().Audio.Driver();
        driver != nullptr && host.Core().Path.EngineRunning.load())
        std::fprintf(
            out, "running on %s: %.0f Hz, %d frames a block\n",
            host.Core().Audio.DriverNames()[static_cast<size_t>(host.Core().Audio.DriverIndex())].c_str(),
            driver->SampleRate(), driver->BufferSize());
    else
        std::fprintf(out, "running without audio\n");
    std::fflush(out);
}

int RunHeadless(const HeadlessOptions& o, const HeadlessContext& c) {
    if (o.ListDevices) return listDevices(o, c);
    const bool render = !o.Render.empty();
    // The host environment holds plain pointers to midi and dialogs. Both are declared before host
    // so that they are destroyed after it; keep that order.
    std::unique_ptr<midi::MidiSystem> midi = MidiSystemFor(o);
    HeadlessDialogs dialogs(c.Errors);

    HostEnvironment env;
    env.ProgramFolder = c.ProgramFolder;
    env.DataFolder = c.DataFolder;
    env.RegistryPath = c.RegistryPath;
    env.Midi = midi.get();
    env.ListAudioDevices = !render;
    env.Dialogs = &dialogs;
    env.Stop = c.Stop;
    env.MakeSequencer = [](ISequencerHost& h) { return std::make_unique<Sequencer>(h); };
    DolvaneHost host(env);

    // A status of 0 or more ends the run before the host was started, which is why FormClose is
    // not called on this path.
    if (const int status = StartFromOptions(host, o, dialogs, *midi); status >= 0) return status;

    RealTimePath& path = host.Core().Path;
    if (render) {
        // The command line's format wins; 0 falls back to the recorder's own setting.
        const int32_t waveIndex = o.WaveIndex > 0 ? o.WaveIndex : host.Core().Recorder.WaveIndex;
        auto* driver = dynamic_cast<audio::OfflineDriver*>(host.Core().Audio.Driver());
        // The cast gives null when there is no driver or it is another kind, and only an
        // OfflineDriver can be stepped here. This failure and the one below only show an error:
        // the closing steps still run, and the recorded error turns the status into 2.
        if (driver == nullptr || !path.EngineRunning.load()) {
            dialogs.ShowError("The Offline driver does not run.");
        } else if (const int64_t frames = std::llround(o.Seconds * host.Core().Audio.SampleRate());
                   !host.BeginRecording(o.Render, waveIndex, frames)) {
            dialogs.ShowError("Cannot record " + o.Render);
        } else {
            // Whole blocks are rendered; the take ends at the frame asked.
            const int64_t block = std::max(1, path.BlockLength());
            // Rounds up: 2.5 s at 44100 Hz is 110250 frames, and with blocks of 512 that makes 216
            // blocks or 110592 frames. The minimum of 1 above prevents a division by zero.
            const int64_t blocks = (frames + block - 1) / block;
            // A stop request or a halted engine ends the loop early; StopRecording below still
            // closes the take.
            for (int64_t b = 0; b < blocks && path.EngineRunning.load() && !(c.Stop && c.Stop->load()); ++b) {
                driver->Step();
                // Commands are handled after blocks 0, 64, 128 and so on, and again after the take
                // is closed.
                if (b % 64 == 0) host.ProcessCommands();
            }
            host.StopRecording();
        }
        host.ProcessCommands();
        host.FormClose();
        return dialogs.Errors.empty() ? 0 : 2;
    }

    ReportAudio(host, c.Out);
    if (!o.Record.empty()) {
        const int32_t waveIndex = o.WaveIndex > 0 ? o.WaveIndex : host.Core().Recorder.WaveIndex;
        // A recording that cannot begin does not end the run; it goes on without a take and exits
        // with 2.
        if (!host.BeginRecording(o.Record, waveIndex)) dialogs.ShowError("Cannot record " + o.Record);
    }
    using Clock = std::chrono::steady_clock;
    // The steady clock keeps the run length and the idle ticks unaffected by changes to the system
    // time.
    const auto started = Clock::now();
    auto nextIdle = started + std::chrono::milliseconds(kIdleMs);
    // Starts as true when nothing is to be recorded, so the message below is never printed then.
    bool takeReported = o.Record.empty();
    for (;;) {
        if (c.Stop != nullptr && c.Stop->load()) break;
        // Said once the first block is in the take: from then on a stop leaves a file.
        if (!takeReported && host.Core().Recorder.RecordedFrames() > 0) {
            std::fprintf(c.Out, "recording into %s\n", o.Record.c_str());
            std::fflush(c.Out);
            takeReported = true;
        }
        // The default of -1 switches this test off, and only Stop ends the loop.
        if (o.Seconds >= 0.0 && std::chrono::duration<double>(Clock::now() - started).count() >= o.Seconds)
            break;
        const auto wait =
            std::chrono::duration_cast<std::chrono::milliseconds>(nextIdle - Clock::now()).count();
        // With 30 ms left until the tick the limit is 30; when the tick is overdue the difference
        // is negative and becomes 0. The cap ensures that a wait for mail does not hold up the
        // stop and time tests for long.
        host.Core().Mailbox.Wait(static_cast<int32_t>(std::clamp<int64_t>(wait, 0, kIdleMs)));
        host.ProcessCommands();
        if (Clock::now() >= nextIdle) {
            host.IdleTimerTick();
            // Advances from the planned time, not from now, so the ticks do not drift. If the tick
            // due at 100 ms is only reached at 350, those for 200 and 300 follow on the next
            // passes without waiting.
            nextIdle += std::chrono::milliseconds(kIdleMs);
        }
    }
    // The take is closed before the shutdown below begins.
    if (host.Core().Recorder.Recording()) host.StopRecording();
    // A signal or the end of the time shuts down like Exit; nothing here can answer a refusal.
    if (!host.ExitClick()) host.FormClose();
    host.ProcessCommands();
    if (host.Core().MustEndAtOnce()) {
        // A thread is still inside a plug-in, or the plug-ins were left open: no destructor may
        // run under them.
        std::fflush(nullptr);
        // _Exit runs no destructors or atexit handlers and need not write out buffered streams,
        // hence the flush before it. An abandoned thread gives 2 even when no error was shown.
        std::_Exit(host.Core().Abandoned.load() || !dialogs.Errors.empty() ? 2 : 0);
    }
    return dialogs.Errors.empty() ? 0 : 2;
}

} // namespace dv
