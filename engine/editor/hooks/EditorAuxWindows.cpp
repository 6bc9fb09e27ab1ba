/*
 * Opens the envelope, tuning, multi and touch pad windows for a sound editor's form;
 * InstallAuxWindows registers their openers. The envelope and tuning windows run modally and
 * borrow an access object from the opener's stack, while the touch pad is given ownership of its
 * own. The multi editor is kept in a process-wide map keyed by form, together with the adapter
 * through which it reads and changes the engine's parts. Such an entry refers to its form, so
 * FreeMultiEditor has to remove it no later than the form goes.
 */
#include "engine/editor/hooks/EditorAuxWindows.h"

#include <algorithm>
#include <map>
#include <memory>
#include <span>

#include "common/RelaxedCells.h"
#include "engine/auxeditors/windows/TEnvelopeForm.h"
#include "engine/auxeditors/windows/TMultiEditorForm.h"
#include "engine/auxeditors/windows/TTouchPadForm.h"
#include "engine/auxeditors/windows/TTuningForm.h"
#include "engine/core/PartNumbers.h"
#include "engine/core/XArpeggiator.h"
#include "engine/core/XDialogService.h"
#include "engine/core/XMulti.h"
#include "engine/core/XSynthCore.h"
#include "engine/dsp/prepare/DerivedValues.h"
#include "engine/dsp/prepare/PrepareContext.h"
#include "engine/dsp/tables/XDspTables.h"
#include "engine/editor/form/EditorParameterMessage.h"
#include "engine/editor/form/TEditorForm.h"
#include "engine/editor/form/XEditor.h"
#include "engine/editor/hooks/EditorHooks.h"
#include "engine/editor/hooks/EditorOpeners.h"
#include "platform/ui/Keys.h"

