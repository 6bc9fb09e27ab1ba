// The part's MIDI identity and voice count: the Channel selector, the PathChannel offsets, Unisono,
// the MonoMode button, the Polyphony slider and the voice trims. SetPartChannel and
// SetPartPolyphony also serve the multi editor for any part, not only the shown one.
#include "engine/core/XMulti.h"
#include "engine/dsp/voice/XVoice.h"
#include "engine/editor/form/TEditorForm.h"
#include "engine/editor/hooks/EditorHooks.h"
#include "engine/patch/PatchInit.h"
#include "engine/patch/XPatch.h"
#include "gui/XParamButton.h"
#include "gui/XParamCombo.h"
#include "gui/XParamSlider.h"

#include <algorithm>
#include <cmath>

namespace mv {

namespace {

// Each part's own share of the voice pool; beyond it a part borrows its partner's spare voices.
constexpr int32_t kOwnPartVoices = 16;

// The part lock around a change of voices or channels; false when the renderer stayed busy past
// the lock's limit (the change is left out, the controls show the count as it stands).
template <class F>
bool Locked(TEditorForm& form, XMulti& part, F&& change) {
    if (!form.LockPart(part.PartNumber)) return false;
    struct Unlock {
        TEditorForm& form;
        int32_t part;
        ~Unlock() { form.UnlockPart(part); }
    } unlock{form, part.PartNumber};
    change();
    return true;
}

// MonoMode's button: "PatchPoly" (1) and "PatchMono" (-2) keep the voice count in the patch.
const char* MonoModeCaption(int32_t mode) {
    return mode == 1 ? "PatchPoly" : mode == -2 ? "PatchMono" : "MonoMode";
}

} // namespace

int32_t AvailablePartVoices(const XMulti& part) {
    const XPatch& p = *part.Patch;
    int32_t n = kOwnPartVoices + std::max(p.LastVoice + 1 - kOwnPartVoices, 0);
    if (const XPatch* partner = p.Voicing.LendingPartner; partner && partner != &p)
        n += std::max(partner->BoundVoiceCount - 1 - partner->LastVoice, 0);
    return std::min(n, kMaxPartVoices);
}

void SetPartChannel(TEditorForm& form, XMulti& part, int32_t id) {
    Locked(form, part, [&] {
        part.PartId = id;
        part.AssignPartChannels();
    });
}

void SetPartPolyphony(TEditorForm& form, XMulti& part, int32_t count) {
    XPatch& p = *part.Patch;
    PreparePatchOnce(p);
    count = std::clamp(count, 0, AvailablePartVoices(part));
    const int32_t old = p.LastVoice;
    const int32_t last = count - 1;
    // The engine publishes a part's voice count when the part is unlocked: every change locks.
    if (last != old && !Locked(form, part, [&] {
            p.LastVoice = p.LastVoiceCopy = last;
            part.SetPartVoiceCount(old, false);
            part.AssignPartChannels();
        }))
        return;
    if (p.MonoMode == 0 || p.MonoMode == -1) {
        p.Polyphony = 0;
    } else {
        // The count the pool gave, which may be less than asked.
        p.Polyphony = p.LastVoice + 1;
        part.Modified = true;
        form.ModifiedChanged(false);
    }
    // The part that changed takes its own trims, whichever part the editor shows.
    ApplyVoiceTrimmers(part);
}

void ApplyVoiceTrimmers(XMulti& part) {
    RequestVoiceWork(part.Patch->Render, kApplyVoiceTrims);
}

// The count as it stands, in the range the part's pool gives.
void ReadPolyphony(XHookCall& call) {
    auto* slider = static_cast<XParamSlider*>(call.Binding);
    XMulti* part = call.Form.CurrentPart();
    if (!slider || !part) return;
    const double available = AvailablePartVoices(*part);
    slider->SetRange(0.0, available, 0.0, available);
    slider->Value = float(part->Patch->LastVoice + 1);
}

void PolyphonyChanged(XHookCall& call) {
    auto* slider = static_cast<XParamSlider*>(call.Binding);
    XMulti* part = call.Form.CurrentPart();
    if (!slider || !part) return;
    const float v = slider->Value;
    const int32_t count = v >= 0.0f ? int32_t(std::min(v, float(kMaxPartVoices))) : 0; // NaN gives 0
    SetPartPolyphony(call.Form, *part, count);
}

void ReadPartChannel(XHookCall& call) {
    auto* combo = static_cast<XParamCombo*>(call.Binding);
    if (XMulti* part = call.Form.CurrentPart(); combo && part) combo->Value = part->PartId;
}

void PartChannelChanged(XHookCall& call) {
    auto* combo = static_cast<XParamCombo*>(call.Binding);
    if (XMulti* part = call.Form.CurrentPart(); combo && part) SetPartChannel(call.Form, *part, combo->Value);
}

// PathChannel and Unisono: the part's channels and the voices' spread over them.
void PartChannelsChanged(XHookCall& call) {
    if (XMulti* part = call.Form.CurrentPart()) Locked(call.Form, *part, [&] { part->AssignPartChannels(); });
}

void ReadMonoMode(XHookCall& call) {
    auto* button = static_cast<XParamButton*>(call.Binding);
    XPatch* p = call.Form.CurrentPatch();
    if (!button || !p) return;
    button->State = p->MonoMode < 0;
    button->SetCaption(MonoModeCaption(p->MonoMode));
}

// A left click steps 0, -1, 1, -2; a right click the other way.
void MonoModeChanged(XHookCall& call) {
    auto* button = static_cast<XParamButton*>(call.Binding);
    XMulti* part = call.Form.CurrentPart();
    if (!button || !part) return;
    XPatch& p = *part->Patch;
    const bool right = button->RightClicked();
    int32_t next;
    switch (p.MonoMode) {
    case 0:
        next = right ? -2 : -1;
        break;
    case -1:
        next = right ? 0 : 1;
        break;
    case 1:
        next = right ? -1 : -2;
        break;
    case -2:
        next = right ? 1 : 0;
        break;
    default:
        next = right ? -2 : 0;
        break;
    }
    p.MonoMode = next;
    ReadMonoMode(call);
    p.Polyphony = next == 0 || next == -1 ? 0 : p.LastVoice + 1;
    Locked(call.Form, *part, [&] { part->AssignPartChannels(); });
}

// The trim sliders of the voice slots.
void VoiceTrimChanged(XHookCall& call) {
    if (XMulti* part = call.Form.CurrentPart()) ApplyVoiceTrimmers(*part);
}

} // namespace mv
