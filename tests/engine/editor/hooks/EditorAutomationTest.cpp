// Host automation as a DAW sends it: setParameter through the plug-in's VST 2 entry, then the
// block. With the editor window closed (never opened, or opened and closed again) every parameter
// does what it does while the window shows, and it is heard in the very block it precedes.
#include "tests/engine/editor/support/EditorTestKit.h"

#include "common/CommonUnit.h"
#include "common/RelaxedCells.h"
#include "engine/core/PartPatchFiles.h"
#include "engine/dsp/control/ControlModules.h"
#include "engine/dsp/effects/PatchEffects.h"
#include "engine/dsp/voice/VoiceEngine.h"
#include "engine/patch/PatchInit.h"
#include "tests/support/AllocationCounter.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <chrono>
#include <cmath>
#include <cstring>
#include <initializer_list>
#include <memory>
#include <string>
#include <thread>
#include <vector>

namespace {

using namespace mv;

constexpr int32_t kFirstRegistryParameter = XSynthCore::kBaseParameters;
constexpr int kHeldBlocks = 10, kTailBlocks = 10;

// The host renders offline while the test lives (a bounce: the block may wait for what it needs).
struct OfflineHost {
    OfflineHost() { mvtest::KitHost::processLevel().store(vst::kVstProcessLevelOffline); }
    ~OfflineHost() { mvtest::KitHost::processLevel().store(0); }
};

// What the editor setting "Automation" declares (the process reads its settings once).
void DeclareAutomation(XSynthCore& s) {
    s.ParameterCount = XSynthCore::kBaseParameters + XSynthCore::kAutomationParameters;
}

// The voices' phases and noise come from the patch model's random source and the process's
// generator: both restart before each engine draws, so every engine draws the same.
constexpr uint32_t kSeed = 0x2545F491u;
uint32_t& seedState() {
    static uint32_t x = kSeed;
    return x;
}
uint32_t draw(uint32_t range) {
    uint32_t& x = seedState();
    x ^= x << 13;
    x ^= x >> 17;
    x ^= x << 5;
    return range ? x % range : 0;
}
void reseed() {
    seedState() = kSeed;
    SeedXorShift(kSeed);
}
struct Seeded {
    Seeded() : before(InstalledPatchRandom()) {
        SetPatchRandom(&draw);
        reseed();
    }
    ~Seeded() { SetPatchRandom(before); }
    XPatchRandom before;
};

// One engine of the rig and the outputs of its last take.
struct Take {
    mvtest::EngineKit* kit = nullptr;
    XEditor* editor = nullptr;
    bool showing = false;
    std::vector<float> out;

