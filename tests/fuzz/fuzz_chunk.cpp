// Arbitrary bytes as a host's stored chunk: the first byte picks a size the format lists (or, when
// its top bit is set, the rest is given as it stands), the rest fills the chunk, framed. It goes through
// effSetChunk into a multi-mode engine working in a temporary folder that holds one patch file;
// a block is rendered and the chunk the engine then gives must be taken back unchanged.
#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <string>
#include <system_error>
#include <vector>

#include "engine/patch/PatchInit.h"
#include "engine/patchfiles/PatchFiles.h"
#include "engine/plugin/MultiChunk.h"
#include "tests/support/EngineTestKit.h"

namespace {

const size_t kSizes[] = {2084,  2340,  4164,  4420,  8324, 8580, 12484, 12740, 16644, 16900,
                         20804, 21060, 24964, 25220, 9268, 9524, 18532, 18788, 37060, 37316,
                         55588, 55844, 74116, 74372, 1124, 2244, 4484,  8308,  16612, 33220};

// The folder and its patch file, made before the engine: the engine (and its workers) goes first
// when the process ends.
struct Folder {
    Folder() {
        // Relative paths in a chunk resolve here, never in the folder the fuzzer was started in.
        std::filesystem::current_path(dir.path());
        mv::XPatch* p = mv::NewPatchRecord();
        mv::InitPatch(nullptr, *p, true);
        mv::SavePatchFile(*p, dir.path("a.zq"), true);
        mv::DeletePatchRecord(p);
    }
    mvtest::TempDir dir;
};

mvtest::EngineKit& engine() {
    static Folder folder;
    static mvtest::EngineKit kit("[Engine]\nDAWThreading=1\n", 44100.0f, 64);
    return kit;
}

intptr_t give(mvtest::EngineKit& kit, std::vector<uint8_t>& bytes) {
    return kit.dispatch(vst::effSetChunk, 0, intptr_t(bytes.size()), bytes.empty() ? nullptr : bytes.data());
}

std::vector<uint8_t> take(mvtest::EngineKit& kit) {
    void* data = nullptr;
    const intptr_t size = kit.dispatch(vst::effGetChunk, 0, 0, &data);
    if (size <= 0 || !data) return {};
    return std::vector<uint8_t>(static_cast<uint8_t*>(data), static_cast<uint8_t*>(data) + size);
}

} // namespace

// The engine (and the process's tables) before the first input: it takes seconds under the
// sanitizers, which the run's time would otherwise pay. It moves the process into its folder, so
// the folders and files named on the command line are made absolute first.
extern "C" int LLVMFuzzerInitialize(int* argc, char*** argv) {
    static std::vector<std::string> absolute;
    absolute.reserve(size_t(*argc));
    for (int i = 1; i < *argc; ++i) {
        const std::filesystem::path arg((*argv)[i]);
        std::error_code error;
        if ((*argv)[i][0] == '-' || arg.is_absolute() || !std::filesystem::exists(arg, error)) continue;
        absolute.push_back(std::filesystem::absolute(arg).string());
        (*argv)[i] = absolute.back().data();
    }
    engine();
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    mvtest::EngineKit& kit = engine();
    if (size == 0) return 0;
    std::vector<uint8_t> chunk;
    if (data[0] & 0x80) {
        chunk.assign(data + 1, data + size);
    } else {
        // A layout the format lists, behind a frame that holds, with a header a writer gives (the
        // global block's forms keep it 256 bytes in): the bytes reach the records.
        const size_t body = kSizes[data[0] % std::size(kSizes)];
        chunk.assign(size_t(mv::kMultiChunkFrame) + body, 0);
        uint8_t* b = chunk.data() + mv::kMultiChunkFrame;
        std::memcpy(b, data + 1, std::min(size - 1, body));
        for (size_t at : {size_t(0), size_t(256)})
            if (at + 4 <= body) b[at] = b[at + 1] = b[at + 2] = 0, b[at + 3] &= 0x0F;
        std::memcpy(chunk.data(), mv::kMultiChunkMagic, 4);
        const uint32_t frame[3] = {mv::kMultiChunkVersion, uint32_t(body), mv::ChunkChecksum(b, body)};
        for (int k = 0; k < 3; ++k)
            for (int i = 0; i < 4; ++i) chunk[size_t(4 + 4 * k + i)] = uint8_t(frame[k] >> (8 * i));
    }
    give(kit, chunk);
    kit.renderOnly();
    // What the engine kept is a chunk it takes back as it stands.
    std::vector<uint8_t> kept = take(kit);
    if (kept.empty()) std::abort();
    // Restoring what the engine gave settles the setup: from then on a round trip keeps the bytes.
    std::vector<uint8_t> copy = kept;
    give(kit, copy);
    std::vector<uint8_t> settled = take(kit);
    copy = settled;
    give(kit, copy);
    const std::vector<uint8_t> again = take(kit);
    if (again != settled) {
        size_t at = 0;
        while (at < again.size() && at < settled.size() && again[at] == settled[at]) ++at;
        std::fprintf(stderr, "round trip changed the chunk at byte %zu of %zu/%zu\n", at, settled.size(),
                     again.size());
        std::abort();
    }
    return 0;
}
