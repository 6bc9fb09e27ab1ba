#pragma once
// The default chain's voice over a run (DefaultChainVoice): the Wave oscillator, the Saw/Wave aux
// oscillator and kernel A with every state in registers across the frames, in the forms its
// terms allow (RunShape). The single, paired and packed runs of the default chain build on it.
#include "engine/dsp/chain/KernelRunState.h"
#include "engine/dsp/chain/RunForms.h"
#include "engine/dsp/stages/SawSteps.h"
#include "engine/dsp/stages/WaveSteps.h"

namespace mv::chain {

#define MV_FIELD(x) each([](auto& s) -> auto& { return s.x; })

// The default chain (WaveSawKernelA, in the modes DefaultChainFits allows) for one voice over the
// frames of a run that holds the control-rate terms: the generators' phases and shaping states live
// in registers beside the kernel's (KernelRunState).
// AuxOneRead: the aux shaping weighs no pulse-width read (RunShapeOf). Plain: every stage around
// the generators and the ladder is neutral and the run leaves it out (RunShapeOf).
template <bool AuxOneRead, bool Plain>
struct DefaultChainVoice : KernelRunState {
    // The oscillator (Wave member, plain shaping).
    I4 oIncrement, oSyncIncrement, oPm;
    osc::WaveReader oReader;
    I4 oBase;
    PlainShaping oShape;
    bool twoReads;
    I4 oPw;
    F4 oLevel, sampleShare;
    I4 oPhase, oSync;
    F4 oSequence, oWave, oOut, oSum;

    // The aux oscillator (Saw/Wave member, plain shaping, hard sync).
    I4 aIncrement, aSyncIncrement, aPm;
    osc::WaveReader aReader;
    I4 aBase;
    F4 aDcOffset, amountA, amountB;
    I4 aPw;
    PlainShaping aShape;
    F4 aGain, aDcK;
    I4 aPhase, aSync;
    F4 fbA, fbB, aSaw, aDc, aSignal;
    // Whether anything hears the aux oscillator (UnheardGenerators), as the caller found before the
    // frames: where not, they may take the form without it (Aux false).
    bool auxHeard = true;

    [[gnu::always_inline]] DefaultChainVoice(XVoice& voice, XPatch& p)
        : KernelRunState(voice, p, Plain),
          oShape(Plain ? PlainShaping{} : PlainShaping(osc::WaveShapeKeys(p, voice.Osc))),
          aShape(Plain ? PlainShaping{} : PlainShaping(osc::SawShapeKeys(p, voice.AuxOsc))) {
        const XPatchDerived& d = p.Derived;

        TakeGeneratorControl(p);
        XOscBlock& o = v.Osc;
        oSyncIncrement = I4::Load(o.SyncIncrement);
        oReader = osc::MainReader(p);
        // The shaping holds the keys' weights as WaveShapeKeys gives them; the plain form weighs
        // neither the shaping nor the second reads.
        if constexpr (!Plain) {
            twoReads = ((oShape.Sigma2 != F4::Zero()) | (oShape.Skew != F4::Zero())).Any();
            oPw = TruncToInt(osc::Effective(p.OscPW, o.PWMod) * F4(osc::kTwoPow31));
            amountB = F4::Load(v.AuxOsc.AmountB);
            aPw = TruncToInt(osc::Effective(p.AuxOscPW, v.AuxOsc.PWMod) * F4(osc::kTwoPow31));
        }
        oPhase = I4::Load(v.OscPhase);
        oSync = I4::Load(o.SyncPhase);
        oSequence = F4::Load(o.Sequence);
        oWave = F4::Load(o.WaveState);
        oOut = F4::Load(o.Output);
        oSum = F4::Load(v.OscSum);

        XAuxOscBlock& a = v.AuxOsc;
        aSyncIncrement = I4::Load(a.SyncIncrement);
        aReader = osc::AuxReader(p);
        aDcK = Clamp(LoadLanesRelaxed(d.AuxOscDCCoefficient), 0.0f, 1.0f);
        aPhase = I4::Load(v.AuxOscPhase);
        aSync = I4::Load(a.SyncPhase);
        fbA = F4::Load(a.FeedbackA);
        if constexpr (!Plain) fbB = F4::Load(a.FeedbackB);
        aSaw = F4::Load(a.SawState);
        aDc = F4::Load(a.DcState);
        aSignal = F4::Load(a.Signal.Lanes);
    }

