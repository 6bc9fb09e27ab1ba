// A host automates every parameter while the editor's window is closed, as DAWs do: without a page
// built, each write stores the patch's cell straight away on the host's thread, with no lock the
// renderer takes. Meanwhile the audio thread plays held chords and short notes (note starts,
// envelope stage ends and releases in every block) over patches that between them switch on every
// family the voices and effects have: operators, wave, hyper and super oscillators, samples, the
// comb, the vocoder and the formant oscillator, every effect with the reverb's routings and the
// Timeverb, the arpeggiator and the step sequencers, and parts rendered by the multi mode's
// workers. The host writes each cell's own value back, so the sound keeps to the same paths while
// every cell is stored. Under ThreadSanitizer a plain read of such a cell on the audio side shows
// as a race; elsewhere the output stays finite. MV_STRESS_SWEEP=1 writes the hooked twins too.
#include "tests/engine/dsp/samples/WavFixture.h"
#include "tests/engine/editor/support/EditorTestKit.h"
#include "tests/support/BuiltPaths.h"
#include "tests/support/EngineTestKit.h"
#include "tests/support/PatchText.h"
#include "tests/support/PluginTestSupport.h"
#include "tests/support/TempDir.h"

#include "engine/plugin/MultiChunk.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cmath>
#include <cstddef>
#include <cstdio>
#include <cstdlib>
#include <memory>
#include <string>
#include <thread>
#include <unordered_set>
#include <utility>
#include <vector>

