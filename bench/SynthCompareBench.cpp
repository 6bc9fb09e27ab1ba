// The engine against two other synthesizers on one score: 1, 8, 16 and 64 held notes of a
// two-oscillator, filtered, enveloped patch at 48 kHz in 256-frame blocks, each plug-in loaded by
// the test host and driven by the same lean host loop (LeanRender). Prints how many times faster
// than real time each renders, by the wall clock and by the process's CPU time (getrusage: every
// thread of the process, so machine load does not enter it and worker threads do), and the
// engine's CPU ratio to the others.
//
// Mervalunda plays its default patch (two oscillators, a ladder filter with its envelope, the
// amplifier envelope); amsynth and ZynAddSubFX play the patches they open with, amsynth with its
// polyphony raised to 64 (its configuration gives 16). Up to 16 notes the engine runs its
// single-engine mode (16 voices); 64 notes need its multi mode, where they go to parts 1 to 4: a
// project chunk gives each of those parts the default patch and 16 voices (one engine per part,
// three on worker threads).
//
// `--patch FILE` plays FILE in place of the default patch (bench/patches/FourLanes.zq sounds all four
// lanes): the library is copied into a private folder with FILE as the patch beside it.
//
// `--rows` prints the engine's table by patch instead (the rows of SynthCompareRows.h: the shipped
// patches as they are, the patches of bench/patches, wired FM, every oscillator mode, the sample and
// grain oscillators, muted generators) at 8 and 16 held notes, each timed beside its own amsynth
// run, the CPU time per voice as a ratio to amsynth's (the median of 5 renders each), then the same
// 16 notes as 4 parts of 4 voices against one part of 16 (multi mode) and the default patch in
// 1-frame blocks against 256-frame blocks.
// `--once ROW NOTES SECONDS` renders one side of one row once and prints nothing (the ROW names
// are those --rows prints in brackets): scripts/voice-step-instructions counts its instructions.
//
// A row is valid only when the same notes sound on every side: before timing, each plug-in plays
// the chord with the notes started one after another, lowest first and then highest first, and the
// lowest note of each part must sound in the last second: its pitch there stands 10 dB above the
// same chord without it - a synthesizer out of voices drops the oldest or refuses the newest, and
// either is the lowest in one of the orders. Invalid cells are marked "!" and left out of the
// ratios.
#include <algorithm>
#include <chrono>
#include <cmath>
#include <complex>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <random>
#include <string>
#include <vector>

#include "bench/SynthCompareRows.h"
#include "engine/plugin/MultiChunk.h"
#include "platform/os/Cpu.h"
#include "platform/os/Time.h"
#include "platform/vst2/AEffect.h"
#include "platform/vst2/VstTypes.h"
#include "tools/vsthost/PluginHost.h"

