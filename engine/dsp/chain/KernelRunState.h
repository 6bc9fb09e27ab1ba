#pragma once
// The kernel's share of a run (KernelRunState): the mixer stage, filter B, the amplifier, the
// buses and the level of one voice with their states in registers across a stretch of frames, the
// operations the render step's own in its order. It also says whether a voice's later lanes stay
// silent, which the packed forms ask, and names its fields by role (Read, Control, Shared, Moved)
// so that a pack can gather them lane by lane.
#include <atomic>

#include "common/RelaxedCells.h"
#include "engine/dsp/chain/KernelStep.h"
#include "engine/dsp/chain/RunForms.h"
#include "engine/dsp/filters/VoiceFilters.h"
#include "engine/dsp/voice/KernelTables.h"

namespace mv::chain {

#define MV_FIELD(x) each([](auto& s) -> auto& { return s.x; })

// The kernel's share of a run (the mixer stage, filter B alone, the amplifier, the buses and the
// step's level) for a voice whose patch KernelRunFits covers, over the frames of a run that holds
// the control-rate terms: the states live in registers (or the stack) across the frames and go back
// to the voice at the end; the keys and terms are read once. Each operation is the step's own, in
// its order, so the samples are the same bits the step gives frame by frame (the plain form up to
// the sign of an exact zero). The generators' share is the caller's.
struct KernelRunState {
    XVoice& v;

    // The mixer stage.
    M4 oscMute, auxMute, opMix;
    F4 operators, mShapeK, mRestore, mDcK;
    M4 zone;
    F4 extra, mDistortion, mOverdrive;
    M4 mixerMute;
    F4 mShape, mDc, mOut, preFilter;

    // Filter B (the ladder alone) and the kernel's terms around it.
    XLadderFeedback fb;
    M4 feedIn; // ~fb.PostFeed
    I4 curveLast;
    F4 g, driverLevel, filterGain, chain, combIn;
    F4 cross, keep, diodeShare;
    F4 poles[5];
    F4 k;
    XLadderTerms terms;
    F4 filterLevel, filterMix, auxShare, combShare;
    XLadderState ls;
    F4 fOut;

    // The amplifier, the buses and the step's level.
    F4 preFilterMix, ampDistortion, ampOverdrive, ampDcK;
    M4 gate;
    F4 busLevel, panComp, left, right, bus12, bus34;
    F4 ampDc, ampOut, output;
    M4 sign, thru, enable;
    float heldVolume, heldVolumeMod, smoothing;
    const float* volumeSource;
    float smoothed;

    static XLadderFeedback FeedbackOf(const XVoice& v, const XPatch& p) {
        const XKernelTerms& t = v.Terms;
        const XMainFilterBlock& f = v.MainFilter;
        return XLadderFeedback{
            F4::Load(t.Normalize),
            M4::Load(f.NormalizeMask),
            LoadMaskRelaxed(p.FilterPostFeed),
            F4::Load(t.Qompensate),
            LoadLanesRelaxed(p.FilterFeedbackShift),
            F4::Load(t.Feedback),
            LoadLanesRelaxed(p.FilterFeedbackSymmetry),
            XTransferCurve(v.Bind.FilterFeedbackCurve.Base, v.Bind.FilterFeedbackCurve.Size,
                           v.Bind.FilterFeedbackCurve.Scale, p.Derived.FilterFeedbackCurveMask),
            KernelTables().Origin};
    }

