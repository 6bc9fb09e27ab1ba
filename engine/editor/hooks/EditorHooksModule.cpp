// Hooks of the module switches under the oscillators: the cycling mode buttons, the on/off
// modules whose voices restart from silence, the filter-B flavours and the voice kernel choice.
// Every switch changes routine slots or voice state, so it runs with the part locked: the
// renderer never meets a half-cleared voice, and the unlock rebuilds the part's voice plan.
#include "common/RelaxedCells.h"
#include "engine/dsp/prepare/DerivedValues.h"
#include "engine/dsp/prepare/PatchPrepare.h"
#include "engine/dsp/prepare/RoutineSelection.h"
#include "engine/dsp/prepare/VoiceBinding.h"
#include "engine/dsp/voice/XVoice.h"
#include "engine/editor/hooks/EditorHookSupport.h"
#include "engine/patch/OperatorAlgorithms.h"
#include "gui/XParamButton.h"
#include "gui/XParamSlider.h"

#include <array>
#include <cstring>
#include <string>

namespace mv {

namespace {

template <class T>
void Zero(T& block) {
    std::memset(static_cast<void*>(&block), 0, sizeof block);
}

// ---- Cycling buttons ----------------------------------------------------------------------

struct XCycle {
    int32_t XPatch::*Field;
    int32_t Count;           // values 0..Count-1
    int32_t Mask;            // bits of the field the mode keeps (the rest are dropped first)
    const char* Captions[4]; // per value; null: the plain caption
    const char* Plain;
    bool DownAboveZero; // down when the value is above 0 (else when it is not 0)
};

constexpr XCycle kVector{
    &XPatch::VectorMode, 4, -1, {nullptr, nullptr, "Vector/Mix", "Vector+Mix"}, "Vector", false};
constexpr XCycle kComb{&XPatch::CombMode, 4, 0x3F, {nullptr, "Comb/1", "Comb/2", "Comb/3"}, "Comb", true};
constexpr XCycle kMorph{
    &XPatch::MorphFilterMode, 3, -1, {nullptr, "Morph/Pre", "Morph/Post"}, "Morph", false};
constexpr XCycle kShaper{&XPatch::ShaperMode, 3, -1, {nullptr, "Shaper/1", "Shaper/2"}, "Shaper", false};
constexpr XCycle kComp{&XPatch::CompressorMode, 3, -1, {nullptr, nullptr, "Limiter"}, "Comp", false};

// The mode as the button reads it: the bits the mode keeps.
int32_t cycleValue(const XCycle& c, const XPatch& p) {
    const int32_t v = LoadRelaxed(p.*c.Field);
    return c.Mask == -1 ? v : (v & c.Mask);
}

bool cycleDown(const XCycle& c, int32_t v) {
    return c.DownAboveZero ? v > 0 : v != 0;
}

void ShowCycle(XParamButton& b, const XCycle& c, int32_t v) {
    const char* caption = v >= 0 && v < c.Count && c.Captions[v] ? c.Captions[v] : c.Plain;
    b.Caption = caption;
    b.State = cycleDown(c, v);
}

// The next value of a ring of Count values; a value outside the ring starts it again.
int32_t StepCycle(const XCycle& c, int32_t v, bool back) {
    if (v < 0 || v >= c.Count) return back ? c.Count - 1 : 0;
    return back ? (v + c.Count - 1) % c.Count : (v + 1) % c.Count;
}

void ReadCycle(XHookCall& call, const XCycle& c) {
    XParamButton* b = ButtonOf(call);
    XPatch* p = call.Form.CurrentPatch();
    if (b == nullptr || p == nullptr) return;
    ShowCycle(*b, c, cycleValue(c, *p));
}

// Steps the mode with the part locked and runs `then` on the patch inside the same lock.
void ClickCycle(XHookCall& call, const XCycle& c, void (*then)(XPatch&)) {
    XParamButton* b = ButtonOf(call);
    const bool back = b && b->RightClicked();
    XPatch* shown = call.Form.CurrentPatch();
    if (shown == nullptr) return;
    // By value: an edit the lock defers runs after this call has returned.
    EditShownPart(call.Form, [c, back, then](XPatch& p) {
        int32_t v = p.*c.Field;
        if (c.Mask != -1) v &= c.Mask;
        p.*c.Field = StepCycle(c, v, back);
        if (then) then(p);
    });
    if (b) ShowCycle(*b, c, shown->*c.Field);
}

// ---- Voice state the switches clear -----------------------------------------------------------

void ClearOscillators(XVoice& v) {
    Zero(v.OscPhase);
    Zero(v.SuperPhase);
    Zero(v.SuperSyncPhase);
    Zero(v.Osc.SyncPhase);
    Zero(v.Osc.StepPhase);
    Zero(v.Osc.WaveState);
}

void ClearAuxOscillators(XVoice& v) {
    Zero(v.AuxOscPhase);
    Zero(v.AuxSuperPhase);
    Zero(v.AuxSuperSyncPhase);
}

void ClearMixer(XVoice& v) {
    Zero(v.Mixer.Shape);
    Zero(v.Mixer.Dc);
    Zero(v.Mixer.Lowpass);
    Zero(v.Mixer.Input);
    Zero(v.Mixer.Output);
    Zero(v.Mixer.PreFilter);
    Zero(v.Mixer.DeraterHeld);
}

void ClearFilterA(XVoice& v) {
    XAuxFilterBlock& f = v.AuxFilter;
    Zero(f.Band12), Zero(f.Low12), Zero(f.Out12), Zero(f.Band24), Zero(f.Low24), Zero(f.Out24);
    Zero(f.Output);
}

void ClearFilterB(XVoice& v) {
    XMainFilterBlock& f = v.MainFilter;
    Zero(f.S1), Zero(f.S2), Zero(f.S3), Zero(f.S4), Zero(f.Q), Zero(f.Output);
    Zero(f.W), Zero(f.Z1), Zero(f.Z2), Zero(f.Z3), Zero(f.Z4);
}

void ClearMorph(XVoice& v) {
    XMorphBankBlock& m = v.Morph;
    Zero(m.W1), Zero(m.W2), Zero(m.Stored), Zero(m.Y1c), Zero(m.Output);
}

void ClearComb(XVoice& v) {
    XCombBlock& c = v.Comb;
    Zero(c.Damp), Zero(c.Interp), Zero(c.Output);
    for (int l = 0; l < 4; ++l)
        if (v.LaneBuffer[l] && v.LaneBufferFloats[l] > 0)
            std::memset(v.LaneBuffer[l], 0, sizeof(float) * size_t(v.LaneBufferFloats[l]));
}

void ClearEach(XPatch& p, void (*clear)(XVoice&)) {
    ForEachBoundVoice(p, [clear](XVoice& v) { clear(v); });
}

// ---- Filter B's flavours ----------------------------------------------------------------------

int32_t FilterModeFromFlags(const XPatch& p) {
    return (p.FilterModeFlags[0] != 0 ? 1 : 0) | (p.FilterModeFlags[1] != 0 ? 2 : 0);
}

void RefreshModuleButton(TEditorForm& form, const char* caption) {
    if (XParamButton* b = FindPageButton(form, OscPage, caption)) b->ReadFromData();
}

// Transistor (flag 0) or diode (flag 1): the flag from the button, then the mode from the flags;
// a flavour switched on turns filter B on.
void FilterFlavourChanged(XHookCall& call, int flag) {
    XParamButton* b = ButtonOf(call);
    if (b == nullptr) return;
    const bool down = b->State;
    EditShownPart(call.Form, [down, flag](XPatch& p) {
        p.FilterModeFlags[flag] = down ? 1 : 0;
        p.FilterMode = FilterModeFromFlags(p);
        if (down && p.FilterMode == 0) p.FilterMode = flag == 0 ? 1 : 2;
        PrepareFilterModes(p);
    });
    RefreshModuleButton(call.Form, "FilterB");
}

// The kernel's filter per HyperFilter (AuxFilterType), in the order the FilterH button steps.
constexpr std::array<int32_t, 10> kHyperRing{0, 1, 9, 4, 5, 2, 3, 6, 7, 8};

} // namespace

// ---- Public: the cycling buttons ---------------------------------------------------------------

bool ModuleButtonShown(XHookId id, const XPatch& p, bool& down) {
    const XCycle* cycle = nullptr;
    switch (id) {
    case XHookId::ReadVectorMode:
        cycle = &kVector;
        break;
    case XHookId::ReadCombMode:
        cycle = &kComb;
        break;
    case XHookId::ReadMorphMode:
        cycle = &kMorph;
        break;
    case XHookId::ReadShaperMode:
        cycle = &kShaper;
        break;
    case XHookId::ReadCompMode:
        cycle = &kComp;
        break;
    case XHookId::ReadFilterHMode:
        down = LoadRelaxed(p.AuxFilterType) != 0;
        return true;
    case XHookId::ReadTransistor:
        down = LoadRelaxed(p.FilterModeFlags[0]) != 0;
        return true;
    case XHookId::ReadDiode:
        down = LoadRelaxed(p.FilterModeFlags[1]) != 0;
        return true;
    default:
        return false;
    }
    down = cycleDown(*cycle, cycleValue(*cycle, p));
    return true;
}

void ReadVectorMode(XHookCall& call) {
    ReadCycle(call, kVector);
}
void VectorModeChanged(XHookCall& call) {
    ClickCycle(call, kVector, nullptr);
}
void ReadCombMode(XHookCall& call) {
    ReadCycle(call, kComb);
}
// The comb needs its delay lines in every voice before it sounds; the mode word follows the mode.
void CombModeChanged(XHookCall& call) {
    ClickCycle(call, kComb, [](XPatch& p) {
        if (p.CombMode > 0) ForEachBoundVoice(p, [&p](XVoice& v) { EnsureVoiceLaneBuffers(v, p); });
        PrepareFilterModes(p);
        ClearEach(p, ClearComb);
    });
}
void ReadMorphMode(XHookCall& call) {
    ReadCycle(call, kMorph);
}
void MorphModeChanged(XHookCall& call) {
    ClickCycle(call, kMorph, [](XPatch& p) {
        PrepareMorphBanks(p);
        ClearEach(p, ClearMorph);
    });
}
void ReadShaperMode(XHookCall& call) {
    ReadCycle(call, kShaper);
}
void ShaperModeChanged(XHookCall& call) {
    ClickCycle(call, kShaper, nullptr);
}
void ReadCompMode(XHookCall& call) {
    ReadCycle(call, kComp);
}
void CompModeChanged(XHookCall& call) {
    ClickCycle(call, kComp, nullptr);
}

// ---- Voice kernel ------------------------------------------------------------------------------

const char* HyperFilterCaption(int32_t v) {
    static constexpr const char* kCaptions[10] = {"FilterC",    "FilterC",    "FilterX/12", "FilterX/24",
                                                  "FilterQ/12", "FilterQ/24", "FilterA/12", "FilterC/12",
                                                  "FilterH/12", "FilterH"};
    return v >= 0 && v < 10 ? kCaptions[v] : "FilterC";
}

int32_t NextHyperFilter(int32_t v, bool back, int key) {
    switch (key) {
    case 'A':
        return v == 0 ? 6 : 0;
    case 'C':
        return v == 1 ? 7 : 1;
    case 'H':
        return v == 9 ? 8 : 9;
    case 'Q':
        return v == 4 ? 5 : 4;
    case 'X':
        return v == 2 ? 3 : 2;
    default:
        break;
    }
    if (v < 0 || v > 9) {
        const uint32_t u = uint32_t(v);
        return int32_t((back ? u - 1u : u + 1u) % 10u);
    }
    size_t i = 0;
    while (kHyperRing[i] != v) ++i;
    return kHyperRing[(i + (back ? 9 : 1)) % 10];
}

void ReadFilterHMode(XHookCall& call) {
    XParamButton* b = ButtonOf(call);
    XPatch* p = call.Form.CurrentPatch();
    if (b == nullptr || p == nullptr) return;
    b->Caption = HyperFilterCaption(p->AuxFilterType);
    ModuleButtonShown(XHookId::ReadFilterHMode, *p, b->State);
}

// Filter A's feedback sliders reach 2 (limit 8) with the C and H kernels, 1.1 otherwise.
void UpdateFilterControls(TEditorForm& form) {
    XPatch* p = form.CurrentPatch();
    if (p == nullptr) return;
    const int32_t h = p->AuxFilterType;
    const bool wide = h == 1 || h == 7 || h == 8 || h == 9;
    for (const auto& m : form.PageControls[size_t(FilterPage)]) {
        auto* s = dynamic_cast<XParamSlider*>(m.View);
        if (s == nullptr) continue;
        const std::string& n = s->Name;
        const bool feedback = n.ends_with(".Feedback12") || n.ends_with(".Feedback24");
        if (!feedback || n.find("FilterA") == std::string::npos) continue;
        s->Taper = wide ? 0 : 25;
        s->SetRange(0.0, wide ? 2.0 : 1.1, 0.0, wide ? 8.0 : 1.1);
        s->Default = 1.001f;
        s->ReadFromData();
    }
}

void FilterHModeChanged(XHookCall& call) {
    static constexpr int kKeys[] = {'A', 'C', 'H', 'Q', 'X'};
    XParamButton* b = ButtonOf(call);
    int key = 0;
    for (int k : kKeys)
        if (KeyHeld(call.Form, k)) {
            key = k;
            break;
        }
    const bool back = b && b->RightClicked();
    EditShownPart(call.Form, [back, key](XPatch& p) {
        p.AuxFilterType = NextHyperFilter(p.AuxFilterType, back, key);
        SelectKernel(p);
        PrepareAuxFilterScaling(p);
    });
    ReadFilterHMode(call);
    UpdateFilterControls(call.Form);
}

// ---- On/off modules and selectors -------------------------------------------------------------

void OscModeChanged(XHookCall& call) {
    EditShownPart(call.Form, [](XPatch& p) {
        SelectOscillatorRoutines(p);
        MarkPartVoicesForRebind(p);
        ClearEach(p, ClearOscillators);
    });
}

void AuxOscModeChanged(XHookCall& call) {
    EditShownPart(call.Form, [](XPatch& p) {
        SelectAuxOscRoutines(p);
        MarkPartVoicesForRebind(p);
        ClearEach(p, ClearAuxOscillators);
    });
}

void OperatorModeChanged(XHookCall& call) {
    EditShownPart(call.Form, [](XPatch& p) {
        PrepareOperators(p);
        ClearEach(p, [](XVoice& v) { Zero(v.Op); });
    });
}

// The algorithm rewrites the operators' FM inputs and levels: a whole edit cycle, then the two
// operator pages show the new values.
void OperatorAlgorithmChanged(XHookCall& call) {
    call.Form.ApplyPatchEdit(
        true,
        [&form = call.Form] {
            if (XPatch* p = form.CurrentPatch()) ApplyOperatorAlgorithm(*p, 1.0f);
        },
        OperatorPage1, OperatorPage2);
}

void MixerModeChanged(XHookCall& call) {
    EditShownPart(call.Form, [](XPatch& p) { ClearEach(p, ClearMixer); });
}

void BalancerModeChanged(XHookCall& call) {
    EditShownPart(call.Form, [](XPatch& p) { ClearEach(p, [](XVoice& v) { Zero(v.Mixer.Balancer); }); });
}

void NoiseModeChanged(XHookCall& call) {
    EditShownPart(call.Form, [](XPatch& p) {
        ClearEach(p, [](XVoice& v) {
            Zero(v.Mixer.Noise);
            Zero(v.Mixer.ColorNoise);
        });
    });
}

void OscFMModeChanged(XHookCall& call) {
    EditShownPart(call.Form, [](XPatch& p) {
        SelectOscFMRoutine(p);
        ClearEach(p, [](XVoice& v) { Zero(v.Osc.FmIncrement); });
    });
}

void AuxOscFMModeChanged(XHookCall& call) {
    EditShownPart(call.Form, [](XPatch& p) { SelectAuxOscFMRoutine(p); });
}

void RingModModeChanged(XHookCall& call) {
    EditShownPart(call.Form, [](XPatch& p) { ClearEach(p, [](XVoice& v) { Zero(v.RingMod.Output); }); });
}

void FilterAModeChanged(XHookCall& call) {
    EditShownPart(call.Form, [](XPatch& p) {
        PrepareFilterModes(p);
        ClearEach(p, ClearFilterA);
    });
}

// "FilterB" on takes its flavour from the flags (the transistor when neither is set).
void FilterModeChanged(XHookCall& call) {
    XParamButton* b = ButtonOf(call);
    const bool down = b && b->State;
    XPatch* shown = call.Form.CurrentPatch();
    if (shown == nullptr) return;
    const bool pressTransistor = down && FilterModeFromFlags(*shown) == 0;
    EditShownPart(call.Form, [down](XPatch& p) {
        if (down) {
            p.FilterMode = FilterModeFromFlags(p);
            if (p.FilterMode == 0) {
                p.FilterMode = 1;
                p.FilterModeFlags[0] = 1;
            }
        }
        PrepareFilterModes(p);
        ClearEach(p, ClearFilterB);
    });
    if (pressTransistor)
        if (XParamButton* t = FindPageButton(call.Form, OscPage, "Transistor")) {
            t->State = true;
            t->Down = true;
            t->invalidate();
        }
}

void TransistorChanged(XHookCall& call) {
    FilterFlavourChanged(call, 0);
}

void DiodeChanged(XHookCall& call) {
    FilterFlavourChanged(call, 1);
}

void ReadTransistor(XHookCall& call) {
    if (XParamButton* b = ButtonOf(call); b && call.Form.CurrentPatch())
        ModuleButtonShown(XHookId::ReadTransistor, *call.Form.CurrentPatch(), b->State);
}

void ReadDiode(XHookCall& call) {
    if (XParamButton* b = ButtonOf(call); b && call.Form.CurrentPatch())
        ModuleButtonShown(XHookId::ReadDiode, *call.Form.CurrentPatch(), b->State);
}

} // namespace mv
