// Arbitrary bytes as a part's parameter message: the first byte picks the part (unknown parts
// included), the rest is the message body. It is decoded and applied to an engine's sound editor
// without a window, through the cells of the page tables' parameters; a message that decodes
// must name its bytes consistently.
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <vector>

#include "engine/core/XSynthCore.h"
#include "engine/editor/form/EditorParameterMessage.h"
#include "engine/editor/form/XEditor.h"
#include "engine/editor/hooks/EditorHooks.h"
#include "engine/plugin/ToolkitServices.h"
#include "tests/support/EngineTestKit.h"

namespace {

mvtest::EngineKit& engine() {
    static const bool installed = [] {
        mv::InstallToolkitServices();
        mv::SoundEditorMaker.store(&mv::MakeSoundEditor);
        return true;
    }();
    (void)installed;
    static mvtest::EngineKit kit("");
    return kit;
}

} // namespace

// The engine (and the process's tables) before the first input: it takes seconds under the
// sanitizers, which the run's time would otherwise pay.
extern "C" int LLVMFuzzerInitialize(int*, char***) {
    engine();
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    if (size == 0) return 0;
    mvtest::EngineKit& kit = engine();
    auto* editor = dynamic_cast<mv::XEditor*>(kit.synth->Interface);
    if (editor == nullptr) std::abort();
    // The body in a buffer of its own size, so reading past it is caught.
    std::vector<uint8_t> body(data + 1, data + size);
    const auto m = mv::DecodeParameterMessage(int32_t(body.size()), body.empty() ? nullptr : body.data());
    if (m.Valid) {
        if (m.Type != 'I' && m.Type != 'S') std::abort();
        if (m.Raw >= (1u << 31) && m.Type == 'I' && m.Integer >= 0) std::abort();
        if (!m.Direct && m.Name.find('\0') != std::string::npos) std::abort();
    }
    if (data[0] >= 1 && data[0] <= kit.synth->PartCount) editor->ApplyParameterMessage(m, false);
    editor->DrainQueue(false);
    return 0;
}
