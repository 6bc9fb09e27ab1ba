// The voice plan (the routines a part's voices call, built from its slots), the requests served
// to sounding voices between runs (retunes, trims) and the idle routine of free voices that keep
// oscillating.
#include <algorithm>
#include <atomic>

#include "common/CommonUnit.h"
#include "common/RelaxedCells.h"
#include "engine/dsp/voice/DspRoutines.h"
#include "engine/dsp/voice/RelaxedLanes.h"
#include "engine/dsp/voice/VoiceEngine.h"
#include "engine/patch/XPatch.h"
#include "platform/simd/Lanes.h"

namespace mv {
namespace {

void AdvancePhases(uint32_t* phase, const int32_t* increment) {
    (I4::Load(phase) + I4::Load(increment)).Store(phase);
}

// LFO phases by one control tick; a phase that reaches 1.0 keeps its fraction plus the reset phase.
// The reset phases and saw counts are patch cells the host automates while voices idle.
void AdvanceLfo(float* phase, const float* increment, const float* resetPhase) {
    for (int l = 0; l < 4; ++l) {
        float x = phase[l] + increment[l];
        if (x >= 1.0f) x = x - float(TruncToInt(x)) + LoadRelaxed(resetPhase[l]);
        phase[l] = x;
    }
}

int32_t SubVoiceCount(const int32_t* saws) {
    int32_t s = 1;
    for (int l = 0; l < 4; ++l) s = std::max(s, LoadRelaxed(saws[l]));
    return s > kSuperVoices ? kSuperVoices : s;
}

bool HoldsSuperSaw(XVoiceRoutine slot, XVoiceRoutine superSaw) {
    return superSaw != EmptyVoiceRoutine && slot == superSaw;
}

} // namespace

void ServeVoiceRequests(XPatch& p, XSynthGlobals* g) {
    std::atomic<uint32_t>& cell = p.Render.VoiceRequests;
    if (cell.load(std::memory_order_relaxed) == 0) return;
    const uint32_t bits = cell.exchange(0, std::memory_order_acquire);
    TouchVoices(p.Render);
    FlushKeptVoices(p, false);
    const VoiceModuleRoutines& m = VoiceModules();
    for (int32_t k = std::min(p.LastVoice, kMaxPartVoices - 1); k >= 0; --k) {
        XVoice* v = p.BoundVoices[k];
        if (!v || VoiceIsFree(*v)) continue;
        if (bits & kRetuneOscillators) m.OscNoteOn(v, &p, g);
        if (bits & kRetuneAuxOscillators) m.AuxOscNoteOn(v, &p, g);
        if (bits & kRetuneOperators) m.OpNoteOn(v, &p, g);
        if (bits & kRetuneFilters) m.FilterRetune(v, &p, g);
        if (bits & kRetuneCombs) m.CombRetune(v, &p, g);
    }
    if (!(bits & kApplyVoiceTrims)) return;
    // Voice k plays the trims of slot k mod 16; a free voice keeps them for its next note.
    for (int32_t k = std::min(p.LastVoice, kMaxPartVoices - 1); k >= 0; --k) {
        XVoice* v = p.BoundVoices[k];
        if (!v) continue;
        const float* t = p.Trimmers[k & 15];
        // The trims are stored by the editor while voices start, and a voice's own by parameter
        // messages.
        v->VoiceDetune1 = LoadRelaxed(t[0]);
        v->VoiceDetune2 = LoadRelaxed(t[1]);
        for (int j = 0; j < 4; ++j) StoreRelaxed(v->TrimMod[j], LoadRelaxed(t[2 + j]));
    }
}

void BuildVoicePlan(XPatch& p) {
    NoteUninstalledVoiceModules();
    const VoiceModuleRoutines& m = VoiceModules();
    const XDspSlots& s = p.DspSlots;
    XVoicePlan plan{};
    auto used = [](XVoiceRoutine r) { return r != nullptr && r != EmptyVoiceRoutine ? r : nullptr; };
    auto add = [&](XVoiceRoutine* list, int32_t& count, XVoiceRoutine r) {
        if (used(r)) list[count++] = r;
    };
    for (XVoiceRoutine r : {m.LfoControl, m.EnvControl, s.OpEnvelopes, s.Modifiers, m.ModMatrixControl})
        add(plan.Head, plan.HeadCount, r);
    plan.OffMod = used(m.OffModControl);
    for (XVoiceRoutine r : {s.OscControl, s.AuxOscControl, s.OpControl, s.SampleOscControl})
        add(plan.OscControl, plan.OscControlCount, r);
    plan.Comb = used(m.CombControl);
    plan.Filter = used(m.FilterControl);
    plan.MatrixRender = used(m.ModMatrixRender);
    plan.Slicers = used(m.AdvanceSlicers);
    plan.SampleOscRender = used(s.SampleOscRender);
    plan.OscRender = used(s.OscRender);
    for (XVoiceRoutine r : {s.AuxOscRender, s.OpRender}) add(plan.LateGenerators, plan.LateGeneratorCount, r);
    plan.Kernel = used(s.Kernel);
    if (!plan.SampleOscRender && plan.OscRender && plan.LateGeneratorCount == 1 && plan.Kernel)
        plan.Chain = ChainStepFor(plan.OscRender, plan.LateGenerators[0], plan.Kernel);
    plan.ChainRun = ChainRunFor(plan.Chain);
    plan.OscRun = GeneratorRunFor(plan.OscRender);
    plan.AuxOscRun = GeneratorRunFor(used(s.AuxOscRender));
    plan.OpRun = GeneratorRunFor(used(s.OpRender));
    plan.OpGroupRun = GeneratorGroupRunFor(used(s.OpRender));
    plan.OscPackedRun = GeneratorPackedRunFor(plan.OscRender);
    plan.AuxOscPackedRun = GeneratorPackedRunFor(used(s.AuxOscRender));
    plan.SampleOscRun = GeneratorRunFor(plan.SampleOscRender);
    plan.SampleOscPackedRun = GeneratorPackedRunFor(plan.SampleOscRender);
    plan.OscControlGroup = used(s.OscControl) ? GroupControlFor(s.OscControl) : nullptr;
    // The slots after the grouped ones tick before them (ControlStagesButOscillator): the
    // operators' and the sample oscillator's controls may, as they read nothing the aux
    // oscillator's tick writes, nor it what they write.
    bool auxLast = plan.OscControlCount >= 2;
    for (int32_t i = 2; i < plan.OscControlCount; ++i)
        auxLast = auxLast && (plan.OscControl[i] == s.OpControl || plan.OscControl[i] == s.SampleOscControl);
    plan.AuxOscControlGroup =
        plan.OscControlGroup && auxLast && used(s.AuxOscControl) ? GroupControlFor(s.AuxOscControl) : nullptr;
    // The operators' group forms hold the sample oscillator's share: a sample runs without them.
    plan.GeneratorRuns = (!plan.SampleOscRender || (plan.SampleOscRun && !used(s.OpRender))) &&
                         (!used(s.OpRender) || plan.OpRun) && (!plan.OscRender || plan.OscRun) &&
                         (!used(s.AuxOscRender) || plan.AuxOscRun);
    plan.ChainPairRun = plan.ChainRun ? ChainPairRunFor(plan.Chain) : nullptr;
    plan.ChainPackedRun = plan.ChainRun ? ChainPackedRunFor(plan.Chain) : nullptr;
    // Without a chain step's run the kernel's own may take the stretches (it does not reach past
    // the slots: no pair form), packed by lanes where every generator has a run form.
    if (!plan.ChainRun && !plan.Chain) {
        plan.ChainRun = KernelRunFor(plan.Kernel);
        if (plan.ChainRun && plan.GeneratorRuns) plan.ChainPackedRun = KernelPackedRunFor(plan.Kernel);
    }
    // Beside a sample oscillator the default chain's packed form takes the sample's chunks; the
    // kernel's run takes a voice alone, and its packed run what the chain's leaves.
    if (plan.SampleOscRender && plan.SampleOscPackedRun && plan.ChainPackedRun && plan.OscRender &&
        plan.LateGeneratorCount == 1)
        if (const XVoiceRoutine step = ChainStepFor(plan.OscRender, plan.LateGenerators[0], plan.Kernel))
            if (const XChainPackedRun packed = ChainPackedRunFor(step)) plan.ChainPackedRun = packed;
    plan.Idle = used(s.Idle);
    // Effects do not keep a part from resting: it asks them whether their tails are over.
    plan.StillWithoutVoices = plan.Idle == nullptr;
    p.VoicePlan = plan;
    p.Render.QuietFrames = 0;
    TouchVoices(p.Render);
}

void VoiceIdleOscillate(XVoice* v, XPatch* p, XSynthGlobals*) {
    bool tick = v->ControlCountdown <= 0 || --v->ControlCountdown == 0;
    if (tick) {
        AdvanceLfo(v->LfoPhase, v->LfoIncrement, p->LfoResetPhase);
        if (p->Voicing.AuxLfoActive) AdvanceLfo(v->AuxLfoPhase, v->AuxLfoIncrement, p->AuxLfoResetPhase);
        v->ControlCountdown = std::max(LoadRelaxed(p->ControlRate), 0);
    }
    const VoiceModuleRoutines& m = VoiceModules();
    AdvancePhases(v->OscPhase, v->OscIncrement);
    if (HoldsSuperSaw(p->DspSlots.OscControl, m.SuperSawControl)) {
        const int32_t s = SubVoiceCount(p->SuperOscSaws);
        for (int32_t k = 0; k < s; ++k) AdvancePhases(v->SuperPhase[k], v->SuperIncrement[k]);
    }
    AdvancePhases(v->AuxOscPhase, v->AuxOscIncrement);
    if (HoldsSuperSaw(p->DspSlots.AuxOscControl, m.AuxSuperSawControl)) {
        const int32_t s = SubVoiceCount(p->AuxSuperOscSaws);
        for (int32_t k = 0; k < s; ++k) AdvancePhases(v->AuxSuperPhase[k], v->AuxSuperIncrement[k]);
    }
}

} // namespace mv