namespace {

constexpr double kRate = 48000.0;
constexpr int32_t kBlock = 256;
constexpr uint32_t kRenderMxcsr = 0x9FC0; // all exceptions masked, flush to zero, denormals are zero
constexpr int kCounts[] = {1, 8, 16, 64};
// The notes start a quarter second in, on every side: in the engine's multi mode, notes sent in the
// first blocks after a project chunk do not always all sound (the oldest note of a worker part was
// lost in 2 of 6 checks), which would make the 64-note row invalid by chance.
constexpr double kLeadIn = 0.25;

struct Peer {
    const char* Name;
    std::string Path;
    bool Engine; // ours: the settings folder chooses its mode
};

// How the engine plays a row: its patch file (empty: the default beside the library), in how many
// parts of how many voices, in which block size. Other peers take the block size only.
struct Side {
    std::string Patch;
    int Parts = 1;
    int Voices = 16;
    int32_t Block = kBlock;
    bool Multi = false; // the engine's multi mode
};

// count held notes, distinct keys spread over five octaves from C2 (64 notes: a semitone apart);
// with `parts`, note k goes to channel k % parts.
std::vector<vsthost::Note> HeldNotes(int count, int parts) {
    std::vector<vsthost::Note> notes;
    for (int k = 0; k < count; ++k) {
        vsthost::Note n;
        n.start = kLeadIn;
        n.key = 36 + (count == 1 ? 24 : k * std::max(60, count) / count);
        n.velocity = 100;
        n.channel = k % parts;
        notes.push_back(n);
    }
    return notes;
}

int PartsFor(const Peer& peer, int count) {
    return peer.Engine && count > 16 ? 4 : 1;
}

// The library the engine side loads (a private copy with `--patch`).
std::string engineLibrary = MV_ENGINE_LIBRARY;

// The engine's setup for the side's parts: each plays its patch with its voices, as a host's
// project would restore it.
std::vector<uint8_t> EngineChunk(const Side& side) {
    mv::MultiChunkData data;
    const std::string patch =
        !side.Patch.empty()
            ? side.Patch
            : (std::filesystem::path(engineLibrary).parent_path() / "MervalundaPatches" / "Mervalunda.zq")
                  .string();
    for (int n = 0; n < side.Parts; ++n) {
        mv::ChunkPart p;
        p.PartId = n;
        p.LastVoice = side.Voices - 1;
        p.Path = patch;
        data.Parts.push_back(p);
    }
    std::vector<uint8_t> bytes;
    mv::EncodeMultiChunk(data, 8, false, bytes);
    return bytes;
}

struct Timing {
    double Wall = 0.0, Cpu = 0.0; // times real time
    float PeakDb = -999.0f;
    bool Ok = false;
};

// The score's MIDI events and the frames they fall on; within one frame a release goes before a
// new start, so a repeated key sounds again.
struct FrameEvent {
    int64_t Frame;
    vst::VstMidiEvent Midi;
};

std::vector<FrameEvent> ScoreEvents(const std::vector<vsthost::Note>& notes, int64_t totalFrames) {
    std::vector<FrameEvent> events;
    auto add = [&](double at, int status, const vsthost::Note& n, int velocity) {
        const int64_t frame = std::llround(at * kRate);
        if (frame >= totalFrames) return;
        FrameEvent e{frame, {}};
        e.Midi.type = vst::kVstMidiType;
        e.Midi.byteSize = sizeof(vst::VstMidiEvent);
        e.Midi.midiData[0] = static_cast<char>(status | n.channel);
        e.Midi.midiData[1] = static_cast<char>(n.key);
        e.Midi.midiData[2] = static_cast<char>(velocity);
        events.push_back(e);
    };
    for (const vsthost::Note& n : notes) {
        add(n.start, 0x90, n, n.velocity);
        if (n.end >= 0.0) add(n.end, 0x80, n, 0);
    }
    std::stable_sort(events.begin(), events.end(), [](const FrameEvent& a, const FrameEvent& b) {
        if (a.Frame != b.Frame) return a.Frame < b.Frame;
        return (a.Midi.midiData[0] & 0xF0) == 0x80 && (b.Midi.midiData[0] & 0xF0) != 0x80;
    });
    return events;
}

// Plays the notes as a lean host does, the plug-in's calls alone timed: per block one
// effProcessEvents when MIDI falls in it and one processReplacing, written straight into the
// render's channels, and the time record's position moved on. A host's own per-block work
// (clearing, copying, rebuilding the time record) would count against the plug-in and weigh most
// in small blocks. The first two outputs go to `audio`, interleaved once the clock has stopped.
bool LeanRender(vsthost::PluginHost& host, const std::vector<vsthost::Note>& notes, int32_t block,
                double seconds, vsthost::WavData& audio, Timing& t, std::string& error) {
    vst::AEffect* e = host.effect();
    if (e == nullptr || e->processReplacing == nullptr || (e->flags & vst::effFlagsCanReplacing) == 0) {
        error = "the plug-in cannot process with replacing";
        return false;
    }
    const int64_t totalFrames = std::llround(seconds * kRate);
    const int numInputs = std::max(e->numInputs, 0), numOutputs = std::max(e->numOutputs, 0);
    std::vector<std::vector<float>> inputs(size_t(numInputs), std::vector<float>(size_t(block), 0.0f));
    std::vector<std::vector<float>> outputs(size_t(numOutputs),
                                            std::vector<float>(size_t(totalFrames), 0.0f));
    std::vector<float*> in, out(static_cast<size_t>(numOutputs), nullptr);
    for (auto& b : inputs) in.push_back(b.data());
    std::vector<FrameEvent> events = ScoreEvents(notes, totalFrames);
    std::vector<intptr_t> listStorage(2 + events.size() + 1, 0); // the record's head, then the pointers
    auto* list = reinterpret_cast<vst::VstEvents*>(listStorage.data());
    auto** slots = reinterpret_cast<vst::VstEvent**>(listStorage.data() + 2);
    vst::VstTimeInfo* time = host.timeInfo();
    const double ppqPerFrame = time->tempo / 60.0 / kRate;
    // Rendered unpaced: an offline render, which a plug-in may take its time over.
    host.setProcessLevel(vst::kVstProcessLevelOffline);

    // The render thread runs in the mode our host and Ardour 7 give their audio threads (flush to
    // zero, denormals are zero): a plug-in that renders in it writes no MXCSR at each call, which
    // in 1-frame blocks costs more than the host's whole loop.
    os::MxcsrGuard renderMode(kRenderMxcsr);
    const double cpu = os::processCpuSeconds();
    const auto wall = std::chrono::steady_clock::now();
    // The channels' pointers move on by a block after each call; the next event's frame is looked
    // at once a block.
    for (int c = 0; c < numOutputs; ++c) out[size_t(c)] = outputs[size_t(c)].data();
    size_t next = 0;
    int64_t nextFrame = events.empty() ? totalFrames : events[0].Frame;
    for (int64_t pos = 0; pos < totalFrames; pos += block) {
        const int32_t frames = int32_t(std::min<int64_t>(block, totalFrames - pos));
        time->samplePos = double(pos);
        time->ppqPos = double(pos) * ppqPerFrame;
        if (nextFrame < pos + frames) {
            int32_t count = 0;
            for (; next < events.size() && events[next].Frame < pos + frames; ++next) {
                events[next].Midi.deltaFrames = int32_t(events[next].Frame - pos);
                slots[count++] = reinterpret_cast<vst::VstEvent*>(&events[next].Midi);
            }
            nextFrame = next < events.size() ? events[next].Frame : totalFrames;
            list->numEvents = count;
            host.dispatch(vst::effProcessEvents, 0, 0, list);
        }
        e->processReplacing(e, in.data(), out.data(), frames);
        // Two channels at a time: the vector loop the compiler makes of it sets up at every call,
        // which in blocks of one frame counts against the plug-in.
        int c = 0;
        for (; c + 2 <= numOutputs; c += 2) {
            out[size_t(c)] += frames;
            out[size_t(c) + 1] += frames;
        }
        if (c < numOutputs) out[size_t(c)] += frames;
    }
    const double wallSeconds = std::chrono::duration<double>(std::chrono::steady_clock::now() - wall).count();
    const double cpuSeconds = os::processCpuSeconds() - cpu;
    host.setProcessLevel(vst::kVstProcessLevelUnknown);

    const int channels = std::min(numOutputs, 2);
    audio = vsthost::WavData{};
    audio.channels = std::max(channels, 1);
    audio.sampleRate = int(std::lround(kRate));
    audio.samples.assign(size_t(totalFrames) * size_t(audio.channels), 0.0f);
    float peak = 0.0f;
    for (int c = 0; c < channels; ++c)
        for (int64_t i = 0; i < totalFrames; ++i) {
            const float s = outputs[size_t(c)][size_t(i)];
            audio.samples[size_t(i) * size_t(audio.channels) + size_t(c)] = s;
            if (c == 0) peak = std::max(peak, std::fabs(s));
        }
    const double audioSeconds = double(totalFrames) / kRate;
    t.PeakDb = peak > 0.0f ? 20.0f * std::log10(peak) : -999.0f;
    t.Wall = wallSeconds > 0.0 ? audioSeconds / wallSeconds : 0.0;
    t.Cpu = cpuSeconds > 0.0 ? audioSeconds / cpuSeconds : 0.0;
    return true;
}

// Renders the notes once in a fresh instance (the engine with its parts set up for them).
Timing Render(const Peer& peer, const std::vector<vsthost::Note>& notes, const Side& side, double seconds,
              vsthost::WavData& audio) {
    Timing t;
    vsthost::PluginHost host;
    std::string error;
    if (!host.load(peer.Path, error)) {
        std::fprintf(stderr, "%s: %s\n", peer.Name, error.c_str());
        return t;
    }
    host.setup(kRate, side.Block, vsthost::SetupOrder::OpenFirst);
    if (peer.Engine && (side.Parts > 1 || !side.Patch.empty())) {
        std::vector<uint8_t> chunk = EngineChunk(side);
        host.dispatch(vst::effSetChunk, 0, intptr_t(chunk.size()), chunk.data());
    }
    t.Ok = LeanRender(host, notes, side.Block, seconds, audio, t, error);
    if (!t.Ok) std::fprintf(stderr, "%s: %s\n", peer.Name, error.c_str());
    host.shutdown();
    return t;
}

// |X(f)| of the Hann-windowed left channel over the render's last second.
double LastSecondMagnitude(const vsthost::WavData& a, int key) {
    const double f = 440.0 * std::pow(2.0, (key - 69) / 12.0);
    const size_t frames = a.samples.size() / size_t(a.channels), n = size_t(kRate);
    std::complex<double> acc = 0.0;
    for (size_t i = 0; i < n && i < frames; ++i) {
        const double w = 0.5 - 0.5 * std::cos(2.0 * M_PI * double(i) / double(n - 1));
        acc += double(a.samples[(frames - n + i) * size_t(a.channels)]) * w *
               std::polar(1.0, -2.0 * M_PI * f * double(i) / kRate);
    }
    return std::abs(acc);
}

// Whether every note of the score sounds together (see above); `why` names the notes that did not.
bool AllNotesSound(const Peer& peer, int count, const Side& side, std::string& why) {
    const int parts = side.Parts;
    const std::vector<vsthost::Note> notes = HeldNotes(count, parts);
    std::vector<vsthost::Note> lowest(size_t(parts), vsthost::Note{127});
    for (const vsthost::Note& n : notes)
        if (n.key < lowest[size_t(n.channel)].key) lowest[size_t(n.channel)] = n;
    bool all = true;
    for (int order = 0; order < 2; ++order) {
        std::vector<vsthost::Note> staggered = notes;
        for (vsthost::Note& n : staggered)
            n.start = kLeadIn + 0.008 * (order == 0 ? n.key - 36 : 127 - n.key);
        vsthost::WavData chord;
        if (!Render(peer, staggered, side, 2.0, chord).Ok) return false;
        for (const vsthost::Note& low : lowest) {
            // The same chord without the note: a sounding note leaves its pitch, a dropped one leaves
            // nothing to miss. Comparing two chords keeps a synthesizer's own level control out.
            std::vector<vsthost::Note> others;
            for (const vsthost::Note& n : staggered)
                if (n.key != low.key) others.push_back(n);
            vsthost::WavData without;
            if (!Render(peer, others, side, 2.0, without).Ok) return false;
            const double ratio =
                LastSecondMagnitude(chord, low.key) / std::max(LastSecondMagnitude(without, low.key), 1e-12);
            if (!(ratio > std::pow(10.0, 10.0 / 20.0))) {
                all = false;
                char text[80];
                std::snprintf(text, sizeof text, " key %d (%s) %.1f dB over the chord without it;", low.key,
                              order == 0 ? "oldest" : "newest", 20.0 * std::log10(std::max(ratio, 1e-12)));
                why += text;
            }
        }
    }
    return all;
}

// The engine reads its settings from $XDG_DATA_HOME/Mervalunda/Mervalunda.ini when it creates an
// instance: the multi mode for 64 notes, the single-engine mode below.
void EngineMode(const std::filesystem::path& data, bool multi) {
    std::filesystem::create_directories(data / "Mervalunda");
    std::ofstream((data / "Mervalunda" / "Mervalunda.ini").string())
        << (multi ? "[Engine]\r\nDAWThreading=1\r\n" : "[Engine]\r\n");
}

// The side of the note-count table: the default patch, 16 voices a part, 4 parts past 16 notes.
Side CountSide(const Peer& peer, int count) {
    Side side;
    side.Parts = PartsFor(peer, count);
    side.Multi = side.Parts > 1;
    return side;
}

// The rows of --rows: [name] and what the engine plays.
struct Row {
    std::string Name;
    std::string Title;
    Side Engine;
};

// The patch rows (SynthCompareRows.h), each at 16 voices, their patches made under `home`.
std::vector<Row> PatchRows(const std::filesystem::path& home) {
    std::vector<Row> rows;
    for (const compare::PatchRow& r : compare::PatchRows(home / "rows", 16))
        rows.push_back({r.Name, r.Title, {r.Patch}});
    return rows;
}

// The rows of the two comparisons, by the names --once takes.
const Row kPartsOne{"Parts1x16", "16 notes in one part (multi mode)", {"", 1, 16, kBlock, true}};
const Row kPartsFour{"Parts4x4", "16 notes in 4 parts of 4 (multi mode)", {"", 4, 4, kBlock, true}};
const Row kBlockOne{"Block1", "the default in 1-frame blocks", {"", 1, 16, 1}};

double Median(std::vector<double> v) {
    std::sort(v.begin(), v.end());
    return v.empty() ? 0.0 : v[v.size() / 2];
}

// The CPU figure (times real time) of the median of 5 renders, and whether every note sounded.
struct Measure {
    double Cpu = 0.0;
    bool Valid = false;
    std::string Why;
};

Measure Measured(const Peer& peer, int count, const Side& side, double seconds,
                 const std::filesystem::path& home) {
    Measure m;
    if (peer.Engine) EngineMode(home / "data", side.Multi);
    m.Valid = AllNotesSound(peer, count, side, m.Why);
    std::vector<double> cpu;
    for (int k = 0; k < 5; ++k) {
        vsthost::WavData audio;
        const Timing t = Render(peer, HeldNotes(count, side.Parts), side, seconds, audio);
        if (!t.Ok) return m;
        cpu.push_back(t.Cpu);
    }
    m.Cpu = Median(cpu);
    return m;
}

// CPU time per voice over amsynth's: the inverse ratio of the times-real-time figures.
std::string Ratio(const Measure& ours, const Measure& theirs) {
    if (!ours.Valid || !theirs.Valid || !(ours.Cpu > 0.0) || !(theirs.Cpu > 0.0)) return "!";
    char text[16];
    std::snprintf(text, sizeof text, "%.2f", theirs.Cpu / ours.Cpu);
    return text;
}

void PrintPatchRows(const Peer& engine, const Peer& amsynth, double seconds,
                    const std::filesystem::path& home) {
    std::printf("%.0f s, notes held from %.2f s, %.0f Hz: CPU time per voice over amsynth's (median of 5);\n"
                "\"!\" not every note sounded\n\n",
                seconds, kLeadIn, kRate);
    std::string notes;
    auto note = [&](const char* who, int count, const Measure& m) {
        if (!m.Valid) notes += std::string(who) + ", " + std::to_string(count) + " notes:" + m.Why + "\n";
    };
    constexpr int kRowCounts[] = {8, 16};
    // amsynth's figure of the same notes, timed just before the engine's: what the machine's load
    // does to one side it does to the other.
    const auto beside = [&](int count) {
        const Measure m = Measured(amsynth, count, Side{}, seconds, home);
        note("amsynth", count, m);
        return m;
    };
    std::printf("%-48s %-24s %-8s %-8s\n", "patch", "[row]", "8 notes", "16 notes");
    for (const Row& row : PatchRows(home)) {
        std::string cells[2];
        for (int c = 0; c < 2; ++c) {
            const Measure theirs = beside(kRowCounts[c]);
            const Measure ours = Measured(engine, kRowCounts[c], row.Engine, seconds, home);
            note(row.Name.c_str(), kRowCounts[c], ours);
            cells[c] = Ratio(ours, theirs);
        }
        std::printf("%-48s %-24s %-8s %-8s\n", row.Title.c_str(), ("[" + row.Name + "]").c_str(),
                    cells[0].c_str(), cells[1].c_str());
    }
    // The same 16 notes in 4 parts of 4 against one part of 16, both in the multi mode.
    const Measure theirs = beside(16);
    const Measure one = Measured(engine, 16, kPartsOne.Engine, seconds, home);
    const Measure four = Measured(engine, 16, kPartsFour.Engine, seconds, home);
    note(kPartsOne.Name.c_str(), 16, one);
    note(kPartsFour.Name.c_str(), 16, four);
    std::printf("\n%-48s %s (4 parts %s, one part %s of amsynth)\n",
                "16 notes: 4 parts of 4 / one part of 16", Ratio(four, one).c_str(),
                Ratio(four, theirs).c_str(), Ratio(one, theirs).c_str());
    // The default patch in 1-frame blocks against 256-frame blocks.
    for (int c = 0; c < 2; ++c) {
        const Measure single = Measured(engine, kRowCounts[c], kBlockOne.Engine, seconds, home);
        const Measure blocks = Measured(engine, kRowCounts[c], Side{}, seconds, home);
        note(kBlockOne.Name.c_str(), kRowCounts[c], single);
        std::printf("%-48s %s\n", ("block size 1 / 256, " + std::to_string(kRowCounts[c]) + " notes").c_str(),
                    Ratio(single, blocks).c_str());
    }
    if (!notes.empty()) std::printf("\nNot every note sounded:\n%s", notes.c_str());
}

// One render of one side of a row, for an instruction count.
bool RenderOnce(const Peer& engine, const Peer& amsynth, const std::string& name, int count, double seconds,
                const std::filesystem::path& home) {
    std::vector<Row> rows = PatchRows(home);
    rows.push_back(kPartsOne);
    rows.push_back(kPartsFour);
    rows.push_back(kBlockOne);
    vsthost::WavData audio;
    if (name == "amsynth") return Render(amsynth, HeldNotes(count, 1), Side{}, seconds, audio).Ok;
    for (const Row& row : rows)
        if (name == row.Name) {
            EngineMode(home / "data", row.Engine.Multi);
            return Render(engine, HeldNotes(count, row.Engine.Parts), row.Engine, seconds, audio).Ok;
        }
    std::fprintf(stderr, "no row %s\n", name.c_str());
    return false;
}

} // namespace