    void set(int32_t index, float value) {
        kit->effect->setParameter(kit->effect, kFirstRegistryParameter + index, value);
    }
    // A note whose first block the parameter set (if any) precedes, held, then its tail.
    void play(ui::Application* app) {
        out.clear();
        // A showing window applies the queue on its own thread, between the host's calls.
        if (showing) {
            editor->idle();
            while (app->pump()) {}
        }
        // What a note draws is the same in every engine.
        reseed();
        kit->note(0, 57, 110, 0);
        for (int b = 0; b < kHeldBlocks + kTailBlocks; ++b) {
            if (b == kHeldBlocks) kit->send(0x80, 57, 0, 0);
            kit->render();
            for (int c = 0; c < 2; ++c) out.insert(out.end(), kit->out(c).begin(), kit->out(c).end());
        }
    }
};

// The largest difference of two takes of one length.
double maxDifference(const std::vector<float>& a, const std::vector<float>& b) {
    if (a.size() != b.size()) return INFINITY;
    double d = 0.0;
    for (size_t i = 0; i < a.size(); ++i) d = std::max(d, std::fabs(double(a[i]) - double(b[i])));
    return d;
}

double rms(const std::vector<float>& x) {
    double sum = 0.0;
    for (float v : x) sum += double(v) * double(v);
    return x.empty() ? 0.0 : std::sqrt(sum / double(x.size()));
}

// Four engines of one mode: the window showing, the window never opened, the window opened and
// closed again, and one nobody automates (the sound before the change).
struct Rig {
    explicit Rig(const std::string& engine) : open(engine) {
        // Each engine seeds its voices' phases from the process's generator as it opens.
        reseed();
        never = std::make_unique<mvtest::EngineKit>(engine);
        reseed();
        closedAgain = std::make_unique<mvtest::EngineKit>(engine);
        reseed();
        untouched = std::make_unique<mvtest::EngineKit>(engine);
        // Part 1 plays the default patch, as in a DAW.
        for (mvtest::EngineKit* k : {&open.kit(), never.get(), closedAgain.get(), untouched.get()}) {
            std::string error;
            reseed();
            EXPECT_TRUE(LoadBuiltInDefaultPatch(*k->synth, 1, "Mervalunda.zq", error)) << error;
            DeclareAutomation(*k->synth);
        }
        open.editor->update();
        open.pump();
        auto* reopened = dynamic_cast<XEditor*>(closedAgain->synth->Interface);
        reopened->open(nullptr);
        open.pump();
        reopened->close();
        open.pump();
        // The voices' own envelopes (the kits give them constant ones), so times and curves sound.
        InstallControlModules();
        takes[0] = {&open.kit(), open.editor, true, {}};
        takes[1] = {never.get(), dynamic_cast<XEditor*>(never->synth->Interface), false, {}};
        takes[2] = {closedAgain.get(), reopened, false, {}};
        takes[3] = {untouched.get(), dynamic_cast<XEditor*>(untouched->synth->Interface), false, {}};
    }
    OfflineHost offline;
    Seeded seeded;
    edtest::EditorEnv open;
    std::unique_ptr<mvtest::EngineKit> never, closedAgain, untouched;
    Take takes[4];
};

struct Case {
    const char* Name;
    float Value; // normalised
    // Set in all four engines alike first, so that the parameter is heard (null: none).
    const char* With = nullptr;
    float WithValue = 0.0f;
};

// One parameter of each hook family: the effects' wet and dry levels (their chains and mirrors),
// a filter, an oscillator, an LFO (made the first matrix row's source), an envelope, a matrix row,
// the engine's rates.
const Case kCases[] = {
    {"Delay1.Wet", 1.0f},
    {"Reverb1.Wet", 1.0f},
    {"Chorus.Wet", 1.0f},
    {"Phaser1.Wet", 1.0f},
    {"Phaser1.Dry", 0.0f, "Phaser1.Wet", 1.0f},
    {"FilterB1.Cutoff", 0.15f},
    {"Osc1.Detune", 0.9f},
    {"LFO1.Rate", 0.8f, "ModMatrix1.Source", -1.0f},
    {"Env1.Time0A", 0.6f},
    {"ModMatrix1.Amount", 0.95f},
    {"Voice.ModRate", 0.9f},
};

// The effects take the part's sound, in every engine alike.
const char* const kEffectInputs[] = {"Delay1.Input1", "Phaser1.Input1"};

// The normalised value of a combo's item code (LFO 1 is source 1).
float sourceLfo1(const XEditor& editor, int32_t index) {
    const ParamCell* cell = editor.Registry.Entries()[size_t(index)].Binding.Cell;
    if (cell == nullptr || cell->Codes.size() < 2) return 0.0f;
    for (size_t i = 0; i < cell->Codes.size(); ++i)
        if (cell->Codes[i] == 1) return float(i) / float(cell->Codes.size() - 1);
    return 0.0f;
}

TEST(EditorAutomation, AParameterSetWithTheWindowClosedSoundsAsWithItShowing) {
    for (const char* engine : {"", edtest::kMultiEngine.c_str()}) {
        SCOPED_TRACE(*engine ? "multi" : "single");
        Rig rig(engine);
        for (const char* input : kEffectInputs) {
            const int32_t index = rig.open.editor->GetParamIndex(input);
            ASSERT_GT(index, 0) << input;
            for (Take& t : rig.takes) t.set(index, 1.0f);
        }
        for (const Case& c : kCases) {
            SCOPED_TRACE(c.Name);
            const int32_t index = rig.open.editor->GetParamIndex(c.Name);
            ASSERT_GT(index, 0) << "no parameter " << c.Name;
            for (Take& t : rig.takes) ASSERT_EQ(t.editor->GetParamIndex(c.Name), index);
            const int32_t with = c.With ? rig.open.editor->GetParamIndex(c.With) : -1;
            const float withBefore = with > 0 ? rig.open.editor->GetParameter(with) : 0.0f;
            if (with > 0) {
                const float v = c.WithValue < 0.0f ? sourceLfo1(*rig.takes[1].editor, with) : c.WithValue;
                for (Take& t : rig.takes) t.set(with, v);
            }
            const float before = rig.open.editor->GetParameter(index);
            for (int k = 0; k < 3; ++k) rig.takes[k].set(index, c.Value);
            for (Take& t : rig.takes) t.play(rig.open.app.get());
            EXPECT_GT(maxDifference(rig.takes[0].out, rig.takes[3].out), 1e-3)
                << "the change is heard with the window showing: rms " << rms(rig.takes[0].out) << " against "
                << rms(rig.takes[3].out);
            EXPECT_EQ(maxDifference(rig.takes[1].out, rig.takes[0].out), 0.0)
                << "never opened: rms " << rms(rig.takes[1].out) << " against " << rms(rig.takes[0].out);
            EXPECT_EQ(maxDifference(rig.takes[2].out, rig.takes[0].out), 0.0)
                << "closed again: rms " << rms(rig.takes[2].out) << " against " << rms(rig.takes[0].out);
            // Back as it was, in all four, for the next case's take.
            for (int k = 0; k < 3; ++k) rig.takes[k].set(index, before);
            if (with > 0)
                for (Take& t : rig.takes) t.set(with, withBefore);
        }
    }
}

} // namespace

