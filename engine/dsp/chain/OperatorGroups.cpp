// The kernel's run for a group of operator voices: the operators render their chunk for 2..4
// voices at once (their group form), then each voice's kernel takes its lanes, or two voices'
// kernels share one register where their later lanes do the same work (OperatorPair).
#include <algorithm>
#include <new>
#include <type_traits>

#include "engine/dsp/chain/ChainRuns.h"
#include "engine/dsp/chain/GeneratorChunks.h"
#include "engine/dsp/chain/KernelRunState.h"
#include "engine/dsp/chain/LanePacking.h"
#include "engine/dsp/chain/RunForms.h"

namespace mv::chain {

// GeneratorRunFrames for 2..4 voices of a part whose operators take the group form of their run
// (XVoicePlan::OpGroupRun: heard operators one voice a lane) where it pays, each voice's own run
// form where not. Each voice's kernel then takes its own lanes for the chunk, the voices in their
// order, so every frame's sums take their shares in the voice loop's order. A pending binding of
// any voice ends the stretch before a chunk.
// Whether the kernel's run hears a generator's lanes past the first nowhere but at the mixer, which
// mutes them (`mute`): no ring modulation, mixer mode or sync takes them and no source reads the
// generators' states. The operators' inputs of OperatorGroupFrames hold still: they read none.
bool MixerAloneMutesLaterLanes(XVoice* const* voices, int n, const XPatch& p, const int32_t* mute) {
    const XPatchDerived& d = p.Derived;
    if ((M4(LoadLanesRelaxed(mute) == I4::Zero()).Lanes() & 0xE) != 0xE || LoadRelaxed(p.RingModMode) != 0 ||
        LoadRelaxed(p.MixerMode) != 0 || d.OscSyncUsed || d.AuxOscSyncUsed)
        return false;
    for (int i = 0; i < n; ++i)
        if ((voices[i]->Bind.ReadMarks & kReadsRunState) != 0) return false;
    return true;
}

// One voice's kernel over one chunk of OperatorGroupFrames: its states taken from the voice and
// handed back around the chunk, as a stretch of the voice's own run takes and hands them back. A
// record of the chunk's own keeps them in registers across the frames (the voices' records side by
// side would keep them in memory, loaded and stored every frame).
template <bool OneStep, bool Plain, bool AllRuns>
void OperatorVoiceChunk(XVoice& v, XPatch& p, const GeneratorChunk& c, XVoiceRun& run, int32_t frame,
                        int32_t frames, F4& sum) {
    KernelRunState s(v, p, Plain);
    KernelChunk<OneStep, Plain, true, AllRuns>(s, p.VoicePlan, c, run, frame, frames, sum);
    s.FinishKernel(p);
}

// Lanes 1 and 2 of a, then lanes 1 and 2 of b, of a lane vector of any kind.
template <class T>
[[gnu::always_inline]] inline T LowPairsOf(T a, T b) {
    return FromBits<T>(LowPairs(BitsOf(a), BitsOf(b)));
}

// Whether lane 2 of the voice's plain form may render for lanes 2 to 4 (OperatorPairChunk): the
// mixer hears no oscillator there, so each takes the operators' sum (the same in every lane) and
// nothing else; every key and term the form reads holds the same bits there; the ladders' states
// stand within the noise floor (kQuietLane) of lane 2's, and no loop can ring that apart
// (RingsDown). Lanes 3 and 4 then take lane 2's noise, itself under the floor (QuietLaterNoise),
// and leave with lane 2's states: they part from their own render by no more than the floor.
// `curve` is the feedback curve's reads at 0 (ReadCurveAtZero) where `read`, taken again where
// the voice's curve is another: the group's voices mostly share one.
bool LaterLanesAlike(const KernelRunState& s, const GeneratorChunk& c, KernelRunState::CurveAtZero& curve,
                     bool& read) {
    // The lanes' bits against lane 2's, gathered into one vector of differences.
    I4 differ = I4::Zero();
    const auto same = [&](auto x) {
        const F4 b = BitsOf(x);
        differ = differ | (AsInt(b) ^ AsInt(Shuffle<1, 1, 1, 1>(b)));
    };
    same(s.opMix), same(c.SampleShare), same(s.mDc), same(s.zone), same(s.mixerMute);
    same(s.g), same(s.filterGain), same(s.k), same(s.ampDc), same(s.ls.Q);
    same(s.terms.G1), same(s.terms.G), same(s.terms.Y4Gain);
    same(s.fb.Feedback), same(s.fb.PostFeed), same(s.feedIn), same(s.fb.Symmetry);
    same(s.fb.Curve.Base), same(s.fb.Curve.Top), same(s.fb.Curve.Scale), same(s.fb.Curve.Smooth);
    const F4 quiet(kQuietLane);
    const auto near = [&](F4 x) { return Abs(x - Shuffle<1, 1, 1, 1>(x)) <= quiet; }; // NaN is not near
    const M4 states = near(s.ls.S1) & near(s.ls.S2) & near(s.ls.S3) & near(s.ls.S4);
    const M4 heard = s.oscMute | s.auxMute;
    const M4 alike = (differ == I4::Zero()) & states & ~heard;
    if ((alike.Lanes() & 0xE) != 0xE) return false;
    if (!read || !s.ReadsCurve(curve)) curve = s.ReadCurveAtZero();
    read = true;
    return (s.RingsDown(curve).Lanes() & 0xE) == 0xE;
}

// Two voices' kernels over one chunk of OperatorGroupFrames where both take the plain form and
// LaterLanesAlike holds for each: `pair` holds lanes 1 and 2 of voice a, then of voice b, and its
// mixer stage and ladder run once for both; each voice's gate, buses and level take its lane 1 and
// its lane 2 in lanes 2 to 4. The oscillators' chunks are packed (one voice a lane; `lanes` takes
// a's lane, then b's) or held. Every step adds a's share, then b's, as their chunks one after the
// other add them. Usual: the pair's UsualButMutes() holds and neither voice's level is passed by;
// the oscillators' mutes go into what takes their lanes (a muted lane takes 0, as the mask leaves
// it), and the mixer stage, filter and level take their usual forms.
template <bool OneStep, bool AllRuns, bool Usual>
void OperatorPairChunk(KernelRunState& pair, KernelRunState& a, KernelRunState& b, const XVoicePlan& plan,
                       const GeneratorChunk& ca, const GeneratorChunk& cb, I4 lanes, XVoiceRun& run,
                       int32_t from, int32_t frames) {
    const int steps = OneStep ? 1 : run.Steps;
    // In locals: read through the records, they would load again every step.
    const float(*const osc)[4] = ca.Osc;
    const float(*const aux)[4] = ca.Aux;
    const float(*const opsA)[4] = ca.Ops;
    const float(*const opsB)[4] = cb.Ops;
    const float* const sourceA = a.volumeSource;
    const float* const sourceB = b.volumeSource;
    const bool oscRuns = AllRuns || plan.OscRun, auxRuns = AllRuns || plan.AuxOscRun;
    const auto muted = [&](M4 mute) { return AsInt(BitsOf(~mute)) & I4(int32_t(0x80808080u)); };
    const I4 oscLanes = Usual ? lanes | muted(pair.oscMute) : lanes;
    const I4 auxLanes = Usual ? lanes | muted(pair.auxMute) : lanes;
    const M4 oscMask = Usual ? pair.oscMute : M4::All(), auxMask = Usual ? pair.auxMute : M4::All();
    const F4 share = LowPairsOf(ca.SampleShare, cb.SampleShare) & oscMask;
    const F4 oscHeld = LowPairsOf(ca.OscHeld, cb.OscHeld) & oscMask;
    const F4 auxHeld = LowPairsOf(ca.AuxHeld, cb.AuxHeld) & auxMask;
    // Each step reads the voices' level sources once, for its level and the frame's sum: the
    // frame sums what its last step read, as PackedOuts does.
    const auto frameOf = [&](int32_t k, auto keep) __attribute__((always_inline)) {
        constexpr bool Keep = decltype(keep)::value;
        const int32_t frame = from + k;
        const F4 noise = LowPairTwice(F4::Load(run.ScaledNoise[frame]));
        float volumeA = 0.0f, volumeB = 0.0f;
        for (int step = 0; step < steps; ++step) {
            const int32_t i = k * steps + step;
            const F4 o = oscRuns ? TakeLanes(F4::Load(osc[i]), oscLanes) + share : oscHeld;
            const F4 x = auxRuns ? TakeLanes(F4::Load(aux[i]), auxLanes) : auxHeld;
            const F4 ops = LowPairsOf(F4::Load(opsA[i]), F4::Load(opsB[i])) & pair.opMix;
            const F4 amp = pair.PlainFilter<Usual, Keep>(pair.Mix<true, Keep, Usual>(o, x, ops), noise);
            volumeA = LoadRelaxed(*sourceA);
            const F4 sum = F4::Load(run.Sums[frame][step]) +
                           a.PlainOutBy<Keep, Usual>(Shuffle<0, 1, 1, 1>(amp), volumeA);
            volumeB = LoadRelaxed(*sourceB);
            (sum + b.PlainOutBy<Keep, Usual>(Shuffle<2, 3, 3, 3>(amp), volumeB)).Store(run.Sums[frame][step]);
        }
        run.LevelSums[frame] = run.LevelSums[frame] + volumeA + volumeB;
    };
    // The signals a step only hands on, at the chunk's last frame alone.
    int32_t k = 0;
    for (; k < frames - 1; ++k) frameOf(k, std::false_type{});
    frameOf(k, std::true_type{});
}

// OperatorPairChunk for voices i and i + 1 of the group where it holds (see there); false, with
// neither rendered, where not. `sum` ends as each voice's last oscillator sum, as KernelChunk's.
template <bool OneStep, bool AllRuns>
bool OperatorPair(XVoice* const* voices, int i, XPatch& p, GeneratorChunk* const (&c)[4], XVoiceRun& run,
                  int32_t frame, int32_t frames, F4 (&sum)[4], KernelRunState::CurveAtZero& curve,
                  bool& read) {
    KernelRunState a(*voices[i], p, true), b(*voices[i + 1], p, true);
    if (!LaterLanesAlike(a, *c[i], curve, read) || !LaterLanesAlike(b, *c[i + 1], curve, read)) return false;
    KernelRunState pair = a;
    const auto both = [&](auto field) {
        auto& out = field(pair);
        out = LowPairsOf(field(a), field(b));
    };
    KernelRunState::Read(both);
    KernelRunState::Shared(both);
    pair.opMix = LowPairsOf(a.opMix, b.opMix);
    const XVoicePlan& plan = p.VoicePlan;
    const I4 lanes(0x03020100 + 0x04040404 * i, 0x03020100 + 0x04040404 * i,
                   0x03020100 + 0x04040404 * (i + 1), 0x03020100 + 0x04040404 * (i + 1));
    if (pair.UsualButMutes() && b.thru.Lanes() == 0)
        OperatorPairChunk<OneStep, AllRuns, true>(pair, a, b, plan, *c[i], *c[i + 1], lanes, run, frame,
                                                  frames);
    else
        OperatorPairChunk<OneStep, AllRuns, false>(pair, a, b, plan, *c[i], *c[i + 1], lanes, run, frame,
                                                   frames);
    // Lane 1 of each voice's states from its first lane of the pair, lanes 2 to 4 from its second.
    KernelRunState::Moved([&](auto field) {
        using T = std::remove_reference_t<decltype(field(a))>;
        const F4 x = BitsOf(field(pair));
        field(a) = FromBits<T>(Shuffle<0, 1, 1, 1>(x));
        field(b) = FromBits<T>(Shuffle<2, 3, 3, 3>(x));
    });
    a.FinishKernel(p);
    b.FinishKernel(p);
    const int32_t last = frames * (OneStep ? 1 : run.Steps) - 1;
    for (int v = i; v < i + 2; ++v)
        if (AllRuns || plan.OscRun)
            sum[v] = TakeLanes(F4::Load(c[v]->Osc[last]), c[v]->OscLanes) + c[v]->SampleShare;
    return true;
}

template <bool OneStep>
int32_t OperatorGroupFrames(XVoice* const* voices, int n, const bool (&plain)[4], XPatch& p, XVoiceRun& run,
                            int32_t from, int32_t count) {
    const XVoicePlan& plan = p.VoicePlan;
    const int steps = OneStep ? 1 : run.Steps;
    alignas(16) float osc[kGeneratorRunFrames * 4][4];
    alignas(16) float aux[kGeneratorRunFrames * 4][4];
    alignas(16) float ops[4][kGeneratorRunFrames * 4][4];
    float(*const opsOf[4])[4] = {ops[0], ops[1], ops[2], ops[3]};
    alignas(GeneratorChunk) unsigned char chunkBytes[4][sizeof(GeneratorChunk)];
    GeneratorChunk* c[4];
    F4 sum[4];
    for (int i = 0; i < n; ++i) {
        // The chunk's held signals and the opMix that OpsHeld takes, as the voice's record gives them.
        const KernelRunState s(*voices[i], p, plain[i]);
        c[i] = new (chunkBytes[i]) GeneratorChunk(*voices[i], p, s);
        c[i]->Ops = ops[i];
        sum[i] = c[i]->OscHeld;
    }
    // Where the mixer alone takes an oscillator and mutes its later lanes, its packed form renders
    // the voices' first lanes side by side and each voice's kernel takes its lane; those later
    // lanes rest.
    alignas(16) float oscPacked[kGeneratorRunFrames * 4][4];
    alignas(16) float auxPacked[kGeneratorRunFrames * 4][4];
    const bool oscPacks = plan.OscPackedRun && MixerAloneMutesLaterLanes(voices, n, p, p.OscMute);
    const bool auxPacks = plan.AuxOscPackedRun && MixerAloneMutesLaterLanes(voices, n, p, p.AuxOscMute);
    bool oscWasPacked = false;
    // Every generator has a run form (the operators always): the chunks read each one's buffer.
    const bool allRuns = plan.OscRun && plan.AuxOscRun;
    KernelRunState::CurveAtZero curve;
    bool curveRead = false;
    int32_t done = 0;
    while (done < count) {
        bool rebinding = false;
        for (int i = 0; i < n; ++i) rebinding |= Rebinding(*voices[i]);
        if (rebinding) break;
        const int32_t frames = std::min(count - done, kGeneratorRunFrames);
        const int32_t chunk = frames * steps;
        if (!plan.OpGroupRun(voices, n, &p, opsOf, chunk))
            for (int i = 0; i < n; ++i) plan.OpRun(voices[i], &p, ops[i], chunk);
        const bool oscIsPacked = oscPacks && plan.OscPackedRun(voices, n, &p, oscPacked, chunk);
        const bool auxIsPacked = auxPacks && plan.AuxOscPackedRun(voices, n, &p, auxPacked, chunk);
        // Voices two by two where their later lanes take the same work (OperatorPair): the
        // oscillators' chunks must serve both at once, and the later lanes' noise stay under the
        // floor.
        const bool pairs = (!plan.OscRun || oscIsPacked) && (!plan.AuxOscRun || auxIsPacked) &&
                           QuietLaterNoise(run, from + done, frames) == frames;
        for (int i = 0; i < n; ++i) {
            XVoice& v = *voices[i];
            c[i]->Osc = oscIsPacked ? oscPacked : osc;
            c[i]->Aux = auxIsPacked ? auxPacked : aux;
            c[i]->OscLanes = ChunkLanes(oscIsPacked, i);
            c[i]->AuxLanes = ChunkLanes(auxIsPacked, i);
            if (pairs && i + 1 < n && plain[i] && plain[i + 1]) {
                c[i + 1]->Osc = c[i]->Osc;
                c[i + 1]->Aux = c[i]->Aux;
                c[i + 1]->OscLanes = ChunkLanes(oscIsPacked, i + 1);
                c[i + 1]->AuxLanes = ChunkLanes(auxIsPacked, i + 1);
                if (allRuns ? OperatorPair<OneStep, true>(voices, i, p, c, run, from + done, frames, sum,
                                                          curve, curveRead)
                            : OperatorPair<OneStep, false>(voices, i, p, c, run, from + done, frames, sum,
                                                           curve, curveRead)) {
                    ++i;
                    continue;
                }
            }
            if (plan.OscRun && !oscIsPacked) plan.OscRun(&v, &p, osc, chunk);
            if (plan.AuxOscRun && !auxIsPacked) plan.AuxOscRun(&v, &p, aux, chunk);
            if (allRuns && plain[i])
                OperatorVoiceChunk<OneStep, true, true>(v, p, *c[i], run, from + done, frames, sum[i]);
            else if (plain[i])
                OperatorVoiceChunk<OneStep, true, false>(v, p, *c[i], run, from + done, frames, sum[i]);
            else if (allRuns)
                OperatorVoiceChunk<OneStep, false, true>(v, p, *c[i], run, from + done, frames, sum[i]);
            else
                OperatorVoiceChunk<OneStep, false, false>(v, p, *c[i], run, from + done, frames, sum[i]);
        }
        oscWasPacked = oscIsPacked;
        done += frames;
    }
    for (int i = 0; i < n; ++i) {
        XVoice& v = *voices[i];
        // A packed chunk moved the voice's first lane alone: its later lanes keep their sum.
        if (done > 0 && plan.OscRun)
            FinishOscillatorSum(v, oscWasPacked ? WithLane0(F4::Load(v.OscSum), sum[i]) : sum[i]);
    }
    return done;
}

// The voices through one stretch of the kernel's run with their operators' group form
// (OperatorGroupFrames) where each voice's own run would take the stretch with its generators' run
// forms; 0 otherwise, and none has rendered (each may have taken its terms, as its own run would).
int32_t OperatorGroupRun(XVoice* const* voices, int32_t n, XPatch& p, XVoiceRun& run, int32_t from,
                         int32_t count) {
    if (!p.VoicePlan.OpGroupRun) return 0;
    // The patch's part of the fit is the same for every voice of the group: asked once.
    const bool fits = KernelRunFits(*voices[0], p);
    bool plain[4] = {};
    for (int i = 0; i < n; ++i) {
        XVoice& v = *voices[i];
        if (!fits || !RunReady<ChainFitsVoice>(v, p) || !v.Bind.OpInputsHeld) return 0;
        plain[i] = KernelPlainLanes(v, p).Lanes() == 0xF;
    }
    return run.Steps == 1 ? OperatorGroupFrames<true>(voices, n, plain, p, run, from, count)
                          : OperatorGroupFrames<false>(voices, n, plain, p, run, from, count);
}

} // namespace mv::chain
