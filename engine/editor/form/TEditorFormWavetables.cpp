// The wavetable pages and the part wavetables: the four "WT #" pages built on demand, the
// wavetable mode of the part selectors, the rebuild of the tables the oscillators play, the sample
// button, the generators' rebuild and the embedding's PartUpdate. The settings' hooks that call
// them are EditorHooksWavetable.cpp's.
//
// A table that voices read is rebuilt only under the lock of its own part's engine, and its lanes
// are prepared and the voices rebound before the lock goes; a generator is synthesised into a
// block of its own first, so the lock is held for the swap alone.
#include "engine/core/PartNumbers.h"
#include "engine/core/PluginPaths.h"
#include "engine/core/XMulti.h"
#include "engine/core/XSynthesizer.h"
#include "engine/dsp/prepare/WavetableRebuild.h"
#include "engine/editor/form/EditorPageBuilder.h"
#include "engine/editor/form/TEditorForm.h"
#include "engine/editor/form/XEditor.h"
#include "engine/editor/form/XPageButton.h"
#include "engine/editor/pages/EditorPageTables.h"
#include "engine/patch/XPatch.h"
#include "gui/EditorSettings.h"
#include "gui/XButton.h"
#include "gui/XLabel.h"
#include "gui/XParamButton.h"
#include "gui/XParamCombo.h"
#include "gui/XParamSlider.h"
#include "gui/XScrollBox.h"
#include "gui/XSection.h"
#include "platform/ui/Dialogs.h"
#include "platform/ui/Edit.h"

#include <algorithm>
#include <cstddef>
#include <new>
#include <string>