namespace {

// A bounce: each note's first block begins with a setParameter of the oscillator's level, loud and
// soft by turns, rendered back to back (far faster than real time), with no window ever made and
// with the window open (offscreen) and never idled during the bounce. Each note sounds at the level
// set just before it; afterwards the open window's slider shows the last value set.
TEST(EditorAutomation, OfflineEveryNoteHearsTheSetThatPrecedesItInItsBlock) {
    for (const bool window : {false, true}) {
        SCOPED_TRACE(window ? "window open" : "no window");
        OfflineHost offline;
        edtest::SoundEditorInstalled installed;
        std::unique_ptr<edtest::EditorEnv> env;
        std::unique_ptr<mvtest::EngineKit> alone;
        if (window)
            env = std::make_unique<edtest::EditorEnv>();
        else
            alone = std::make_unique<mvtest::EngineKit>("");
        mvtest::EngineKit& kit = window ? env->kit() : *alone;
        InstallControlModules();
        std::string error;
        ASSERT_TRUE(LoadBuiltInDefaultPatch(*kit.synth, 1, "Mervalunda.zq", error)) << error;
        DeclareAutomation(*kit.synth);
        auto* editor = dynamic_cast<XEditor*>(kit.synth->Interface);
        ASSERT_NE(editor, nullptr);
        ASSERT_EQ(editor->WindowShowing(), window);
        const int32_t level = editor->GetParamIndex("Amplifier1.Level");
        ASSERT_GT(level, 0);
        // The oscillator alone, and notes that end at their note-off.
        for (const char* name : {"AuxOsc1.Level", "Env1.Time8R", "Env4.Time8R"})
            kit.effect->setParameter(kit.effect, kFirstRegistryParameter + editor->GetParamIndex(name), 0.0f);
        constexpr int kNotes = 200, kBlocksPerNote = 3;
        std::vector<double> loudness;
        for (int n = 0; n < kNotes; ++n) {
            const bool loud = n % 2 == 0;
            kit.effect->setParameter(kit.effect, kFirstRegistryParameter + level, loud ? 1.0f : 0.0f);
            kit.note(0, 60 + n % 12, 100, 0);
            double sum = 0.0;
            for (int b = 0; b < kBlocksPerNote; ++b) {
                if (b == kBlocksPerNote - 1) kit.send(0x80, uint8_t(60 + n % 12), 0, kit.block() - 1);
                kit.render();
                for (float v : kit.out(0)) sum += double(v) * double(v);
            }
            loudness.push_back(std::sqrt(sum / double(kBlocksPerNote * kit.block())));
        }
        int missed = 0;
        for (int n = 0; n < kNotes; ++n)
            if (n % 2 == 0 ? !(loudness[size_t(n)] > 0.01) : !(loudness[size_t(n)] < 0.005)) ++missed;
        EXPECT_EQ(missed, 0) << "of " << kNotes << " notes, each loud or silent from its first block";
        if (window) {
            // The last set was soft: the slider reads the cell at the window's next idle.
            kit.dispatch(vst::effEditIdle);
            env->pump();
            const ParamBinding b = editor->Registry.Entries()[size_t(level)].Binding;
            ASSERT_NE(b.Slider, nullptr);
            EXPECT_NEAR(editor->GetParameter(level), 0.0f, 1e-6f) << "the slider shows the cell";
        }
    }
}

// A fresh engine in blocks of `block` frames playing the built-in default patch, the random sources
// restarted before each draw so every take draws the same; null (and a failure) when it does not load.
std::unique_ptr<mvtest::EngineKit> DefaultPatchKit(int32_t block) {
    reseed();
    auto kit = std::make_unique<mvtest::EngineKit>("", 44100.0f, block);
    InstallControlModules();
    std::string error;
    reseed();
    if (!LoadBuiltInDefaultPatch(*kit->synth, 1, "Mervalunda.zq", error)) {
        ADD_FAILURE() << error;
        return nullptr;
    }
    reseed();
    return kit;
}

// Blocks shorter than the control rate against 256-frame blocks: the default patch plays `notes`
// notes from frame 5 (the voices' control ticks, every 16 frames, fall between block edges) and
// `change(kit, editor)` comes before the block at kChangeAt, where every block size starts one. The
// 256-frame take hears it, and nothing before it; each of `shortBlocks` renders that take.
template <class Change>
void ExpectShortBlocksHearAChange(int notes, std::initializer_list<int32_t> shortBlocks,
                                  const Change& change) {
    constexpr int32_t kNotesAt = 5, kChangeAt = 3 * 17 * 256;
    constexpr int32_t kLength = kChangeAt + 2048;
    static_assert(kChangeAt % 3 == 0 && kChangeAt % 16 == 0 && kChangeAt % 17 == 0 && kLength % 256 == 0);
    // The first take changes nothing: what the change changes.
    std::vector<int32_t> takes{-256, 256};
    takes.insert(takes.end(), shortBlocks);
    std::vector<float> unchanged, reference;
    for (const int32_t take : takes) {
        const int32_t block = std::abs(take);
        SCOPED_TRACE(take);
        const std::unique_ptr<mvtest::EngineKit> made = DefaultPatchKit(block);
        ASSERT_NE(made, nullptr);
        mvtest::EngineKit& kit = *made;
        DeclareAutomation(*kit.synth);
        auto* editor = dynamic_cast<XEditor*>(kit.synth->Interface);
        ASSERT_NE(editor, nullptr);
        std::vector<float> out;
        for (int32_t f = 0; f < kLength; f += block) {
            if (f <= kNotesAt && kNotesAt < f + block)
                for (int k = 0; k < notes; ++k) kit.note(0, 48 + 5 * k, 100, kNotesAt - f);
            if (f == kChangeAt && take > 0) change(kit, *editor);
            kit.render();
            out.insert(out.end(), kit.out(0).begin(), kit.out(0).end());
        }
        out.resize(size_t(kLength));
        if (take < 0) {
            unchanged = out;
            continue;
        }
        // The first frame where the take parts from `to`, or -1.
        const auto firstApart = [&](const std::vector<float>& to) {
            for (int32_t f = 0; f < kLength; ++f)
                if (!(std::fabs(out[size_t(f)] - to[size_t(f)]) <= 2e-5f)) return f;
            return -1;
        };
        if (take == 256) {
            reference = out;
            const int32_t heard = firstApart(unchanged);
            EXPECT_GE(heard, kChangeAt) << "nothing changes before the change";
            EXPECT_NE(heard, -1) << "the change is heard";
            continue;
        }
        const int32_t first = firstApart(reference);
        EXPECT_EQ(first, -1) << "parts from the 256-frame blocks at frame " << first;
    }
}

// An automated parameter, set through the plug-in's entry as a host sets it.
void SetParameter(mvtest::EngineKit& kit, const XEditor& editor, const char* name, float value) {
    const int32_t index = editor.GetParamIndex(name);
    ASSERT_GT(index, 0) << name;
    kit.effect->setParameter(kit.effect, kFirstRegistryParameter + index, value);
}

// Blocks shorter than the control rate: the voices' packed group goes on from one block to the next
// without being loaded anew, yet a set between two blocks is heard where 256-frame blocks hear it.
TEST(EditorAutomation, ShortBlocksHearASetFromTheBlockItPrecedes) {
    OfflineHost offline;
    edtest::SoundEditorInstalled installed;
    Seeded seeded;
    ExpectShortBlocksHearAChange(4, {1, 3, 16, 17}, [](mvtest::EngineKit& kit, const XEditor& editor) {
        SetParameter(kit, editor, "Amplifier1.Level", 0.3f);
    });
}

// Between blocks shorter than the control rate a packed group stays packed, yet the editor, a note
// or a steal that reads a voice after the block must find what the 256-frame blocks leave there:
// every state the voices' packed run moves, in every lane. The render ends between two control
// ticks, so the last blocks all went on from a kept group; a note ends meanwhile and regroups.
// The voices are read as the editor reads them (under the part lock), as a chunk or rate change
// reads them (under the engine lock) and as a note path on the renderer's thread does (holding
// the voice's lock): the packs' records may lag them until one of those looks.
TEST(EditorAutomation, ShortBlocksLeaveTheVoicesWhole) {
    OfflineHost offline;
    edtest::SoundEditorInstalled installed;
    Seeded seeded;
    constexpr int32_t kNotesAt = 5, kOffAt = 4001, kLength = 3 * 17 * 256;
    static_assert((kLength - kNotesAt) % 16 != 0 && kLength % 3 == 0 && kLength % 17 == 0);
    // Six voices: a group of four and one of two.
    constexpr int kNotes = 6;
    // By field, the lanes every block size leaves alike: the aux oscillator's later lanes, which
    // the mixer mutes and nothing hears, rest wherever the last path that ran them left them.
    const struct {
        const char* Name;
        size_t Offset;
        bool Phase; // compared bit for bit; the others as floats
        size_t Lanes;
    } fields[] = {
        {"OscPhase", offsetof(XVoice, OscPhase), true, 4},
        {"Osc.Sequence", offsetof(XVoice, Osc.Sequence), false, 4},
        {"Osc.WaveState", offsetof(XVoice, Osc.WaveState), false, 4},
        {"Osc.Output", offsetof(XVoice, Osc.Output), false, 4},
        {"OscSum", offsetof(XVoice, OscSum), false, 4},
        {"OscOutput", offsetof(XVoice, OscOutput), false, 4},
        {"AuxOscPhase", offsetof(XVoice, AuxOscPhase), true, 1},
        {"AuxOsc.FeedbackA", offsetof(XVoice, AuxOsc.FeedbackA), false, 1},
        {"AuxOsc.SawState", offsetof(XVoice, AuxOsc.SawState), false, 1},
        {"AuxOsc.DcState", offsetof(XVoice, AuxOsc.DcState), false, 1},
        {"AuxOsc.Signal", offsetof(XVoice, AuxOsc.Signal), false, 1},
        {"Mixer.Shape", offsetof(XVoice, Mixer.Shape), false, 4},
        {"Mixer.Output", offsetof(XVoice, Mixer.Output), false, 4},
        {"Mixer.PreFilter", offsetof(XVoice, Mixer.PreFilter), false, 4},
        {"MainFilter.S1", offsetof(XVoice, MainFilter.S1), false, 4},
        {"MainFilter.S2", offsetof(XVoice, MainFilter.S2), false, 4},
        {"MainFilter.S3", offsetof(XVoice, MainFilter.S3), false, 4},
        {"MainFilter.S4", offsetof(XVoice, MainFilter.S4), false, 4},
        {"MainFilter.Output", offsetof(XVoice, MainFilter.Output), false, 4},
        {"Amp.Output", offsetof(XVoice, Amp.Output), false, 4},
        {"Output", offsetof(XVoice, Output), false, 4},
    };
    // A signal's scalar twin and the scalars beside the lanes.
    const struct {
        const char* Name;
        size_t Offset;
    } scalars[] = {
        {"OscOutputScalar", offsetof(XVoice, OscOutputScalar)},
        {"AuxOsc.Signal.Lane1", offsetof(XVoice, AuxOsc.Signal.Lane1)},
        {"Mixer.Output.Lane1", offsetof(XVoice, Mixer.Output.Lane1)},
        {"MainFilter.Output.Lane1", offsetof(XVoice, MainFilter.Output.Lane1)},
        {"Amp.Output.Lane1", offsetof(XVoice, Amp.Output.Lane1)},
        {"SmoothedLevel", offsetof(XVoice, SmoothedLevel)},
    };
    enum class Reader { PartLock, EngineLock, VoiceLock };
    const struct {
        const char* Name;
        Reader By;
    } readers[] = {
        {"read under the part lock", Reader::PartLock},
        {"read under the engine lock", Reader::EngineLock},
        {"read holding each voice's lock", Reader::VoiceLock},
    };
    for (const auto& reader : readers) {
        SCOPED_TRACE(reader.Name);
        // Each bound voice's bytes after the render, by block size; the first is the reference.
        std::vector<std::vector<std::vector<unsigned char>>> voices;
        for (const int32_t block : {256, 1, 3, 17}) {
            SCOPED_TRACE(block);
            const std::unique_ptr<mvtest::EngineKit> made = DefaultPatchKit(block);
            ASSERT_NE(made, nullptr);
            mvtest::EngineKit& kit = *made;
            for (int32_t f = 0; f < kLength; f += block) {
                if (f <= kNotesAt && kNotesAt < f + block)
                    for (int k = 0; k < kNotes; ++k) kit.note(0, 48 + 5 * k, 100, kNotesAt - f);
                if (f <= kOffAt && kOffAt < f + block) kit.send(0x80, 48 + 5, 0, kOffAt - f);
                kit.render();
            }
            XPatch& p = *kit.synth->Parts[0]->Patch;
            std::vector<std::vector<unsigned char>> bytes;
            if (reader.By == Reader::PartLock) kit.synth->LockPartEngine(1);
            if (reader.By == Reader::EngineLock) kit.synth->LockEngine();
            for (int k = 0; k <= p.LastVoice; ++k) {
                XVoice* v = p.BoundVoices[k];
                ASSERT_NE(v, nullptr);
                std::unique_ptr<VoiceLockGuard> lock;
                if (reader.By == Reader::VoiceLock)
                    lock = std::make_unique<VoiceLockGuard>(*v, VoiceLockNoteOn);
                const auto* at = reinterpret_cast<const unsigned char*>(v);
                bytes.emplace_back(at, at + sizeof(XVoice));
            }
            if (reader.By == Reader::PartLock) kit.synth->UnlockPartEngine(1);
            if (reader.By == Reader::EngineLock) kit.synth->UnlockEngine();
            voices.push_back(std::move(bytes));
        }
        const auto floatAt = [](const std::vector<unsigned char>& b, size_t at) {
            float x;
            std::memcpy(&x, b.data() + at, sizeof x);
            return x;
        };
        const auto close = [](float a, float b) {
            return std::fabs(a - b) <= 1e-6f * std::max(1.0f, std::fabs(b));
        };
        for (size_t t = 1; t < voices.size(); ++t) {
            ASSERT_EQ(voices[t].size(), voices[0].size());
            for (size_t k = 0; k < voices[t].size(); ++k) {
                const std::vector<unsigned char>& got = voices[t][k];
                const std::vector<unsigned char>& want = voices[0][k];
                for (const auto& f : fields)
                    for (size_t l = 0; l < f.Lanes; ++l) {
                        const size_t at = f.Offset + 4 * l;
                        const bool same = f.Phase ? std::memcmp(got.data() + at, want.data() + at, 4) == 0
                                                  : close(floatAt(got, at), floatAt(want, at));
                        EXPECT_TRUE(same)
                            << "take " << t << ", voice " << k << ", " << f.Name << " lane " << l + 1 << ": "
                            << floatAt(got, at) << " against " << floatAt(want, at);
                    }
                for (const auto& s : scalars)
                    EXPECT_TRUE(close(floatAt(got, s.Offset), floatAt(want, s.Offset)))
                        << "take " << t << ", voice " << k << ", " << s.Name << ": " << floatAt(got, s.Offset)
                        << " against " << floatAt(want, s.Offset);
            }
        }
    }
}

// Between blocks shorter than the control rate the part takes its packed groups of the block before
// again without looking at its voices; a change that lands between two blocks must end that, as it
// ends the kept packs, so every block size hears it where 256-frame blocks do. Six voices (a group
// of four and one of two); each change comes at a frame where every block size starts a block.
TEST(EditorAutomation, ShortBlocksRegroupAtAChangeBetweenThem) {
    OfflineHost offline;
    edtest::SoundEditorInstalled installed;
    Seeded seeded;
    enum class Change { Parameter, Controller, NoteOn, NoteOff };
    const struct {
        const char* Name;
        Change What;
    } changes[] = {
        {"a parameter automated", Change::Parameter},
        {"the volume controller", Change::Controller},
        {"a note that joins a group", Change::NoteOn},
        {"a note-off", Change::NoteOff},
    };
    for (const auto& change : changes) {
        SCOPED_TRACE(change.Name);
        ExpectShortBlocksHearAChange(6, {1, 3, 17}, [&](mvtest::EngineKit& kit, const XEditor& editor) {
            switch (change.What) {
            case Change::Parameter:
                SetParameter(kit, editor, "Amplifier1.Level", 0.3f);
                break;
            case Change::Controller:
                kit.send(0xB0, 7, 40, 0);
                break;
            case Change::NoteOn:
                kit.note(0, 79, 100, 0);
                break;
            case Change::NoteOff:
                kit.send(0x80, 48 + 5, 0, 0);
                break;
            }
        });
    }
}

} // namespace