    // The terms the full form weighs besides the plain form's.
    [[gnu::always_inline]] void FullTerms(const XPatch& p) {
        const XKernelTerms& t = v.Terms;
        mShapeK = F4::Load(t.MixerShape);
        mRestore = F4::Load(t.MixerRestore);
        mDcK = F4::Load(t.MixerDc);
        extra = F4::Load(v.Mixer.ExtraMod);
        mDistortion = F4::Load(t.MixerDistortion);
        mOverdrive = F4::Load(t.MixerOverdrive);
        driverLevel = F4::Load(t.DriverLevel);
        chain = F4::Load(t.FilterChain);
        combIn = F4::Zero() * F4::Load(t.FilterComb);
        cross = F4::Load(t.FilterCross);
        keep = F4(1.0f) - cross;
        diodeShare = F4::Zero() * cross;
        for (int i = 0; i < 5; ++i) poles[i] = F4::Load(t.Poles[i]);
        filterLevel = F4::Load(t.FilterLevel);
        filterMix = F4::Load(t.FilterMix);
        auxShare = F4::Load(v.AuxFilter.Output.Lanes) * F4::Load(t.AuxFilterMix);
        combShare = F4::Zero() * F4::Load(t.CombMix);
        preFilterMix = F4::Load(t.PreFilterMix);
        ampDistortion = F4::Load(t.AmpDistortion);
        ampOverdrive = F4::Load(t.AmpOverdrive);
        ampDcK = LoadLanesRelaxed(p.Derived.AmplifierDCCoefficient);
        busLevel = F4::Load(v.Bus.Level);
        panComp = F4::Load(v.Bus.PanComp);
    }

    // Plain: the run takes the plain form (Mix<true>, PlainFilter, PlainOut), and the terms only the
    // full form weighs are left unloaded.
    [[gnu::always_inline]] KernelRunState(XVoice& voice, XPatch& p, bool plain = false)
        : v(voice), fb(FeedbackOf(voice, p)), feedIn(~fb.PostFeed), curveLast(CurveLast(fb.Curve)) {
        XMixerBlock& mx = v.Mixer;
        oscMute = LoadMaskRelaxed(p.OscMute);
        auxMute = LoadMaskRelaxed(p.AuxOscMute);
        opMix = LoadMaskRelaxed(p.OperatorMix);
        zone = M4::Load(v.ZoneMask);
        mixerMute = LoadMaskRelaxed(p.MixerMute);
        mShape = F4::Load(mx.Shape);
        mDc = F4::Load(mx.Dc);
        mOut = F4::Load(mx.Output.Lanes);
        preFilter = F4::Load(mx.PreFilter.Lanes);

        TakeControl();
        XMainFilterBlock& f = v.MainFilter;
        ls = XLadderState{F4::Load(f.S1), F4::Load(f.S2), F4::Load(f.S3), F4::Load(f.S4), F4::Load(f.Q)};
        fOut = F4::Load(f.Output.Lanes);
        if (!plain) FullTerms(p);

        TakeOutTerms(p);
        ampDc = F4::Load(v.Amp.Dc);
        ampOut = F4::Load(v.Amp.Output.Lanes);
        output = F4::Load(v.Output);
        smoothed = v.SmoothedLevel;
    }

    // What a control tick may move of the plain form's reads (Control()), alone: the rest of the
    // record stays unloaded.
    struct ControlOnly {};
    [[gnu::always_inline]] KernelRunState(XVoice& voice, XPatch& p, ControlOnly)
        : v(voice), fb{F4::Zero(),
                       M4::None(),
                       M4::None(),
                       F4::Zero(),
                       F4::Zero(),
                       F4::Load(voice.Terms.Feedback),
                       F4::Zero(),
                       XTransferCurve(
                           voice.Bind.FilterFeedbackCurve.Base, voice.Bind.FilterFeedbackCurve.Size,
                           voice.Bind.FilterFeedbackCurve.Scale, p.Derived.FilterFeedbackCurveMask),
                       nullptr} {
        opMix = LoadMaskRelaxed(p.OperatorMix);
        TakeControl();
    }

