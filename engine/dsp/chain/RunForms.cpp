// The tests behind the run forms (RunForms.h): which stages a patch leaves off so that a run
// covers it, which lanes take the plain form, and how many frames keep the later lanes' noise
// under the floor the packed forms allow.
#include "engine/dsp/chain/RunForms.h"

#include "engine/dsp/voice/RelaxedLanes.h"

namespace mv::chain {

int32_t UnheardGenerators(const XVoice& v, const XPatch& p) {
    // The mutes first: most patches hear both generators, and every stretch asks.
    const bool auxMuted = LoadMaskRelaxed(p.AuxOscMute).Lanes() == 0;
    if (!auxMuted && LoadMaskRelaxed(p.OscMute).Lanes() != 0) return 0;
    const XDspSlots& s = p.DspSlots;
    const auto used = [](XVoiceRoutine r) { return r != nullptr && r != EmptyVoiceRoutine; };
    if (used(s.OpRender) || (v.Bind.ReadMarks & kReadsRunState) != 0) return 0;
    int32_t unheard = 0;
    if (used(s.AuxOscRender) && auxMuted) unheard |= kUnheardAuxOscillator;
    if (used(s.OscRender) && LoadMaskRelaxed(p.OscMute).Lanes() == 0 && !used(s.SampleOscRender) &&
        (!used(s.AuxOscRender) || unheard != 0))
        unheard |= kUnheardOscillator;
    return unheard;
}

M4 KernelPlainLanes(const XVoice& v, const XPatch& p) {
    // The tests gather into lane masks, one branch at the end.
    auto zero = [](F4 x) { return x == F4::Zero(); };
    auto one = [](F4 x) { return x == F4(1.0f); };
    const XKernelTerms& t = v.Terms;
    const XBusTerms& bus = v.Bus;
    // The mixer's shaping, DC filter, extra input and overdrive.
    const M4 mixerNeutral = zero(F4::Load(t.MixerShape)) & one(F4::Load(t.MixerRestore)) &
                            zero(F4::Load(t.MixerDc)) & zero(F4::Load(v.Mixer.ExtraMod)) &
                            zero(F4::Load(t.MixerOverdrive));
    // Driver, chain, comb and aux shares, the diode's cross, the filter's levels, the pre-filter
    // mix, the amplifier's overdrive and DC filter, the bus level and pan compensation.
    const M4 levelsNeutral =
        one(F4::Load(t.DriverLevel)) & zero(F4::Load(t.FilterChain)) & zero(F4::Load(t.FilterCross)) &
        one(F4::Load(t.FilterLevel)) & one(F4::Load(t.FilterMix)) &
        zero(F4::Load(v.AuxFilter.Output.Lanes) * F4::Load(t.AuxFilterMix)) & zero(F4::Load(t.PreFilterMix)) &
        zero(F4::Load(t.AmpOverdrive)) & zero(LoadLanesRelaxed(p.Derived.AmplifierDCCoefficient)) &
        one(F4::Load(bus.Level)) & one(F4::Load(bus.PanComp));
    // The ladder's feedback without normalisation, resonance path and shift; the fourth stage alone;
    // a feedback curve read without the index's own clamp.
    const M4 ladderPlain = zero(F4::Load(t.Normalize)) & zero(F4::Load(t.Qompensate)) &
                           zero(LoadLanesRelaxed(p.FilterFeedbackShift)) & zero(F4::Load(t.Poles[0])) &
                           zero(F4::Load(t.Poles[1])) & zero(F4::Load(t.Poles[2])) &
                           zero(F4::Load(t.Poles[3])) & one(F4::Load(t.Poles[4])) &
                           CurveTopInRange(v.Bind.FilterFeedbackCurve);
    return mixerNeutral & levelsNeutral & ladderPlain;
}

RunShape RunShapeOf(const XVoice& v, const XPatch& p) {
    auto zero = [](F4 x) { return x == F4::Zero(); };
    auto one = [](F4 x) { return x == F4(1.0f); };
    // The shaping keys as SawShapeKeys and WaveShapeKeys take them, those the run weighs.
    const XAuxOscBlock& a = v.AuxOsc;
    const XOscBlock& o = v.Osc;
    const M4 auxOneRead = zero(osc::Effective(p.AuxOscSawSigma2, a.SawSigma2Mod)) &
                          zero(osc::Effective(p.AuxOscSkew, a.SkewMod));
    // Both shapings pass their first read through (pole 0, unit weight, no second read).
    const M4 shapingNeutral = zero(osc::Effective(p.AuxOscSawShape, a.SawShapeMod)) &
                              one(osc::Effective(p.AuxOscSawSigma1, a.SawSigma1Mod)) &
                              zero(osc::Effective(p.OscWaveSigma2, o.WaveSigma2Mod)) &
                              zero(osc::Effective(p.OscSkew, o.SkewMod)) &
                              zero(osc::Effective(p.OscWaveShape, o.WaveShapeMod)) &
                              one(osc::Effective(p.OscWaveSigma1, o.WaveSigma1Mod));
    // Neither oscillator's sync phase resets within the stretch: no lane's sync phase moves or
    // stands past its reset.
    const I4 syncs = I4::Load(o.SyncIncrement) | I4::Load(a.SyncIncrement);
    const I4 syncPhases = I4::Load(o.SyncPhase) | I4::Load(a.SyncPhase);
    const M4 syncOff = (syncs == I4::Zero()) & ~(syncPhases < I4::Zero());
    const bool oneRead = auxOneRead.Lanes() == 0xF;
    const M4 plain = auxOneRead & shapingNeutral & KernelPlainLanes(v, p) & syncOff;
    return {oneRead, plain.Lanes() == 0xF};
}

int32_t QuietLaterNoise(const XVoiceRun& run, int32_t from, int32_t count) {
    const F4 quiet(kQuietLane);
    const auto quietAt = [&](int32_t k) { return Abs(F4::Load(run.ScaledNoise[from + k])) <= quiet; };
    // Four frames a test while all of them pass (every stretch of every group asks), then the
    // first that does not, frame by frame.
    int32_t k = 0;
    for (; k + 4 <= count; k += 4)
        if (((quietAt(k) & quietAt(k + 1) & quietAt(k + 2) & quietAt(k + 3)).Lanes() & 0xE) != 0xE) break;
    for (; k < count; ++k)
        if ((quietAt(k).Lanes() & 0xE) != 0xE) return k;
    return count;
}

bool LaterLanesHeard(const XPatch& p) {
    return ((LoadMaskRelaxed(p.OscMute) | LoadMaskRelaxed(p.AuxOscMute)).Lanes() & 0xE) != 0;
}

} // namespace mv::chain
