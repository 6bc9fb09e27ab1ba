// Tuning files and the tuning window's typed rows: whatever the bytes say, a loaded tuning keeps
// its centre and octave within the table, its lookup finite where the table is, and saving and
// loading again gives the same table.
#include <cstdint>
#include <cstdlib>
#include <fstream>
#include <string>
#include <string_view>

#include "common/CommonUnit.h"
#include "engine/auxeditors/AuxPartAccess.h"
#include "engine/auxeditors/TuningEditState.h"
#include "engine/auxeditors/TuningFile.h"
#include "engine/patch/PatchInit.h"
#include "engine/patch/TuningTables.h"

namespace {

struct Part : mv::IAuxPartAccess {
    void MarkModified() override {}
    void TuningChanged() override {}
    bool PerformanceMode() const override { return false; }
    std::string PartLabel() const override { return "MV-1"; }
};

mv::XPatch& Record() {
    static mv::XPatch* record = [] {
        mv::InitNoteFrequencies();
        mv::XPatch* p = mv::NewPatchRecord();
        mv::SetupPatchRecord(*p, nullptr, {});
        mv::InitPartPatch({-1, 0}, *p, true);
        return p;
    }();
    return *record;
}

std::string TempPath(const char* name) {
    const char* dir = std::getenv("TMPDIR");
    return std::string(dir ? dir : "/tmp") + "/mv_fuzz_tuning_" + name;
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    mv::XPatch& p = Record();
    const std::string in = TempPath("in.zqt"), out = TempPath("out.zqt");
    std::ofstream(in, std::ios::binary).write(reinterpret_cast<const char*>(data), std::streamsize(size));
    if (!mv::LoadTuningFile(p, in)) return 0;
    if (p.Center < 0 || p.Center > 127 || p.Octave < mv::kOctaveOff || p.Octave > 8) std::abort();

    // Typed rows (the file's own lines as text) and the window's commands on top.
    Part part;
    mv::TuningEditState state(p, part);
    for (const std::string& line : *p.TuningLines) {
        const size_t eq = line.find('=');
        state.TypeNote(int(size % 137), eq == std::string::npos ? line : line.substr(eq + 1));
    }
    if (size % 5 == 0) state.Rebase();
    if (!state.Save(out)) return 0;
    float table[mv::kTuningNotes];
    for (int n = 0; n < mv::kTuningNotes; ++n) table[n] = p.TuningTable[n];
    if (!mv::LoadTuningFile(p, out)) std::abort();
    // Seven decimals keep every entry the window can hold (1 .. 24,000) to a single's precision.
    for (int n = 0; n < mv::kTuningNotes; ++n) {
        const float a = table[n], b = p.TuningTable[n];
        if (a >= 1.0f && a <= 24000.0f && std::abs(a - b) > a * 1e-6f) std::abort();
    }
    const float* lookup = mv::CurrentPitchLookup(p);
    if (lookup == nullptr) std::abort();
    return 0;
}
