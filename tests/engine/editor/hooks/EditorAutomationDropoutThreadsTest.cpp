// Host automation while a chord holds, in real time and with no window: parameters are set
// through the plug-in's entry before every block, and any control thread that prepares the part
// behind the renderer's back loses its processor for 50 ms each time (held there, as a loaded
// machine does), and the audio thread allocates nothing for it. One parameter of each hook family
// ramps; then each structural family (an effect switched on, which takes its lines, oscillator and
// filter modes, wave selection, matrix routing, curves, waves to build, a user wave whose file is
// missing, the comb taking its lines) changes in every block. The part never
// goes silent, and a chord started in a block of the ramp sounds in that block: the renderer keeps
// playing what it had while anything prepares, and no note waits behind a preparation.
#include "tests/engine/editor/support/EditorTestKit.h"

#include "engine/core/DefaultPatchText.h"
#include "engine/core/PartPatchFiles.h"
#include "engine/core/XMulti.h"
#include "engine/dsp/control/ControlModules.h"
#include "engine/dsp/tables/XDspTables.h"
#include "engine/dsp/tables/XWaveSlot.h"
#include "engine/editor/form/XEditor.h"
#include "engine/patch/ContourStore.h"
#include "engine/patch/PatchServices.h"
#include "engine/patch/XPatch.h"
#include "gui/ParamRegistry.h"
#include "tests/support/AllocationCounter.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cmath>
#include <condition_variable>
#include <cstdint>
#include <cstring>
#include <iterator>
#include <memory>
#include <mutex>
#include <ostream>
#include <string>
#include <thread>
#include <vector>

