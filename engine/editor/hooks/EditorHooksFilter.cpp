// Hooks of the comb, filter A, filter B, driver, shaper, compressor and amplifier controls: the
// companions the voices read instead of the stored value follow each edit at once. A single
// companion is one relaxed store the renderer picks up at its next control step; range pairs,
// pointer and routine changes run with the part locked.
#include "common/RelaxedCells.h"
#include "engine/core/XMulti.h"
#include "engine/core/XSynthCore.h"
#include "engine/dsp/prepare/DerivedValues.h"
#include "engine/dsp/prepare/RoutineSelection.h"
#include "engine/dsp/prepare/VoiceBinding.h"
#include "engine/dsp/voice/VoiceEngine.h"
#include "engine/dsp/voice/XVoice.h"
#include "engine/editor/hooks/EditorHookSupport.h"
#include "engine/editor/hooks/EditorHooksLock.h"
#include "gui/XParamSlider.h"
#include "platform/ui/Keys.h"

#include <array>
#include <string>

namespace mv {

namespace {

// The snap hooks sit on sliders only.
XParamSlider* SliderOf(XHookCall& call) {
    return static_cast<XParamSlider*>(call.Binding);
}

// Binds every voice again with the part locked (curve tables, signal pointers).
void RebindVoices(XPatch& p) {
    ForEachBoundVoice(p, [&p](XVoice& v) { BindVoiceModulation(&v, &p, p.Globals); });
}

// The snap's note: Center truncated, held to the tuning table (NaN counts as 0).
int32_t SnapNote(float center) {
    if (!(center >= 0.0f)) return 0;
    if (center >= 136.0f) return 136;
    return int32_t(center);
}

// With Shift held (the keyboard's or the controller's), the cutoff or frequency snaps to the
// tuned frequency of the module's Center note.
void SnapToCenter(XHookCall& call, float (XPatch::*value)[4], const float (XPatch::*center)[4]) {
    XParamSlider* s = SliderOf(call);
    XPatch* p = call.Form.CurrentPatch();
    if (s == nullptr || p == nullptr) return;
    if (!KeyHeld(call.Form, ui::vk::Shift) && !call.Form.ControllerShift()) return;
    const float c = LoadRelaxed(((*p).*center)[LaneIndex(call)]);
    StoreRelaxed(((*p).*value)[LaneIndex(call)], p->TuningTable[SnapNote(c)]);
    s->NotifyModified();
    s->ReadFromData();
}

} // namespace

// ---- Range split -------------------------------------------------------------------------------

// The two halves of a range go together, so they change with the part held and the kernels read
// them as plain vectors.
void CombRangeChanged(XHookCall& call) {
    const int l = LaneIndex(call);
    PrepareUnderPartLock(call.Form, [l](XPatch& p) { DeriveCombRange(p, l); });
}
void AuxFilterRangeChanged(XHookCall& call) {
    const int l = LaneIndex(call);
    PrepareUnderPartLock(call.Form, [l](XPatch& p) { DeriveAuxFilterRange(p, l); });
}
void FilterRangeChanged(XHookCall& call) {
    const int l = LaneIndex(call);
    PrepareUnderPartLock(call.Form, [l](XPatch& p) { DeriveFilterRange(p, l); });
}

// ---- Frequency snap ----------------------------------------------------------------------------

void CombFrequencyChanged(XHookCall& call) {
    SnapToCenter(call, &XPatch::CombFrequency, &XPatch::CombCenter);
}
void AuxFilterCutoffChanged(XHookCall& call) {
    SnapToCenter(call, &XPatch::AuxFilterCutoff, &XPatch::AuxFilterCenter);
}
void FilterCutoffChanged(XHookCall& call) {
    SnapToCenter(call, &XPatch::FilterCutoff, &XPatch::FilterCenter);
}

// ---- Key tracking ------------------------------------------------------------------------------

// The lane's tracking factor, then the sounding voices' tracking: the part's renderer takes them
// again at its next frame (the editor's thread leaves the voices alone, so the audio thread never
// waits for it).
void CombTrackingChanged(XHookCall& call) {
    if (XPatch* p = call.Form.CurrentPatch()) {
        DeriveCombTracking(*p, LaneIndex(call));
        RequestVoiceWork(p->Render, kRetuneCombs);
    }
}

// Both filters' tracking factors of the lane, then the sounding voices' tracking, as above.
void FilterTrackingChanged(XHookCall& call) {
    XPatch* p = call.Form.CurrentPatch();
    if (p == nullptr) return;
    DeriveFilterTracking(*p, LaneIndex(call));
    RequestVoiceWork(p->Render, kRetuneFilters);
}

// ---- Transfer curves ---------------------------------------------------------------------------

namespace {
// The lane's interpolation masks, then the voices' curve tables.
void CurveChanged(XHookCall& call) {
    const int l = LaneIndex(call);
    EditShownPart(call.Form, [l](XPatch& p) {
        DeriveCurveMasks(p, l);
        RebindVoices(p);
    });
}
} // namespace

void CombCurveChanged(XHookCall& call) {
    CurveChanged(call);
}
void AuxFeedback12CurveChanged(XHookCall& call) {
    CurveChanged(call);
}
void AuxFeedback24CurveChanged(XHookCall& call) {
    CurveChanged(call);
}
void FeedbackCurveChanged(XHookCall& call) {
    CurveChanged(call);
}
void DriveCurveChanged(XHookCall& call) {
    CurveChanged(call);
}
void ShaperCurveChanged(XHookCall& call) {
    CurveChanged(call);
}
void CompressorCurveChanged(XHookCall& call) {
    CurveChanged(call);
}

// ---- Single companions -------------------------------------------------------------------------

// A single cell each, read by the renderer as it runs: relaxed stores without the lock.
void AuxFilterNegativeChanged(XHookCall& call) {
    if (XPatch* p = call.Form.CurrentPatch()) DeriveAuxFilterClamp(*p, LaneIndex(call));
}
void FilterNegativeChanged(XHookCall& call) {
    if (XPatch* p = call.Form.CurrentPatch()) DeriveFilterClamp(*p, LaneIndex(call));
}
void MorphLimiterChanged(XHookCall& call) {
    if (XPatch* p = call.Form.CurrentPatch()) DeriveMorphLimiter(*p, LaneIndex(call));
}
// Both filters' tune steps of all four lanes.
void FilterTuneChanged(XHookCall& call) {
    if (XPatch* p = call.Form.CurrentPatch()) DeriveFilterTuneSteps(*p);
}
void AuxFilterResoChanged(XHookCall& call) {
    if (XPatch* p = call.Form.CurrentPatch()) DeriveAuxFilterResonance(*p, LaneIndex(call));
}
void NormalizeChanged(XHookCall& call) {
    if (XPatch* p = call.Form.CurrentPatch()) DeriveFilterNormalize(*p, LaneIndex(call));
}
void AmplifierPanChanged(XHookCall& call) {
    if (XPatch* p = call.Form.CurrentPatch()) DerivePan(*p, LaneIndex(call));
}

// ---- Pointers and routines (part locked) -------------------------------------------------------

void PostFilterInputChanged(XHookCall& call) {
    EditShownPart(call.Form, [](XPatch& p) {
        RebindVoices(p);
        DeriveSourceFlags(p);
    });
}

void CombDelayChanged(XHookCall& call) {
    EditShownPart(call.Form, [](XPatch& p) { PrepareCombDelays(p); });
}

void AuxFilterLimiterChanged(XHookCall& call) {
    EditShownPart(call.Form, [](XPatch& p) { PrepareAuxFilterScaling(p); });
}

void DiodeTypeChanged(XHookCall& call) {
    EditShownPart(call.Form, [](XPatch& p) { PrepareFilterModes(p); });
}

// A filter's or the comb's FM or side input: the voices' input pointers and the mode words.
void FilterInputChanged(XHookCall& call) {
    EditShownPart(call.Form, [](XPatch& p) {
        RebindVoices(p);
        PrepareFilterModes(p);
    });
}

// ---- Filter B's type presets -------------------------------------------------------------------

bool FilterTypePoles(int32_t type, std::array<float, 5>& poles) {
    static constexpr float kTable[27][5] = {
        {0, 0, 0, 0, 1},   {0, 0, 0, 1, 0},    {0, 0, 1, 0, 0},      {0, 1, 0, 0, 0},   {1, -4, 6, -4, 1},
        {1, -3, 3, -1, 0}, {1, -2, 1, 0, 0},   {1, -1, 0, 0, 0},     {0, 0, 2, -4, 2},  {0, 1, -1, 0, 0},
        {1, -4, 8, -8, 4}, {1, -2, 2, 0, 0},   {-1, 3, -3, 2, 0},    {1, -4, 4, 0, 0},  {0, -1, 0, 0, 1},
        {1, -3, 5, -4, 2}, {1, -3, 6, -4, 0},  {0, 0, 1.5, -1.5, 0}, {0, 0, 0, 2, -2},  {0, 1, -2, 1, 0},
        {0, 1, -3, 3, -1}, {0, 1, -2, 2, 0},   {0, 0, 1, -2, 2},     {1, -3, 4, -2, 0}, {0, 2, -6, 8, -4},
        {0, 1, -3, 6, -4}, {1, -4, 9, -10, 4},
    };
    const std::array<float, 5> p = poles;
    if (type >= 0 && type <= 26) {
        for (int i = 0; i < 5; ++i) poles[size_t(i)] = kTable[type][i];
        return true;
    }
    switch (type) {
    case 256:
        poles = {1, 0, 0, 0, 0};
        return true;
    case 257: { // the inverse of 258
        const float q0 = p[4];
        const float q1 = p[3] - 4 * q0;
        const float q2 = p[2] - 6 * q0 - 3 * q1;
        const float q3 = p[1] - 4 * q0 - 3 * q1 - 2 * q2;
        const float q4 = p[0] - (q0 + q1 + q2 + q3);
        poles = {q0, q1, q2, q3, q4};
        return true;
    }
    case 258: // the same polynomial at y = z + 1
        poles = {p[0] + p[1] + p[2] + p[3] + p[4], 4 * p[0] + 3 * p[1] + 2 * p[2] + p[3],
                 6 * p[0] + 3 * p[1] + p[2], 4 * p[0] + p[1], p[0]};
        return true;
    default:
        return false;
    }
}

void FilterTypeChanged(XHookCall& call) {
    XPatch* p = call.Form.CurrentPatch();
    if (p == nullptr) return;
    const int l = LaneIndex(call);
    float(XPatch::*const fields[6])[4] = {&XPatch::FilterPole0, &XPatch::FilterPole1,
                                          &XPatch::FilterPole2, &XPatch::FilterPole3,
                                          &XPatch::FilterPole4, &XPatch::FilterPole1Init};
    static constexpr const char* kNames[6] = {".Pole0", ".Pole1", ".Pole2", ".Pole3", ".Pole4", ".Pole1Init"};
    // The six sliders of the lane, by the field each is bound to.
    std::array<XParamSlider*, 6> sliders{};
    for (const auto& m : call.Form.PageControls[size_t(FilterPage)]) {
        auto* s = dynamic_cast<XParamSlider*>(m.View);
        if (s == nullptr || s->Data != p) continue;
        for (size_t i = 0; i < 6; ++i)
            if (s->Offset == int32_t(reinterpret_cast<const char*>(&((*p).*fields[i])[l]) -
                                     reinterpret_cast<const char*>(p)) &&
                s->Name.ends_with(kNames[i]))
                sliders[i] = s;
    }
    for (XParamSlider* s : sliders)
        if (s) s->PushHistory();
    // The filter reads the five poles as one set: they change together under the lock.
    PrepareUnderPartLock(call.Form, [l](XPatch& q) {
        float(XPatch::*const poleFields[5])[4] = {&XPatch::FilterPole0, &XPatch::FilterPole1,
                                                  &XPatch::FilterPole2, &XPatch::FilterPole3,
                                                  &XPatch::FilterPole4};
        const int32_t type = LoadRelaxed(q.FilterType[l]);
        std::array<float, 5> poles{};
        for (size_t i = 0; i < 5; ++i) poles[i] = LoadRelaxed((q.*poleFields[i])[l]);
        if (FilterTypePoles(type, poles))
            for (size_t i = 0; i < 5; ++i) StoreRelaxed((q.*poleFields[i])[l], poles[i]);
        StoreRelaxed(q.FilterPole1Init[l], type >= 0 && type <= 2 ? 1.0f : 0.0f);
    });
    for (XParamSlider* s : sliders)
        if (s) {
            s->ReadFromData();
            s->Repaint();
        }
    if (XMulti* part = call.Form.CurrentPart()) part->Modified = true;
    call.Form.Synth.SetModified();
}

} // namespace mv