namespace {

using Clock = std::chrono::steady_clock;
using mvtest::MergedPatch;

std::string SourceText(const std::string& relative) {
    const std::string text =
        mvtest::readAll(std::string(mvtest::FromProgram(MV_SOURCE_DIR)) + "/" + relative);
    EXPECT_FALSE(text.empty()) << relative;
    return text;
}

// One part of a run: its patch, and the families (the leading words of the parameters' names)
// whose hooked cells are written while it plays: "*" every family, "" none.
struct PlayPart {
    std::string Patch;
    std::string Families;
};

// The parts of one run: part n plays on channel n.
struct PlaySet {
    std::string Name;
    std::vector<PlayPart> Parts;
};

std::vector<PlaySet> PlaySets(const mvtest::TempDir& dir) {
    const std::string base = SourceText("data/MervalundaPatches/Mervalunda.zq");
    auto with = [&](const std::string& extra) { return MergedPatch(base, extra); };
    std::vector<int> tone;
    for (int i = 0; i < 4000; ++i) tone.push_back(int(12000.0 * std::sin(0.06 * i) * std::exp(-i / 3000.0)));
    const std::string wave = dir.write("tone.wav", mv::test::Mono16(tone));
    // The operators' stages short, so that notes reach their ends and steps.
    std::string quickOps;
    for (int op = 1; op <= 8; ++op)
        quickOps += "[OP." + std::to_string(op) +
                    "]\r\nOPLevel=0.5\r\nOPEnvTime.0=0.005\r\nOPEnvTime.1=0.005\r\nOPEnvTime.8=0.02\r\n";
    auto ops = [&](int mode, int algorithm) {
        return with("[Modules]\r\nOperatorMode=" + std::to_string(mode) +
                    "\r\nOperatorAlgorithm=" + std::to_string(algorithm) + "\r\n" + quickOps);
    };
    std::string lanes;
    for (int l = 1; l <= 4; ++l)
        lanes += "[Osc." + std::to_string(l) + "]\r\nOscMute=-1\r\nOscLevel=0.2\r\n[AuxOsc." +
                 std::to_string(l) + "]\r\nAuxOscMute=-1\r\nAuxOscLevel=0.2\r\n[Filter." + std::to_string(l) +
                 "]\r\nFilterCutoff=900\r\nFilterReso=0.3\r\nFilterGain=1\r\n";
    const std::string effects =
        "[Chorus]\r\nChorusWet=0.4\r\n[Phaser]\r\nPhaserWet=0.3\r\n"
        "[Delay]\r\nDelayWet=0.3\r\nDelayTimeL=0.05\r\nDelayTimeR=0.07\r\nDelayFeedbackL=0.3\r\n"
        "DelayFeedbackR=0.3\r\n[Reverb]\r\nReverbWet=0.3\r\nMatrixReverb=0\r\nReverbRouting=0.5\r\n"
        "[Timeverb]\r\nTimeverbWet=0.3\r\n";
    // The phaser's LFOs without the phaser: the delay's flanger and the reverb's modulation.
    const std::string sweeps = "[Phaser]\r\nPhaserFlanger=-1\r\nPhaserReverbMod=-1\r\n"
                               "[Delay]\r\nDelayWet=0.3\r\nDelayTimeL=0.01\r\nDelayTimeR=0.012\r\n"
                               "[Reverb]\r\nReverbWet=0.3\r\n[Timeverb]\r\nTimeverbWet=0.2\r\n";
    const std::string sequencers =
        "[Arpeggiator]\r\nArpMode=1\r\nArpClock=2\r\nArpLength=16\r\nArpRange=2\r\nArpSort=1\r\nArpGate=0."
        "5\r\n"
        "ArpNoteLow=0\r\nArpNoteHigh=59\r\n[StepSeq]\r\nStepSequencers=2\r\nStepSeqLength=16\r\n"
        "StepSeqNoteLow=60\r\nStepSeqNoteHigh=127\r\n[StepSeq.1]\r\nStepSeqClock=2\r\nStepSeqGate=0.5\r\n"
        "StepSeqNote.1=0\r\nStepSeqNote.2=127\r\n[StepSeq.2]\r\nStepSeqClock=2\r\nStepSeqGate=0.5\r\n"
        "StepSeqNote.1=7\r\nStepSeqNote.2=127\r\n";
    const std::string comb =
        "[Modules]\r\nCombMode=1\r\n[Comb.1]\r\nCombFrequency=220\r\nCombFeedback=0.8\r\n"
        "CombDelay=0.03\r\nCombLevel=1\r\nCombGain=1\r\n[Amplifier.1]\r\nCombMix=0.6\r\n";
    const std::string vocoder =
        "[Vocoder]\r\nVocoderBands=8\r\nVocoderLowBand=200\r\nVocoderHighBand=4000\r\n";
    const std::string sample =
        "[SampleOsc.1]\r\nSampleOscFile=" + wave + "\r\nSampleOscLevel=0.5\r\nSampleOscMix=-1\r\n";
    // The default patch has every hooked cell written; the others those of the families they add.
    const std::string oscs = "Osc AuxOsc Modules ";
    return {
        {"default", {{base, "*"}}},
        {"demo lead", {{SourceText("data/Demo Lead.zq"), ""}}},
        {"demo pad", {{SourceText("data/Demo Pad.zq"), ""}}},
        {"demo bass", {{SourceText("data/Demo Bass.zq"), ""}}},
        {"four operators", {{ops(1, 1), "OP Modules"}}},
        {"eight operators", {{ops(2, 3), "OP Modules"}}},
        {"eight by eight formant operators", {{ops(0x34, 5), "OP Modules"}}},
        {"wave oscillators and effects",
         {{with("[Modules]\r\nOscMode=8\r\nAuxOscMode=45\r\n" + lanes + effects),
           oscs + "Reverb Phaser Chorus Delay FXEngine FXDevice FXMatrix"}}},
        {"multi",
         {{with("[Modules]\r\nOscMode=37\r\nAuxOscMode=47\r\n" + sweeps + comb), "Comb Phaser Modules"},
          {with("[Modules]\r\nOscMode=51\r\nAuxOscMode=33\r\n[SuperOsc.1]\r\nSuperOscSaws=5\r\n" +
                sequencers + vocoder),
           oscs + "StepSeq ChordMem Vocoder"},
          {with("[Modules]\r\nOscMode=47\r\nAuxOscMode=37\r\n" + sample), ""},
          {ops(0x13, 7), "OP"}}},
    };
}

// An engine with the sound editor under a host, its window never opened, playing the parts of a
// setup loaded as the host's stored multi.
class Instance {
public:
    explicit Instance(const std::string& settings) : settings_(settings) {
        synth = std::make_unique<mv::XSynthesizer>(&mvtest::KitHost::callback);
        // The multi mode's blocks wait for their workers' parts, however slow the checker makes them.
        synth->RenderDeadlineNs = mvtest::EngineKit::kPatientDeadlineNs;
        effect = synth->getAeffect();
        dispatch(vst::effSetSampleRate, 0, 0, nullptr, 44100.0f);
        dispatch(vst::effSetBlockSize, 0, kBlock);
        dispatch(vst::effOpen);
        editor = dynamic_cast<mv::XEditor*>(synth->Interface);
        out_.assign(size_t(synth->OutputChannels()), std::vector<float>(size_t(kBlock)));
        for (auto& c : out_) outPtr_.push_back(c.data());
        in_.assign(size_t(effect->numInputs), std::vector<float>(size_t(kBlock)));
        for (auto& c : in_) inPtr_.push_back(c.data());
    }
    ~Instance() {
        dispatch(vst::effMainsChanged, 0, 0);
        synth.reset();
    }
    intptr_t dispatch(int32_t opcode, int32_t index = 0, intptr_t value = 0, void* ptr = nullptr,
                      float opt = 0) {
        return effect->dispatcher(effect, opcode, index, value, ptr, opt);
    }
    // Processing stops while the host loads the parts (each with 16 voices), then starts again.
    void load(const mvtest::TempDir& dir, const PlaySet& setup) {
        dispatch(vst::effMainsChanged, 0, 0);
        mv::MultiChunkData chunk;
        for (size_t k = 0; k < setup.Parts.size(); ++k) {
            mv::ChunkPart part;
            part.PartId = int32_t(k);
            part.LastVoice = 15;
            part.Path = dir.write("part" + std::to_string(k + 1) + ".zq", setup.Parts[k].Patch);
            chunk.Parts.push_back(part);
        }
        std::vector<uint8_t> bytes;
        mv::EncodeMultiChunk(chunk, 8, true, bytes);
        dispatch(vst::effSetChunk, 0, intptr_t(bytes.size()), bytes.data());
        dispatch(vst::effMainsChanged, 0, 1);
    }
    void send(uint8_t status, uint8_t key, uint8_t velocity, int32_t frame) {
        vst::VstMidiEvent& e = events_[size_t(pending_++)];
        e = vst::VstMidiEvent{};
        e.type = vst::kVstMidiType;
        e.byteSize = sizeof(vst::VstMidiEvent) - 8;
        e.deltaFrames = frame;
        e.midiData[0] = char(status);
        e.midiData[1] = char(key);
        e.midiData[2] = char(velocity);
    }
    // The queued events, then one block; false when an output sample is not finite.
    bool render() {
        if (pending_ > 0) {
            alignas(vst::VstEvents) char list[sizeof(vst::VstEvents) + sizeof(vst::VstEvent*) * kEvents] = {};
            auto* events = reinterpret_cast<vst::VstEvents*>(list);
            events->numEvents = pending_;
            auto** slots = reinterpret_cast<vst::VstEvent**>(list + offsetof(vst::VstEvents, events));
            for (int k = 0; k < pending_; ++k)
                slots[k] = reinterpret_cast<vst::VstEvent*>(&events_[size_t(k)]);
            dispatch(vst::effProcessEvents, 0, 0, events);
            pending_ = 0;
        }
        effect->processReplacing(effect, inPtr_.data(), outPtr_.data(), kBlock);
        for (const auto& c : out_)
            for (float x : c)
                if (!std::isfinite(x)) return false;
        return true;
    }