namespace {

// In real time the block applies what was queued before it without allocating or waiting: a cell
// whose control runs no hook is in the patch for that block; the hooks' work (the effect chain for
// a Wet level) follows from the drain thread.
TEST(EditorAutomation, InRealTimeTheBlockWritesTheCellsAndHandsTheHooksOver) {
    mvtest::KitHost::processLevel().store(vst::kVstProcessLevelRealtime);
    edtest::SoundEditorInstalled installed;
    mvtest::EngineKit kit("");
    DeclareAutomation(*kit.synth);
    auto* editor = dynamic_cast<XEditor*>(kit.synth->Interface);
    ASSERT_NE(editor, nullptr);
    XPatch& p = *kit.synth->Parts[0]->Patch;
    kit.renderOnly();
    const int32_t level = editor->GetParamIndex("Amplifier1.Level");
    ASSERT_GT(level, 0);
    const ParamCell& cell = *editor->Registry.Entries()[size_t(level)].Binding.Cell;
    ASSERT_EQ(cell.Hooks[0] | cell.Hooks[1] | cell.Hooks[2], 0) << "a control without hooks";
    for (const float value : {0.25f, 0.75f}) {
        kit.effect->setParameter(kit.effect, kFirstRegistryParameter + level, value);
        const long before = mvtest::ThreadAllocations();
        kit.renderOnly();
        EXPECT_EQ(mvtest::ThreadAllocations(), before) << "the block allocates nothing";
        EXPECT_NEAR(LoadCell<float>(&p, cell.Offset) * cell.ValueScale,
                    cell.Min + value * (cell.Max - cell.Min), 1e-5);
    }
    const int32_t wet = editor->GetParamIndex("Delay1.Wet");
    ASSERT_GT(wet, 0);
    const XFxChain before = p.DspSlots.FxChain;
    kit.effect->setParameter(kit.effect, kFirstRegistryParameter + wet, 1.0f);
    const long allocations = mvtest::ThreadAllocations();
    kit.renderOnly();
    EXPECT_EQ(mvtest::ThreadAllocations(), allocations);
    EXPECT_EQ(LoadRelaxed(p.DelayWet[0]), 1.0f) << "the cell, in the block";
    // The drain thread takes the effect's lines beside the blocks and hands the rest to a later
    // block: waited for until the chain moved and nothing is left to hand over (on a loaded machine
    // that may take many of its periods; the bound is against a hang only).
    auto handedOver = [&] {
        return std::memcmp(&before, &p.DspSlots.FxChain, sizeof before) != 0 &&
               !kit.synth->EditorDraining.load() && !kit.synth->EditorPreparePending.load();
    };
    const auto until = std::chrono::steady_clock::now() + std::chrono::seconds(60);
    while (!handedOver() && std::chrono::steady_clock::now() < until) {
        kit.renderOnly();
        std::this_thread::sleep_for(std::chrono::milliseconds(1));
    }
    EXPECT_NE(std::memcmp(&before, &p.DspSlots.FxChain, sizeof before), 0)
        << "the drain thread installs the chain";
    EXPECT_TRUE(EffectChainInstalled(p, ComposeEffectChain(p)));
    EXPECT_EQ(LoadRelaxed(p.DelayWet[1]), 1.0f) << "and the mirror";
    mvtest::KitHost::processLevel().store(0);
}

// Every block asks the host for its time record; the process level, a call into the host as well,
// only where a wait hangs on it: the workers' (every block of the multi mode) and the editor's
// queue holding something or a drain running (the block that applies it; in real time a block
// whose drain met the drain thread's leaves the entries to the next). A queued value is in the
// patch after the blocks. The drain thread may take the value before the first block (the test
// thread preempted past its wait) or drain again beside a later one: a take whose count falls
// outside is tried again, so only a count that is wrong every time fails.
TEST(EditorAutomation, TheBlockAsksTheProcessLevelOnlyWhereAWaitHangsOnIt) {
    constexpr int kBlocks = 4, kTakes = 8;
    const struct {
        const char* name;
        const char* settings;
        int32_t level;
        bool queued;          // a value set before the first block
        int64_t fewest, most; // process level asks over the blocks
    } cases[] = {
        {"nothing queued", "", vst::kVstProcessLevelRealtime, false, 0, 0},
        {"nothing queued, offline", "", vst::kVstProcessLevelOffline, false, 0, 0},
        {"a value queued", "", vst::kVstProcessLevelRealtime, true, 1, kBlocks},
        {"a value queued, offline", "", vst::kVstProcessLevelOffline, true, 1, 1},
        {"workers", "[Engine]\nDAWThreading=1\n", vst::kVstProcessLevelRealtime, false, kBlocks, kBlocks},
    };
    edtest::SoundEditorInstalled installed;
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        mvtest::KitHost::processLevel().store(c.level);
        int64_t asks = 0;
        for (int take = 0; take < kTakes; ++take) {
            mvtest::EngineKit kit(c.settings);
            DeclareAutomation(*kit.synth);
            auto* editor = dynamic_cast<XEditor*>(kit.synth->Interface);
            ASSERT_NE(editor, nullptr);
            const int32_t level = editor->GetParamIndex("Amplifier1.Level");
            ASSERT_GT(level, 0);
            const ParamCell& cell = *editor->Registry.Entries()[size_t(level)].Binding.Cell;
            const XPatch& p = *kit.synth->Parts[0]->Patch;
            kit.renderOnly();
            if (c.queued) kit.effect->setParameter(kit.effect, kFirstRegistryParameter + level, 0.25f);
            auto& levelAsks = mvtest::KitHost::asked(vst::audioMasterGetCurrentProcessLevel);
            auto& timeAsks = mvtest::KitHost::asked(vst::audioMasterGetTime);
            levelAsks.store(0);
            timeAsks.store(0);
            for (int b = 0; b < kBlocks; ++b) kit.renderOnly();
            asks = levelAsks.load();
            EXPECT_EQ(timeAsks.load(), kBlocks);
            if (c.queued) {
                EXPECT_NEAR(LoadCell<float>(&p, cell.Offset) * cell.ValueScale,
                            cell.Min + 0.25f * (cell.Max - cell.Min), 1e-5);
            }
            if (asks >= c.fewest && asks <= c.most) break;
        }
        EXPECT_GE(asks, c.fewest);
        EXPECT_LE(asks, c.most);
    }
    mvtest::KitHost::processLevel().store(0);
}

