// Paint cost of the window layer: a 1200 x 800 form of 8 columns of 24 slider rows (caption, value,
// framed bar with its fill, thumb), as the sound editor's pages are built. FullRepaint paints and
// presents the whole form; OneControlRepaint one slider after its value changed.
#include "platform/ui/Application.h"
#include "platform/ui/OffscreenBackend.h"
#include "platform/ui/StdControls.h"

#include <benchmark/benchmark.h>

#include <algorithm>

#include <memory>
#include <string>
#include <vector>

namespace {

using namespace ui;

constexpr Color kWindow = 0x000000, kFont = 0x12EA40, kEdit = 0x22D6F6, kFrame = 0x505050, kSlide = 0x20D080,
                kSlider = 0xFF4040;

// The position is a share of the bar from 0 to 1. It is a plain field, so whoever changes it must
// also call invalidate().
class Slider : public Control {
public:
    explicit Slider(Control* parent) : Control(parent) {}
    float position = 0.5f;
    void paint(Canvas& c) override {
        const int w = width() - 2;
        // At width 146 the inner width is 144, and position 0.5 puts the end of the fill at x =
        // 72.
        const int x = int(position * float(w));
        c.brush.color = kSlide;
        c.fillRect({2, 2, x, height() - 2});
        c.brush.color = kFrame;
        c.frameRect(clientRect());
        // Centres the thumb on the end of the fill and keeps it inside the control: at width 146,
        // position 0 gives -3, clamped to 0, and position 1 gives 141, clamped to 139. std::clamp
        // needs a width of at least 7 here. The thumb is painted last so that it covers fill and
        // frame.
        const int tw = 7, tx = std::clamp(x - tw / 2, 0, width() - tw);
        c.pen.color = kWindow;
        c.brush.color = kSlider;
        c.rectangle({tx, 0, tx + tw, height()});
    }
};

struct EditorPage {
    std::unique_ptr<Application> app = std::make_unique<Application>(std::make_unique<OffscreenBackend>());
    // Declared after app, so it is built after the application it points to and destroyed before
    // it.
    Form form{app.get()};
    // Pointers to controls made by form.add, column by column: the index is col * 24 + row.
    std::vector<Slider*> sliders;
    std::vector<Label*> values;
    EditorPage() {
        form.setBounds(0, 0, 1200, 800);
        form.setColor(kWindow);
        form.font.color = kFont;
        for (int col = 0; col < 8; ++col)
            for (int row = 0; row < 24; ++row) {
                // The grid just fits the form: column 7 spans x 1054 to 1200, and the slider of
                // row 23 ends at y 740 + 31 = 771 of 800.
                const int x = 4 + col * 150, y = 4 + row * 32;
                auto& caption = form.add<Label>("Cutoff " + std::to_string(row + 1));
                caption.setBounds(x, y, 146, 15);
                auto& value = form.add<Label>(std::to_string(100 + row * 37) + ".25");
                // Lies over the right part of the caption and shares its right edge, x + 146.
                value.setBounds(x + 82, y, 64, 15);
                value.font.color = kEdit;
                value.font.bold = true;
                auto& slider = form.add<Slider>();
                slider.setBounds(x, y + 15, 146, 16);
                slider.position = float(row) / 24.0f;
                sliders.push_back(&slider);
                values.push_back(&value);
            }
        form.showForm();
        app->pump();
    }
};

void FullRepaint(benchmark::State& state) {
    EditorPage page;
    for (auto _ : state) {
        page.form.invalidate();
        page.form.flush();
    }
    benchmark::DoNotOptimize(page.form.picture().pixels().data());
}
BENCHMARK(FullRepaint)->Unit(benchmark::kMillisecond);

void OneControlRepaint(benchmark::State& state) {
    EditorPage page;
    // Index 100 is column 4, row 4 (4 * 24 + 4), well inside the 192 sliders.
    Slider* s = page.sliders[100];
    int i = 0;
    for (auto _ : state) {
        // Steps of 0.01 move the fill by one or two pixels of 144, until the value wraps from 0.99
        // to 0.
        s->position = float(++i % 100) / 100.0f;
        s->invalidate();
        page.form.flush();
    }
    benchmark::DoNotOptimize(page.form.picture().pixels().data());
}
BENCHMARK(OneControlRepaint)->Unit(benchmark::kMicrosecond);

} // namespace