    // The operators' input and the filter's coefficients and gain as the last tick left them (the
    // feedback's with the rest of the feedback path, FeedbackOf).
    [[gnu::always_inline]] void TakeControl() {
        operators = F4::Load(v.Op.Operators) & opMix;
        XMainFilterBlock& f = v.MainFilter;
        g = Abs(F4::Load(f.Base) + F4::Zero());
        g.Store(f.Step);
        filterGain = F4::Load(v.Terms.FilterGain);
        k = F4::Load(f.LadderGain);
        terms = (g == F4::Load(f.LadderTermsStep)).Lanes() == 0xF
                    ? XLadderTerms{F4::Load(f.LadderG1), F4::Load(f.LadderG), F4::Load(f.LadderY4Gain)}
                    : LadderTerms(g, k);
    }

    // The voice's gate, buses and level terms.
    [[gnu::always_inline]] void TakeOutTerms(const XPatch& p) {
        TakeTickedOutTerms();
        sign = M4::Load(v.OutputSignMask);
        thru = LoadMaskRelaxed(p.AmplifierThru);
        enable = M4::Load(v.LaneEnableMask);
        smoothing = p.Voicing.VolumeModCoefficient;
        volumeSource = v.VolumeSource;
    }
    // Of them, what a tick may move: the rest comes with the note, the binding or the part.
    [[gnu::always_inline]] void TakeTickedOutTerms() {
        const XBusTerms& bus = v.Bus;
        gate = M4::Load(bus.Gate);
        left = F4::Load(bus.Left);
        right = F4::Load(bus.Right);
        bus12 = F4::Load(bus.Bus12);
        bus34 = F4::Load(bus.Bus34);
        heldVolume = v.HeldVolume;
        heldVolumeMod = v.HeldVolumeMod;
    }

    // A preparation changed the part's ids: the frame loop binds the voice before the frame.
    [[gnu::always_inline]] bool Rebinding() const { return chain::Rebinding(v); }

    // (L12, L34, R12, R34) into (L12, R12, L34, R34), weighed by the bus balance.
    [[gnu::always_inline]] F4 Buses(F4 bused) const {
        const F4 sums = PairSums(bused * left, bused * right); // (L12, L34, R12, R34)
        return Shuffle<0, 2, 0, 2>(sums) * bus12 + Shuffle<1, 3, 1, 3>(sums) * bus34;
    }

    // The mixer stage on the generators' outputs: the stage's output, which the filter takes.
    // Keep: the step records the signals the plain form only hands on (the stretch's last step
    // does; the others leave them to it).
    // Usual (the plain form): the masks pass every lane and the DC filter's state is +0 (Usual()),
    // so they leave the bits as they are.
    template <bool Plain, bool Keep = true, bool Usual = false>
    [[gnu::always_inline]] F4 Mix(F4 osc, F4 aux, F4 ops) {
        F4 x = Usual ? osc + aux + ops : (osc & oscMute) + (aux & auxMute) + ops;
        if constexpr (Plain) {
            const F4 shaped = x;
            if constexpr (!Usual) x = x - mDc;
            const F4 out = x;
            if constexpr (!Usual) x = x & zone;
            if constexpr (Keep) {
                mShape = shaped;
                mOut = out;
                preFilter = x;
            }
        } else {
            mShape = x + mShape * mShapeK;
            x = mShape * mRestore;
            x = x - mDc;
            mDc = mDc + x * mDcK;
            mOut = x;
            x = (x & zone) + extra;
            x = x + (x - mDistortion) * mOverdrive * x * x;
            preFilter = x;
        }
        return x;
    }

    // The plain form's filter and amplifier on the mixer stage's output x: the amplifier's output.
    // Usual: the mute passes every lane and the feedback is odd (Usual()). Keep: as Mix.
    template <bool Usual = false, bool Keep = true>
    [[gnu::always_inline]] F4 PlainFilter(F4 x, F4 noise) {
        if constexpr (!Usual) x = x & mixerMute;
        const F4 y4 = PlainLadderStep<Usual>(ls, fb, feedIn, g, terms, k, x * filterGain + noise);
        const F4 amp = y4 - ampDc;
        if constexpr (Keep) {
            fOut = y4;
            ampOut = amp;
        }
        return amp;
    }

