// The whole table of held-value cases through a patch file, a host's chunk and every parameter
// index of the VST entry's setParameter (every stored field at hostile values and at its limits'
// ends and one past them; every index at the normalised ends, NaN, the infinities and huge
// values), a case per input: the first four bytes pick it. The editor's embedding setters join
// with MV_HELD_VALUES_SETTERS=1 (all of them, those whose hooks are still open too): a few hooks
// still leave what plays apart from what the part saves, which a CI run must not stumble on by
// chance. A case that plays non-finite or louder than 8, whose save plays otherwise than it did,
// or after which the clean patch plays otherwise than in a fresh instance stops the run with the
// case named.
#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <memory>
#include <vector>

#include "tests/engine/HeldValuesCases.h"
#include "tests/support/TestEnvironment.h"

namespace {

struct Table {
    Table() {
        // The engine's settings and log go to folders of the run's own.
        mvtest::SetEnv("HOME", dir.path());
        mvtest::SetUserFolders(dir.path("data"), dir.path("config"));
        bench = std::make_unique<mvheld::Bench>();
        cases = bench->Cases();
        if (!std::getenv("MV_HELD_VALUES_SETTERS"))
            std::erase_if(cases, [](const mvheld::Case& c) { return c.How == mvheld::Way::Setter; });
    }
    mvtest::TempDir dir;
    std::unique_ptr<mvheld::Bench> bench;
    std::vector<mvheld::Case> cases;
};

Table& table() {
    static Table t;
    return t;
}

} // namespace

// The engine and the table before the first input.
extern "C" int LLVMFuzzerInitialize(int*, char***) {
    table();
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    if (size < 4) return 0;
    Table& t = table();
    const uint32_t pick =
        uint32_t(data[0]) | uint32_t(data[1]) << 8 | uint32_t(data[2]) << 16 | uint32_t(data[3]) << 24;
    const mvheld::Case& c = t.cases[pick % t.cases.size()];
    const std::string fault = t.bench->Check(c);
    if (!fault.empty()) {
        std::fprintf(stderr, "held values: case %zu, %s: %s\n", size_t(pick % t.cases.size()),
                     mvheld::Describe(c).c_str(), fault.c_str());
        std::abort();
    }
    return 0;
}
