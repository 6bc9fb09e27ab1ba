// Every stored value of a part at hostile values, through each way a value comes in: a patch file
// (as PartLoad reads it), a host's chunk naming that file, the editor's parameters as the
// embedding setters set them, and every parameter index of the VST entry as a host's automation
// sets it. Each case plays a chord: finite, peaking at 8 at most, and exactly
// as the part's save of it plays when loaded (what a part saves is what it played); the clean
// patch loaded next plays exactly as in a fresh instance. The engine is this process's own (the
// library's units linked in), its random draws one fixed sequence started again at every load,
// so two renders of the same patch are the same samples.
//
// The release suite runs a strided slice of the table, three times, each in a fresh process
// (addresses differ between processes: a value that read past its cell played differently in
// each); MV_HELD_VALUES_SLICE=<offset>/<stride> picks another slice, MV_HELD_VALUES_CASE=<text>
// the cases whose description holds the text (both: those of the slice). The fuzz target
// fuzz_held_values walks the whole table.
#include "tests/engine/HeldValuesCases.h"

#include "tests/support/PrivateFolders.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <string>

namespace {

const auto* const folders = ::testing::AddGlobalTestEnvironment(new mvtest::PrivateFolders);

// The slice: every stride-th case from offset, the stride giving some 60 cases spread over every
// section and way in, and some 20 more over the VST entry's parameter indexes.
struct Slice {
    size_t Offset = 0, Stride = 1;
};

// The strides by the table's two parts (files, chunks and setters; the VST entry), or the one
// MV_HELD_VALUES_SLICE=<offset>/<stride> names over the whole table.
bool ChosenSlice(Slice& s) {
    const char* text = std::getenv("MV_HELD_VALUES_SLICE");
    if (!text) return false;
    const std::string t(text);
    const size_t slash = t.find('/');
    s.Offset = std::stoul(t.substr(0, slash));
    if (slash != std::string::npos) s.Stride = std::max<size_t>(1, std::stoul(t.substr(slash + 1)));
    return true;
}

// Runs the slice and prints what failed; true when every case held.
bool SliceHolds() {
    mvheld::Bench bench;
    const std::vector<mvheld::Case> cases = bench.Cases();
    const size_t firstVst =
        size_t(std::find_if(cases.begin(), cases.end(),
                            [](const mvheld::Case& c) { return c.How == mvheld::Way::Vst; }) -
               cases.begin());
    // MV_HELD_VALUES_CASE=<text>: the cases whose description holds the text, to run one again
    // (within the slice MV_HELD_VALUES_SLICE names, if any).
    const char* chosen = std::getenv("MV_HELD_VALUES_CASE");
    Slice named;
    const bool sliced = ChosenSlice(named);
    std::vector<size_t> picked;
    if (sliced || chosen) {
        for (size_t k = sliced ? named.Offset : 0; k < cases.size(); k += sliced ? named.Stride : 1)
            if (!chosen || mvheld::Describe(cases[k]).find(chosen) != std::string::npos) picked.push_back(k);
    } else {
        for (size_t k = 0, stride = std::max<size_t>(1, firstVst / 60); k < firstVst; k += stride)
            picked.push_back(k);
        for (size_t k = firstVst, stride = std::max<size_t>(1, (cases.size() - firstVst) / 20);
             k < cases.size(); k += stride)
            picked.push_back(k);
    }
    std::fprintf(stderr, "held values: %zu cases (%zu through the VST entry's %d parameters), %zu picked\n",
                 cases.size(), cases.size() - firstVst, bench.VstParameters(), picked.size());
    size_t failed = 0;
    for (const size_t k : picked) {
        const std::string fault = bench.Check(cases[k]);
        if (!fault.empty()) {
            ++failed;
            std::fprintf(stderr, "case %zu, %s: %s\n", k, mvheld::Describe(cases[k]).c_str(), fault.c_str());
        }
    }
    std::fprintf(stderr, "held values: %zu of %zu cases failed\n", failed, picked.size());
    return failed == 0 && !picked.empty() && firstVst < cases.size();
}

void RunSlice() {
    std::exit(SliceHolds() ? 0 : 1);
}

// Cases that once broke; every one runs in three fresh processes whatever the slice holds.
using mvheld::Way;
const mvheld::Case kFound[] = {
    // The oscillator's wave past its list, held to the last voice signal (1655), read the part
    // pointers past the last automation value: peaks of 1e10 .. 1e31, in most processes.
    {Way::Setter, "", "", "Osc1.Waveform", true, "2147483647"},
    // Saved as 2147483647, not as what played.
    {Way::File, "Osc.1", "OscWaveform", "", false, "2147483647"},
    // A legal extreme: a chord peaked at 11.75.
    {Way::File, "Filter.1", "FilterFeedbackSymmetry", "", false, "8"},
    // Read where no file stores it, so never saved.
    {Way::Chunk, "Filter.4", "FilterCross", "", false, "2147483647"},
    // Saved as 0 while it played as a value.
    {Way::File, "Delay", "DelayWet", "", false, "1e-40"},
    // The rotary search went on from the last patch's voices.
    {Way::File, "Voice", "Rotary", "", false, "-100"},
    // Set with no window open, each hook's work left undone: the mixer's filter coefficients,
    // the voices' trims, the count of voice LFOs, the level smoothing of the amp filter and the
    // control rate, the arpeggiator's staged settings.
    {Way::Setter, "", "", "Mixer1.Filter", false, "100"},
    {Way::Setter, "", "", "NoteMatrix1.OscTrim1", false, "-1"},
    {Way::Setter, "", "", "NoteMatrix2.FilterTrim2", false, "48"},
    {Way::Setter, "", "", "LFO1.Voice", true, "2147483647"},
    {Way::Setter, "", "", "Voice.AmpFilt", true, "2147483647"},
    {Way::Setter, "", "", "Voice.ModRate", true, "100"},
    {Way::Setter, "", "", "Voice.ArpMode", true, "100"},
    // The alternating sign's sequence went on from the last patch's notes.
    {Way::Setter, "", "", "Voice.AltSign", true, "16"},
    {Way::Setter, "", "", "Voice.AltSign", true, "-16"},
    {Way::Setter, "", "", "Voice.AltSign", true, "16"},
    // Through the VST entry the middle of the phase's range stored 0.49999994, which its save
    // wrote as 0.4999999.
    {Way::Vst, "", "", "Osc1.StartPhase", false, "0.5", 138},
    {Way::Vst, "", "", "AuxOsc1.StartPhase", false, "0.5", 455},
};

// The faults of the cases once found (the engine gone before the process ends).
size_t FoundFaults() {
    mvheld::Bench bench;
    size_t failed = 0;
    for (const mvheld::Case& c : kFound) {
        const std::string fault = bench.Check(c);
        if (!fault.empty()) {
            ++failed;
            std::fprintf(stderr, "%s: %s\n", mvheld::Describe(c).c_str(), fault.c_str());
        }
    }
    std::fprintf(stderr, "%zu of %zu cases failed\n", failed, std::size(kFound));
    return failed;
}

void RunFound() {
    std::exit(FoundFaults() == 0 ? 0 : 1);
}

TEST(HeldValues, TheCasesOnceFoundHoldInThreeFreshProcesses) {
    GTEST_FLAG_SET(death_test_style, "threadsafe");
    for (int process = 1; process <= 3; ++process)
        EXPECT_EXIT(RunFound(), ::testing::ExitedWithCode(0), "") << "process " << process;
}

// What the cases stand on: the clean patch loaded again plays the same samples.
TEST(HeldValues, TheCleanPatchLoadedAgainPlaysTheSameSamples) {
    mvheld::Bench bench;
    EXPECT_EQ(bench.Repeats(), -1);
    EXPECT_EQ(bench.Repeats(), -1);
}

TEST(HeldValues, ASliceOfTheTableHoldsInThreeFreshProcesses) {
    GTEST_FLAG_SET(death_test_style, "threadsafe");
    // MV_HELD_VALUES_PROCESSES=1 for a long slice run by hand.
    const char* processes = std::getenv("MV_HELD_VALUES_PROCESSES");
    for (int process = 1; process <= (processes ? std::atoi(processes) : 3); ++process)
        EXPECT_EXIT(RunSlice(), ::testing::ExitedWithCode(0), "") << "process " << process;
}

} // namespace
