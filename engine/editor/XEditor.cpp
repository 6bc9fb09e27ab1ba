#include "engine/editor/XEditor.h"

#include "common/Numbers.h"
#include "engine/core/XMulti.h"
#include "engine/core/XSynthesizer.h"
#include "engine/editor/TEditorForm.h"
#include "engine/editor/XPageButton.h"
#include "engine/gui/EditorSettings.h"
#include "engine/gui/XParamSlider.h"
#include "engine/gui/XSection.h"
#include "engine/gui/XSlider.h"
#include "engine/patch/XPatch.h"

#include "platform/os/Time.h"
#include "platform/ui/Application.h"

#include <algorithm>
#include <atomic>
#include <memory>

namespace mv {

namespace {

constexpr int32_t kEditorColumns = 8;
constexpr int32_t kPerformanceColumns = 4;
// The body height the editor keeps while its pages hold less (the pages' deepest column sets it).
constexpr int32_t kMinimumBodyHeight = 458;

int32_t editorWidth(bool performance) {
    const int32_t columns = performance ? kPerformanceColumns : kEditorColumns;
    return columns * (EditorSettings().ControlWidth + 4) + 4 + (performance ? 4 : 0);
}

} // namespace

XEditor::XEditor(XSynthesizer& synth, IToolkitEngine& link)
    : XInterface(&synth,
                 [&synth, &link](ui::Application& app, XInterface& self) -> std::unique_ptr<TInterfaceForm> {
                     auto& editor = static_cast<XEditor&>(self);
                     auto form = std::make_unique<TEditorForm>(&app, editor, synth, &link);
                     TEditorForm* f = form.get();
                     editor.FormBeingMade = f;
                     editor.Build();
                     editor.FormBeingMade = nullptr;
                     return form;
                 }),
      Synth(synth) {
    PerformanceMode = synth.Values.PerformanceMode;
    SetSize(editorWidth(PerformanceMode), ScaleHeight(19) + ScaleMetric(kMinimumBodyHeight) + 3);
}

XInterface* XEditor::Make(XSynthesizer& synth, IToolkitEngine& link) {
    return new XEditor(synth, link);
}

TEditorForm* XEditor::EditorForm() const {
    return static_cast<TEditorForm*>(FormBeingMade ? FormBeingMade : Form());
}

void XEditor::Build() {
    TEditorForm* f = EditorForm();
    if (Built || f == nullptr) return;
    f->SetShownPart(1);
    f->CurrentSelector = 1;
    f->BuildPages();
    const int32_t body = std::max(f->MaxY, ScaleMetric(kMinimumBodyHeight));
    // Both sides from the metrics in force now, which carry the display's ppi.
    Rect.right = int16_t(std::min(32767, Rect.left + editorWidth(PerformanceMode)));
    Rect.bottom = int16_t(std::min(32767, Rect.top + f->PageBarHeight() + body + 3));
    XInterface::Build();
}

// Every open brings the window up to date: the shown part's patch on all pages, or with more than
// four parts a re-click of part selector 1 (whose offset -4 the toggle turns into 0: part 1).
void XEditor::bringUpToDate() {
    TEditorForm* f = EditorForm();
    if (f == nullptr || PerformanceMode) return;
    if (Synth.PartCount > 4) f->PartOffsets[1] = -4;
    if (Synth.SingleEngine())
        f->RefreshPages(true, f->CurrentPatch(), TEditorForm::kAllPages, TEditorForm::kAllPages);
    else
        f->SelectPage(Part1Page);
}

bool XEditor::open(void* parent) {
    if (EditorSettings().Detached) parent = nullptr;
    const bool first = !OpenedOnce;
    OpenedOnce = 1;
    if (first && EditorSettings().Detached) {
        // A window of its own: sizeable, above the host's windows, at its stored place.
        if (TInterfaceForm* f = EnsureForm()) {
            f->ChildWindow = 0;
            f->setBorderStyle(ui::BorderStyle::Sizeable);
            f->setStayOnTop(true);
        }
    }
    TEditorForm* before = EditorForm();
    const bool result = XInterface::open(parent);
    TEditorForm* f = EditorForm();
    if (f == nullptr) return result;
    if (first || before == nullptr) {
        bringUpToDate();
    } else if (Synth.ChunkApplied) {
        f->RefreshPages(false, f->CurrentPatch(), TEditorForm::kAllPages, TEditorForm::kAllPages);
    } else {
        // A light refresh: the patch name and the sliders' value texts.
        f->ShowPatchName();
        for (const auto& page : f->PageControls)
            for (const TInterfaceForm::ViewMember& m : page)
                if (auto* slider = dynamic_cast<XParamSlider*>(m.View)) slider->Repaint();
    }
    f->Opened = 1;
    return result;
}

void XEditor::idle() {
    XInterface::idle();
    TEditorForm* f = EditorForm();
    if (!Built || f == nullptr || PerformanceMode) return;
    if (!f->FocusedOnce) f->FocusedOnce = true;
    if (IdleSkip > 0) {
        --IdleSkip;
        return;
    }
    if (Synth.SingleEngine() || f->RandomView || Synth.SuspendCounter.load() > 0) return;
    const int64_t now = os::counterNow();
    if (now - LastMeterTime < os::counterFrequency()) return;
    LastMeterTime = now;
    meterLoad(*f);
}

// Each renderer's share of real time since the last reading, per cent: the audio thread's own
// (unless workers render every engine) and each worker engine's. A part selector lights for its
// engine above 80 %; the colour, kept from entry to entry, turns yellow above 80 and red above 95.
void XEditor::meterLoad(TEditorForm& f) {
    constexpr uint32_t kRed = 0x0000FF, kYellow = 0x00FFFF;
    uint32_t colour = EditorSettings().SectionColor;
    std::string text;
    const double frequency = double(os::counterFrequency());
    const double rate = Synth.EngineSampleRate > 0.0f ? double(Synth.EngineSampleRate) : 44100.0;
    for (int32_t k = 0; k <= Synth.EngineCount; ++k) {
        if ((k == 0 && Synth.FirstWorkerEngine == 1) || (k == 1 && Synth.FirstWorkerEngine == 2)) continue;
        int64_t frames = 0, ticks = 0;
        if (k == 0) {
            frames = Synth.FramesRendered.exchange(0);
            ticks = Synth.RenderTicks.exchange(0);
        } else {
            frames = Synth.Engine(k).framesMeasured.exchange(0);
            ticks = Synth.Engine(k).busyTicks.exchange(0);
        }
        const double load = frames > 0 ? (double(ticks) * 100.0 / frequency) / (double(frames) / rate) : 0.0;
        if (!f.WavetableMode) {
            if (load > 95.0)
                colour = kRed;
            else if (load > 80.0)
                colour = kYellow;
            if (load > 80.0) {
                const int32_t j = k == 0 ? 1 : k;
                if (XPageButton* button = f.PageButtons[size_t(Part1Page + (j - 1) % 4)]) {
                    button->LitColor = colour;
                    button->Lit = true;
                    button->invalidate();
                }
            }
        }
        if (!text.empty()) text += " | ";
        text += FormatDouble("###0.0", load);
    }
    LoadText = "Modules / Threads [ " + text + " ]";
    LoadColor = colour;
    if (XSection* header = f.ModulesHeader) {
        header->Caption = " " + LoadText;
        header->setColor(colour);
        header->invalidate();
    }
}

void XEditor::update() {
    if (!Built) return;
    // The embedding interface's PartEdit names the part to show before it asks for the update.
    TEditorForm* f = EditorForm();
    if (f != nullptr && !PerformanceMode && ShownPart != f->ShownPart) {
        f->SwitchPart(ShownPart);
        return;
    }
    bringUpToDate();
}

// The embedding interface's thread may queue while the GUI thread switches parts: the part comes
// from QueuePart, and an entry is published by raising the count after it was written.
void XEditor::queue(int32_t code, const uint32_t* value) {
    const int32_t part = QueuePart.load(std::memory_order_relaxed);
    if (part < 1 || part > Synth.PartCount || Synth.Parts[part - 1] == nullptr) return;
    XPatch& p = *Synth.Parts[part - 1]->Patch;
    std::atomic_ref<int32_t> count(p.ControlEventCount);
    const int32_t n = count.load(std::memory_order_acquire);
    if (n < 0 || n >= TEditorForm::kQueueCapacity) return; // a full queue drops the entry
    p.ControlEventCodes[n] = code;
    if (value) p.ControlEventValues[n] = int32_t(*value);
    count.store(n + 1, std::memory_order_release);
}

void XEditor::QueueCommand(int32_t code) {
    queue(code, nullptr);
}

void XEditor::QueueParameter(int32_t code, const uint32_t& value) {
    queue(code, &value);
}

} // namespace mv