int main(int argc, char** argv) {
    double seconds = 8.0;
    std::string patchFile, once;
    int onceNotes = 0;
    bool usage = false, rows = false;
    for (int i = 1; i < argc; ++i) {
        const std::string arg = argv[i];
        if (arg == "--patch" && i + 1 < argc)
            patchFile = argv[++i];
        else if (arg == "--rows")
            rows = true;
        else if (arg == "--once" && i + 2 < argc) {
            once = argv[++i];
            onceNotes = std::atoi(argv[++i]);
        } else if (!arg.empty() && arg[0] != '-')
            seconds = std::atof(arg.c_str());
        else
            usage = true;
    }
    if (usage || !(seconds > 0.0) || (!patchFile.empty() && !std::filesystem::exists(patchFile))) {
        std::fprintf(stderr,
                     "usage: synth_compare_bench [SECONDS] [--patch FILE | --rows | --once ROW NOTES]\n");
        return 2;
    }
    // A private data folder: the settings and logs of the plug-ins go there, not to the user's.
    std::random_device random;
    const std::filesystem::path home =
        std::filesystem::temp_directory_path() / ("mv-compare-" + std::to_string(random()));
    std::filesystem::create_directories(home / "config" / "amsynth");
    std::filesystem::create_directories(home / "data"); // amsynth makes its folder there
    setenv("HOME", home.c_str(), 1);
    setenv("XDG_DATA_HOME", (home / "data").c_str(), 1);
    setenv("XDG_CONFIG_HOME", (home / "config").c_str(), 1);
    // amsynth reads its voice limit from its configuration (16 as installed).
    std::ofstream((home / "config" / "amsynth" / "config").string()) << "polyphony\t64\n";
    if (!patchFile.empty()) {
        const std::filesystem::path copy = home / "engine";
        std::filesystem::create_directories(copy / "MervalundaPatches");
        std::filesystem::copy_file(MV_ENGINE_LIBRARY, copy / "Mervalunda.so");
        std::filesystem::copy_file(patchFile, copy / "MervalundaPatches" / "Mervalunda.zq");
        engineLibrary = (copy / "Mervalunda.so").string();
    }

    const Peer peers[] = {{"Mervalunda", engineLibrary, true},
                          {"amsynth", "/usr/lib/vst/amsynth_vst.so", false},
                          {"ZynAddSubFX", "/usr/lib/vst/ZynAddSubFX.so", false}};
    if (!once.empty() || rows) {
        bool ok = true;
        if (!once.empty())
            ok = onceNotes > 0 && RenderOnce(peers[0], peers[1], once, onceNotes, seconds, home);
        else
            PrintPatchRows(peers[0], peers[1], seconds, home);
        std::error_code ignored;
        std::filesystem::remove_all(home, ignored);
        return ok ? 0 : 1;
    }
    std::printf(
        "%.0f s (notes held from %.2f s) at %.0f Hz in %d-frame blocks: times real time by wall clock /\n"
        "by the process's CPU time (peak dBFS); ratios of the CPU figures; \"!\" not all notes sounded\n\n",
        seconds, kLeadIn, kRate, kBlock);
    if (!patchFile.empty()) std::printf("Mervalunda plays %s\n\n", patchFile.c_str());
    std::printf("%-6s %-20s %-24s %-24s %-24s %-9s %-9s\n", "notes", "per part (engine)", "Mervalunda",
                "amsynth", "ZynAddSubFX", "/amsynth", "/Zyn");
    std::string notes;
    for (int count : kCounts) {
        Timing t[3];
        bool valid[3] = {};
        for (int k = 0; k < 3; ++k) {
            if (!std::filesystem::exists(peers[k].Path)) continue;
            if (peers[k].Engine) EngineMode(home / "data", count > 16);
            std::string why;
            const Side side = CountSide(peers[k], count);
            valid[k] = AllNotesSound(peers[k], count, side, why);
            if (!valid[k])
                notes += std::string(peers[k].Name) + ", " + std::to_string(count) + " notes:" + why + "\n";
            vsthost::WavData audio;
            t[k] = Render(peers[k], HeldNotes(count, side.Parts), side, seconds, audio);
        }
        char cells[3][40];
        for (int k = 0; k < 3; ++k)
            std::snprintf(cells[k], sizeof cells[k], t[k].Ok ? "%.1f / %.1f (%.1f)%s" : "-", t[k].Wall,
                          t[k].Cpu, double(t[k].PeakDb), valid[k] ? "" : " !");
        const int parts = PartsFor(peers[0], count);
        std::string perPart;
        for (int n = 0; n < parts; ++n)
            perPart += (n ? "+" : "") + std::to_string(count / parts + (n < count % parts));
        perPart += parts > 1 ? " (4 parts)" : " (part 1)";
        auto ratio = [&](int k) {
            char text[16] = "-";
            if (t[0].Ok && t[k].Ok && valid[0] && valid[k] && t[k].Cpu > 0.0)
                std::snprintf(text, sizeof text, "%.2f", t[0].Cpu / t[k].Cpu);
            return std::string(text);
        };
        std::printf("%-6d %-20s %-24s %-24s %-24s %-9s %-9s\n", count, perPart.c_str(), cells[0], cells[1],
                    cells[2], ratio(1).c_str(), ratio(2).c_str());
    }
    if (!notes.empty()) std::printf("\nNot every note sounded:\n%s", notes.c_str());
    std::error_code ignored;
    std::filesystem::remove_all(home, ignored);
    return 0;
}