    // What a control tick may move of the plain form's reads (Control()), alone.
    [[gnu::always_inline]] DefaultChainVoice(XVoice& voice, XPatch& p, ControlOnly only)
        : KernelRunState(voice, p, only) {
        TakeGeneratorControl(p);
    }

    // The generators' increments, offsets, table bases and levels as the last tick left them.
    [[gnu::always_inline]] void TakeGeneratorControl(const XPatch& p) {
        const XOscBlock& o = v.Osc;
        oIncrement = I4::Load(v.OscIncrement) + I4::Load(o.FmIncrement);
        oPm = I4::Load(o.PmOffset);
        oBase = I4::Load(v.Bind.OscTableBase);
        oLevel = osc::Effective(p.OscLevel, o.LevelMod);
        sampleShare = F4::Load(v.SampleOscOutput) & LoadMaskRelaxed(p.SampleOscMix);
        const XAuxOscBlock& a = v.AuxOsc;
        aIncrement = I4::Load(v.AuxOscIncrement) + I4::Load(a.FmIncrement);
        aPm = I4::Load(a.PmOffset);
        aBase = I4::Load(a.TableBase);
        aDcOffset = F4::Load(a.DcOffset);
        amountA = F4::Load(a.AmountA);
        aGain = F4::Load(a.OutputGain);
    }

    // One feedback read (osc::FeedbackRead) on its memory in a register.
    [[gnu::always_inline]] F4 FeedbackRead(I4 phase, F4 amount, F4& memory, M4 reset) const {
        const F4 m = Plain ? memory : memory & ~reset;
        const F4 value = aReader.Read(aBase, phase + TruncToInt(amount * m * F4(osc::kTwoPow31)));
        memory = (value + m) * F4(0.5f);
        return F4(2.5f) * memory - F4(1.5f) * m + aDcOffset;
    }

    // One render step: what it adds to the step's sum. Usual and Keep: as KernelRunState::Filter.
    template <bool Usual = false, bool Keep = true, bool Aux = true>
    [[gnu::always_inline]] F4 Step(F4 noise) {
        return Filter<Usual, Keep>(Generators<Keep, Usual, Aux>(), noise);
    }

    // The generators and the mixer stage: the stage's output, which the filter takes. Keep: the
    // plain form records the outputs it only hands on; Usual: as KernelRunState::Mix.
    // Aux false: the aux oscillator is unheard (auxHeard): its states rest and the mixer, which
    // mutes it, takes its last signal.
    template <bool Keep = true, bool Usual = false, bool Aux = true>
    [[gnu::always_inline]] F4 Generators() {
        // The oscillator.
        const SyncedStep os = Advance<Plain>(oPhase, oSync, oIncrement, oSyncIncrement);
        // A new cycle where the phase leaves the upper half for the lower: the sign bit set in the
        // old phase and clear in the new one.
        const M4 newCycle((os.Old & (os.Old ^ os.Phase)) >> 31);
        oSequence = oSequence + (F4(1.0f) & newCycle);
        const I4 oAt = os.Phase + oPm;
        const F4 ra = oReader.Read(oBase, oAt);
        F4 sum;
        if constexpr (Plain) {
            // The shaping with pole 0 and unit weights: its state is the read itself.
            sum = ra * oLevel + sampleShare;
            if constexpr (Keep) {
                oWave = ra;
                oOut = ra;
                oSum = sum;
            }
        } else {
            const F4 rb = twoReads ? oReader.Read(oBase, oAt + oPw) : F4::Zero();
            oOut = oShape(oWave, ra, rb);
            oSum = F4::Zero() + oOut * oLevel;
            oSum = oSum + sampleShare;
            sum = oSum;
        }

        // The aux oscillator.
        F4 signal = aSignal;
        if constexpr (Aux) {
            const SyncedStep as = Advance<Plain>(aPhase, aSync, aIncrement, aSyncIncrement);
            const I4 aAt = as.Phase + aPm;
            const F4 xa = FeedbackRead(aAt, amountA, fbA, as.Reset);
            F4 saw = xa;
            if constexpr (Plain) {
                if constexpr (Keep) aSaw = xa;
            } else {
                // Without a weight on it the second read's memory rests until a stretch weighs it.
                const F4 xb = AuxOneRead ? F4::Zero() : FeedbackRead(aAt + aPw, amountB, fbB, as.Reset);
                saw = aShape(aSaw, xa, xb);
            }
            signal = saw * aGain - aDc;
            aDc = aDc + signal * aDcK;
            if constexpr (Keep || !Plain) aSignal = signal;
        }

        return Mix<Plain, Keep, Usual>(sum, signal, operators);
    }

