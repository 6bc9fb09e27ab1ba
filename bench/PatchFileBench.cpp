// Reading and saving patch files: a typical patch (a few hundred changed values, three small
// contours) and a maximal one (every stored value changed, 100 contours of 8,192 points, full
// wavetables and generators, long lists). Reading is what a patch change while playing waits
// for; the goal for a typical patch is well under 2 ms.
#include <benchmark/benchmark.h>

#include <cstring>
#include <filesystem>
#include <random>
#include <string>
#include <vector>

#include "engine/patch/ContourStore.h"
#include "engine/patch/PatchInit.h"
#include "engine/patch/XPatchFields.h"
#include "engine/patchfiles/PatchFiles.h"
#include "engine/patchfiles/TReadPatchFile.h"
#include "platform/os/IniDocument.h"
#include "tests/engine/patchfiles/NullPatchPart.h"

namespace {

using Part = mv::test::NullPatchPart;

struct PatchDeleter {
    void operator()(mv::XPatch* p) const { mv::DeletePatchRecord(p); }
};
using PatchPtr = std::unique_ptr<mv::XPatch, PatchDeleter>;

PatchPtr PartPatch() {
    PatchPtr p(mv::NewPatchRecord());
    mv::SetupPatchRecord(*p, nullptr, {});
    mv::InitPartPatch({-1, 0}, *p, true);
    mv::ScaleEnvelopeSteps(*p);
    return p;
}

// Changes `percent` of the float cells of the stored fields.
void ChangeValues(mv::XPatch& p, int percent, std::mt19937& random) {
    for (const mv::XPatchField& f : mv::SoundParameterFields()) {
        if (f.Kind != mv::XFieldKind::Float || f.Shape == mv::XFieldShape::Local) continue;
        for (uint32_t c = 0; c < f.Count; ++c) {
            if (int(random() % 1000) >= percent * 10) continue;
            const float v = float(random() % 100000) / 1024.0f + 0.5f;
            std::memcpy(reinterpret_cast<std::byte*>(&p) + f.Offset + 4 * c, &v, 4);
        }
    }
}

void FillContour(mv::XPatch& p, int c, int bits, std::mt19937& random) {
    p.Contours.Bits[c] = bits;
    float* points = mv::ContourPoints(p, c);
    for (int k = 0; k < (1 << bits); ++k) points[k] = float(int(random() % 20001) - 10000) / 10000.0f;
    points[1 << bits] = points[0];
}

PatchPtr TypicalPatch() {
    std::mt19937 random(1);
    PatchPtr p = PartPatch();
    ChangeValues(*p, 4, random); // a few hundred values
    for (int c = 0; c < 3; ++c) FillContour(*p, c, 8, random);
    for (int i = 0; i < 40; ++i) p->RandomizerList->push_back("Param" + std::to_string(i) + "=0/1");
    for (int i = 0; i < 10; ++i) p->SectionList->push_back("Section" + std::to_string(i) + "=0");
    return p;
}

PatchPtr MaximalPatch() {
    std::mt19937 random(2);
    PatchPtr p = PartPatch();
    ChangeValues(*p, 100, random);
    for (int c = 0; c < mv::kContourCount; ++c) FillContour(*p, c, 13, random);
    for (int t = 0; t < mv::kPartWavetableCount; ++t)
        for (int32_t& ref : p->PartWavetables.WaveRefs[t]) ref = int32_t(1 + random() % 1000);
    for (auto& harmonics : p->GeneratorHarmonics)
        for (float& h : harmonics) h = float(random() % 1000) / 1000.0f + 0.001f;
    for (int i = 0; i < 2000; ++i) p->RandomizerList->push_back("Param" + std::to_string(i) + "=-1/1");
    for (int i = 0; i < 200; ++i) p->SectionList->push_back("Section" + std::to_string(i) + "=0");
    return p;
}

class PatchFiles : public benchmark::Fixture {
public:
    void SetUp(benchmark::State& state) override {
        folder = std::filesystem::temp_directory_path() /
                 ("mv-patch-bench-" + std::to_string(std::random_device{}()));
        std::filesystem::create_directories(folder);
        source = state.range(0) ? MaximalPatch() : TypicalPatch();
        file = (folder / "bench.zq").string();
        mv::SavePatchFile(*source, file, true);
        target = PartPatch();
    }
    void TearDown(benchmark::State&) override {
        std::error_code ignored;
        std::filesystem::remove_all(folder, ignored);
    }

    std::filesystem::path folder;
    std::string file;
    PatchPtr source;
    PatchPtr target;
    Part part;
};

BENCHMARK_DEFINE_F(PatchFiles, Load)(benchmark::State& state) {
    for (auto _ : state)
        benchmark::DoNotOptimize(mv::LoadPatchFile(&part, *target, file, mv::kNormalMode, true));
    state.counters["bytes"] = double(std::filesystem::file_size(file));
}
BENCHMARK_REGISTER_F(PatchFiles, Load)->Arg(0)->Arg(1)->Unit(benchmark::kMillisecond);

BENCHMARK_DEFINE_F(PatchFiles, Text)(benchmark::State& state) {
    for (auto _ : state) benchmark::DoNotOptimize(mv::PatchFileText(*source, file, true));
}
BENCHMARK_REGISTER_F(PatchFiles, Text)->Arg(0)->Arg(1)->Unit(benchmark::kMillisecond);

BENCHMARK_DEFINE_F(PatchFiles, Save)(benchmark::State& state) {
    for (auto _ : state) mv::SavePatchFile(*source, file, true);
}
BENCHMARK_REGISTER_F(PatchFiles, Save)->Arg(0)->Arg(1)->Unit(benchmark::kMillisecond);

// Hostile texts within the size limit, parsed as a patch or chunk file is: 60 MB of blank lines
// (stores nothing) and 60 MB of one section's "a=b" lines (refused at the section limit), and a
// section of 65,536 distinct keys looked up one by one (each look-up through the key index).
BENCHMARK_DEFINE_F(PatchFiles, HostileText)(benchmark::State& state) {
    std::string text;
    const size_t size = size_t(60) << 20;
    if (state.range(0) == 0) {
        text.assign(size, '\n');
    } else {
        text.reserve(size + 4);
        while (text.size() < size) text += "a=b\n";
    }
    os::IniDocument doc;
    for (auto _ : state) benchmark::DoNotOptimize(doc.parse(text));
    state.SetBytesProcessed(int64_t(state.iterations()) * int64_t(text.size()));
}
BENCHMARK_REGISTER_F(PatchFiles, HostileText)->Arg(0)->Arg(1)->Unit(benchmark::kMillisecond);

BENCHMARK_DEFINE_F(PatchFiles, KeyLookups)(benchmark::State& state) {
    std::string text = "[Big]\n";
    std::vector<std::string> keys;
    for (size_t i = 0; i < os::IniDocument::kMaxSectionLines; ++i) {
        keys.push_back("Key" + std::to_string(i));
        text += keys.back() + "=" + std::to_string(i) + "\n";
    }
    os::IniDocument doc;
    doc.parse(text);
    for (auto _ : state)
        for (const std::string& k : keys) benchmark::DoNotOptimize(doc.find("big", k));
    state.SetItemsProcessed(int64_t(state.iterations()) * int64_t(keys.size()));
}
BENCHMARK_REGISTER_F(PatchFiles, KeyLookups)->Arg(0)->Unit(benchmark::kMillisecond);

} // namespace
