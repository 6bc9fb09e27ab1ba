// The host's real-time path: the cost of one driver block (256 samples) through the buffer switch,
// MIDI frames of 256 and 32, oversampling off and on, beside the same plug-in's bare
// processReplacing of the block; and the MIDI-to-audio latency and its jitter on a JACK server
// with the dummy driver (a note sent through JACK MIDI until its sound arrives at a JACK client).
#include <benchmark/benchmark.h>

#include "host/audio/HostCore.h"
#include "platform/jackprobe/JackProbe.h"
#include "platform/midi/RtMidiSystem.h"
#include "platform/midi/VirtualMidi.h"

#include <algorithm>
#include <chrono>
#include <cmath>
#include <thread>
#include <vector>

namespace {

constexpr const char* kSynth = "/usr/lib/vst/amsynth_vst.so";
constexpr int32_t kBlock = 256;

// Zero picks amsynth and any other value the test plug-in, for both benchmarks that take this
// argument.
const char* pluginOf(int64_t which) {
    return which == 0 ? kSynth : DV_TEST_PLUGIN;
}

// Arg: 0 amsynth, 1 the test plug-in (next to no work of its own: what remains is the host's).
void BarePlugin(benchmark::State& state) {
    dv::TVstHost host;
    dv::TVstPlugin& p = host.VstPlugins(0);
    host.SetBlockSize(kBlock);
    host.VstTimeInfo.SetSampleRate(48000.0);
    p.LoadPluginDll(pluginOf(state.range(0)));
    p.SetActive(true);
    // A note-on for key 60 at velocity 100, sent once before timing. No note-off follows, so the
    // timed blocks run with the key held.
    vst::VstMidiEvent on{
        vst::kVstMidiType, sizeof(vst::VstMidiEvent), 0, 0, 0, 0, {char(0x90), 60, 100, 0}, 0, 0, 0, 0};
    // Stands in for vst::VstEvents through the cast below, so its fields must keep that layout:
    // count, reserved, then event pointers. The count of 1 means the null second pointer is not an
    // event.
    struct {
        int32_t n;
        intptr_t reserved;
        vst::VstEvent* e[2];
    } list{1, 0, {reinterpret_cast<vst::VstEvent*>(&on), nullptr}};
    p.ProcessEvents(reinterpret_cast<vst::VstEvents*>(&list));
    std::vector<float> in(2 * kBlock), out(2 * kBlock);
    // Each vector holds two channels end to end: samples 0 to 255, then 256 to 511.
    float* ins[2] = {in.data(), in.data() + kBlock};
    float* outs[2] = {out.data(), out.data() + kBlock};
    for (auto _ : state) p.ProcessReplacing(ins, outs, kBlock);
    state.SetItemsProcessed(state.iterations() * kBlock);
}

// The arguments are MIDI frame, oversampling and plug-in, in the order of ArgNames at the
// registration. One iteration is one driver step, counted as 256 items like the bare run, so the
// two rates compare directly.
void ThroughPath(benchmark::State& state) {
    midi::VirtualMidi midi;
    dv::HostCore core(midi, false);
    core.Audio.Offline().mode = audio::OfflineMode::Stepped;
    core.Audio.Offline().bufferSize = kBlock;
    core.Path.Settings.Threading = 0; // the switch renders: the whole path on one thread
    core.Path.Settings.Frame = static_cast<int32_t>(state.range(0));
    core.Path.OutputSelection[0] = 1;
    core.LoadSlot(0, pluginOf(state.range(2)));
    std::string error;
    core.StartDriver(0, error);
    core.Path.SetOversampling(state.range(1) != 0, error);
    // Step belongs to the offline driver, so driver 0 started above has to be that type.
    auto& driver = *dynamic_cast<audio::OfflineDriver*>(core.Audio.Driver());
    // The same note as in BarePlugin, packed low byte first: 0x90 status, 0x3C key 60, 0x64
    // velocity 100.
    core.Midi.HostMidiIn(0x643C90, 0, 0);
    // Untimed steps, so the note's start stays out of the measurement.
    for (int i = 0; i < 4; ++i) driver.Step();
    for (auto _ : state) driver.Step();
    state.SetItemsProcessed(state.iterations() * kBlock);
    state.counters["frame"] = static_cast<double>(core.Path.MidiFrameSize());
    state.counters["oversampling"] = static_cast<double>(core.Path.OversampleShift());
}

// One run of 24 notes; reports the mean latency and the spread in samples at 48 kHz, 256-sample periods.
void JackMidiToAudio(benchmark::State& state) {
    audio::JackServer server;
    std::string error;
    if (!server.Start("dv-bench", 48000, kBlock, 2, 2, error)) {
        state.SkipWithError(error.c_str());
        return;
    }
    audio::JackProbe probe;
    // 960000 samples are 20 s at 48 kHz; the sleeps of one run add up to about 2.6 s (24 times 110
    // ms).
    probe.Open("probe", 1, 48000 * 20, error);
    auto midi = midi::createRtMidiSystem(midi::RtMidiApi::Jack, "Dolvane");
    dv::HostCore core(*midi);
    core.Path.Settings.Frame = static_cast<int32_t>(state.range(0));
    core.Path.OutputSelection[0] = 1;
    core.LoadSlot(0, DV_TEST_PLUGIN);
    core.StartDriver(core.Audio.FindDriver("JACK"), error);
    const auto& names = core.Inputs[0]->DeviceNames();
    for (size_t i = 0; i < names.size(); ++i)
        if (names[i].find(probe.MidiPortName()) != std::string::npos)
            core.Inputs[0]->Open(static_cast<int32_t>(i));
    const auto outputs = probe.Ports("Dolvane.*:outport", true);
    if (outputs.empty() || !probe.Connect(outputs[0], probe.InputPortName(0))) {
        state.SkipWithError("cannot connect");
        return;
    }
    std::vector<double> latencies;
    // True when the last two blocks (512 samples, about 10.7 ms) stay within 0.001 of zero. An
    // empty recording counts as not silent.
    auto silentTail = [&] {
        const auto& s = probe.Samples(0);
        const int64_t end = probe.Recorded();
        for (int64_t i = std::max<int64_t>(end - 2 * kBlock, 0); i < end; ++i)
            if (std::fabs(s[static_cast<size_t>(i)]) > 1e-3f) return false;
        return end > 0;
    };
    for (auto _ : state) {
        for (int n = 0; n < 24; ++n) {
            probe.SendAtNextCycle(0x80, 60, 0);
            std::this_thread::sleep_for(std::chrono::milliseconds(50));
            // A skipped round adds no latency, so the "notes" counter can end below 24.
            if (!silentTail()) continue; // a note still sounds: not a clean start
            probe.SendAtNextCycle(0x90, 60, 100);
            std::this_thread::sleep_for(std::chrono::milliseconds(60));
            const int64_t sent = probe.SentFrame();
            if (sent < 0) continue;
            const auto& s = probe.Samples(0);
            // Sample i was recorded at frame first + i, which puts recording and send time on one
            // clock. With first 1000 and sent 5000 the search starts at index 4000; sound at index
            // 4600 gives 1000 + 4600 - 5000 = 600 samples.
            const int64_t first = probe.FirstFrameTime(), recorded = probe.Recorded();
            for (int64_t i = std::max<int64_t>(sent - first, 0); i < recorded; ++i)
                if (std::fabs(s[static_cast<size_t>(i)]) > 1e-3f) {
                    latencies.push_back(double(first + i - sent));
                    break;
                }
        }
    }
    state.counters["underruns"] = double(core.Path.Underruns.load());
    state.counters["running"] = core.Path.EngineRunning.load() ? 1.0 : 0.0;
    core.Shutdown();
    probe.Close();
    // The mean, the extremes and the median below all need at least one value.
    if (latencies.empty()) {
        state.SkipWithError("no sound arrived");
        return;
    }
    double mean = 0.0;
    for (double l : latencies) mean += l;
    mean /= double(latencies.size());
    double var = 0.0;
    for (double l : latencies) var += (l - mean) * (l - mean);
    const auto [lo, hi] = std::minmax_element(latencies.begin(), latencies.end());
    state.counters["latency_samples"] = mean;
    // 48 samples make a millisecond, so 600 samples read as 12.5 ms.
    state.counters["latency_ms"] = mean / 48.0;
    // Divides by the full count: latencies 500 and 700 give a deviation of 100.
    state.counters["jitter_sd_samples"] = std::sqrt(var / double(latencies.size()));
    std::vector<double> sorted = latencies;
    std::sort(sorted.begin(), sorted.end());
    // With an even count this is the upper middle value: index 12 of 24.
    state.counters["median_samples"] = sorted[sorted.size() / 2];
    state.counters["min"] = *lo;
    state.counters["max"] = *hi;
    state.counters["notes"] = double(latencies.size());
}

} // namespace

BENCHMARK(BarePlugin)->Arg(0)->Arg(1)->Unit(benchmark::kMicrosecond);
BENCHMARK(ThroughPath)
    ->ArgsProduct({{256, 32}, {0, 1}, {0, 1}})
    ->ArgNames({"frame", "oversampling", "plugin"})
    ->Unit(benchmark::kMicrosecond);
// One iteration already plays all 24 notes, so the count is fixed at one.
BENCHMARK(JackMidiToAudio)->Arg(-1)->Arg(32)->Iterations(1)->UseRealTime()->Unit(benchmark::kMillisecond);