namespace mv {
namespace {

std::string trimmed(const std::string& s) {
    // Only spaces are stripped, not tabs. For "  Env 1 " a is 2 and b is 6, so five characters
    // from index 2 remain: "Env 1". A string of nothing but spaces has no a and gives an empty
    // result.
    const size_t a = s.find_first_not_of(' '), b = s.find_last_not_of(' ');
    return a == std::string::npos ? std::string() : s.substr(a, b - a + 1);
}

// The samples of an envelope curve in the process's tables (none: a straight line).
std::span<const float> curveSamples(int32_t code) {
    XDspTables* t = PreparationTables();
    // Has must be asked before Base and LengthMinus1 are indexed with the code; an unknown code
    // yields the empty span.
    if (t == nullptr || !t->CurveWaveRegistry().Has(code)) return {};
    const XCurveRegistry& r = t->CurveWaveRegistry();
    t->PrepareBase(r.Base[code]); // the window draws the curve's points
    const float* base = GatherAddress(t->Origin(), r.Base[code]);
    // The registry stores the length less one, so a stored 255 means 256 samples. The span
    // returned owns nothing and is valid only as long as the tables' memory.
    const auto size = size_t(r.LengthMinus1[code]) + 1;
    return {base, size};
}

// The engine's parts as the multi editor sees them.
class EditorMultiParts final : public IMultiEditorParts {
public:
    explicit EditorMultiParts(TEditorForm& form) : form_(form) {}
    int32_t PartCount() const override {
        // A single engine has its one part.
        return form_.Synth.SingleEngine() ? 1 : std::clamp(form_.Synth.PartCount, 0, 8);
    }
    // Part numbers count from 1, so part 1 is Parts[0]. A number outside 1 to 8 gives null, as
    // does an empty entry, and the methods below test for that before they touch the part.
    XMulti* part(int32_t n) const { return n >= 1 && n <= 8 ? form_.Synth.Parts[n - 1] : nullptr; }
    XPatch* PartPatch(int32_t n) override { return part(n) ? part(n)->Patch : nullptr; }
    std::string PartLabel(int32_t n) const override { return mv::PartLabel(n); }
    std::string PartName(int32_t n) const override {
        const XMulti* p = part(n);
        if (p == nullptr) return {};
        return PartCaption(PerformanceMode(), p->Modified, p->Name, {},
                           std::string(p->Patch->PatchFileName.View()));
    }
    bool PerformanceMode() const override { return form_.Synth.Values.PerformanceMode; }
    int32_t PartChannel(int32_t n) const override {
        const XMulti* p = part(n);
        // An id of 0xFF as a whole stands for no channel and is passed on as it is. Otherwise the
        // channel is the low four bits: id 0x23 gives channel 3.
        return p == nullptr ? 0xFF : p->PartId == 0xFF ? 0xFF : p->PartId & 0x0F;
    }
    void SetPartChannel(int32_t n, int32_t channel) override {
        XMulti* p = part(n);
        if (p == nullptr || !((channel >= 0 && channel <= 15) || channel == 0xFF)) return;
        // The high four bits of the id survive a channel change: 0x23 set to channel 5 becomes
        // 0x25. An id of 0xFF has no high bits worth keeping, so it starts from 0 and becomes
        // 0x05. Channel 0xFF replaces the whole id.
        mv::SetPartChannel(form_, *p,
                           channel == 0xFF ? 0xFF : ((p->PartId == 0xFF ? 0 : p->PartId & 0xF0) | channel));
    }
    int32_t PartPolyphony(int32_t n) const override {
        const XMulti* p = part(n);
        // LastVoiceIndex is an index, so 15 means 16 voices; a missing part reports 0.
        return p ? p->LastVoiceIndex() + 1 : 0;
    }
    // The sound editor's part operations: under the part lock, held to the voices the pool has.
    void SetPartPolyphony(int32_t n, int32_t voices) override {
        if (XMulti* p = part(n)) mv::SetPartPolyphony(form_, *p, voices);
    }
    void LoadPatch(int32_t n) override {
        XMulti* p = part(n);
        if (p == nullptr) return;
        XFileDialog d;
        d.Title = mv::PartLabel(n) + ": Load Patch";
        d.FileName = std::string(p->Patch->PatchFileName.View());
        d.MustExist = true;
        // LoadPart runs only after the dialog was confirmed, with the name the dialog left in d.
        // If either step fails, the pad and the pages are left as they were.
        if (!Dialogs().OpenFile(d) || !form_.Synth.LoadPart(n, d.FileName)) return;
        RefreshTouchPad(*p->Patch);
        // A part other than the shown one has no pages on display, so only its touch pad needs the
        // refresh above.
        if (n == form_.ShownPart) form_.RefreshPages(true, p->Patch, 0, TEditorForm::kAllPages);
    }
    void ShowTouchPad(int32_t n) override {
        XMulti* p = part(n);
        if (p == nullptr) return;
        // The callback captures this adapter, which must therefore live as long as the pad can
        // call it. The multi editor's window is looked up at each call instead of being captured,
        // since it may not exist then.
        mv::ShowTouchPad(form_.application(), form_.Synthesizer,
                         std::make_unique<EditorPartAccess>(form_, *p, *p->Patch), *p->Patch, n, &form_,
                         [this](int32_t k) {
                             if (TMultiEditorForm* m = MultiEditorOf(form_)) m->RefreshPartNames(k);
                         });
    }
    // F1 + 11 is F12; a negative key state means that the key is down.
    bool TouchPadKeyHeld() const override { return form_.application().keyState(ui::vk::F1 + 11) < 0; }
    int32_t RequestedState(int32_t n) const override { return part(n) ? part(n)->RequestedState.load() : 0; }
    int32_t AppliedState(int32_t n) const override { return part(n) ? part(n)->State.load() : 0; }
    bool Sounding(int32_t n) const override {
        return part(n) && LoadRelaxed(part(n)->Patch->SoundingVoices) > 0;
    }
    bool SideChainSource(int32_t n) const override {
        // A part is a source when another part names it: part 3 is one if part 1 has PartSideChain
        // 3. A part that names itself does not count.
        for (int32_t k = 1; k <= PartCount(); ++k)
            if (k != n && part(k) && part(k)->Patch->PartSideChain == n) return true;
        return false;
    }
    void RequestState(int32_t n, int32_t state, bool applyNow) override {
        XMulti* p = part(n);
        if (p == nullptr) return;
        // Without applyNow only the request is stored, so RequestedState and AppliedState may
        // report different values afterwards.
        p->RequestedState.store(state);
        if (applyNow) p->State.store(state);
    }
    void SetArpMode(int32_t n, int32_t mode) override {
        XMulti* p = part(n);
        if (p == nullptr) return;
        StoreRelaxed(p->Patch->ArpMode, mode);
        // The settings are read back from the patch, so the mode has to be stored there first.
        p->Arpeggiator.SetParams(XArpSettings::Of(*p->Patch));
    }
    void ApplyNamedParameter(int32_t, const ParameterMessage& m) override {
        // The part number is not used: the message goes to this form's editor, through the
        // window's controls. Integer and Float are both copied along with Type, so no value is
        // chosen here.
        XParameterMessage named;
        named.Valid = true;
        named.Name = m.Name;
        named.Type = uint8_t(m.Type);
        named.Integer = m.Integer;
        named.Float = m.Single;
        form_.Editor.ApplyParameterMessage(named, true);
    }

private:
    TEditorForm& form_;
};

// The window holds a reference to the adapter. Members are destroyed in reverse order, so Parts
// must stay declared before Window for the window to go first.
struct MultiEditorSlot {
    std::unique_ptr<EditorMultiParts> Parts;
    std::unique_ptr<TMultiEditorForm> Window;
};

// The multi editors of the process's editor windows (GUI thread).
std::map<const TEditorForm*, MultiEditorSlot>& multiEditors() {
    static std::map<const TEditorForm*, MultiEditorSlot> windows;
    return windows;
}

} // namespace

TMultiEditorForm* MultiEditorOf(const TEditorForm& form) {
    // Uses find because operator[] would add an empty slot for a form that was merely asked about.
    const auto it = multiEditors().find(&form);
    return it == multiEditors().end() ? nullptr : it->second.Window.get();
}

void FreeMultiEditor(const TEditorForm& form) {
    multiEditors().erase(&form);
}

void EditorPartAccess::MarkModified() {
    part_.Modified = true;
    form_.Synth.SetModified();
    form_.ModifiedChanged(true);
}

void EditorPartAccess::TuningChanged() {
    RecalcTunedPitches(patch_);
}

bool EditorPartAccess::PerformanceMode() const {
    return form_.Synth.Values.PerformanceMode;
}

std::string EditorPartAccess::PartLabel() const {
    return mv::PartLabel(part_.PartNumber);
}

void OpenEnvelopeWindow(XOpenRequest& r) {
    TEditorForm& f = r.Form;
    XPatch* patch = r.Patch;
    // Part 1 is Parts[0] and part 32 is Parts[31]; any other number gives null, and the opener
    // returns without a window.
    XMulti* part = r.Part >= 1 && r.Part <= 32 ? f.Synth.Parts[r.Part - 1] : nullptr;
    if (patch == nullptr || part == nullptr) return;
    // Declared before the window, which keeps a reference to it, so that it is destroyed after the
    // window.
    EditorPartAccess access(f, *part, *patch);
    auto window = std::make_unique<TEnvelopeForm>(&f.application(), f.Interface, f.Synthesizer, access,
                                                  f.OptionLists.CurveItems);
    // Fills the cells the window edits; if the envelope cannot be bound, the window is dropped
    // before it was ever shown.
    if (!BindEnvelope(*patch, r.Envelope, window->Cells)) return;
    window->CaptionText = trimmed(r.Caption);
    window->CurveTable = curveSamples;
    // A new curve replaces what the voices follow: prepared and rebound under the part's lock.
    window->CurveChanged = [&f](int32_t, int32_t) {
        f.ApplyPatchEdit(
            false, [] {}, 0, 0);
    };
    window->BuildHeader();
    window->ShowModal();
}

void OpenTuningWindow(XOpenRequest& r) {
    TEditorForm& f = r.Form;
    XMulti* part = r.Part >= 1 && r.Part <= 32 ? f.Synth.Parts[r.Part - 1] : nullptr;
    if (r.Patch == nullptr || part == nullptr) return;
    EditorPartAccess access(f, *part, *r.Patch);
    auto window =
        std::make_unique<TTuningForm>(&f.application(), f.Interface, f.Synthesizer, access, *r.Patch);
    window->BuildWindow();
    window->ShowModal();
}

void OpenTouchPadWindow(XOpenRequest& r) {
    TEditorForm& f = r.Form;
    XMulti* part = r.Part >= 1 && r.Part <= 32 ? f.Synth.Parts[r.Part - 1] : nullptr;
    if (r.Patch == nullptr || part == nullptr) return;
    // The pad keeps the access; the editor's window frees the pad when it goes.
    ShowTouchPad(f.application(), f.Synthesizer, std::make_unique<EditorPartAccess>(f, *part, *r.Patch),
                 *r.Patch, part->PartNumber, &f);
}

void BuildPerformanceMultiEditor(TEditorForm& f) {
    MultiEditorSlot& slot = multiEditors()[&f];
    if (slot.Window) return; // built once
    slot.Parts = std::make_unique<EditorMultiParts>(f);
    slot.Window = std::make_unique<TMultiEditorForm>(&f.application(), f.Synthesizer, *slot.Parts);
    slot.Window->EmbedInto(f);
    // MaxY only grows: a window 400 high raises 300 to 400 but leaves 500 alone.
    f.MaxY = std::max(f.MaxY, slot.Window->height());
}

void OpenMultiWindow(XOpenRequest& r) {
    TEditorForm& f = r.Form;
    MultiEditorSlot& slot = multiEditors()[&f];
    // The slot outlives the modal run, so a later opening reuses the window and first brings its
    // controls up to date with the parts.
    if (slot.Window) {
        slot.Window->RefreshControls();
    } else {
        slot.Parts = std::make_unique<EditorMultiParts>(f);
        slot.Window = std::make_unique<TMultiEditorForm>(&f.application(), f.Synthesizer, *slot.Parts);
    }
    slot.Window->ShowModal();
}

void InstallAuxWindows() {
    InstallAuxEditor(XAuxEditor::Envelope, &OpenEnvelopeWindow);
    InstallAuxEditor(XAuxEditor::Tuning, &OpenTuningWindow);
    InstallAuxEditor(XAuxEditor::Multi, &OpenMultiWindow);
    InstallAuxEditor(XAuxEditor::TouchPad, &OpenTouchPadWindow);
}

} // namespace mv