namespace mv {

namespace {

constexpr int32_t kTables = int32_t(offsetof(XPatch, PartWavetables));
constexpr int32_t kMinWindowAt = kTables + int32_t(offsetof(XPartWavetables, MinWindow));
constexpr int32_t kMaxWindowAt = kTables + int32_t(offsetof(XPartWavetables, MaxWindow));
constexpr int kF9 = 0x78;

std::string SampleFilePart(std::string_view path) {
    const size_t cut = path.find_last_of("/\\");
    return std::string(cut == std::string_view::npos ? path : path.substr(cut + 1));
}

// The expression field: free text; F9 runs the page's Update.
class XExpressionEdit : public ui::Edit {
public:
    using ui::Edit::Edit;
    XButton* Update = nullptr;
    void keyDown(int& key, ui::ShiftState shift) override {
        if (key == kF9) {
            key = 0;
            if (Update) Update->Click();
            return;
        }
        ui::Edit::keyDown(key, shift);
    }
};

void SetSliderMaximum(XParamSlider* s, int32_t maximum, bool asDefault) {
    if (s == nullptr) return;
    s->SetRange(1, maximum, XParamSlider::kNoLimit, maximum);
    if (asDefault) s->Default = float(maximum);
    s->Repaint();
}

// The template record the controls of a page built on demand take their offsets from.
struct TemplateBlock {
    TemplateBlock() : Block(static_cast<XPatch*>(::operator new(sizeof(XPatch), std::align_val_t(16)))) {}
    ~TemplateBlock() { ::operator delete(Block, std::align_val_t(16)); }
    XPatch* Block;
};

} // namespace

int32_t WavetableWindowLimit(const XPatch& p, int32_t w) {
    const int32_t bits = std::clamp(p.PartWavetables.Bits[w - 1], 1, 13);
    return std::max((1 << bits) / 2 - 1, 1);
}

void TEditorForm::BuildWavetablePages(int32_t first, int32_t last, bool noRefresh) {
    first = std::clamp(first, 1, 4);
    last = std::clamp(last, first, 4);
    bool built = false;
    TemplateBlock templ;
    const uint8_t registering = RegisterNames;
    const int32_t shownBuildPage = BuildPage;
    // The window's height counts these pages from its first open on (XEditor), built or not.
    const int32_t height = MaxY;
    // The pages' controls become automation parameters only under the embedding interface, whose
    // registry is still open while they are built.
    if (!Editor.Embedded) RegisterNames = 0;
    if (Options.WaveSlotItems.empty()) Options.WaveSlotItems = WaveSlotItemText(Options.WaveNameItems);
    for (int32_t w = first; w <= last; ++w) {
        if (WavetablePageBuilt[size_t(w)]) continue;
        const TPage page = TPage(WT1Page + w - 1);
        TemplateBase = templ.Block;
        TPageBuilder builder(*this);
        builder.Build(page, WavetableRows(w));
        XScrollBox* box = PageContainers[size_t(page)];
        XWavetableControls& c = WavetableControls[size_t(w)];
        for (const ViewMember& m : PageControls[size_t(page)]) {
            if (auto* s = dynamic_cast<XParamSlider*>(m.View)) {
                if (s->Offset == kMinWindowAt + 4 * (w - 1)) c.MinWindow = s;
                if (s->Offset == kMaxWindowAt + 4 * (w - 1)) c.MaxWindow = s;
            } else if (auto* b = dynamic_cast<XButton*>(m.Control); b && m.View == nullptr) {
                if (b->Caption == "Update") c.Update = b;
                if (b->Caption == "Sample Import") c.Sample = b;
            }
        }
        // The sample label under the sample button; the expression field where the rows ended.
        const XEditorSettings& s = EditorSettings();
        if (c.Sample) {
            c.SampleLabel = new XLabel(box, c.Sample->left(), c.Sample->top() + c.Sample->height() + 2);
            c.SampleLabel->setWidth(s.ControlWidth);
            c.SampleLabel->setColor(s.EditColor);
            AddToGroups({nullptr, c.SampleLabel}, kMain, page);
        }
        auto* edit = new XExpressionEdit(box);
        edit->setBounds(CursorX, CursorY + 2, s.ControlWidth, s.EditHeight + 2);
        edit->Update = c.Update;
        edit->onChange = [this, w, edit] {
            if (!ExpressionReading) ExpressionChanged(w, edit->text());
        };
        c.Expression = edit;
        AddToGroups({nullptr, edit}, kMain, page);
        MaxY = std::max(MaxY, edit->top() + edit->height());
        if (c.SampleLabel) MaxY = std::max(MaxY, c.SampleLabel->top() + c.SampleLabel->height());
        WavetablePageBuilt[size_t(w)] = true;
        built = true;
    }
    TemplateBase = nullptr;
    MaxY = std::max(MaxY, height);
    RegisterNames = registering;
    BuildPage = uint8_t(shownBuildPage);
    if (ShownPage < kEditorPages) BuildParent = PageContainers[ShownPage];
    // Every page holds the shared list now; the text is not needed again.
    if (std::all_of(WavetablePageBuilt.begin() + 1, WavetablePageBuilt.end(), [](bool b) { return b; }))
        std::string().swap(Options.WaveSlotItems);
    if (!built || noRefresh) return;
    ClearAllKnobRows();
    AssignAllKnobRows(true);
    RefreshPages(false, CurrentPatch(), WT1Page + first - 1, WT1Page + last - 1);
}

void TEditorForm::ShowWavetablePage(int32_t w) {
    BuildWavetablePages(w, w, false);
    RefreshWavetableControls();
    SyncWindowRanges(w);
}

void TEditorForm::ToggleWavetableMode() {
    CurrentWavetable = 1;
    if (WavetableMode) RebuildFlaggedWavetables();
    const bool was = WavetableMode;
    WavetableMode = Synth.SingleEngine() ? true : !WavetableMode;
    if (WavetableMode) RefreshWavetableControls();
    if (was == WavetableMode) return;
    for (int32_t b = Part1Page; b <= Part4Page; ++b) {
        XPageButton* button = PageButtons[size_t(b)];
        if (button == nullptr) continue;
        button->Marks = 0;
        if (WavetableMode) {
            SavedPartCaptions[size_t(b - Part1Page)] = button->Caption;
            button->SetCaption(EditorPageNames[size_t(WavetablePageOfSelector(b))]);
            button->Down = false;
        } else {
            button->SetCaption(SavedPartCaptions[size_t(b - Part1Page)]);
            button->Down = b - Part1Page + 1 == EditorEngineButton(ShownPart);
            BuildParent = PageContainers[OscPage];
            button->Visibility = TVisibility::Primary;
        }
        button->invalidate();
    }
}

void TEditorForm::PopWaveSourceMenu(ui::Control* at) {
    if (!WaveSourceMenu) return;
    const ui::Point where = at ? at->toScreen({0, at->height()}) : ui::Point{0, 0};
    WaveSourceMenu->popup(application(), where);
}

void TEditorForm::SyncWindowRanges(int32_t w) {
    XPatch* p = CurrentPatch();
    if (p == nullptr || w < 1 || w > 4) return;
    const int32_t half = WavetableWindowLimit(*p, w);
    SetSliderMaximum(WavetableControls[size_t(w)].MinWindow, half, false);
    SetSliderMaximum(WavetableControls[size_t(w)].MaxWindow, half, true);
}

void TEditorForm::RebuildGenerator(XPatch* patch, int32_t g, bool refresh) {
    if (patch == nullptr || g < 1 || g > 4) return;
    int32_t part = ShownPart;
    for (int32_t n = 1; n <= Synth.PartCount && n < int32_t(PartPatches.size()); ++n)
        if (PartPatches[size_t(n)] == patch) part = n;
    // Synthesised aside: the voices go on reading the old wave until the swap.
    XGeneratorBuild build = SynthesizeGeneratorAside(*patch, g - 1);
    if (LockPart(part)) {
        InstallGeneratorWave(*patch, build);
        UnlockPart(part);
    } else {
        // The part's next full edit cycle synthesises it under the lock.
        DeferredEdits.push_back([] {});
    }
    ReleaseGeneratorBuild(build);
    if (refresh) RefreshPages(false, patch, WT1Page, WT4Page);
}

bool TEditorForm::RebuildWavetables(int32_t part, uint32_t forceMask) {
    if (part < 1 || part > Synth.PartCount || part >= int32_t(PartPatches.size())) return false;
    XPatch* p = PartPatches[size_t(part)];
    if (p == nullptr) return false;
    if (!LockPart(part)) {
        // Flagged, the tables are built by the next preparation of the part.
        for (int w = 0; w < kPartWavetableCount; ++w)
            if (forceMask & (1u << w)) p->PartWavetables.Rebuild[w] = 1;
        if (part == ShownPart) DeferredEdits.push_back([] {});
        return false;
    }
    uint32_t lanes = 0;
    {
        struct Unlock {
            TEditorForm& Form;
            int32_t Part;
            ~Unlock() { Form.UnlockPart(Part); }
        } unlock{*this, part};
        lanes = RebuildSelectedPartWavetables(*p, forceMask);
    }
    // The ranges are the shown part's: another part's rebuild leaves them alone.
    if (lanes != 0 && part == ShownPart) RefreshWaveRanges();
    return lanes != 0;
}

void TEditorForm::RebuildCurrentWavetables(bool force) {
    RebuildWavetables(ShownPart, force ? 0xFu : 0u);
}

void TEditorForm::RebuildFlaggedWavetables() {
    XPatch* p = CurrentPatch();
    if (!WavetableMode || p == nullptr) return;
    for (int w = 0; w < kPartWavetableCount; ++w)
        if (p->PartWavetables.Rebuild[w]) {
            RebuildWavetables(ShownPart, 0);
            return;
        }
}

void TEditorForm::RefreshWavetableControls() {
    const int32_t w = std::clamp(CurrentWavetable, 1, 4);
    XPatch* p = CurrentPatch();
    if (p == nullptr || !WavetablePageBuilt[size_t(w)]) return;
    XWavetableControls& c = WavetableControls[size_t(w)];
    if (c.Sample) {
        c.Sample->SetCaption(p->PartWavetables.Synthetize[w - 1] ? "Sample Synthetize" : "Sample Import");
        c.Sample->invalidate();
    }
    if (c.SampleLabel) {
        c.SampleLabel->Caption = SampleFilePart(p->PartWavetables.SampleFile[w - 1].View());
        c.SampleLabel->invalidate();
    }
    if (c.Expression) {
        ExpressionReading = true;
        c.Expression->setText(std::string(p->PartWavetables.Expression[w - 1].View()));
        ExpressionReading = false;
    }
}

void TEditorForm::ExpressionChanged(int32_t w, const std::string& text) {
    XPatch* p = CurrentPatch();
    if (p == nullptr || w < 1 || w > 4) return;
    size_t a = 0, b = text.size();
    while (a < b && static_cast<unsigned char>(text[a]) < 33) ++a;
    while (b > a && static_cast<unsigned char>(text[b - 1]) < 33) --b;
    SetText(p->PartWavetables.Expression[w - 1], std::string_view(text).substr(a, b - a));
    if (XMulti* part = CurrentPart()) part->Modified = true;
    ModifiedChanged(false);
}

void TEditorForm::WavetableSampleClick(int32_t w, bool alternative) {
    XPatch* p = CurrentPatch();
    if (p == nullptr || w < 1 || w > 4) return;
    const ui::ShiftState keys = application().shiftState();
    if ((keys & ui::shift::Ctrl) != 0 || CtrlKey) {
        SetWavetableSample(w, "");
        return;
    }
    if (alternative || (keys & ui::shift::Alt) != 0 || AltKey) {
        int32_t& synthetize = p->PartWavetables.Synthetize[w - 1];
        synthetize = 1 - (synthetize != 0 ? 1 : 0);
        const std::string file(p->PartWavetables.SampleFile[w - 1].View());
        if (!file.empty()) {
            SetWavetableSample(w, file);
            return;
        }
    }
    ui::FileDialogOptions o;
    o.title = "Wavetable Sample #" + std::to_string(w);
    o.defaultExt = "wav";
    o.filter = "WAV Files (*.wav)|*.wav|All Files (*.*)|*.*";
    o.fileName = std::string(p->PartWavetables.SampleFile[w - 1].View());
    EnterKeyboardMode();
    const bool chosen = ui::openFileDialog(application(), o);
    LeaveKeyboardMode();
    if (chosen) SetWavetableSample(w, o.fileName);
}

void TEditorForm::SetWavetableSample(int32_t w, const std::string& file) {
    XPatch* p = CurrentPatch();
    if (p == nullptr || w < 1 || w > 4) return;
    SetText(p->PartWavetables.SampleFile[w - 1], file);
    // Every oscillator that plays wavetable w follows, whichever lane it is.
    RebuildWavetables(ShownPart, 1u << (w - 1));
    if (XMulti* part = CurrentPart()) part->Modified = true;
    Synth.SetModified();
    ModifiedChanged(false);
    RefreshWavetableControls();
}

bool TEditorForm::UpdatePart(int32_t part, int32_t what, bool flag) {
    if (what != 1) return false;
    return RebuildWavetables(part, flag ? 0xFu : 0u);
}

void TEditorForm::PartWavetablesRebuilt(int32_t part) {
    if (part != ShownPart) return;
    RefreshWaveRanges();
    RefreshWavetableControls();
}

} // namespace mv
