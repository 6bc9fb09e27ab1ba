// The sound editor's window: its life, the shown part, the edit lock and the page refresh.
#include "engine/editor/form/TEditorForm.h"

#include "common/RelaxedCells.h"
#include "engine/auxeditors/windows/TTouchPadForm.h"
#include "engine/core/PartNumbers.h"
#include "engine/core/XMulti.h"
#include "engine/core/XPlugin.h"
#include "engine/core/XSynthCore.h"
#include "engine/dsp/prepare/PatchPrepare.h"
#include "engine/dsp/prepare/VoiceBinding.h"
#include "engine/editor/form/XEditor.h"
#include "engine/editor/form/XPageButton.h"
#include "engine/patch/XPatch.h"
#include "gui/EditorSettings.h"
#include "gui/IParamView.h"
#include "gui/NameValueList.h"
#include "gui/XInterface.h"
#include "gui/XParamButton.h"
#include "gui/XParamCombo.h"
#include "gui/XParamSlider.h"
#include "gui/XSection.h"

#include <algorithm>

namespace mv {

namespace {

std::string fileNameOf(std::string_view path) {
    const size_t slash = path.find_last_of("\\/");
    return std::string(slash == std::string_view::npos ? path : path.substr(slash + 1));
}

// A combo or slider takes the part's record and its undo list and reads its field.
template <class Binding>
void rebind(Binding& b, XPatch* patch, XMulti* part, int32_t undoIndex, bool newPatch) {
    b.Data = patch;
    b.Patch = part;
    b.UndoIndex = undoIndex;
    if (newPatch) b.UndoLists.Clear(undoIndex);
    b.ReadFromData();
}

} // namespace

TEditorForm::TEditorForm(ui::Application* app, XEditor& editor, XSynthCore& synth, IToolkitEngine* link)
    : TInterfaceForm(app, &editor, link), Synth(synth), Editor(editor), Hooks(editor.Hooks), Commands(synth) {
    name = "TEditorForm"; // the detached window keeps its place under this name
    // The parts post their events into this window's ring from here on.
    for (int32_t n = 1; n <= std::min<int32_t>(synth.PartCount, 32); ++n) {
        XMulti* part = synth.Parts[n - 1];
        if (part == nullptr) continue;
        PartPatches[size_t(n)] = part->Patch;
        part->EditorForm.store(static_cast<TInterfaceForm*>(this), std::memory_order_release);
    }
}

TEditorForm::~TEditorForm() {
    Closing = true;
    FreeTouchPad(this);
    Hooks.FreeMultiEditor(*this);
    for (int32_t n = 1; n <= std::min<int32_t>(Synth.PartCount, 32); ++n)
        if (XMulti* part = Synth.Parts[n - 1]) part->DetachEditorForm();
}

// ---- Parts and the edit lock ------------------------------------------------------------------

void TEditorForm::SetShownPart(int32_t part) {
    ShownPart = part;
    Editor.ShownPart = part;
    Editor.QueuePart.store(part, std::memory_order_relaxed);
    Editor.WakeDrain(); // the newly shown part's queue may hold entries
}

XMulti* TEditorForm::CurrentPart() const {
    if (ShownPart < 1 || ShownPart > Synth.PartCount) return nullptr;
    return Synth.Parts[ShownPart - 1];
}

XPatch* TEditorForm::CurrentPatch() const {
    if (ShownPart < 1 || ShownPart > 32) return nullptr;
    return PartPatches[size_t(ShownPart)];
}

// The engine's part lock waits for the renderer of the part's engine (the audio thread or its
// worker) and for a MIDI handler, and counts, so locks nest on the GUI thread.
bool TEditorForm::LockPart(int32_t part) {
    if (TryLockPartEngine(Synth, part, LockWait)) return true;
    if (!LockGiveUpLogged) {
        LockGiveUpLogged = true;
        AppendToLog("Sound editor: the renderer of part " + std::to_string(part) +
                    " stayed busy for a second; the edit waits for the next idle");
    }
    return false;
}

void TEditorForm::UnlockPart(int32_t part) {
    Synth.UnlockPartEngine(part);
}

void TEditorForm::ApplyPatchEdit(bool refresh, const std::function<void()>& edit, int32_t firstPage,
                                 int32_t lastPage) {
    const int32_t part = ShownPart;
    if (!LockPart(part)) {
        DeferredEdits.push_back(edit);
        return;
    }
    struct Unlock {
        TEditorForm& form;
        int32_t part;
        ~Unlock() { form.UnlockPart(part); }
    } unlock{*this, part};
    if (edit) edit();
    XPatch* patch = CurrentPatch();
    if (patch == nullptr) return;
    PreparePatch(*patch);
    for (int32_t i = 0; i <= std::min(patch->LastVoice, kMaxPartVoices - 1); ++i)
        if (XVoice* voice = patch->BoundVoices[i]) BindVoiceModulation(voice, patch, patch->Globals);
    if (refresh)
        RefreshPages(false, patch, firstPage, lastPage);
    else
        RefreshWaveRanges();
}

void TEditorForm::RunDeferredEdits() {
    if (DeferredEdits.empty()) return;
    std::vector<std::function<void()>> edits;
    edits.swap(DeferredEdits);
    ApplyPatchEdit(
        true,
        [edits] {
            for (const auto& edit : edits)
                if (edit) edit();
        },
        kAllPages, kAllPages);
}

void TEditorForm::RefreshPages(bool newPatch, XPatch* patch, int32_t firstPage, int32_t lastPage) {
    if (patch == nullptr) return;
    // The editor modulation rows' targets, once the registry holds the pages' names.
    if (patch->EditTargetsResolved == 0 && Interface && Interface->Registry.Count() > 1) {
        patch->EditTargetsResolved = 1;
        for (int32_t r = 0; r < kEditModRows; ++r) {
            const XOwnedText* names[2] = {&patch->EditModDest[r], &patch->EditModDest2[r]};
            int32_t* targets[2] = {&patch->EditModTarget[r], &patch->EditModTarget2[r]};
            for (int k = 0; k < 2; ++k)
                if (!names[k]->Empty())
                    *targets[k] =
                        ParamRegistry::IndexOf(Interface->Registry.Entries(), std::string(names[k]->View())) +
                        1;
        }
    }
    // The rows the drain walks, for targets resolved above or written since the last preparation.
    StoreRelaxed(patch->Derived.EditModRows, EditModRowsInUse(*patch));
    XMulti* part = CurrentPart();
    const int32_t undoIndex = std::clamp(patch->PartIndex, 0, kUndoParts - 1);
    if (firstPage > WT4Page) {
        // The randomizer page's strength slider is on no page's list: it follows the part here.
        if (XParamSlider* s = RandomizatorSlider) {
            rebind(*s, patch, part, undoIndex, newPatch);
            s->RequestedValue = s->Value;
            s->LoadRandomRange();
        }
        Hooks.UpdateOscillatorCaptions(*this);
    }
    ShowPatchName();
    // A range names pages up to the last wavetable page; a first page past it refreshes every page
    // and a last page past it only the first.
    int32_t first = 0, last = kEditorPages - 1;
    if (firstPage <= WT4Page) {
        first = firstPage;
        last = lastPage > WT4Page ? firstPage : lastPage;
    }
    for (int32_t page = std::max(first, 0); page <= std::min(last, kEditorPages - 1); ++page) {
        for (const ViewMember& m : PageControls[size_t(page)]) {
            if (auto* section = dynamic_cast<XSection*>(m.View)) {
                section->Open = true;
                section->Data = patch;
                section->Patch = part;
            } else if (auto* button = dynamic_cast<XParamButton*>(m.View)) {
                if (!button->Latched) continue;
                button->Data = patch;
                button->Patch = part;
                button->ReadFromData();
                button->invalidate();
                button->LoadRandomFlag();
            } else if (auto* combo = dynamic_cast<XParamCombo*>(m.View)) {
                rebind(*combo, patch, part, undoIndex, newPatch);
                combo->LoadRandomRange();
            } else if (auto* slider = dynamic_cast<XParamSlider*>(m.View)) {
                rebind(*slider, patch, part, undoIndex, newPatch);
                slider->RequestedValue = slider->Value;
                slider->LoadRandomRange();
            }
        }
    }
    MarkAlgorithmOperators();
    RefreshWaveRanges();
    // The voices the part can have, whichever pages were refreshed.
    if (PolyphonySlider && part) {
        const double voices = Hooks.AvailablePartVoices(*part);
        PolyphonySlider->SetRange(0.0, voices, 0.0, voices);
    }
    if (firstPage > WT4Page) {
        // The folds the patch keeps: a header listed with "0" starts closed.
        const XStringList* folds = patch->SectionList;
        std::vector<XSection*> sections;
        for (const auto& list : PageControls)
            for (const ViewMember& m : list)
                if (auto* section = dynamic_cast<XSection*>(m.View)) {
                    section->Open = !(folds && ListValue(*folds, section->Name) == "0");
                    sections.push_back(section);
                }
        ApplySectionFolds(sections);
    }
}

void TEditorForm::ShowPatchName() {
    const XPatch* patch = CurrentPatch();
    if (PatchNameHeader == nullptr || patch == nullptr) return;
    std::string caption = fileNameOf(patch->PatchFileName.View());
    if (const XMulti* part = CurrentPart(); part && part->Modified) caption.insert(0, "*");
    PatchNameHeader->SetCaption(caption);
}

// ---- Window base hooks ------------------------------------------------------------------------

void TEditorForm::ControlAdded(const ViewMember& added) {
    if (BuildPage < 0 || BuildPage >= kEditorPages) return;
    PageControls[size_t(BuildPage)].push_back(added);
    // Bound controls join the control surface's current knob row of the page.
    const bool bound = dynamic_cast<XParamSlider*>(added.View) || dynamic_cast<XParamCombo*>(added.View) ||
                       dynamic_cast<XParamButton*>(added.View);
    if (bound && KnobRow >= 0 && KnobRow < kControllerRows)
        RowLists[size_t(BuildPage)][size_t(KnobRow)].push_back(added.View);
}

// ---- The control surface's knob rows ----------------------------------------------------------

void TEditorForm::ClearAllKnobRows() {
    if (!EditorSettings().ExternalControl) return;
    for (int32_t page = 0; page < kEditorPages; ++page)
        for (int32_t row = 1; row <= 8; ++row) ClearKnobRow(page, row);
}

void TEditorForm::AssignAllKnobRows(bool keepPositions) {
    if (!EditorSettings().ExternalControl) return;
    for (int32_t page = 0; page < kEditorPages; ++page)
        for (int32_t row = 1; row <= 8; ++row) {
            int32_t top = 0;
            const size_t r = size_t(RowOffset + row);
            if (keepPositions && r < size_t(kControllerRows))
                if (IParamView* first = KnobGrid[size_t(page)][r][0]) {
                    RowPosition[size_t(page)][r] = 0;
                    top = first->GetTop();
                }
            AssignKnobRow(page, row, top);
        }
}

void TEditorForm::PresetKnobRows() {
    struct Preset {
        TPage Page;
        int32_t FirstRow, LastRow, RowStep, Start, EvenRowStart;
    };
    // Start positions count the row's controls from 1; the envelope pages start their even rows
    // (of each group of four) one control further.
    static constexpr Preset presets[] = {
        {OperatorPage1, 1, 8, 1, 1, 1}, {OperatorPage2, 1, 8, 1, 1, 1}, {PhilterPage, 1, 7, 2, 1, 1},
        {OscPage, 1, 8, 1, 1, 1},       {AuxOscPage, 1, 4, 1, 1, 1},    {MixerPage, 1, 4, 1, 1, 1},
        {FilterPage, 5, 8, 1, 3, 3},    {LfoPage, 1, 8, 1, 2, 2},       {EnvPage, 1, 8, 1, 2, 3},
        {AuxEnvPage, 1, 8, 1, 2, 3},    {SpecModPage, 5, 8, 1, 2, 2},   {PatchPage, 1, 4, 1, 1, 1},
        {PatchPage, 8, 8, 1, 2, 2},
    };
    for (const Preset& p : presets)
        for (int32_t row = p.FirstRow; row <= p.LastRow; row += p.RowStep)
            RowPosition[size_t(p.Page)][size_t(row)] = (row % 2 == 0 ? p.EvenRowStart : p.Start) - 1;
}

// The page being built starts its list afresh (its controls stay with their owners).
void TEditorForm::ClearPage(int32_t) {
    if (BuildPage >= 0 && BuildPage < kEditorPages) PageControls[size_t(BuildPage)].clear();
}

} // namespace mv