    // The plain form's gate, buses and level on the amplifier's output: what the step adds to its
    // sum. Usual: no lane passes the level by (Usual()).
    template <bool Keep = true, bool Usual = false>
    [[gnu::always_inline]] F4 PlainOut(F4 amp) {
        return PlainOutBy<Keep, Usual>(amp, LoadRelaxed(*volumeSource));
    }
    // PlainOut on the level source as the caller read it.
    template <bool Keep = true, bool Usual = false>
    [[gnu::always_inline]] F4 PlainOutBy(F4 amp, float volume) {
        const F4 out = Buses(amp & gate);
        if constexpr (Keep) output = out;
        return LeveledBy<Usual>(out, volume);
    }

    // The filter, the amplifier and the level on the mixer stage's output x: what the step adds
    // to its sum. Usual and Keep: as PlainFilter and PlainOut, for the plain form.
    template <bool Plain, bool Usual = false, bool Keep = true>
    [[gnu::always_inline]] F4 Filter(F4 x, F4 noise) {
        if constexpr (Plain) {
            return PlainOut<Keep, Usual>(PlainFilter<Usual, Keep>(x, noise));
        } else {
            x = x & mixerMute;

            // Driver and filter B.
            const F4 drive = x * driverLevel;
            F4 m = drive * filterGain + noise;
            m = m + RotateUp(fOut) * chain;
            m = m + combIn;
            const F4 ladder = LadderStep(ls, fb, poles, g, terms, k, m);
            fOut = (ladder * keep + diodeShare) * filterLevel;
            F4 y = auxShare + fOut * filterMix + combShare;

            // The amplifier, DC filter, level, pan and buses.
            y = y + preFilter * preFilterMix;
            y = y + (y - ampDistortion) * ampOverdrive * y * y;
            ampOut = y - ampDc;
            ampDc = ampDc + ampOut * ampDcK;
            F4 bused = (ampOut & gate) * busLevel;
            bused = bused * panComp;
            output = Buses(bused);
            return Leveled(output);
        }
    }

    // The step's level (the frame loop's step) on the buses' output. NoThru: no lane passes it by.
    template <bool NoThru = false>
    [[gnu::always_inline]] F4 Leveled(F4 out) {
        return LeveledBy<NoThru>(out, LoadRelaxed(*volumeSource));
    }
    template <bool NoThru = false>
    [[gnu::always_inline]] F4 LeveledBy(F4 out, float volume) {
        const float level = heldVolume * volume * heldVolumeMod;
        smoothed = smoothed + (level - smoothed) * smoothing;
        const F4 gain = NoThru ? F4(smoothed) : Select(thru, F4(1.0f), F4(smoothed));
        return ((out ^ sign) * gain) & enable;
    }

    // Whether the plain form may take its usual form: the feedback is odd, its symmetry -1 in every
    // lane and its curve 0 at 0, so that the symmetry's product is a sign flip (PlainLadderStep) and
    // where v is -0 the flip leaves a zero too; no lane passes the level by; the mixer's mutes and
    // zone pass every lane and its DC filter rests at +0 (Mix).
    [[gnu::always_inline]] bool Usual() const {
        return UsualButMutes() && (oscMute & auxMute).Lanes() == 0xF;
    }
    // Usual() but for the oscillators' mutes, where the caller masks the mixer's inputs itself.
    [[gnu::always_inline]] bool UsualButMutes() const {
        const M4 zeroAtZero = CurveLookup(fb.Origin, fb.Curve, CurveLast(fb.Curve), F4::Zero()) == F4::Zero();
        const M4 passes = mixerMute & zone & M4(AsInt(mDc) == I4::Zero());
        return ((fb.Symmetry == F4(-1.0f)) & zeroAtZero & ~thru & passes).Lanes() == 0xF;
    }

