// The engine's editor object, made at the first open: the sound editor's when the library installed
// it, otherwise the toolkit's plain one over a form of the editor's width that shows the user's
// custom page when its file exists (else nothing), so hosts can open, idle and close it and read
// the registry (item 0 "Extended", then what the page registered) through parameters from 129 on.
#include "engine/core/PartGuiEvents.h"
#include "engine/core/XSynthCore.h"
#include "engine/plugin/ToolkitEngineLink.h"
#include "engine/plugin/ToolkitServices.h"

#include "gui/EditorSettings.h"
#include "gui/TInterfaceForm.h"
#include "gui/XInterface.h"
#include "gui/XScrollBox.h"

namespace mv {

namespace {

constexpr int32_t kEditorColumns = 8;
constexpr int32_t kPerformanceColumns = 4;
constexpr int32_t kEmptyEditorHeight = 480;

} // namespace

std::atomic<EditorObjectMaker> SoundEditorMaker{nullptr};

void CreateEditorObject(XSynthCore& synth) {
    if (synth.Interface != nullptr) return;
    // Every instance installs the same poster: the parts' events go into their window's ring.
    SetGuiEventPoster(&TInterfaceForm::PostFromEngine);
    auto owned = std::make_shared<XToolkitEngineLink>(synth);
    IToolkitEngine* link = owned.get();
    synth.EditorLink = std::move(owned);
    if (EditorObjectMaker maker = SoundEditorMaker.load()) {
        // The effect owns its editor from here on.
        synth.Interface = maker(synth, *link);
        return;
    }
    auto factory = [link](ui::Application& app, XInterface& editor) {
        auto form = std::make_unique<TInterfaceForm>(&app, &editor, link);
        if (!form->CustomPage.empty()) {
            form->SetPageCount(1);
            form->CustomPageIndex = 0;
            auto* page = new XScrollBox(form->PagesPanel);
            page->setAlign(ui::Align::Client);
            form->BuildParent = page;
            form->BuildCustomPage(form->CustomPage);
            form->ApplyView(0);
        }
        form->MergePendingParams();
        editor.Build();
        return form;
    };
    // The effect owns its editor from here on.
    auto* editor = new XInterface(&synth, factory);
    const bool performance = synth.Values.PerformanceMode;
    const int32_t columns = performance ? kPerformanceColumns : kEditorColumns;
    const int32_t width = columns * (EditorSettings().ControlWidth + 4) + 4 + (performance ? 4 : 0);
    editor->SetSize(width, kEmptyEditorHeight);
    editor->PerformanceMode = performance;
    synth.Interface = editor;
}

} // namespace mv