    static constexpr int32_t kBlock = 128;
    static constexpr int kEvents = 64;
    std::unique_ptr<mv::XSynthesizer> synth;
    vst::AEffect* effect = nullptr;
    mv::XEditor* editor = nullptr;

private:
    mvtest::EngineSettings settings_;
    edtest::SoundEditorInstalled installed_;
    std::vector<vst::VstMidiEvent> events_ = std::vector<vst::VstMidiEvent>(kEvents);
    int pending_ = 0;
    std::vector<std::vector<float>> out_, in_;
    std::vector<float*> outPtr_, inPtr_;
};

// A parameter's name with its first number (the lane, operator, row or slot) left out: the
// twins of a name share the code that reads them.
std::string TwinGroup(const std::string& name) {
    std::string group;
    for (char c : name)
        if (c < '0' || c > '9')
            group += c;
        else if (group.empty() || group.back() != '#')
            group += '#';
    return group;
}

// Whether a parameter's name starts with one of the words of `families` and a lane number or a
// point ("*": every name).
bool OfFamily(const std::string& name, const std::string& families) {
    if (families == "*") return true;
    const size_t word = name.find_first_of("0123456789.");
    const std::string family = name.substr(0, word);
    size_t at = 0;
    while (at < families.size()) {
        const size_t end = std::min(families.find(' ', at), families.size());
        if (families.compare(at, end - at, family) == 0) return true;
        at = end + 1;
    }
    return false;
}

// The audio thread's blocks as the host's writer follows them.
struct Blocks {
    std::atomic<int64_t> Begun{0}, Ended{0};
    static void Pause() { std::this_thread::sleep_for(std::chrono::microseconds(20)); }
    // Returns while a block renders that began after block `mark`.
    void WaitInsideBlockAfter(int64_t mark) const {
        while (Begun.load() <= mark || Ended.load() == Begun.load()) Pause();
    }
    void WaitEnded(int64_t count) const {
        while (Ended.load() < count) Pause();
    }
};

// Writes one cell with the value it holds, through the embedding interface's raw entries: floats
// as floats, whole numbers, list items by their place. False for a list code the list does not
// hold (left as it is).
bool Rewrite(mv::XEditor& editor, int32_t index, const mv::ParamCell& cell) {
    using K = mv::ParamCell::Kind;
    switch (cell.CellKind) {
    case K::Float:
    case K::Whole:
        editor.SetFloatParamByIndex(index, editor.GetFloatParamByIndex(index));
        return true;
    case K::Integer:
    case K::Button:
        editor.SetIntegerParamByIndex(index, editor.GetIntegerParamByIndex(index));
        return true;
    case K::Combo:
        break;
    }
    const auto at = std::find(cell.Codes.begin(), cell.Codes.end(), editor.GetIntegerParamByIndex(index));
    if (at == cell.Codes.end()) return false;
    editor.SetIntegerParamByIndex(index, int32_t(at - cell.Codes.begin()));
    return true;
}

// Every cell of the shown part written once with the value it holds; the cells written.
// A write whose hooks have work takes the part's lock after its store, and the renderer's next
// block then sees the store as ordered before it: such a write is made in the middle of a block
// that began after the last one's lock, so that the block's reads of the cell race with it, and
// (a preparation, milliseconds under the checker) for the first twin of a name only unless
// `twins`. The other writes follow in one run, and the next eight blocks read after them.
int64_t RewriteEveryCell(mv::XEditor& editor, const Blocks& blocks, const std::string& families, bool twins) {
    std::vector<std::pair<int32_t, const mv::ParamCell*>> hooked, plain;
    std::unordered_set<int32_t> cells;
    std::unordered_set<std::string> groups;
    const mv::ParamRegistry::Reader list(editor.Registry);
    for (int32_t index = 1; index < int32_t(list->size()); ++index) {
        const mv::ParamCell* cell = (*list)[size_t(index)].Binding.Cell;
        if (cell == nullptr || cell->Offset < 0 || !cells.insert(cell->Offset).second) continue;
        if (cell->Hooks[0] == 0 && cell->Hooks[1] == 0 && cell->Hooks[2] == 0)
            plain.emplace_back(index, cell);
        else if (OfFamily((*list)[size_t(index)].Name, families) &&
                 (twins || groups.insert(TwinGroup((*list)[size_t(index)].Name)).second))
            hooked.emplace_back(index, cell);
    }
    int64_t written = 0;
    int64_t mark = blocks.Begun.load();
    for (const auto& [index, cell] : hooked) {
        blocks.WaitInsideBlockAfter(mark);
        written += Rewrite(editor, index, *cell) ? 1 : 0;
        mark = blocks.Begun.load();
    }
    for (const auto& [index, cell] : plain) written += Rewrite(editor, index, *cell) ? 1 : 0;
    blocks.WaitEnded(blocks.Begun.load() + 8);
    return written;
}

// MV_STRESS_SWEEP=1: the hooked twins are written too (a longer run).
bool EveryTwin() {
    const char* text = std::getenv("MV_STRESS_SWEEP");
    return text && std::atoi(text) != 0;
}

TEST(EditorCellWritesThreads, EveryParameterAutomatedWhileEveryFamilyPlays) {
    mvtest::TempDir dir;
    // One instance per engine mode, which loads the mode's patches in turn as a host loads projects.
    std::unique_ptr<Instance> instance;
    bool instanceMulti = false;
    for (const PlaySet& setup : PlaySets(dir)) {
        SCOPED_TRACE(setup.Name);
        const auto began = Clock::now();
        const int parts = int(setup.Parts.size());
        if (!instance || instanceMulti != (parts > 1)) {
            instance.reset();
            instanceMulti = parts > 1;
            instance = std::make_unique<Instance>(instanceMulti ? edtest::kMultiEngine : std::string());
        }
        ASSERT_NE(instance->editor, nullptr);
        ASSERT_EQ(instance->editor->EditorForm(), nullptr) << "the window stays closed";
        instance->load(dir, setup);

        std::atomic<bool> stop{false};
        Blocks blocks;
        std::atomic<bool> finite{true};
        // The audio thread: on every part's channel a held chord, and in every block a note that
        // starts (on and off block edges) while the one of six blocks before ends, so that every
        // block has note starts, stage ends and releases.
        std::thread audio([&, &host = *instance] {
            constexpr int kChord[] = {48, 55};
            constexpr int64_t kLength = 6;
            int64_t n = 0;
            for (int c = 0; c < parts; ++c)
                for (int key : kChord) host.send(uint8_t(0x90 | c), uint8_t(key), 90, 7 * c);
            auto shortKey = [&](int64_t block, int c) { return uint8_t(60 + (block * 5 + c * 7) % 36); };
            while (!stop.load()) {
                const auto frame = int32_t((n * 37) % Instance::kBlock);
                for (int c = 0; c < parts; ++c) {
                    if (n >= kLength) host.send(uint8_t(0x80 | c), shortKey(n - kLength, c), 0, frame);
                    host.send(uint8_t(0x90 | c), shortKey(n, c), 100, frame);
                }
                blocks.Begun = n + 1;
                if (!host.render()) finite = false;
                blocks.Ended = ++n;
                // A host's blocks come with gaps between them, where the editor takes its locks.
                std::this_thread::sleep_for(std::chrono::microseconds(200));
            }
            for (int c = 0; c < parts; ++c) {
                for (int key : kChord) host.send(uint8_t(0x80 | c), uint8_t(key), 0, 0);
                for (int64_t k = std::max<int64_t>(0, n - kLength); k < n; ++k)
                    host.send(uint8_t(0x80 | c), shortKey(k, c), 0, 0);
            }
            host.render();
        });
        // The host: every parameter of every part while the notes play.
        int64_t written = 0;
        for (int part = 1; part <= parts; ++part) {
            instance->editor->QueuePart.store(part); // the part the editor's parameters address
            written += RewriteEveryCell(*instance->editor, blocks, setup.Parts[size_t(part - 1)].Families,
                                        EveryTwin());
        }
        stop = true;
        audio.join();
        std::printf("[ cells    ] %s: %lld cells written, %lld blocks, %.1f s\n", setup.Name.c_str(),
                    static_cast<long long>(written), static_cast<long long>(blocks.Ended.load()),
                    std::chrono::duration<double>(Clock::now() - began).count());
        EXPECT_GT(written, 1000 * parts) << "the registry holds the pages' cells before any window";
        EXPECT_TRUE(finite.load());
    }
}

} // namespace
