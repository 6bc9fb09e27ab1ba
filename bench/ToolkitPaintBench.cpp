// Paint cost of the toolkit's controls on a 1200 x 800 editor page built like the sound editor's
// pages (columns of headers, slider rows, combos and buttons; tests/gui/SamplePage.h).
// SamplePageFullRepaint paints and presents the whole page; OneSliderRepaint sets one slider's
// value and presents only that slider's rectangle.
#include "gui/IToolkitEngine.h"
#include "gui/IToolkitForm.h"
#include "gui/XScrollBox.h"
#include "platform/ui/Application.h"
#include "platform/ui/OffscreenBackend.h"
#include "tests/gui/SamplePage.h"

#include <benchmark/benchmark.h>

#include <memory>

namespace {

// Zeroed spares and one set value are enough here: EditorPage keeps the record as a member, so it
// is still there when the form that was built on it is deleted.
struct Record {
    float Cutoff = 0.5f;
    float Spare[15] = {};
};

// Answers with constants and hands rates back unconverted, so that the timings hold the toolkit's
// work and not an engine's. The fixed Random value keeps runs repeatable.
class QuietEngine : public mv::IToolkitEngine {
public:
    void SetModified() override {}
    bool NotificationInProgress() const override { return false; }
    void SetPartModified(mv::XPartHandle) override {}
    int32_t PartIndex(const void*) const override { return 1; }
    mv::XNameValueList* RandomizerList(void*) override { return nullptr; }
    mv::XNameValueList* SectionList(void*) override { return nullptr; }
    float Randomizator(const void*) const override { return 0.0f; }
    float RateFromOversampleBase(const void*, float v) const override { return v; }
    float RateFromRealSampleBase(float v) const override { return v; }
    float Random() override { return 0.5f; }
};

// The form is a raw pointer and must go before the application it was created with. The destructor
// body deletes it while app, record, engine and bindings, all members, are still alive.
struct EditorPage {
    std::unique_ptr<ui::Application> app =
        std::make_unique<ui::Application>(std::make_unique<ui::OffscreenBackend>());
    ui::Form* form = new ui::Form(app.get());
    Record record;
    QuietEngine engine;
    guitest::SampleBindings bindings;
    EditorPage() {
        form->setBounds(0, 0, 1200, 800);
        form->setColor(mv::EditorSettings().WindowColor);
        auto* page = new mv::XScrollBox(form);
        page->setBounds(0, 0, 1200, 800);
        page->setColor(mv::EditorSettings().WindowColor);
        guitest::BuildEditorPage(*page, 800, record, engine, bindings);
        form->showForm();
        // Pumped once here so that this work falls outside the timed loops.
        app->pump();
    }
    ~EditorPage() {
        // Emptied first, while the controls the bindings refer to still exist.
        bindings = {};
        delete form;
    }
};

void SamplePageFullRepaint(benchmark::State& state) {
    EditorPage page;
    for (auto _ : state) {
        page.form->invalidate();
        page.form->flush();
    }
    // A slider counts as three controls, a combo as two and a button as one: 10 sliders, 4 combos
    // and 5 buttons would give 30 + 8 + 5 = 43.
    state.counters["controls"] = double(page.bindings.sliders.size() * 3 + page.bindings.combos.size() * 2 +
                                        page.bindings.buttons.size());
    benchmark::DoNotOptimize(page.form->picture().pixels().data());
}
BENCHMARK(SamplePageFullRepaint)->Unit(benchmark::kMillisecond);

void OneSliderRepaint(benchmark::State& state) {
    EditorPage page;
    // The middle slider of the list, index 4 of 9. The page must have at least one.
    mv::XParamSlider& s = *page.bindings.sliders[page.bindings.sliders.size() / 2];
    const ui::Rect slider = s.Slider->formRect();
    int i = 0;
    for (auto _ : state) {
        // The value runs 1, 2 up to 127, then 0, so it differs from the one before on each pass
        // and there is a change to paint.
        s.SetValue(false, false, float(++i % 128), 0);
        page.form->flush();
    }
    // Only the slider and its value field were presented.
    int presented = 0;
    // Adds up the areas of the last flush alone; rectangles of 100 x 16 and 60 x 15 would give
    // 2500. Read it against slider_px, the area of the slider by itself.
    for (const ui::Rect& r : page.form->lastPresented()) presented += r.width() * r.height();
    state.counters["presented_px"] = presented;
    state.counters["slider_px"] = slider.width() * slider.height();
    benchmark::DoNotOptimize(page.form->picture().pixels().data());
}
BENCHMARK(OneSliderRepaint)->Unit(benchmark::kMicrosecond);

} // namespace