namespace {

using namespace mv;

constexpr int32_t kRegistryParameterOne = XSynthCore::kBaseParameters;

// One parameter of each hook family: each effect's wet and dry level, a filter, an oscillator, a
// matrix row's amount and an engine setting.
const char* const kRamped[] = {
    "Delay1.Wet",  "Delay1.Dry",  "Reverb1.Wet",     "Reverb1.Dry", "Chorus.Wet",        "Chorus.Dry",
    "Phaser1.Wet", "Phaser1.Dry", "FilterB1.Cutoff", "Osc1.Detune", "ModMatrix1.Amount", "Voice.ModRate",
};

struct DropoutMode {
    const char* Name;
    std::string Engine;
};

class AutomationDropouts : public testing::TestWithParam<DropoutMode> {};

// Holds the thread that prepares for 50 ms each time it prepares.
void HoldEachPreparation(int) {
    std::this_thread::sleep_for(std::chrono::milliseconds(50));
}

TEST_P(AutomationDropouts, NoBlockGoesSilentAndNoNoteWaits) {
    edtest::SoundEditorInstalled installed;
    mvtest::EngineKit kit(GetParam().Engine);
    InstallControlModules();
    // A real-time host: a block waits for a locked part no longer than its deadline allows.
    kit.synth->RenderDeadlineNs = 0;
    kit.synth->ParameterCount = XSynthCore::kBaseParameters + XSynthCore::kAutomationParameters;
    std::string error;
    ASSERT_TRUE(LoadBuiltInDefaultPatch(*kit.synth, 1, "Mervalunda.zq", error)) << error;
    auto* editor = dynamic_cast<XEditor*>(kit.synth->Interface);
    ASSERT_NE(editor, nullptr);
    std::vector<int32_t> indexes;
    std::vector<float> bases;
    for (const char* name : kRamped) {
        const int32_t index = editor->GetParamIndex(name);
        ASSERT_GT(index, 0) << name;
        indexes.push_back(kRegistryParameterOne + index);
        // Around a middle value: the ramp moves each parameter, never to where it mutes the part.
        bases.push_back(
            std::clamp(kit.effect->getParameter(kit.effect, kRegistryParameterOne + index), 0.3f, 0.7f));
    }
    const int held[] = {48, 52, 55}, later[] = {60, 64, 67};
    const auto peak = [&kit] {
        float m = 0.0f;
        for (int c = 0; c < 2; ++c)
            for (const float x : kit.out(c)) m = std::max(m, std::fabs(x));
        return m;
    };
    for (const int key : held) kit.note(0, key, 100, 0);
    kit.render();
    ASSERT_EQ(kit.sounding(1), 3);
    // The multi mode's output comes a ring's length later: the ramp starts once the chord is heard.
    for (int b = 0; b < 100 && !(peak() > 1e-4f); ++b) kit.render();
    ASSERT_GT(peak(), 1e-4f) << "the chord sounds";
    // The effects switch on first (the structural families below switch them on in the ramp); the
    // ramp then moves what the part plays.
    for (size_t k = 0; k < indexes.size(); ++k) kit.effect->setParameter(kit.effect, indexes[k], bases[k]);
    const auto until = std::chrono::steady_clock::now() + std::chrono::seconds(20);
    do kit.render();
    while (!editor->DrainIdle() && std::chrono::steady_clock::now() < until);
    ASSERT_TRUE(editor->DrainIdle()) << "the effects' lines are taken";
    kit.synth->PrepareHold.store(&HoldEachPreparation);
    constexpr int kBlocks = 120, kLaterChordAt = 60;
    std::vector<int> silent, allocating;
    int laterSounding = -1;
    for (int b = 0; b < kBlocks; ++b) {
        const float step = 0.05f * float((b % 8) - 4) / 4.0f;
        for (size_t k = 0; k < indexes.size(); ++k)
            kit.effect->setParameter(kit.effect, indexes[k], bases[k] + step);
        if (b == kLaterChordAt)
            for (const int key : later) kit.note(0, key, 100, 0);
        const long allocations = mvtest::ThreadAllocations();
        kit.render();
        // The block that sends the chord builds the event list first.
        if (b != kLaterChordAt && mvtest::ThreadAllocations() != allocations) allocating.push_back(b);
        if (!(peak() > 1e-4f)) silent.push_back(b);
        if (b == kLaterChordAt) laterSounding = kit.sounding(1);
    }
    kit.synth->PrepareHold.store(nullptr);
    EXPECT_TRUE(silent.empty()) << silent.size() << " silent blocks, the first at block "
                                << (silent.empty() ? -1 : silent.front());
    EXPECT_TRUE(allocating.empty()) << allocating.size() << " blocks allocated, the first at block "
                                    << (allocating.empty() ? -1 : allocating.front());
    EXPECT_EQ(laterSounding, 6) << "the chord started in a block of the ramp sounds in that block";
    // The sets were heard: the last value of each reads back.
    for (size_t k = 0; k < indexes.size(); ++k)
        EXPECT_NEAR(kit.effect->getParameter(kit.effect, indexes[k]),
                    bases[k] + 0.05f * float(((kBlocks - 1) % 8) - 4) / 4.0f, 0.05f)
            << kRamped[k];
    for (const int key : held) kit.send(0x80, uint8_t(key), 0, 0);
    for (const int key : later) kit.send(0x80, uint8_t(key), 0, 0);
    kit.render();
}

INSTANTIATE_TEST_SUITE_P(Modes, AutomationDropouts,
                         testing::Values(DropoutMode{"single", ""},
                                         DropoutMode{"multi", edtest::kMultiEngine}),
                         [](const testing::TestParamInfo<DropoutMode>& info) {
                             return std::string(info.param.Name);
                         });

// A structural edit in every block: an effect switched on takes its lines, a mode or a wave
// chooses other routines and tables, a matrix row or a curve binds the voices to other cells, a
// wave is built (a contour, a part wavetable, a generator), the comb takes its lines. Each move
// steps through its values, one a block, the first differing from the patch's own: normalised
// values, or a combo's item codes (a wave id) turned into the value that selects them.
struct StructuralMove {
    const char* Name;
    std::vector<float> Values;
    std::vector<int32_t> Codes = {};
};
struct StructuralFamily {
    const char* Name;
    std::vector<StructuralMove> Moves;
    // What the patch holds before the chord, set with the part locked and left for the next
    // preparation to build (mode: 0..3, one per case, for what must differ between the cases of
    // one process).
    void (*Setup)(XPatch& patch, int mode) = nullptr;
    // What the preparations built for the moves, checked once they are done.
    bool (*Built)(const XPatch& patch) = nullptr;
};

constexpr int32_t kContourWave = 151, kGeneratorWave = 253;

// Two drawn contours, not built yet (a loaded patch's): one read as points, one band-limited.
void DrawContours(XPatch& p, int) {
    for (int c = 0; c < 2; ++c) {
        float* points = ContourPoints(p, c);
        p.Contours.Bits[c] = 11;
        p.Contours.Bandlimit[c] = c == 0 ? 0 : 1;
        p.Contours.MinWindow[c] = 1;
        p.Contours.MaxWindow[c] = 32;
        p.Contours.Built[c] = 0;
        for (int k = 0; k <= 2048; ++k)
            points[k] = std::sin(6.2831853f * float(k) / 2048.0f) * (c ? 0.5f : 1.0f);
    }
}

// The contour the first oscillator was last prepared for is built.
bool ContourBuilt(const XPatch& p) {
    const int32_t c = p.Derived.OscWaveId[0] - kContourWave;
    return c >= 0 && c < 2 && p.Contours.Built[c] && p.Contours.Waves[c].Data;
}

// The first two part wavetables, basic waves, flagged for their build as a loaded patch leaves
// them.
void FlagPartWavetables(XPatch& p, int) {
    for (int w = 0; w < 2; ++w) {
        p.PartWavetables.WaveRefs[w][0] = 818 + w;
        p.PartWavetables.WaveRefs[w][1] = 820;
        p.PartWavetables.Count[w] = 2;
        p.PartWavetables.Bits[w] = 11;
        p.PartWavetables.Rebuild[w] = 1;
    }
}

bool PartWavetableBuilt(const XPatch& p) {
    const int32_t n = p.Derived.OscWaveId[0] - kPartWavetableFirstId;
    return n >= 0 && n < 2 && p.PartWavetables.Waves[n].Data && !p.PartWavetables.Rebuild[n];
}

// The first two generators' harmonics edited (the generator page stores its cells; their waves
// are built by the next preparation).
void EditGenerators(XPatch& p, int) {
    for (int g = 0; g < 2; ++g) {
        p.GeneratorHarmonics[g][2] = 0.5f;
        p.GeneratorHarmonics[g][3 + g] = 0.25f;
    }
}

// The comb switched on (its button stores the mode; the next preparation gives the voices their
// lines).
void SwitchCombOn(XPatch& p, int) {
    p.CombMode = 1;
}

// Each edited generator has a wave of its own (the built-in settings borrow a shared one), and the
// first oscillator was last prepared for one of them.
bool GeneratorsBuilt(const XPatch& p) {
    const int32_t g = p.Derived.OscWaveId[0] - kGeneratorWave;
    return g >= 0 && g < 2 && p.GeneratorWaves[0].Data && !p.GeneratorWaves[0].Static &&
           p.GeneratorWaves[1].Data && !p.GeneratorWaves[1].Static;
}

bool CombLinesTaken(const XPatch& p) {
    for (int32_t k = 0; k <= p.LastVoice && k < kMaxPartVoices; ++k)
        if (p.BoundVoices[k] && !p.BoundVoices[k]->LaneBuffer[0]) return false;
    return p.LastVoice >= 0;
}

// The second oscillator names a user wave whose file is not there (each case its own, since the
// table set and what it settled are the process's).
void NameMissingUserWave(XPatch& p, int mode) {
    p.OscWaveform[1] = XDspTables::kUserFirstId + XDspTables::kUserIds - 1 - mode;
}

const StructuralFamily kStructural[] = {
    {"EffectsSwitchedOn",
     {{"Delay1.Wet", {0.5f, 0.45f, 0.55f}},
      {"Reverb1.Wet", {0.5f, 0.55f, 0.45f}},
      {"Chorus.Wet", {0.5f, 0.45f}},
      {"Phaser1.Wet", {0.5f, 0.55f}}}},
    {"OscillatorMode", {{"Osc.OscMode", {0.05f, 0.02f, 0.45f, 0.1f}}}},
    {"FilterMode", {{"FilterB1.Type", {0.02f, 0.1f, 0.0f}}}},
    // Ending on a wave that no block before the ramp loaded.
    {"WaveSelection", {{"Osc1.Waveform", {0.01f, 0.0f, 0.001f, 0.03f}}}},
    {"MatrixRouting",
     {{"ModMatrix1.Source", {0.001f, 0.01f}}, {"ModMatrix1.Destination", {0.1f, 0.03f, 0.594f}}}},
    {"Curves",
     {{"ModMatrix1.Curve", {0.001f, 0.03f, 0.0f}}, {"FilterB1.FeedbackCurve", {0.01f, 0.02f, 0.0f}}}},
    // An effect's object rebuilt: the delay's lines for another length, the reverb's network for
    // other line counts, reflections or taps, the chain in another order.
    {"DelayLength", {{"Delay1.Wet", {0.5f}}, {"Delay2.DelayLength", {0.1f, 0.25f, 0.05f}}}},
    {"ReverbNetwork",
     {{"Reverb1.Wet", {0.5f}},
      {"Reverb12.DelayLines", {0.25f, 0.4f, 0.3f}},
      {"Reverb2.ReflectionsL", {0.2f, 0.5f}}}},
    {"ReverbTaps", {{"Reverb1.Wet", {0.5f}}, {"Reverb1.DelayTap1", {0.3f, 0.6f, 0.45f}}}},
    {"FxConfigOrder",
     {{"Delay1.Wet", {0.5f}}, {"Reverb1.Wet", {0.5f}}, {"FXEngine.FXConfig", {0.1f, 0.5f, 0.9f}}}},
    // The engine setting that brings up the part's rates and decimators: the voices' processing
    // from single to quad and back, the effects' rate kept.
    {"Oversampling", {{"Delay1.Wet", {0.5f}}, {"Voice.Engine", {0.25f, 0.0f, 0.125f}}}},
    // The vocoder's bands (the first lane's voice let through, as the part has no modulator): their
    // count and distribution, their edges and resonance.
    {"VocoderLayout",
     {{"Vocoder.Thru1", {0.8f}},
      {"Vocoder.Bands", {0.25f, 0.5f, 1.0f}},
      {"Vocoder.Bandistribution", {0.2f, 0.7f}}}},
    {"VocoderBands",
     {{"Vocoder.Thru1", {0.8f}},
      {"Vocoder.Bands", {0.5f}},
      {"Vocoder.LowBand", {0.01f, 0.05f}},
      {"Vocoder.Resonance", {0.3f, 0.7f}}}},
    // Each preparation finds one of the waves to build selected, whichever block it follows.
    {"ContourWaves", {{"Osc1.Waveform", {}, {kContourWave, kContourWave + 1}}}, &DrawContours, &ContourBuilt},
    {"PartWavetables",
     {{"Osc1.Waveform", {}, {kPartWavetableFirstId, kPartWavetableFirstId + 1}}},
     &FlagPartWavetables,
     &PartWavetableBuilt},
    {"GeneratorWaves",
     {{"Osc1.Waveform", {}, {kGeneratorWave, kGeneratorWave + 1}}},
     &EditGenerators,
     &GeneratorsBuilt},
    {"FailingUserWave", {{"Osc1.Waveform", {0.01f, 0.0f, 0.001f, 0.03f}}}, &NameMissingUserWave},
    {"CombSwitchedOn",
     {{"Osc1.Waveform", {0.01f, 0.0f, 0.001f, 0.03f}}, {"Comb1.Feedback", {0.3f, 0.5f}}},
     &SwitchCombOn,
     &CombLinesTaken},
};

struct StructuralCase {
    const char* Mode;
    std::string Engine;
    const StructuralFamily* Family;
    // The editor's window open (offscreen). Its thread has lost its processor for the ramp, as on a
    // loaded machine: it idles the window only once the ramp is over.
    bool Window = false;
    int ModeIndex = 0;
};

void PrintTo(const StructuralCase& c, std::ostream* os) {
    *os << c.Family->Name << " (" << c.Mode << ")";
}

class StructuralDropouts : public testing::TestWithParam<StructuralCase> {};

// The word part 1's patch holds for registry entry `index` (its cell, where the editor stores it
// without the window's control, which shows it only from the window's next idle).
uint32_t CellWord(XSynthCore& synth, const XEditor& editor, int32_t index) {
    const ParamTable entries = editor.Registry.Entries();
    const ParamCell* cell = entries[size_t(index)].Binding.Cell;
    if (cell == nullptr || cell->Offset < 0) return 0;
    return std::atomic_ref<uint32_t>(
               *reinterpret_cast<uint32_t*>(reinterpret_cast<char*>(synth.Parts[0]->Patch) + cell->Offset))
        .load(std::memory_order_relaxed);
}

TEST_P(StructuralDropouts, NoBlockGoesSilentAndNoNoteWaits) {
    const StructuralFamily& family = *GetParam().Family;
    edtest::SoundEditorInstalled installed;
    std::unique_ptr<edtest::EditorEnv> env;
    std::unique_ptr<mvtest::EngineKit> alone;
    if (GetParam().Window)
        env = std::make_unique<edtest::EditorEnv>(GetParam().Engine);
    else
        alone = std::make_unique<mvtest::EngineKit>(GetParam().Engine);
    mvtest::EngineKit& kit = env ? env->kit() : *alone;
    InstallControlModules();
    kit.synth->RenderDeadlineNs = 0;
    kit.synth->ParameterCount = XSynthCore::kBaseParameters + XSynthCore::kAutomationParameters;
    std::string error;
    ASSERT_TRUE(LoadBuiltInDefaultPatch(*kit.synth, 1, "Mervalunda.zq", error)) << error;
    auto* editor = dynamic_cast<XEditor*>(kit.synth->Interface);
    ASSERT_NE(editor, nullptr);
    ASSERT_EQ(editor->WindowShowing(), GetParam().Window);
    std::vector<int32_t> indexes;
    std::vector<std::vector<float>> values;
    for (const StructuralMove& move : family.Moves) {
        const int32_t index = editor->GetParamIndex(move.Name);
        ASSERT_GT(index, 0) << move.Name;
        indexes.push_back(kRegistryParameterOne + index);
        values.push_back(move.Values);
        if (move.Codes.empty()) continue;
        const ParamTable entries = editor->Registry.Entries();
        const ParamCell* cell = entries[size_t(index)].Binding.Cell;
        ASSERT_NE(cell, nullptr) << move.Name;
        ASSERT_GT(cell->Codes.size(), 1u) << move.Name;
        for (const int32_t code : move.Codes) {
            const auto at = std::find(cell->Codes.begin(), cell->Codes.end(), code);
            ASSERT_NE(at, cell->Codes.end()) << move.Name << " lists " << code;
            values.back().push_back(float(at - cell->Codes.begin()) / float(cell->Codes.size() - 1));
        }
    }
    if (family.Setup) {
        kit.synth->LockPartEngine(1);
        XPatch& p = *kit.synth->Parts[0]->Patch;
        family.Setup(p, GetParam().ModeIndex);
        kit.synth->UnlockPartEngine(1);
    }
    const int held[] = {48, 52, 55}, later[] = {60, 64, 67};
    const auto peak = [&kit] {
        float m = 0.0f;
        for (int c = 0; c < 2; ++c)
            for (const float x : kit.out(c)) m = std::max(m, std::fabs(x));
        return m;
    };
    for (const int key : held) kit.note(0, key, 100, 0);
    kit.render();
    ASSERT_EQ(kit.sounding(1), 3);
    for (int b = 0; b < 100 && !(peak() > 1e-4f); ++b) kit.render();
    ASSERT_GT(peak(), 1e-4f) << "the chord sounds";
    kit.synth->PrepareHold.store(&HoldEachPreparation);
    constexpr int kBlocks = 120, kLaterChordAt = 61;
    std::vector<int> silent, allocating;
    std::vector<std::vector<uint32_t>> cells(indexes.size());
    int laterSounding = -1;
    for (int b = 0; b < kBlocks; ++b) {
        for (size_t k = 0; k < indexes.size(); ++k)
            kit.effect->setParameter(kit.effect, indexes[k], values[k][size_t(b) % values[k].size()]);
        if (b == kLaterChordAt)
            for (const int key : later) kit.note(0, key, 100, 0);
        const long allocations = mvtest::ThreadAllocations();
        kit.render();
        if (b != kLaterChordAt && mvtest::ThreadAllocations() != allocations) allocating.push_back(b);
        if (!(peak() > 1e-4f)) silent.push_back(b);
        if (b == kLaterChordAt) laterSounding = kit.sounding(1);
        for (size_t k = 0; k < indexes.size(); ++k) {
            const uint32_t value = CellWord(*kit.synth, *editor, indexes[k] - kRegistryParameterOne);
            if (std::find(cells[k].begin(), cells[k].end(), value) == cells[k].end())
                cells[k].push_back(value);
        }
    }
    // The blocks go on until every edit is prepared (each preparing thread still held), so a part
    // a preparation silences after the ramp is heard too.
    const auto until = std::chrono::steady_clock::now() + std::chrono::seconds(20);
    for (int b = kBlocks; !editor->DrainIdle() && std::chrono::steady_clock::now() < until; ++b) {
        const long allocations = mvtest::ThreadAllocations();
        kit.render();
        if (mvtest::ThreadAllocations() != allocations) allocating.push_back(b);
        if (!(peak() > 1e-4f)) silent.push_back(b);
    }
    EXPECT_TRUE(editor->DrainIdle());
    // The window's thread runs again: its controls read what the cells hold.
    if (env) {
        kit.effect->dispatcher(kit.effect, vst::effEditIdle, 0, 0, nullptr, 0.0f);
        kit.render();
        EXPECT_TRUE(editor->DrainIdle());
    }
    kit.synth->PrepareHold.store(nullptr);
    if (family.Built)
        EXPECT_TRUE(family.Built(*kit.synth->Parts[0]->Patch)) << "what the moves name was built";
    EXPECT_TRUE(silent.empty()) << silent.size() << " silent blocks, the first at block "
                                << (silent.empty() ? -1 : silent.front());
    EXPECT_TRUE(allocating.empty()) << allocating.size() << " blocks allocated, the first at block "
                                    << (allocating.empty() ? -1 : allocating.front());
    EXPECT_EQ(laterSounding, 6) << "the chord started in a block of the ramp sounds in that block";
    // Every move is an edit, and each reached the part's patch in the ramp.
    for (size_t k = 0; k < indexes.size(); ++k)
        EXPECT_GE(cells[k].size(), std::min<size_t>(2, values[k].size())) << family.Moves[k].Name;
    for (const int key : held) kit.send(0x80, uint8_t(key), 0, 0);
    for (const int key : later) kit.send(0x80, uint8_t(key), 0, 0);
    kit.render();
}

std::vector<StructuralCase> StructuralCases() {
    std::vector<StructuralCase> cases;
    for (const StructuralFamily& family : kStructural) {
        cases.push_back({"single", "", &family, false, 0});
        cases.push_back({"multi", edtest::kMultiEngine, &family, false, 1});
        cases.push_back({"singleWindow", "", &family, true, 2});
        cases.push_back({"multiWindow", edtest::kMultiEngine, &family, true, 3});
    }
    return cases;
}

// The drain thread, building a wave aside, held until the test lets it go (or 20 s pass).
struct BuildGate {
    std::mutex Lock;
    std::condition_variable Changed;
    bool Inside = false, Open = false;
};
BuildGate& Gate() {
    static BuildGate gate;
    return gate;
}
void HoldUntilLetGo(int) {
    BuildGate& g = Gate();
    std::unique_lock lock(g.Lock);
    g.Inside = true;
    g.Changed.notify_all();
    g.Changed.wait_for(lock, std::chrono::seconds(20), [&g] { return g.Open; });
    g.Inside = false;
}

// With the window open, a host's block writes a cell the shown controls bind while the drain
// thread builds what that cell names (a contour): the window's idle reads the cells later and
// returns while the build goes on, instead of waiting for it.
TEST(WindowIdleBesideBuilds, ReturnsWhileTheDrainThreadBuildsAside) {
    edtest::SoundEditorInstalled installed;
    edtest::EditorEnv env("");
    mvtest::EngineKit& kit = env.kit();
    InstallControlModules();
    kit.synth->RenderDeadlineNs = 0;
    kit.synth->ParameterCount = XSynthCore::kBaseParameters + XSynthCore::kAutomationParameters;
    std::string error;
    ASSERT_TRUE(LoadBuiltInDefaultPatch(*kit.synth, 1, "Mervalunda.zq", error)) << error;
    auto* editor = dynamic_cast<XEditor*>(kit.synth->Interface);
    ASSERT_NE(editor, nullptr);
    ASSERT_TRUE(editor->WindowShowing());
    kit.synth->LockPartEngine(1);
    DrawContours(*kit.synth->Parts[0]->Patch, 0);
    kit.synth->UnlockPartEngine(1);
    const int32_t index = editor->GetParamIndex("Osc1.Waveform");
    ASSERT_GT(index, 0);
    const ParamCell* cell = editor->Registry.Entries()[size_t(index)].Binding.Cell;
    ASSERT_NE(cell, nullptr);
    const auto at = std::find(cell->Codes.begin(), cell->Codes.end(), kContourWave);
    ASSERT_NE(at, cell->Codes.end());
    for (const int key : {48, 52, 55}) kit.note(0, key, 100, 0);
    kit.render();
    BuildGate& g = Gate();
    {
        std::lock_guard lock(g.Lock);
        g.Open = false;
    }
    kit.synth->PrepareHold.store(&HoldUntilLetGo);
    kit.effect->setParameter(kit.effect, kRegistryParameterOne + index,
                             float(at - cell->Codes.begin()) / float(cell->Codes.size() - 1));
    const auto until = std::chrono::steady_clock::now() + std::chrono::seconds(20);
    bool inside = false;
    while (!inside && std::chrono::steady_clock::now() < until) {
        kit.render();
        std::unique_lock lock(g.Lock);
        inside = g.Changed.wait_for(lock, std::chrono::milliseconds(5), [&g] { return g.Inside; });
    }
    ASSERT_TRUE(inside) << "the drain thread builds the contour aside";
    kit.effect->dispatcher(kit.effect, vst::effEditIdle, 0, 0, nullptr, 0.0f);
    bool stillBuilding;
    {
        std::lock_guard lock(g.Lock);
        stillBuilding = g.Inside;
        g.Open = true;
        g.Changed.notify_all();
    }
    kit.synth->PrepareHold.store(nullptr);
    EXPECT_TRUE(stillBuilding) << "the window's idle waited for the build aside to end";
    const auto drained = std::chrono::steady_clock::now() + std::chrono::seconds(20);
    do kit.render();
    while (!editor->DrainIdle() && std::chrono::steady_clock::now() < drained);
    EXPECT_TRUE(editor->DrainIdle());
    // The idle after the build reads the cells into the controls.
    kit.effect->dispatcher(kit.effect, vst::effEditIdle, 0, 0, nullptr, 0.0f);
    EXPECT_EQ(kit.synth->Parts[0]->Patch->Derived.OscWaveId[0], kContourWave);
    for (const int key : {48, 52, 55}) kit.send(0x80, uint8_t(key), 0, 0);
    kit.render();
}

// The wave's points, every wave and level (empty without data).
std::vector<float> WavePoints(const XWaveTable& t) {
    if (!t.Data || t.Count < 1) return {};
    return std::vector<float>(t.Data, t.Data + WaveStride(t) * t.Count);
}

// A wave built aside and swapped in by the renderer holds what the part's own build under its
// lock makes of the same settings: contours (read as points and band-limited), part wavetables
// and generator waves, each selected by a host while the part plays.
TEST(WavesBuiltAside, HoldWhatTheLockedBuildMakes) {
    edtest::SoundEditorInstalled installed;
    mvtest::EngineKit kit("");
    InstallControlModules();
    kit.synth->RenderDeadlineNs = 0;
    kit.synth->ParameterCount = XSynthCore::kBaseParameters + XSynthCore::kAutomationParameters;
    std::string error;
    ASSERT_TRUE(LoadBuiltInDefaultPatch(*kit.synth, 1, "Mervalunda.zq", error)) << error;
    auto* editor = dynamic_cast<XEditor*>(kit.synth->Interface);
    ASSERT_NE(editor, nullptr);
    XPatch& p = *kit.synth->Parts[0]->Patch;
    kit.synth->LockPartEngine(1);
    DrawContours(p, 0);
    FlagPartWavetables(p, 0);
    kit.synth->UnlockPartEngine(1);
    const int32_t index = editor->GetParamIndex("Osc1.Waveform");
    ASSERT_GT(index, 0);
    const ParamCell* cell = editor->Registry.Entries()[size_t(index)].Binding.Cell;
    ASSERT_NE(cell, nullptr);
    const auto peak = [&kit] {
        float m = 0.0f;
        for (int c = 0; c < 2; ++c)
            for (const float x : kit.out(c)) m = std::max(m, std::fabs(x));
        return m;
    };
    for (const int key : {48, 52, 55}) kit.note(0, key, 100, 0);
    kit.render();
    for (int b = 0; b < 100 && !(peak() > 1e-4f); ++b) kit.render();
    ASSERT_GT(peak(), 1e-4f) << "the chord sounds";
    struct Case {
        int32_t Wave;
        const XWaveTable& Played;
    };
    const Case cases[] = {
        {kContourWave, p.Contours.Waves[0]},
        {kContourWave + 1, p.Contours.Waves[1]},
        {kPartWavetableFirstId, p.PartWavetables.Waves[0]},
        {kPartWavetableFirstId + 1, p.PartWavetables.Waves[1]},
        {kGeneratorWave, p.GeneratorWaves[0]},
    };
    std::vector<std::vector<float>> aside;
    for (const Case& c : cases) {
        const auto at = std::find(cell->Codes.begin(), cell->Codes.end(), c.Wave);
        ASSERT_NE(at, cell->Codes.end()) << c.Wave;
        if (c.Wave == kGeneratorWave) {
            kit.synth->LockPartEngine(1);
            EditGenerators(p, 0);
            kit.synth->UnlockPartEngine(1);
        }
        kit.effect->setParameter(kit.effect, kRegistryParameterOne + index,
                                 float(at - cell->Codes.begin()) / float(cell->Codes.size() - 1));
        // Built aside, not under the part's lock: with each preparing thread held, the lock's
        // route would silence blocks.
        kit.synth->PrepareHold.store(&HoldEachPreparation);
        int silent = 0;
        const auto until = std::chrono::steady_clock::now() + std::chrono::seconds(20);
        do {
            kit.render();
            if (!(peak() > 1e-4f)) ++silent;
        } while ((!editor->DrainIdle() || p.Derived.OscWaveId[0] != c.Wave) &&
                 std::chrono::steady_clock::now() < until);
        kit.synth->PrepareHold.store(nullptr);
        ASSERT_EQ(p.Derived.OscWaveId[0], c.Wave);
        EXPECT_EQ(silent, 0) << c.Wave;
        aside.push_back(WavePoints(c.Played));
        EXPECT_FALSE(aside.back().empty()) << c.Wave;
    }
    // The part's own builds of the same settings, in place under its lock.
    kit.synth->LockPartEngine(1);
    for (int c = 0; c < 2; ++c) GetContourWave(p, c, true);
    for (int n = 0; n < 2; ++n) PatchServices().BuildPartWavetable(p, n);
    p.Derived.GeneratorKey[0] = 0;
    PatchServices().PreparePatch(p);
    kit.synth->UnlockPartEngine(1);
    for (size_t k = 0; k < std::size(cases); ++k) {
        const std::vector<float> locked = WavePoints(cases[k].Played);
        ASSERT_EQ(locked.size(), aside[k].size()) << cases[k].Wave;
        EXPECT_EQ(std::memcmp(locked.data(), aside[k].data(), locked.size() * sizeof(float)), 0)
            << cases[k].Wave;
    }
    for (const int key : {48, 52, 55}) kit.send(0x80, uint8_t(key), 0, 0);
    kit.render();
}

INSTANTIATE_TEST_SUITE_P(Families, StructuralDropouts, testing::ValuesIn(StructuralCases()),
                         [](const testing::TestParamInfo<StructuralCase>& info) {
                             return std::string(info.param.Family->Name) + "_" + info.param.Mode;
                         });

} // namespace