    [[gnu::always_inline]] float Volume() const { return LoadRelaxed(*volumeSource); }

    // The signals the kernel hands on, as the step leaves them: a generator that reads one in the
    // next step (an operator's FM input) reads this step's.
    [[gnu::always_inline]] void Publish() {
        StoreSignal(v.Mixer.Output, mOut);
        StoreSignal(v.Mixer.PreFilter, preFilter);
        StoreSignal(v.MainFilter.Output, fOut);
        StoreSignal(v.Amp.Output, ampOut);
        output.Store(v.Output);
    }

    // Whether the lanes past the first are silent for the stretch: nothing reaches their mixer
    // stage, and their filter, fed at most the part's noise floor (QuietLaterNoise), rests at it. Their
    // filters stay there whatever the resonance while the feedback loop cannot oscillate
    // (kSelfOscillation): its gain for small signals is resonance x feedback x the curve's slope
    // at 0 (an odd curve through 0). What such a lane adds stays under about -150 dB.
    // The feedback curve's reads at 0 and one step up, which the test weighs: voices of a group
    // mostly share their curve, and one pair of reads then serves them all.
    struct CurveAtZero {
        I4 Base;
        F4 Top, Scale, Smooth; // the curve's keys as bits
        F4 At0, Rise;
    };
    [[gnu::always_inline]] CurveAtZero ReadCurveAtZero() const {
        const XTransferCurve& c = fb.Curve;
        const F4 t0 = CurveLookup(fb.Origin, c, curveLast, F4::Zero());
        const F4 t1 = CurveLookup(fb.Origin, c, curveLast, F4(1.0f) / c.Scale);
        return {c.Base, c.Top, c.Scale, F4(c.Smooth.v), t0, t1 - t0};
    }
    // Whether `c` was read from this voice's curve: the same bits in every key the reads take.
    [[gnu::always_inline]] bool ReadsCurve(const CurveAtZero& c) const {
        const auto same = [](F4 a, F4 b) { return AsInt(a) == AsInt(b); };
        const M4 s = (fb.Curve.Base == c.Base) & same(fb.Curve.Top, c.Top) & same(fb.Curve.Scale, c.Scale) &
                     same(F4(fb.Curve.Smooth.v), c.Smooth);
        return s.Lanes() == 0xF;
    }
    // What of it the feedback curve and the part's symmetry decide: it holds while the binding and
    // the part's cells do.
    struct CurveStability {
        F4 Rise, Scale;
        M4 Lanes; // the curve's first point is linear through 0, the symmetry odd
    };
    [[gnu::always_inline]] CurveStability StabilityOf(const CurveAtZero& c) const {
        const auto zero = [](F4 x) { return x == F4::Zero(); };
        const M4 firstPointLinear = (fb.Curve.Top >= F4(1.0f)) | zero(fb.Curve.Scale);
        return {c.Rise, fb.Curve.Scale, zero(c.At0) & firstPointLinear & (fb.Symmetry == F4(-1.0f))};
    }
    // The lanes whose feedback loop cannot oscillate (StabilityOf, its small-signal gain under
    // kSelfOscillation): what sets them apart from a signal near them rings down.
    [[gnu::always_inline]] M4 RingsDown(const CurveAtZero& c) const {
        const CurveStability s = StabilityOf(c);
        const F4 loop = k * fb.Feedback * s.Rise * s.Scale;
        return s.Lanes & (loop >= F4::Zero()) & (loop < F4(kSelfOscillation)) & (Abs(g) < F4(1e4f));
    }
    [[gnu::always_inline]] bool LaterLanesSilent(const CurveStability& c) const {
        const F4 quiet(kQuietLane);
        const auto zero = [](F4 x) { return x == F4::Zero(); };
        const auto small = [&](F4 x) { return Abs(x) <= quiet; }; // NaN is not small
        const M4 silent = ~oscMute & ~auxMute & zero(mDc) & small(ls.S1) & small(ls.S2) & small(ls.S3) &
                          small(ls.S4) & small(ls.Q) & small(fOut) & small(ampDc) & TickedLanesSilent(c);
        return (silent.Lanes() & 0xE) == 0xE;
    }
    // The lanes that what a tick may move (Control()) keeps silent: no operator reaches their
    // filter (the mixer takes none there, or the filter's gain is 0: it takes the noise alone) and
    // the filter's gain and loop gain stay low.
    [[gnu::always_inline]] M4 TickedLanesSilent(const CurveStability& c) const {
        const F4 quiet(kQuietLane);
        const auto zero = [](F4 x) { return x == F4::Zero(); };
        const auto small = [&](F4 x) { return Abs(x) <= quiet; }; // NaN is not small
        const F4 loop = k * fb.Feedback * c.Rise * c.Scale;
        const M4 stable = c.Lanes & (loop >= F4::Zero()) & (loop < F4(kSelfOscillation)) &
                          (Abs(g) < F4(1e4f)) & small(terms.Y4Gain * quiet);
        return (zero(operators) | zero(filterGain)) & small(filterGain * quiet) & stable;
    }

