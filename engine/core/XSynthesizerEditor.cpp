// The engine's editor object: made at the first open, over the editor window. Until the sound
// editor's pages arrive the window is an empty form of the editor's width, so hosts can open, idle
// and close it and read the registry (item 0 "Extended") through parameters from 129 on.
#include "engine/core/XSynthesizer.h"

#include "engine/gui/EditorSettings.h"
#include "engine/gui/TInterfaceForm.h"
#include "engine/gui/XInterface.h"

namespace mv {

namespace {

constexpr int32_t kEditorColumns = 8;
constexpr int32_t kPerformanceColumns = 4;
constexpr int32_t kEmptyEditorHeight = 480;

} // namespace

void XSynthesizer::createEditorObject() {
    if (Interface != nullptr) return;
    toolkitLink_ = std::make_unique<XToolkitEngineLink>(*this);
    IToolkitEngine* link = toolkitLink_.get();
    auto factory = [link](ui::Application& app, XInterface& editor) {
        auto form = std::make_unique<TInterfaceForm>(&app, &editor, link);
        form->MergePendingParams();
        editor.Build();
        return form;
    };
    // The effect owns its editor from here on.
    auto* editor = new XInterface(this, factory);
    const bool performance = Values.PerformanceMode;
    const int32_t columns = performance ? kPerformanceColumns : kEditorColumns;
    const int32_t width = columns * (EditorSettings().ControlWidth + 4) + 4 + (performance ? 4 : 0);
    editor->SetSize(width, kEmptyEditorHeight);
    editor->PerformanceMode = performance;
    Interface = editor;
}

void XSynthesizer::destroyEditorObject() {
    if (Interface == nullptr) return;
    Interface = nullptr;
    setEditor(nullptr);
}

} // namespace mv