// The first registry entry whose name starts with `prefix` and ends with "." + `caption` (lane 1
// of a lane control comes first), or -1.
int32_t FirstIndexOf(const XEditor& editor, const std::string& prefix, const std::string& caption) {
    int32_t i = 0;
    for (const ParamItem e : editor.Registry.Entries()) {
        if (e.Name.starts_with(prefix) && e.Name.ends_with("." + caption)) return i;
        ++i;
    }
    return -1;
}

// Key tracking automated with no window: the sounding voice takes the new tracking in the block the
// set precedes, as with the window showing, and holds what a note started after it gets.
TEST(EditorAutomation, TrackingWithoutAWindowRetunesTheSoundingVoices) {
    struct Row {
        const char* Prefix;
        const char* Caption;
        float (*Ratio)(const XVoice&);
    };
    const Row rows[] = {
        {"", "FilterBTracking", [](const XVoice& v) { return v.MainFilter.Track.Ratio[0]; }},
        {"", "FilterATracking", [](const XVoice& v) { return v.AuxFilter.Track.Ratio[0]; }},
        {"Comb", "Tracking", [](const XVoice& v) { return v.Comb.Track.Ratio[0]; }},
    };
    // A bounce: each block takes what the automation set before it.
    OfflineHost offline;
    for (const Row& row : rows) {
        SCOPED_TRACE(row.Caption);
        edtest::SoundEditorInstalled installed;
        const std::unique_ptr<mvtest::EngineKit> made = DefaultPatchKit(256);
        ASSERT_NE(made, nullptr);
        mvtest::EngineKit& kit = *made;
        DeclareAutomation(*kit.synth);
        auto* editor = dynamic_cast<XEditor*>(kit.synth->Interface);
        ASSERT_NE(editor, nullptr);
        const int32_t index = FirstIndexOf(*editor, row.Prefix, row.Caption);
        ASSERT_GT(index, 0);
        const XPatch& p = *kit.synth->Parts[0]->Patch;
        // The newest note's voice.
        auto newest = [&p] {
            const XVoice* found = nullptr;
            for (int k = 0; k <= p.LastVoice; ++k)
                if (const XVoice* v = p.BoundVoices[k];
                    v && !VoiceIsFree(*v) && (!found || v->Age > found->Age))
                    found = v;
            return found;
        };
        kit.effect->setParameter(kit.effect, kFirstRegistryParameter + index, 1.0f);
        kit.note(0, 84, 100, 0);
        kit.render();
        const XVoice* sounding = newest();
        ASSERT_NE(sounding, nullptr);
        const float before = row.Ratio(*sounding);

        kit.effect->setParameter(kit.effect, kFirstRegistryParameter + index, 0.0f);
        kit.render();
        const float retuned = row.Ratio(*sounding);
        EXPECT_NE(retuned, before) << "the sounding voice follows in the block the set precedes";
        EXPECT_TRUE(std::isfinite(retuned));

        kit.send(0x80, 84, 0, 0);
        kit.render();
        kit.note(0, 84, 100, 0);
        kit.render();
        const XVoice* fresh = newest();
        ASSERT_NE(fresh, nullptr);
        EXPECT_FLOAT_EQ(row.Ratio(*fresh), retuned);
    }
}

} // namespace
