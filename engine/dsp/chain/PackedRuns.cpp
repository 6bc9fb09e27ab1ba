// The packed runs: up to four voices of a part whose lanes past the first are silent, rendered
// as one with lane n the first lane of voice n. The default chain packs its own voice record
// (WaveSawKernelAPackedFrames), fresh or kept from the run before (KeptPacks.h); other chains
// pack the kernel's share over their generators' chunks (GeneratorPackedFrames); beside a sample
// oscillator the default chain packs afresh each stretch, the sample's chunks rendered ahead.
#include <algorithm>
#include <new>

#include "engine/dsp/chain/ChainRuns.h"
#include "engine/dsp/chain/GeneratorChunks.h"
#include "engine/dsp/chain/KeptPacks.h"
#include "engine/dsp/chain/LanePacking.h"
#include "engine/dsp/chain/RunForms.h"
#include "engine/dsp/filters/StretchFrames.h"
#include "engine/dsp/voice/VoiceEngine.h"

namespace mv::chain {

// Whether the pack's stretches take the usual form: each voice's level takes its own mask of the
// lanes that pass it by.
bool PackedUsual(PackedVoice* const (&s)[4], const PackedVoice& packed, int n) {
    bool usual = packed.Usual();
    for (int i = 0; i < n; ++i) usual = usual && s[i]->thru.Lanes() == 0;
    return usual;
}

// The group's pack on from the stretch before, past the ticks between: its states are the voices'
// (the stretch wrote them back, and neither the ticks nor the frame heads move one), the part's
// cells and the voices' bindings stand (no touch), and what a tick may move is taken anew (Control()
// and each voice's gate, buses and level terms). The later lanes rest as they were when the group
// was packed: what a tick may move decides alone whether they stay silent. `scratch` holds the
// voices' fresh control fields. 0: the group does not pack on, and nothing was rendered.
template <bool OneStep>
int32_t ContinuedPackFrames(KeptPack& k, unsigned char (&scratch)[4][sizeof(PackedVoice)], XPatch& p,
                            XVoiceRun& run, int32_t from, int32_t count, uint32_t touches) {
    const int n = k.N;
    PackedVoice* c[4];
    for (int i = 0; i < 4; ++i) {
        c[i] = i < n ? new (scratch[i]) PackedVoice(*k.Voices[i], p, PackedVoice::ControlOnly{}) : c[0];
        if (i < n && (c[i]->TickedLanesSilent(k.Stability[i]).Lanes() & 0xE) != 0xE) {
            k.Next = -1;
            return 0;
        }
    }
    PackedVoice* s[4];
    for (int i = 0; i < 4; ++i) s[i] = i < n ? k.Voice(i) : k.Voice(0);
    PackedVoice& packed = k.Packed();
    PackedVoice::Control(FirstLanesOf(packed, c));
    // The first voice's terms are its own in the pack too (PlainOut reads no packed field).
    for (int i = 0; i < n; ++i) s[i]->TakeTickedOutTerms();
    if (k.Usual == 0) k.Usual = PackedUsual(s, packed, n) ? 1 : 2;
    const int32_t usual = k.Usual;
    const int32_t done = PackedFrames<OneStep>(s, packed, n, run, from, count, usual == 1);
    PackedFinish(packed, s, n, p);
    KeepPack(k, k.Voices, n, p, run, touches, from, done, count, usual);
    return done;
}

template <bool OneStep>
int32_t WaveSawKernelAPackedFrames(XVoice* const* voices, int n, XPatch& p, XVoiceRun& run, int32_t from,
                                   int32_t count, uint32_t touches) {
    alignas(PackedVoice) unsigned char bytes[4][sizeof(PackedVoice)];
    KeptPack* own = KeptPackOf(p, voices, n);
    if (own && PackContinues(*own, p, run, from, touches))
        return ContinuedPackFrames<OneStep>(*own, bytes, p, run, from, count, touches);
    KeptPack* kept = own ? own : KeptPackRoom(p, voices, n);
    const auto room = [&](int i) -> void* { return kept ? kept->Bytes[i] : bytes[i]; };
    if (kept) {
        kept->Open = 0;
        kept->Next = -1;
        kept->Usual = 0;
        kept->OutsHeld = 0;
    }
    PackedVoice* s[4];
    // A voice whose later lanes may sound ends the attempt before the next one is loaded: a patch
    // that sounds them pays one load a stretch here, not four.
    PackedVoice::CurveAtZero curve;
    for (int i = 0; i < 4; ++i) {
        s[i] = i < n ? new (room(i)) PackedVoice(*voices[i], p) : s[0];
        if (i >= n) continue;
        if (i == 0 || !s[i]->ReadsCurve(curve)) curve = s[i]->ReadCurveAtZero();
        const PackedVoice::CurveStability stability = s[i]->StabilityOf(curve);
        if (!s[i]->LaterLanesSilent(stability)) return 0;
        if (kept) kept->Stability[i] = stability;
    }
    // The first voice's record takes the pack in place: the pack reads and moves only the fields
    // Read() and Shared() name, and what each voice does alone (its gate, buses and level,
    // PlainOut) and what its write-back takes from it read none of them. Each field is packed from
    // the four voices' values before it is stored.
    PackedVoice& packed = *s[0];
    PackFirstLanes(packed, s);
    // The part's cells decide, and no voice's marks (WaveSawKernelAPackedRun): the voices' alike.
    packed.auxHeard = AuxHeard(*voices[0], p);
    const bool usual = PackedUsual(s, packed, n);
    const int32_t done = PackedFrames<OneStep>(s, packed, n, run, from, count, usual);
    // Anything outside the render (the editor, a note, a tick) finds the voices' own states.
    PackedFinish(packed, s, n, p);
    if (kept) KeepPack(*kept, voices, n, p, run, touches, from, done, count, usual ? 1 : 2);
    return done;
}

// The default chain's pack beside a sample oscillator: the sample's packed run renders a chunk of
// steps ahead, as the kernel's packed run takes it (GeneratorPackedFrames), and each step of the
// pack takes its share from the chunk in place of the held one. A binding ends the stretch only
// between chunks, where the sample stands at the frame. No pack is kept: the runs after take the
// sample from the voices' records. 0: the sample does not pack or a voice's later lanes may sound,
// and nothing was rendered.
template <bool OneStep, bool Usual, bool Aux>
int32_t SamplePackedFrames(XVoice* const* voices, PackedVoice* const (&s)[4], PackedVoice& packed, int n,
                           XPatch& p, XVoiceRun& run, int32_t from, int32_t count) {
    const XGeneratorPackedRun sampleRun = p.VoicePlan.SampleOscPackedRun;
    const int steps = OneStep ? 1 : run.Steps;
    const M4 sampleMix = M4(Broadcast0(F4(LoadMaskRelaxed(p.SampleOscMix).v)).v);
    alignas(16) float sample[kGeneratorRunFrames * 4][4];
    PackedOuts<PackedVoice> outs(s, n);
    int32_t done = 0;
    while (done < count) {
        if (outs.Rebinding()) break;
        const int32_t frames = std::min(count - done, kGeneratorRunFrames);
        if (!sampleRun(voices, n, &p, sample, frames * steps)) break;
        int32_t i = 0;
        StretchFrames(
            frames, [] { return false; },
            [&](int32_t k, auto keep) __attribute__((always_inline)) {
                constexpr bool Keep = decltype(keep)::value;
                const int32_t frame = from + done + k;
                const F4 noise = Broadcast0(F4::Load(run.ScaledNoise[frame]));
                for (int step = 0; step < steps; ++step, ++i) {
                    packed.sampleShare = F4::Load(sample[i]) & sampleMix;
                    const F4 amp = packed.PlainFilter<Usual, Keep>(
                        packed.template Generators<Keep, Usual, Aux>(), noise);
                    outs.template Add<Keep, Usual>(F4::Load(run.Sums[frame][step]), amp)
                        .Store(run.Sums[frame][step]);
                }
                run.LevelSums[frame] = outs.AddVolumes(run.LevelSums[frame]);
            });
        done += frames;
    }
    outs.Finish();
    return done;
}

template <bool OneStep>
int32_t WaveSawKernelASamplePackedFrames(XVoice* const* voices, int n, XPatch& p, XVoiceRun& run,
                                         int32_t from, int32_t count) {
    alignas(PackedVoice) unsigned char bytes[4][sizeof(PackedVoice)];
    PackedVoice* s[4];
    PackedVoice::CurveAtZero curve;
    for (int i = 0; i < 4; ++i) {
        s[i] = i < n ? new (bytes[i]) PackedVoice(*voices[i], p) : s[0];
        if (i >= n) continue;
        if (i == 0 || !s[i]->ReadsCurve(curve)) curve = s[i]->ReadCurveAtZero();
        if (!s[i]->LaterLanesSilent(s[i]->StabilityOf(curve))) return 0;
    }
    PackedVoice& packed = *s[0];
    PackFirstLanes(packed, s);
    packed.auxHeard = AuxHeard(*voices[0], p);
    const int32_t done =
        PackedUsual(s, packed, n)
            ? SamplePackedFrames<OneStep, true, true>(voices, s, packed, n, p, run, from, count)
        : packed.auxHeard
            ? SamplePackedFrames<OneStep, false, true>(voices, s, packed, n, p, run, from, count)
            : SamplePackedFrames<OneStep, false, false>(voices, s, packed, n, p, run, from, count);
    if (done > 0) PackedFinish(packed, s, n, p);
    return done;
}

// GeneratorRunFrames for up to four voices whose lanes past the first are silent, packed as the
// default chain's packed run packs them: each voice's generators run their chunk as its own run
// runs them, then lane n of the plain form's mixer stage and filter takes the first lane of voice
// n, and each voice's gate, buses and level take its lane. The later lanes' kernel states rest
// (the packing's conditions: KernelPackedRun). Operators run their chunk in their group form where
// it pays, and their sum (all lanes of a voice's) goes to the voice's lane like the oscillators'.
// `n` voices (2..4); lanes past them repeat the first voice, unheard.
template <bool OneStep>
int32_t GeneratorPackedFrames(XVoice* const* voices, int n, XPatch& p, XVoiceRun& run, int32_t from,
                              int32_t count) {
    const XVoicePlan& plan = p.VoicePlan;
    // Generators that nothing hears rest (UnheardGenerators: the part's cells decide, and the marks
    // KernelPackedRun found clear in every voice).
    const int32_t unheard = UnheardGenerators(*voices[0], p);
    const bool oscHeard = !(unheard & kUnheardOscillator), auxHeard = !(unheard & kUnheardAuxOscillator);
    const XGeneratorRun oscRun = oscHeard ? plan.OscRun : nullptr;
    const XGeneratorRun auxRun = auxHeard ? plan.AuxOscRun : nullptr;
    const XGeneratorPackedRun oscPackedRun = oscHeard ? plan.OscPackedRun : nullptr;
    const XGeneratorPackedRun auxPackedRun = auxHeard ? plan.AuxOscPackedRun : nullptr;
    const XGeneratorRun sampleRun = plan.SampleOscRun;
    using Voice = KernelRunState;
    alignas(Voice) unsigned char bytes[4][sizeof(Voice)];
    Voice* s[4];
    Voice::CurveAtZero curve;
    for (int i = 0; i < 4; ++i) {
        // The pack takes the plain form alone (KernelPackedRun): the full form's terms stay unloaded.
        s[i] = i < n ? new (bytes[i]) Voice(*voices[i], p, true) : s[0];
        if (i >= n) continue;
        if (i == 0 || !s[i]->ReadsCurve(curve)) curve = s[i]->ReadCurveAtZero();
        if (!s[i]->LaterLanesSilent(s[i]->StabilityOf(curve))) return 0;
    }
    Voice packed = *s[0];
    PackFirstLanes(packed, s);
    const int steps = OneStep ? 1 : run.Steps;
    alignas(16) float osc[4][kGeneratorRunFrames * 4][4];
    alignas(16) float aux[4][kGeneratorRunFrames * 4][4];
    alignas(16) float ops[4][kGeneratorRunFrames * 4][4];
    float(*const opsOf[4])[4] = {ops[0], ops[1], ops[2], ops[3]};
    // The mixer takes the operators' sum in the first lane alone (KernelPackedRun).
    const M4 opMix = M4(Broadcast0(F4(s[0]->opMix.v)).v);
    // Where a generator's packed form covers the voices, its chunk comes packed already: lane n is
    // voice n's first lane.
    alignas(16) float oscPacked[kGeneratorRunFrames * 4][4];
    alignas(16) float auxPacked[kGeneratorRunFrames * 4][4];
    bool oscIsPacked = false;
    // The sample oscillator's chunks, packed or each voice's; the mixer takes lane 0 of its share.
    alignas(16) float sample[4][kGeneratorRunFrames * 4][4];
    alignas(16) float samplePacked[kGeneratorRunFrames * 4][4];
    bool sampleIsPacked = false;
    const M4 sampleMix = M4(Broadcast0(F4(LoadMaskRelaxed(p.SampleOscMix).v)).v);
    // Each voice's oscillator share and the signals a generator without a render routine holds.
    F4 share[4];
    for (int i = 0; i < 4; ++i)
        share[i] = F4::Load(s[i]->v.SampleOscOutput) & LoadMaskRelaxed(p.SampleOscMix);
    const auto firstLanes = [&](auto lanes) { return FirstLanes(lanes(0), lanes(1), lanes(2), lanes(3)); };
    const F4 sharePacked = firstLanes([&](int i) { return share[i]; });
    const F4 oscHeld = firstLanes([&](int i) { return F4::Load(s[i]->v.OscOutput); });
    const F4 auxHeld = firstLanes([&](int i) { return F4::Load(s[i]->v.AuxOsc.Signal.Lanes); });
    PackedOuts<Voice> outs(s, n);
    int32_t done = 0, last = 0;
    while (done < count) {
        if (outs.Rebinding()) break;
        const int32_t frames = std::min(count - done, kGeneratorRunFrames);
        const int32_t chunk = frames * steps;
        if (sampleRun) {
            sampleIsPacked =
                plan.SampleOscPackedRun && plan.SampleOscPackedRun(voices, n, &p, samplePacked, chunk);
            if (!sampleIsPacked)
                for (int i = 0; i < n; ++i) sampleRun(voices[i], &p, sample[i], chunk);
        }
        oscIsPacked = oscPackedRun && oscPackedRun(voices, n, &p, oscPacked, chunk);
        const bool auxIsPacked = auxPackedRun && auxPackedRun(voices, n, &p, auxPacked, chunk);
        for (int i = 0; i < n; ++i) {
            if (oscRun && !oscIsPacked) oscRun(voices[i], &p, osc[i], chunk);
            if (auxRun && !auxIsPacked) auxRun(voices[i], &p, aux[i], chunk);
        }
        if (plan.OpRun && !(plan.OpGroupRun && plan.OpGroupRun(voices, n, &p, opsOf, chunk)))
            for (int i = 0; i < n; ++i) plan.OpRun(voices[i], &p, ops[i], chunk);
        // Lanes past the voices read the first voice's chunk.
        const int o[4] = {0, 1, n > 2 ? 2 : 0, n > 3 ? 3 : 0};
        for (int32_t f = 0, i = 0; f < frames; ++f) {
            const int32_t frame = from + done + f;
            const F4 noise = Broadcast0(F4::Load(run.ScaledNoise[frame]));
            for (int step = 0; step < steps; ++step, ++i) {
                const F4 shared =
                    !sampleRun ? sharePacked
                    : sampleIsPacked
                        ? F4::Load(samplePacked[i]) & sampleMix
                        : firstLanes([&](int l) { return F4::Load(sample[o[l]][i]); }) & sampleMix;
                const F4 sum = !oscRun ? (sampleRun ? F4::Zero() + shared : oscHeld)
                               : oscIsPacked
                                   ? F4::Load(oscPacked[i]) + shared
                                   : firstLanes([&](int l) { return F4::Load(osc[o[l]][i]); }) + shared;
                const F4 signal = !auxRun       ? auxHeld
                                  : auxIsPacked ? F4::Load(auxPacked[i])
                                                : firstLanes([&](int l) { return F4::Load(aux[o[l]][i]); });
                const F4 operators = plan.OpRun
                                         ? firstLanes([&](int l) { return F4::Load(ops[o[l]][i]); }) & opMix
                                         : packed.operators;
                const F4 amp = packed.PlainFilter(packed.Mix<true>(sum, signal, operators), noise);
                outs.Add(F4::Load(run.Sums[frame][step]), amp).Store(run.Sums[frame][step]);
            }
            run.LevelSums[frame] = outs.AddVolumes(run.LevelSums[frame]);
        }
        last = chunk - 1;
        done += frames;
    }
    outs.Finish();
    UnpackFirstLanes(packed, s, n);
    for (int i = 0; i < n; ++i) {
        XVoice& v = s[i]->v;
        // The sample's runs left each voice's last output in its record.
        if (sampleRun) share[i] = F4::Load(v.SampleOscOutput) & LoadMaskRelaxed(p.SampleOscMix);
        if (done > 0 && !oscRun && sampleRun) {
            const F4 sum = F4::Zero() + share[i];
            sum.Store(v.OscSum);
            sum.Store(v.OscOutput);
            v.OscOutputScalar = sum.Lane0();
        }
        if (done > 0 && oscRun) {
            // A packed chunk moved the voice's first lane alone: its later lanes keep their sum.
            const F4 sum = oscIsPacked ? WithLane0(F4::Load(v.OscSum), F4(oscPacked[last][i]) + share[i])
                                       : F4::Load(osc[i][last]) + share[i];
            sum.Store(v.OscSum);
            sum.Store(v.OscOutput);
            v.OscOutputScalar = sum.Lane0();
        }
        s[i]->FinishKernel(p);
    }
    return done;
}

// The voices through one stretch of the kernel's run packed by lanes (GeneratorPackedFrames) where
// every generator has a run form, each voice takes the kernel's plain form, nothing reads its
// generators' or kernel's states and its lanes past the first are silent; 0 otherwise, and none
// has rendered.
int32_t KernelPackedRun(XVoice* const* voices, int32_t n, XPatch* pp, XSynthGlobals*, XVoiceRun* rp,
                        int32_t from, int32_t count) {
    XPatch& p = *pp;
    if (n < 2 || n > 4 || !p.VoicePlan.GeneratorRuns) return 0;
    // An operator voice uses its lanes as its operators: where its voice cannot pack, the voices'
    // kernels run apart and their operators together.
    const bool ops = p.VoicePlan.OpRun != nullptr;
    const auto apart = [&] { return ops ? OperatorGroupRun(voices, n, p, *rp, from, count) : 0; };
    // The operators' sum reaches every lane the mixer takes it in: a voice's later lanes can be
    // silent only where that is the first lane alone or the later lanes' filters take none of it
    // (their gain 0; the voices' terms, which modulation may move, decide: LaterLanesSilent).
    const M4 opsFiltered = LoadMaskRelaxed(p.OperatorMix) & ~(LoadLanesRelaxed(p.FilterGain) == F4::Zero());
    if (ops && (opsFiltered.Lanes() & 0xE) != 0) return apart();
    if (LaterLanesHeard(p)) return apart();
    const int32_t quiet = QuietLaterNoise(*rp, from, count);
    if (quiet <= 0) return apart();
    // The patch's part of the fit is the same for every voice of the group: asked once.
    if (!KernelRunFits(*voices[0], p)) return apart();
    for (int i = 0; i < n; ++i) {
        XVoice& v = *voices[i];
        if ((v.Bind.ReadMarks & kReadsRunState) != 0 || !RunReady<ChainFitsVoice>(v, p)) return apart();
        if (KernelPlainLanes(v, p).Lanes() != 0xF || (ops && !v.Bind.OpInputsHeld)) return apart();
    }
    const int32_t done = rp->Steps == 1 ? GeneratorPackedFrames<true>(voices, n, p, *rp, from, quiet)
                                        : GeneratorPackedFrames<false>(voices, n, p, *rp, from, quiet);
    return done > 0 ? done : apart();
}

// The voices through one stretch in the packed form where each takes the plain form, nothing reads
// its generators' states and its lanes past the first are silent; where the default chain's run
// leaves a voice to the kernel's run (another oscillator member, a shaping that weighs more), the
// kernel's packed run may take them. 0 otherwise, and none has rendered.
int32_t WaveSawKernelAPackedRun(XVoice* const* voices, int32_t n, XPatch* pp, XSynthGlobals* g, XVoiceRun* rp,
                                int32_t from, int32_t count) {
    XPatch& p = *pp;
    if (n < 2 || n > 4) return 0;
    // The frames whose later lanes' noise stays under the floor, scanned where a pack may take
    // them: a part whose mixer hears its later lanes packs none.
    int32_t quiet = -1;
    const auto quietFrames = [&] {
        if (quiet < 0) quiet = QuietLaterNoise(*rp, from, count);
        return quiet;
    };
    // Beside a sample oscillator no pack is kept (WaveSawKernelASamplePackedFrames).
    const bool sample = p.VoicePlan.SampleOscRender != nullptr;
    // The part vouches for the voices, the touches and the ticks (XVoiceRun::KeptGoOn): what is
    // left is whether this group's pack was kept from the run before.
    if (rp->KeptGoOn && !sample) {
        KeptPack* kept = KeptPackOf(p, voices, n);
        if (kept && kept->Open && kept->Serial + 1 == p.Render.VoiceRunSerial && kept->Steps == rp->Steps) {
            if (quietFrames() <= 0) return 0;
            return rp->Steps == 1 ? KeptPackFrames<true>(*kept, p, *rp, from, quiet, kept->Touches)
                                  : KeptPackFrames<false>(*kept, p, *rp, from, quiet, kept->Touches);
        }
    }
    // Every way on from here reads the voices' records (a fresh pack may take a kept one's room).
    FlushKeptVoices(p, false);
    // Read before the voices are: a write meanwhile is seen by the next run.
    const uint32_t touches = p.Render.VoiceTouches.load(std::memory_order_relaxed);
    if (KeptPack* kept = sample ? nullptr : KeptPackOf(p, voices, n);
        kept && KeptPackGoesOn(*kept, p, *rp, from)) {
        if (quietFrames() <= 0) return 0;
        return rp->Steps == 1 ? KeptPackFrames<true>(*kept, p, *rp, from, quiet, touches)
                              : KeptPackFrames<false>(*kept, p, *rp, from, quiet, touches);
    }
    // The chain has no operators: every way on from here packs the voices' first lanes.
    if (LaterLanesHeard(p) || quietFrames() <= 0) return 0;
    // The patch's part of the fit is the same for every voice of the group: asked once.
    const bool chainFits = DefaultChainFits(*voices[0], p);
    for (int i = 0; i < n; ++i) {
        XVoice& v = *voices[i];
        if ((v.Bind.ReadMarks & kReadsRunState) != 0) return 0;
        if (!chainFits || !RunReady<ChainFitsVoice>(v, p) || !RunShapeOf(v, p).Plain)
            return KernelPackedRun(voices, n, pp, g, rp, from, count);
    }
    if (sample) {
        const int32_t done = rp->Steps == 1
                                 ? WaveSawKernelASamplePackedFrames<true>(voices, n, p, *rp, from, quiet)
                                 : WaveSawKernelASamplePackedFrames<false>(voices, n, p, *rp, from, quiet);
        return done > 0 ? done : KernelPackedRun(voices, n, pp, g, rp, from, count);
    }
    return rp->Steps == 1 ? WaveSawKernelAPackedFrames<true>(voices, n, p, *rp, from, quiet, touches)
                          : WaveSawKernelAPackedFrames<false>(voices, n, p, *rp, from, quiet, touches);
}

} // namespace mv::chain
