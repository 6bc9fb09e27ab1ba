// Patch files: whatever the bytes say, the reader fills a part record (as a whole patch, a
// fragment or the user init patch) without reading or writing outside it, and the writer saves
// the result.
#include <cstdint>
#include <cstdlib>
#include <string>
#include <string_view>

#include "engine/patch/PatchLoadHooks.h"
#include "engine/patchfiles/OperatorsImport.h"
#include "engine/patchfiles/PatchFiles.h"
#include "engine/patchfiles/TReadPatchFile.h"
#include "tests/engine/patchfiles/NullPatchPart.h"

namespace {

using Part = mv::test::NullPatchPart;

mv::XPatch& PartRecord() {
    static mv::XPatch* record = [] {
        mv::XPatch* p = mv::NewPatchRecord();
        mv::SetupPatchRecord(*p, nullptr, {});
        // Files with [Operators] run the import as a load does.
        mv::XPatchLoadHooks hooks = mv::PatchLoadHooks();
        hooks.ImportOperatorsPatch = mv::ImportOperatorsPatch;
        mv::InstallPatchLoadHooks(hooks);
        return p;
    }();
    return *record;
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    if (size == 0) return 0;
    // The first byte picks the way in; the rest is the file.
    const int way = data[0] % 3;
    const std::string_view text(reinterpret_cast<const char*>(data + 1), size - 1);
    mv::TReadPatchFile reader = mv::TReadPatchFile::FromText(text);
    mv::XPatchFileContext context;
    context.MaxWindow = 1 + data[0];
    if (way == 2) {
        mv::XPatch* user = mv::NewPatchRecord();
        mv::ReadPatch(reader, nullptr, *user, "/patches/IniMervalunda.zq", mv::kDefaultsMode, false, context);
        const std::string saved = mv::PatchFileText(*user, "/patches/IniMervalunda.zq", true, context);
        mv::DeletePatchRecord(user);
        if (saved.rfind("[Engine]\r\n", 0) != 0) std::abort();
        return 0;
    }
    Part part;
    mv::XPatch& p = PartRecord();
    mv::InitPartPatch(part.routing, p, true);
    mv::ScaleEnvelopeSteps(p);
    mv::ReadPatch(reader, &part, p, "/patches/fuzz.zq", way == 0 ? mv::kNormalMode : mv::kDefaultsMode, true,
                  context);
    const std::string saved = mv::PatchFileText(p, "/patches/fuzz.zq", true, context);
    if (saved.rfind("[Engine]\r\n", 0) != 0) std::abort();
    return 0;
}