    // What the plain form's mixer stage and PlainFilter read, by lane: `each` takes a getter of one
    // field. The states they move come after, from Moved().
    template <class Each>
    [[gnu::always_inline]] static void Read(Each&& each) {
        Control(each);
        MV_FIELD(mDc), MV_FIELD(zone), MV_FIELD(ampDc), MV_FIELD(ls.Q);
        MV_FIELD(fb.Curve.Base), MV_FIELD(fb.Curve.Top), MV_FIELD(fb.Curve.Scale), MV_FIELD(fb.Curve.Smooth);
        Moved(each);
    }
    // Of them, what a control tick may move (TakeControl); the others are states the plain form
    // leaves, the note's zone and the binding's curve.
    template <class Each>
    [[gnu::always_inline]] static void Control(Each&& each) {
        MV_FIELD(operators), MV_FIELD(g), MV_FIELD(filterGain), MV_FIELD(k);
        MV_FIELD(terms.G1), MV_FIELD(terms.G), MV_FIELD(terms.Y4Gain), MV_FIELD(fb.Feedback);
    }
    // The part's cells among them: lane 0 of each is the patch's, the same in every voice.
    template <class Each>
    [[gnu::always_inline]] static void Shared(Each&& each) {
        MV_FIELD(oscMute), MV_FIELD(auxMute), MV_FIELD(mixerMute), MV_FIELD(fb.PostFeed), MV_FIELD(feedIn),
            MV_FIELD(fb.Symmetry);
    }
    template <class Each>
    [[gnu::always_inline]] static void Moved(Each&& each) {
        MV_FIELD(mShape), MV_FIELD(mOut), MV_FIELD(preFilter);
        MV_FIELD(ls.S1), MV_FIELD(ls.S2), MV_FIELD(ls.S3), MV_FIELD(ls.S4), MV_FIELD(fOut), MV_FIELD(ampOut);
    }

    // The kernel's states back to the voice.
    void FinishKernel(const XPatch& p) {
        XMixerBlock& mx = v.Mixer;
        mShape.Store(mx.Shape);
        mDc.Store(mx.Dc);
        XMainFilterBlock& f = v.MainFilter;
        ls.S1.Store(f.S1);
        ls.S2.Store(f.S2);
        ls.S3.Store(f.S3);
        ls.S4.Store(f.S4);
        ls.Q.Store(f.Q);
        ampDc.Store(v.Amp.Dc);
        Publish();
        v.SmoothedLevel = smoothed;
        v.ReductionCountdown = LoadRelaxed(p.Reductor);
    }
};
#undef MV_FIELD

} // namespace mv::chain
