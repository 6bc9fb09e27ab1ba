// The process's built-in wave tables follow use: the first engine builds what its patch plays, and
// a host that automates an oscillator onto a table nobody played yet, in real time with the editor
// closed, hears it within a few blocks. A program of its own: its engines are the process's first.
#include "tests/engine/editor/support/EditorTestKit.h"

#include "engine/core/PartPatchFiles.h"
#include "engine/dsp/control/ControlModules.h"
#include "engine/dsp/prepare/PrepareContext.h"
#include "engine/dsp/tables/XDspTables.h"

#include <gtest/gtest.h>

#include <chrono>
#include <cmath>
#include <string>
#include <thread>
#include <vector>

namespace {

using namespace mv;

constexpr int32_t kFirstRegistryParameter = XSynthCore::kBaseParameters;
constexpr int kMonoWavesId = 49;

double rms(const std::vector<float>& x) {
    double sum = 0.0;
    for (float v : x) sum += double(v) * double(v);
    return x.empty() ? 0.0 : std::sqrt(sum / double(x.size()));
}

// A held note of blocks, left channel.
std::vector<float> playNote(mvtest::EngineKit& kit, int blocks) {
    std::vector<float> out;
    kit.note(0, 57, 110, 0);
    for (int b = 0; b < blocks; ++b) {
        kit.render();
        out.insert(out.end(), kit.out(0).begin(), kit.out(0).end());
    }
    kit.send(0x80, 57, 0, 0);
    for (int b = 0; b < 40; ++b) kit.render(); // its tail, before the next note
    return out;
}

// The normalised value that picks a combo's item code.
float codeValue(const XEditor& editor, int32_t index, int32_t code) {
    const ParamCell* cell = editor.Registry.Entries()[size_t(index)].Binding.Cell;
    if (cell == nullptr || cell->Codes.size() < 2) return -1.0f;
    for (size_t i = 0; i < cell->Codes.size(); ++i)
        if (cell->Codes[i] == code) return float(i) / float(cell->Codes.size() - 1);
    return -1.0f;
}

TEST(SharedTablesUse, TheFirstEngineBuildsWhatItPlaysAndAutomationBuildsTheRestOffTheAudioThread) {
    edtest::SoundEditorInstalled installed;
    mvtest::KitHost::processLevel().store(vst::kVstProcessLevelRealtime);
    mvtest::EngineKit kit("");
    InstallControlModules();
    std::string error;
    ASSERT_TRUE(LoadBuiltInDefaultPatch(*kit.synth, 1, "Mervalunda.zq", error)) << error;
    kit.synth->ParameterCount = XSynthCore::kBaseParameters + XSynthCore::kAutomationParameters;
    XDspTables* tables = PreparationTables();
    ASSERT_NE(tables, nullptr);
    XPatch& p = *kit.synth->Parts[0]->Patch;

    // What the default patch plays is there; a set it never names is not.
    const int played = XDspTables::BuiltInOfId(p.OscWaveform[0]);
    if (played >= 0) {
        EXPECT_TRUE(tables->BuiltInReady(XDspTables::BuiltIn(played)));
    }
    ASSERT_NE(played, XDspTables::Frames256);
    EXPECT_FALSE(tables->BuiltInReady(XDspTables::Frames256)) << "built though no patch plays it";

    // The engine plays a note at once.
    const std::vector<float> before = playNote(kit, 12);
    ASSERT_GT(rms(before), 0.01) << "the first note after opening sounds";

    // A host sets oscillator 1's wave to the Mono Waves set on its audio thread, editor closed. The
    // block takes the cell; the drain thread builds the set while blocks go on.
    auto* editor = dynamic_cast<XEditor*>(kit.synth->Interface);
    ASSERT_NE(editor, nullptr);
    const int32_t wave = editor->GetParamIndex("Osc1.Waveform");
    ASSERT_GT(wave, 0);
    const float value = codeValue(*editor, wave, kMonoWavesId);
    ASSERT_GE(value, 0.0f) << "the combo lists the set";
    kit.effect->setParameter(kit.effect, kFirstRegistryParameter + wave, value);
    kit.renderOnly();
    // Blocks at the pace of a real-time host (5.8 ms each) until the set is in: bounded.
    constexpr int kMaxBlocks = 1000;
    int blocks = 1;
    while (!tables->BuiltInReady(XDspTables::Frames256) && blocks < kMaxBlocks) {
        std::this_thread::sleep_for(std::chrono::microseconds(5800));
        kit.renderOnly();
        ++blocks;
    }
    ASSERT_TRUE(tables->BuiltInReady(XDspTables::Frames256))
        << "not built within " << kMaxBlocks << " blocks";
    // The set is ready before the hook's work: the renderer takes that work before a later block,
    // once the drain thread hands it over. The next note plays the new wave.
    while (kit.synth->EditorPreparePending.load() && blocks < kMaxBlocks) {
        std::this_thread::sleep_for(std::chrono::microseconds(5800));
        kit.renderOnly();
        ++blocks;
    }
    ASSERT_FALSE(kit.synth->EditorPreparePending.load()) << "the hook's work not taken within " << kMaxBlocks;
    ASSERT_EQ(p.OscWaveform[0], kMonoWavesId);
    const std::vector<float> after = playNote(kit, 12);
    EXPECT_GT(rms(after), 0.01) << "the automated wave sounds";
    double difference = 0.0;
    for (size_t i = 0; i < after.size() && i < before.size(); ++i)
        difference = std::max(difference, std::fabs(double(after[i]) - double(before[i])));
    EXPECT_GT(difference, 1e-3) << "the note plays the new set, not the old saw";
    std::printf("the set was built within %d blocks\n", blocks);
    mvtest::KitHost::processLevel().store(0);
}

} // namespace
