/*
 * Plays a note list and optional live MIDI through the host's audio path and prints how the run
 * went. NotePlayer feeds the path from the render side, while runRealTime prepares the core, then
 * loops over the mailbox until the time is up or the engine stops. Both sides meet in the core:
 * the loop reads the path's counters and does not render itself. Errors while preparing return 2;
 * a recording that fails or an engine that stops returns 3.
 */
#include "tools/vsthost/RealTimeRun.h"

#include "host/audio/HostCore.h"
#include "host/audio/VstHostError.h"
#include "platform/midi/RtMidiSystem.h"
#include "platform/midi/VirtualMidi.h"
#include "platform/os/Time.h"

#include <algorithm>
#include <chrono>
#include <cmath>
#include <cstdio>
#include <thread>

namespace vsthost {

namespace {

// Plays the note list from the render path: every tick queues the events due in its frame.
class NotePlayer final : public dv::ISongPlayer {
public:
    // Packs each event with the status in the lowest byte, then key and velocity: key 60 at
    // velocity 100 on channel 0 is 0x643C90. Seconds become frames here once and for all, so rate
    // must be the one the driver runs at. Later tempo and rate calls are ignored.
    NotePlayer(dv::HostMidi& midi, const std::vector<Note>& notes, double rate) : midi_(midi) {
        for (const Note& n : notes) {
            events_.push_back({std::llround(n.start * rate), uint32_t(0x90 | n.channel) |
                                                                 uint32_t(n.key) << 8 |
                                                                 uint32_t(n.velocity) << 16});
            if (n.end >= 0.0)
                events_.push_back(
                    {std::llround(n.end * rate), uint32_t(0x80 | n.channel) | uint32_t(n.key) << 8});
        }
        std::stable_sort(events_.begin(), events_.end(),
                         [](const Timed& a, const Timed& b) { return a.at < b.at; });
    }
    bool SongLoaded() const override { return true; }
    void SequencerTick(int32_t count) override {
        // With 256 frames played and a tick of 128, an event at frame 300 is queued at offset 44.
        // Sorted order lets the loop stop at the first event that is not yet due.
        while (next_ < events_.size() && events_[next_].at < played_ + count) {
            midi_.QueueSequencerMidi(events_[next_].message, 0x00,
                                     static_cast<int32_t>(events_[next_].at - played_));
            ++next_;
        }
        // Moved on only after the loop, because the offsets above count from the start of this
        // tick.
        played_ += count;
    }
    int64_t SongSampleCounter() const override { return played_; }
    void SetSongTempo(double) override {}
    void SetSongSampleRate(double) override {}

private:
    struct Timed {
        int64_t at;
        uint32_t message;
    };
    dv::HostMidi& midi_;
    std::vector<Timed> events_;
    size_t next_ = 0;
    int64_t played_ = 0;
};

struct PrintedErrors final : dv::IHostServices {
    void ShowHostError(const std::string& text) override {
        std::fprintf(stderr, "vsthost: %s\n", text.c_str());
    }
};

double decibels(float level) {
    // Silence is answered directly rather than through the logarithm; a level of 0.5 gives about
    // -6.0.
    return level > 0.0f ? 20.0 * std::log10(level) : -INFINITY;
}

} // namespace

void listDevices() {
    audio::AudioHost audio(true);
    std::printf("audio drivers:\n");
    for (const std::string& name : audio.DriverNames()) std::printf("  %s\n", name.c_str());
    for (auto api : {midi::RtMidiApi::Jack, midi::RtMidiApi::Alsa}) {
        // Each interface gets its own system, which is gone again before the next one is created.
        auto system = midi::createRtMidiSystem(api, "vsthost");
        const char* label = api == midi::RtMidiApi::Jack ? "JACK" : "ALSA";
        std::printf("%s MIDI inputs:\n", label);
        for (const std::string& name : system->InputNames()) std::printf("  %s\n", name.c_str());
        std::printf("%s MIDI outputs:\n", label);
        for (const std::string& name : system->OutputNames()) std::printf("  %s\n", name.c_str());
    }
}

int runRealTime(const RealTimeOptions& o) {
    const bool offline = o.audio == "offline";
    // Without a MIDI input no MIDI system is asked for its devices.
    std::unique_ptr<midi::MidiSystem> midiSystem =
        o.midiIn.empty() ? std::make_unique<midi::VirtualMidi>()
                         : midi::createRtMidiSystem(
                               o.audio == "jack" ? midi::RtMidiApi::Jack : midi::RtMidiApi::Alsa, "vsthost");
    // midiSystem is declared before core and therefore outlives it.
    dv::HostCore core(*midiSystem, !offline);
    PrintedErrors errors;
    core.Services = &errors;
    core.Audio.SetClientName("vsthost");
    core.Audio.SetPreferredBlockSize(o.block);
    audio::OfflineSettings& off = core.Audio.Offline();
    off.sampleRate = o.rate;
    off.bufferSize = o.block;
    off.mode = o.fast ? audio::OfflineMode::Fast : audio::OfflineMode::Clocked;
    core.Path.Settings.Frame = o.frame;
    core.Path.OutputSelection[0] = 1;
    core.Path.CountStalls = true; // a test host: where a slow block came from is worth two calls a block

    // An offline run keeps index 0 and searches for no device.
    int32_t driver = 0;
    if (!offline) {
        // Only "jack" and "alsa" are compared; any other name that is not "offline" leads to
        // PulseAudio.
        const char* prefix = o.audio == "jack" ? "JACK" : o.audio == "alsa" ? "ALSA" : "PulseAudio";
        driver = core.Audio.FindDriver(prefix);
        if (driver < 0) {
            std::fprintf(stderr, "vsthost: no %s device\n", prefix);
            return 2;
        }
    }
    // Slot 0 is required, the other two are filled only if named. A named effect that fails to
    // load ends the run just as the main plug-in does.
    try {
        core.LoadSlot(0, o.plugin);
        if (!o.fx1.empty()) core.LoadSlot(1, o.fx1);
        if (!o.fx2.empty()) core.LoadSlot(2, o.fx2);
    } catch (const dv::VstHostError& e) {
        std::fprintf(stderr, "vsthost: %s\n", e.what());
        return 2;
    }
    if (!o.midiIn.empty()) {
        const auto& names = core.Inputs[0]->DeviceNames();
        // Takes the first name that contains the text, with case respected: "Keys" among "Port A"
        // and "Keys B" gives index 1.
        auto found = std::find_if(names.begin(), names.end(), [&](const std::string& n) {
            return n.find(o.midiIn) != std::string::npos;
        });
        if (found == names.end()) {
            std::fprintf(stderr, "vsthost: no MIDI input named %s\n", o.midiIn.c_str());
            return 2;
        }
        try {
            core.Inputs[0]->Open(static_cast<int32_t>(found - names.begin()));
        } catch (const std::exception& e) {
            std::fprintf(stderr, "vsthost: %s\n", e.what());
            return 2;
        }
    }
    std::string error;
    // The driver is chosen before the player is built, because the player converts seconds with
    // the rate read from core.Audio. A note at 0.5 s is frame 24000 at 48000 Hz but 22050 at 44100
    // Hz.
    if (!core.Audio.SetDriverIndex(driver, error)) {
        std::fprintf(stderr, "vsthost: %s\n", error.c_str());
        return 2;
    }
    NotePlayer player(core.Midi, o.notes, core.Audio.SampleRate());
    // Set before the driver starts, so that the first blocks already find the notes.
    core.SetSongPlayer(&player);
    if (!core.StartDriver(driver, error)) {
        std::fprintf(stderr, "vsthost: %s\n", error.c_str());
        return 2;
    }
    // Unpaced, the take holds exactly the time asked, however far the driver runs before it stops.
    const bool fast = offline && o.fast;
    // 10 s at 48000 Hz make 480000 frames. Paced runs pass 0 and are ended by the clock in the
    // loop below.
    const int64_t takeFrames = fast ? std::llround(o.seconds * core.Audio.SampleRate()) : 0;
    if (!o.record.empty() && !core.Recorder.StartRecording(o.record, o.waveIndex, takeFrames)) {
        std::fprintf(stderr, "vsthost: cannot record\n");
        return 3;
    }
    // The fast driver may have played a while before the recorder was ready: the length counts
    // from here.
    const int64_t startSamples = core.Path.SamplesRendered.load();
    const double rate = core.Audio.SampleRate();
    const auto started = std::chrono::steady_clock::now();
    auto elapsed = [&] {
        return std::chrono::duration<double>(std::chrono::steady_clock::now() - started).count();
    };
    for (;;) {
        core.Mailbox.Wait(fast ? 1 : 10);
        core.ProcessCommands();
        const double played = double(core.Path.SamplesRendered.load() - startSamples) / rate;
        // Three ways to finish: a paced run goes by wall time, a fast one that records by the
        // frames the recorder holds, and a fast one without a recorder by the audio rendered since
        // startSamples.
        const bool done = !fast                       ? elapsed() >= o.seconds
                          : core.Recorder.Recording() ? core.Recorder.RecordedFrames() >= takeFrames
                                                      : played >= o.seconds;
        if (done || !core.Path.EngineRunning.load()) break;
    }
    // Read before the core is shut down below, so that it tells of an engine that stopped by
    // itself.
    const bool failed = !core.Path.EngineRunning.load();
    if (core.Recorder.Recording()) {
        // The recorder receives the quiescing step as a callback and runs it at the point of its
        // own choosing. If stopping fails, the figures below are not printed.
        if (!core.Recorder.StopRecording([&] { return core.Path.QuiesceRealTime(1000); }, rate, error)) {
            std::fprintf(stderr, "vsthost: %s\n", error.c_str());
            return 3;
        }
        std::printf("wrote %s\n", o.record.c_str());
    }
    // Measured after the recorder has stopped, so a fast run may report more audio than was asked
    // for.
    const double wall = elapsed();
    const double played = double(core.Path.SamplesRendered.load() - startSamples) / rate;
    std::printf("driver %s: %.0f Hz, %d frames a block, MIDI frames of %d\n",
                core.Audio.DriverNames()[static_cast<size_t>(driver)].c_str(), rate, core.Path.BlockLength(),
                core.Path.MidiFrameSize());
    std::printf("rendered %.3f s in %.3f s (%d blocks, %lld late), peak %.1f / %.1f dBFS\n", played, wall,
                core.Path.BlockCount.load(), static_cast<long long>(core.Path.Underruns.load()),
                decibels(core.Path.PeakLeft.load()), decibels(core.Path.PeakRight.load()));
    // Ticks become milliseconds through the counter's frequency. The second figure is the time one
    // block lasts: 256 frames at 48000 Hz are 5.333 ms, and a slower block misses its time.
    std::printf(
        "slowest block %.3f ms of %.3f; %lld blocks waited, %lld took a page fault (first: block %d)\n",
        double(core.Path.SlowestBlockTicks.load()) * 1000.0 / double(os::counterFrequency()),
        1000.0 * core.Path.BlockLength() / rate, static_cast<long long>(core.Path.BlocksThatWaited.load()),
        static_cast<long long>(core.Path.BlocksThatFaulted.load()), core.Path.FirstStalledBlock.load());
    core.Shutdown();
    // The loop that handled commands has ended, so any that the shutdown leaves behind get their
    // turn here.
    core.ProcessCommands();
    return failed ? 3 : 0;
}

} // namespace vsthost
