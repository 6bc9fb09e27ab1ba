/*
 * Opens the auxiliary editor windows on the part and patch the form currently shows. Each opener
 * gives up when either is null, then wraps both in an EditorPartAccess, through which a window
 * reports changes back to the part, the synthesizer and the form. The envelope opener first turns
 * the header's caption into a tag that selects the envelope to bind. The tuning editor is reached
 * through a right-click menu.
 */
#include "engine/editor/EditorAuxOpeners.h"

#include <span>

#include "engine/auxeditors/windows/TEnvelopeForm.h"
#include "engine/auxeditors/windows/TTouchPadForm.h"
#include "engine/auxeditors/windows/TTuningForm.h"
#include "engine/core/PartNumbers.h"
#include "engine/core/XMulti.h"
#include "engine/core/XSynthesizer.h"
#include "engine/dsp/prepare/DerivedValues.h"
#include "engine/dsp/prepare/PrepareContext.h"
#include "engine/dsp/tables/XDspTables.h"
#include "engine/editor/EditorHooks.h"
#include "engine/editor/TEditorForm.h"
#include "engine/gui/XSection.h"
#include "platform/ui/PopupMenu.h"

namespace mv {
namespace {

// Strips spaces only, not tabs. Empty or all-space input is caught first, because substr at npos
// would throw.
std::string trimmed(const std::string& s) {
    const size_t a = s.find_first_not_of(' '), b = s.find_last_not_of(' ');
    return a == std::string::npos ? std::string() : s.substr(a, b - a + 1);
}

// The samples of an envelope curve in the process's tables (none: a straight line).
std::span<const float> curveSamples(int32_t code) {
    const XDspTables* t = PreparationTables();
    if (t == nullptr || !t->CurveWaveRegistry().Has(code)) return {};
    const XCurveRegistry& r = t->CurveWaveRegistry();
    const float* base = GatherAddress(t->Origin(), r.Base[code]);
    // The registry stores the last index, so a stored 255 gives a span of 256 samples.
    const auto size = size_t(r.LengthMinus1[code]) + 1;
    return {base, size};
}

} // namespace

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
    // The qualifier is needed: inside the class the plain name finds this member, which takes no
    // argument.
    return mv::PartLabel(part_.PartNumber);
}

// The caption must start with a known prefix once trimmed: " AuxEnv #3 " gives 7, "OP #8" gives
// -8, and "Env #5" is out of range and gives 0.
int32_t EnvelopeTagOfCaption(const std::string& caption) {
    const std::string c = trimmed(caption);
    // Reads digits from the given position and ignores what follows them. No digit gives 0, which
    // the range checks below reject; stopping once n reaches 100 keeps long digit runs from
    // overflowing.
    auto number = [&](size_t at) {
        int32_t n = 0;
        while (at < c.size() && c[at] >= '0' && c[at] <= '9' && n < 100) n = n * 10 + (c[at++] - '0');
        return n;
    };
    if (c.rfind("AuxEnv #", 0) == 0) {
        const int32_t n = number(8);
        return n >= 1 && n <= 4 ? n + 4 : 0;
    }
    if (c.rfind("Env #", 0) == 0) {
        const int32_t n = number(5);
        return n >= 1 && n <= 4 ? n : 0;
    }
    if (c.rfind("OP #", 0) == 0) {
        const int32_t n = number(4);
        return n >= 1 && n <= 8 ? -n : 0;
    }
    return 0;
}

void OpenEnvelopeEditor(XHookCall& call) {
    TEditorForm& f = call.Form;
    XPatch* patch = f.CurrentPatch();
    XMulti* part = f.CurrentPart();
    if (call.Section == nullptr || patch == nullptr || part == nullptr) return;
    const int32_t tag = EnvelopeTagOfCaption(call.Section->Caption);
    // Declared before the window so that it is destroyed after it; a stack object is enough
    // because the window is modal.
    EditorPartAccess access(f, *part, *patch);
    auto window = std::make_unique<TEnvelopeForm>(&f.application(), f.Interface, f.Synthesizer, access,
                                                  *patch, f.OptionLists.CurveItems);
    // A failed bind leaves before anything is shown, and the window is freed on return.
    if (!BindEnvelope(*patch, tag, window->Cells)) return;
    window->CaptionText = trimmed(call.Section->Caption);
    window->CurveTable = curveSamples;
    // A new curve replaces what the voices follow: prepared and rebound under the part's lock.
    window->CurveChanged = [&f](int32_t, int32_t) {
        f.ApplyPatchEdit(
            false, [] {}, 0, 0);
    };
    window->BuildHeader();
    window->ShowModal();
    // The window goes before the pages are refreshed, so the refresh runs with the editor already
    // closed.
    window.reset();
    if (f.ShownPage == 0)
        f.RefreshPages(false, patch, 0, 1);
    else
        f.RefreshPages(false, patch, f.ShownPage, f.ShownPage);
}

void OpenTuningEditor(TEditorForm& f) {
    XPatch* patch = f.CurrentPatch();
    XMulti* part = f.CurrentPart();
    if (patch == nullptr || part == nullptr) return;
    EditorPartAccess access(f, *part, *patch);
    auto window = std::make_unique<TTuningForm>(&f.application(), f.Interface, f.Synthesizer, access, *patch);
    window->BuildWindow();
    window->ShowModal();
}

void OpenTouchPad(TEditorForm& f) {
    XPatch* patch = f.CurrentPatch();
    XMulti* part = f.CurrentPart();
    if (patch == nullptr || part == nullptr) return;
    // The pad keeps the access; the editor's window frees the pad when it goes.
    ShowTouchPad(f.application(), f.Synthesizer, std::make_unique<EditorPartAccess>(f, *part, *patch), *patch,
                 part->PartNumber, &f);
}

// Acts on a right click only; the menu drops from the header's lower left corner.
void ControlHeaderClick(XHookCall& call) {
    if (call.Section == nullptr || !call.Section->RightButtonClick()) return;
    // The right button: the utility menu.
    ui::PopupMenu menu;
    TEditorForm& f = call.Form;
    menu.items.add("&Tuning Editor", [&f] { OpenTuningEditor(f); });
    menu.popup(f.application(), call.Section->toScreen({0, call.Section->height()}));
}

} // namespace mv
