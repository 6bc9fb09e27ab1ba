/*
 * Builds one slider column per output, each bound directly to an atomic in the caller's levels
 * array, which must outlive the form. The constructor sets up the synthesizer, then the page, then
 * the sliders, and calls ReadLevels only once they are bound, so the window opens with the current
 * values.
 */
#include "host/windows/THostParametersForm.h"

#include "gui/EditorSettings.h"
#include "gui/XParamSlider.h"
#include "gui/XScrollBox.h"

namespace dv {

THostParametersForm::THostParametersForm(ui::Application* app, std::atomic<float>* levels,
                                         std::function<void()> modified)
    : mv::TInterfaceForm(app, nullptr, nullptr), synth_(std::move(modified)), levels_(levels) {
    static_assert(sizeof(std::atomic<float>) == sizeof(float) && std::atomic<float>::is_always_lock_free,
                  "the sliders bind the levels as plain floats at 4-byte steps");
    Synthesizer = &synth_; // made after the base, which must not reach it while it is built
    name = "HostParametersForm";
    setCaption("Dolvane Parameters");
    setBorderStyle(ui::BorderStyle::Dialog);
    ChildWindow = 0;
    setBounds(0, 0, 392, 173);
    PagePanel->hide();
    SetPageCount(1);
    TemplateBase = static_cast<const void*>(levels_);

    Page = &PagesPanel->add<mv::XScrollBox>();
    Page->setBounds(0, 0, 392, 154);
    Page->setAlign(ui::Align::Client);
    BuildParent = Page;

    const int32_t column = mv::EditorSettings().ControlWidth;
    // Five columns with four gaps of 4 take 5 * column + 16, which leaves 8 over.
    setWidth(kOutputs * column + 24);
    // One step left of the page, so that the first pass of the loop lands on 0 and the next on
    // column + 4.
    CursorX = -(column + 4);
    for (int k = 0; k < kOutputs; ++k) {
        CursorX += column + 4;
        CursorY = 4;
        AddSection("Output #" + std::to_string(k + 1));
        mv::XParamSlider* s =
            AddParamSlider(static_cast<const void*>(levels_ + k), "Level", 0.0, 1.0, -8.0, 8.0);
        s->Default = 0.5f;
        s->Synthesizer = &synth_;
        s->BindRecord(static_cast<void*>(levels_), nullptr);
        sliders_[static_cast<size_t>(k)] = s;
    }
    setHeight(MaxY + 4);
    ReadLevels();
    Page->setFocus();
    Built = true;
}

THostParametersForm::~THostParametersForm() = default;

void THostParametersForm::ReadLevels() {
    // Entries are null until the constructor fills them.
    for (mv::XParamSlider* s : sliders_)
        if (s) s->ReadFromData();
}

} // namespace dv