    // The filter, the amplifier and the level on the mixer stage's output x: what the step adds
    // to its sum. Usual and Keep: as KernelRunState::Filter.
    template <bool Usual = false, bool Keep = true>
    [[gnu::always_inline]] F4 Filter(F4 x, F4 noise) {
        return KernelRunState::Filter<Plain, Usual, Keep>(x, noise);
    }

    // What the plain form's generators and PlainFilter read, by lane: `each` takes a getter of one
    // field. The states they move come after, from Moved().
    template <class Each>
    [[gnu::always_inline]] static void Read(Each&& each) {
        GeneratorControl(each);
        KernelRunState::Read(each);
        GeneratorsMoved(each);
    }
    // Of them, what a control tick may move (TakeGeneratorControl, TakeControl).
    template <class Each>
    [[gnu::always_inline]] static void Control(Each&& each) {
        GeneratorControl(each);
        KernelRunState::Control(each);
    }
    template <class Each>
    [[gnu::always_inline]] static void GeneratorControl(Each&& each) {
        MV_FIELD(oIncrement), MV_FIELD(oPm), MV_FIELD(oBase), MV_FIELD(oLevel), MV_FIELD(sampleShare);
        MV_FIELD(aIncrement), MV_FIELD(aPm), MV_FIELD(aBase), MV_FIELD(amountA), MV_FIELD(aDcOffset);
        MV_FIELD(aGain);
    }
    // What of it the part alone sets (Read names the rest).
    template <class Each>
    [[gnu::always_inline]] static void Shared(Each&& each) {
        MV_FIELD(oReader.IndexScale), MV_FIELD(oReader.Quantize), MV_FIELD(oReader.FractionMask);
        MV_FIELD(oReader.FractionScale), MV_FIELD(aDcK);
        MV_FIELD(aReader.IndexScale), MV_FIELD(aReader.Quantize), MV_FIELD(aReader.FractionMask);
        MV_FIELD(aReader.FractionScale);
        KernelRunState::Shared(each);
    }
    template <class Each>
    [[gnu::always_inline]] static void Moved(Each&& each) {
        GeneratorsMoved(each);
        KernelRunState::Moved(each);
    }
    template <class Each>
    [[gnu::always_inline]] static void GeneratorsMoved(Each&& each) {
        MV_FIELD(oPhase), MV_FIELD(oSequence), MV_FIELD(oWave), MV_FIELD(oOut), MV_FIELD(oSum);
        MV_FIELD(aPhase), MV_FIELD(fbA), MV_FIELD(aSaw), MV_FIELD(aSignal), MV_FIELD(aDc);
    }

    // The states back to the voice.
    void Finish(const XPatch& p) {
        XOscBlock& o = v.Osc;
        oPhase.Store(v.OscPhase);
        oSync.Store(o.SyncPhase);
        oSequence.Store(o.Sequence);
        oWave.Store(o.WaveState);
        oOut.Store(o.Output);
        oSum.Store(v.OscSum);
        oSum.Store(v.OscOutput);
        v.OscOutputScalar = oSum.Lane0();
        XAuxOscBlock& a = v.AuxOsc;
        aPhase.Store(v.AuxOscPhase);
        aSync.Store(a.SyncPhase);
        fbA.Store(a.FeedbackA);
        if constexpr (!Plain) fbB.Store(a.FeedbackB); // the plain form leaves it
        aSaw.Store(a.SawState);
        aDc.Store(a.DcState);
        osc::StoreSignal(a.Signal, aSignal);
        FinishKernel(p);
    }
};
#undef MV_FIELD

} // namespace mv::chain
