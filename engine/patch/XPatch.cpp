/*
 * Sets and frees a patch record's owned texts, builds the default DSP slot table and keeps one
 * program-wide table of patch service functions. The slot defaults point at routines that do
 * nothing or pass their input through. InstallPatchServices fills the service table that
 * PatchServices hands out, and ListMissingPatchServices checks it entry by entry against the
 * notes, so its result depends on what was installed before the call.
 */
#include "engine/patch/XPatch.h"

#include <cstring>

#include "engine/patch/PatchServices.h"

namespace mv {

// The old block is freed before the copy, so value must not view text's own characters. An empty
// value leaves Chars null, the record's form of an empty text.
void SetText(XOwnedText& text, std::string_view value) {
    ClearText(text);
    if (value.empty()) return;
    text.Chars = new char[value.size() + 1];
    std::memcpy(text.Chars, value.data(), value.size());
    text.Chars[value.size()] = '\0';
}

void ClearText(XOwnedText& text) {
    delete[] text.Chars;
    text.Chars = nullptr;
}

void EmptyVoiceRoutine(XVoice*, XPatch*, XSynthGlobals*) {}
void EmptyFxRoutine(void*, XPatch*) {}
// Returns the first operand, so an unset operator passes 0.5 on as 0.5 instead of silencing it.
float EmptyModifierOp(float a, float) {
    return a;
}

namespace {

XDspSlots MakeEmptySlots() {
    XDspSlots s{};
    XVoiceRoutine* voice[] = {&s.OscRender,   &s.OscFm,           &s.OscControl,       &s.AuxOscRender,
                              &s.AuxOscFm,    &s.AuxOscControl,   &s.AuxOscExtra,      &s.Kernel,
                              &s.Comb,        &s.Modifiers,       &s.OpRender,         &s.OpControl,
                              &s.OpEnvelopes, &s.SampleOscRender, &s.SampleOscControl, &s.Idle,
                              &s.OscStart,    &s.AuxOscStart};
    for (XVoiceRoutine* r : voice) *r = EmptyVoiceRoutine;
    for (XModifierOp& r : s.ModifierOps) r = EmptyModifierOp;
    for (int i = 0; i < 4; ++i) {
        s.FxChain.State[i] = nullptr;
        s.FxChain.Control[i] = EmptyFxRoutine;
        s.FxChain.Process[i] = EmptyFxRoutine;
        s.FxChain.Quiet[i] = nullptr;
        s.FxChain.Run[i] = nullptr;
    }
    s.FxChain.Idle = true;
    return s;
}

XPatchServices services{};
XPatchServiceNotes serviceNotes;

} // namespace

// Built on the first call and shared by reference: a change made through it shows in later calls.
XDspSlots& DspSlotDefaults() {
    static XDspSlots defaults = MakeEmptySlots();
    return defaults;
}

// Replaces the whole table by copy, so a null entry in s also removes a function installed
// earlier.
void InstallPatchServices(const XPatchServices& s) {
    services = s;
}
const XPatchServices& PatchServices() {
    return services;
}
XPatchServiceNotes& PatchServiceNotes() {
    return serviceNotes;
}

void ListMissingPatchServices(std::vector<std::string>& missing) {
    const XPatchServices& s = services;
    XPatchServiceNotes& n = serviceNotes;
    // A tenth pointer entry stops the build here until the count and the list below are extended.
    static_assert(sizeof(XPatchServices) == 9 * sizeof(void (*)()), "every entry is listed below");
    ListIfMissing(s.PreparePatch != nullptr, n.PreparePatch, missing);
    ListIfMissing(s.ReleaseSample != nullptr, n.ReleaseSample, missing);
    ListIfMissing(s.ReleaseEffects != nullptr, n.ReleaseEffects, missing);
    ListIfMissing(s.DeriveEffects != nullptr, n.DeriveEffects, missing);
    ListIfMissing(s.FitEffects != nullptr, n.FitEffects, missing);
    ListIfMissing(s.CreateEffects != nullptr, n.CreateEffects, missing);
    ListIfMissing(s.ClearEffects != nullptr, n.ClearEffects, missing);
    ListIfMissing(s.BuildPartWavetable != nullptr, n.BuildPartWavetable, missing);
    ListIfMissing(s.BuildContourWave != nullptr, n.BuildContourWave, missing);
}

} // namespace mv
