// The kept packs' book-keeping (KeptPacks.h): finding a group's room, deciding whether its pack
// goes on, writing the pack back into the voices' records, and the part's one-frame call that
// takes every kept pack on without looking for the groups again.
#include "engine/dsp/chain/KeptPacks.h"

#include <algorithm>
#include <atomic>
#include <bit>
#include <cstring>

#include "engine/dsp/chain/RunForms.h"
#include "engine/dsp/voice/VoiceEngine.h"

namespace mv::chain {

// The kept pack of these voices, or none.
KeptPack* KeptPackOf(XPatch& p, XVoice* const* voices, int n) {
    for (int i = 0; i < kKeptPackGroups; ++i) {
        KeptPack& k = KeptPackAt(p, i);
        if (k.N != n || k.Voices[0] != voices[0]) continue;
        bool same = true;
        for (int j = 1; j < n; ++j) same = same && k.Voices[j] == voices[j];
        if (same) return &k;
    }
    return nullptr;
}

// Room to keep the voices' pack in: their own, else one that no group took in this run.
KeptPack* KeptPackRoom(XPatch& p, XVoice* const* voices, int n) {
    if (KeptPack* k = KeptPackOf(p, voices, n)) return k;
    for (int i = 0; i < kKeptPackGroups; ++i) {
        KeptPack& k = KeptPackAt(p, i);
        if (k.N == 0 || k.Serial != p.Render.VoiceRunSerial) return &k;
    }
    return nullptr;
}

// Whether the kept pack goes on at frame `from` of this run (see KeptPack).
bool KeptPackGoesOn(const KeptPack& k, const XPatch& p, const XVoiceRun& run, int32_t from) {
    if (!k.Open || from != 0 || k.Serial + 1 != p.Render.VoiceRunSerial || k.Steps != run.Steps ||
        run.MidiTick[from] != 0 || k.Touches != p.Render.VoiceTouches.load(std::memory_order_relaxed))
        return false;
    for (int i = 0; i < k.N; ++i) {
        const XVoice& v = *k.Voices[i];
        // A tick starts the countdown again at the control rate, never below where it stood.
        if (v.ControlCountdown != k.Countdown[i] - 1 || v.Age != k.Age[i]) return false;
    }
    return true;
}

// Two usual kept packs' frames at once (OneFrame<true, true> of a, then of b): one's chain of
// reads and filter poles beside the other's, which a frame alone leaves waiting on its latency.
// The sums take a's voices, then b's, as the two frames one after the other.
static void KeptFramePair(PackedOuts<PackedVoice>& outsA, PackedVoice& a, PackedOuts<PackedVoice>& outsB,
                          PackedVoice& b, XVoiceRun& run) {
    const F4 noise = Broadcast0(F4::Load(run.ScaledNoise[0]));
    const F4 ga = a.Generators<true, true>();
    const F4 gb = b.Generators<true, true>();
    const F4 ampA = a.PlainFilter<true, true>(ga, noise);
    const F4 ampB = b.PlainFilter<true, true>(gb, noise);
    const F4 sum = outsA.Add<true, true>(F4::Load(run.Sums[0][0]), ampA);
    outsB.Add<true, true>(sum, ampB).Store(run.Sums[0][0]);
    run.LevelSums[0] = outsB.AddVolumes(outsA.AddVolumes(run.LevelSums[0]));
    outsA.Finish();
    outsB.Finish();
}

// Each voice's lane of what the pack moved (PackedVoice::Moved), into the voice's first lane, and
// what each voice's own gate, buses and level moved. The voices' later lanes and the fields the
// plain form leaves as they are hold what they held when the voices were packed (PackedFinish),
// and nothing else writes them while the pack is kept (KeptPackGoesOn).
// Voices `first` up to `last` of the pack.
[[gnu::always_inline]] inline void KeptWriteBack(const PackedVoice& packed, PackedVoice* const (&s)[4],
                                                 int first, int last, const XPatch& p) {
    XVoice* v[4];
    for (int i = first; i < last; ++i) v[i] = &s[i]->v;
    const auto put = [&](auto x, auto... fields) {
        alignas(16) float lanes[4];
        BitsOf(x).Store(lanes);
        for (int i = first; i < last; ++i) (std::memcpy(fields(*v[i]), &lanes[i], sizeof(float)), ...);
    };
    const auto at = [](auto member) { return [member](XVoice& x) -> void* { return member(x); }; };
    put(packed.oPhase, at([](XVoice& x) { return x.OscPhase; }));
    put(packed.oSequence, at([](XVoice& x) { return x.Osc.Sequence; }));
    put(packed.oWave, at([](XVoice& x) { return x.Osc.WaveState; }));
    put(packed.oOut, at([](XVoice& x) { return x.Osc.Output; }));
    put(packed.oSum, at([](XVoice& x) { return x.OscSum; }), at([](XVoice& x) { return x.OscOutput; }),
        at([](XVoice& x) { return &x.OscOutputScalar; }));
    put(packed.aPhase, at([](XVoice& x) { return x.AuxOscPhase; }));
    put(packed.fbA, at([](XVoice& x) { return x.AuxOsc.FeedbackA; }));
    put(packed.aSaw, at([](XVoice& x) { return x.AuxOsc.SawState; }));
    put(packed.aDc, at([](XVoice& x) { return x.AuxOsc.DcState; }));
    put(packed.mShape, at([](XVoice& x) { return x.Mixer.Shape; }));
    put(packed.ls.S1, at([](XVoice& x) { return x.MainFilter.S1; }));
    put(packed.ls.S2, at([](XVoice& x) { return x.MainFilter.S2; }));
    put(packed.ls.S3, at([](XVoice& x) { return x.MainFilter.S3; }));
    put(packed.ls.S4, at([](XVoice& x) { return x.MainFilter.S4; }));
    // A signal's scalar twin (StoreSignal) with its first lane.
    const auto signal = [&](F4 x, XSignal& (*of)(XVoice&)) {
        put(
            x, [of](XVoice& y) -> void* { return of(y).Lanes; },
            [of](XVoice& y) -> void* { return &of(y).Lane1; });
    };
    signal(packed.aSignal, [](XVoice& x) -> XSignal& { return x.AuxOsc.Signal; });
    signal(packed.mOut, [](XVoice& x) -> XSignal& { return x.Mixer.Output; });
    signal(packed.preFilter, [](XVoice& x) -> XSignal& { return x.Mixer.PreFilter; });
    signal(packed.fOut, [](XVoice& x) -> XSignal& { return x.MainFilter.Output; });
    signal(packed.ampOut, [](XVoice& x) -> XSignal& { return x.Amp.Output; });
    const auto reduction = LoadRelaxed(p.Reductor);
    for (int i = first; i < last; ++i) {
        s[i]->output.Store(v[i]->Output);
        v[i]->SmoothedLevel = s[i]->smoothed;
        v[i]->ReductionCountdown = reduction;
    }
}

// The whole pack's voices, and one run of them.
void KeptWriteBack(const PackedVoice& packed, PackedVoice* const (&s)[4], int n, const XPatch& p) {
    KeptWriteBack(packed, s, 0, n, p);
}
void KeptWriteBackRange(const PackedVoice& packed, PackedVoice* const (&s)[4], int first, int last,
                        const XPatch& p) {
    KeptWriteBack(packed, s, first, last, p);
}

// The packed voices' states back to them after a fresh pack's stretch. Every field the full
// write-back (DefaultChainVoice::Finish) stores holds what the pack was loaded from, but for each
// voice's first lane of what the plain form moved and the oscillator output, which Finish takes
// from the sum: the moved lanes and that copy leave the voices as Finish would, with no store of
// what stood still.
void PackedFinish(const PackedVoice& packed, PackedVoice* const (&s)[4], int n, const XPatch& p) {
    KeptWriteBack(packed, s, n, p);
    for (int i = 0; i < n; ++i) {
        XVoice& v = s[i]->v;
        F4::Load(v.OscSum).Store(v.OscOutput);
    }
}

// After a stretch in the kept room: whether and how the pack stays for the next run.
// `usual`: KeptPack::Usual as the stretch asked it.
void KeepPack(KeptPack& k, XVoice* const* voices, int n, const XPatch& p, const XVoiceRun& run,
              uint32_t touches, int32_t from, int32_t done, int32_t count, int32_t usual) {
    k.N = n;
    for (int i = 0; i < n; ++i) {
        k.Voices[i] = voices[i];
        // The frame loop takes the stretch's later frames off the countdown after the stretch.
        const int32_t countdown = voices[i]->ControlCountdown;
        k.Countdown[i] = countdown != 0 ? countdown - (done - 1) : 0;
        k.Age[i] = voices[i]->Age;
    }
    k.Open = done == count && from + done == run.Frames && done > 0;
    k.Serial = p.Render.VoiceRunSerial;
    k.Touches = touches;
    k.Steps = run.Steps;
    k.Next = done > 0 ? from + done : -1;
    k.NextSerial = k.Serial;
    k.Usual = usual;
    k.OutsHeld = 0;
}

// Whether the group's pack goes on at frame `from` from the stretch before in this run: nothing
// but the frame heads ran since (the frame loop renders a voice's frames in order, so no other
// form took these voices' frames from there on), and nothing touched the part. A run's first frame
// goes on likewise from the run before where that stretch ran to its end (Open) and the voices
// rendered nowhere between (the serials follow): packing anew at every run's first tick cost a
// fresh pack on a quarter of the ticks.
bool PackContinues(const KeptPack& k, const XPatch& p, const XVoiceRun& run, int32_t from, uint32_t touches) {
    if (k.Touches != touches || k.Steps != run.Steps) return false;
    const uint32_t serial = p.Render.VoiceRunSerial;
    return (k.Next == from && k.NextSerial == serial) || (from == 0 && k.Open && k.Serial + 1 == serial);
}

// Voice v's record from the kept pack that holds it (XVoice::KeptIn): its lane of what the pack
// moved. Without a voice, every bound voice of the part whose record lags, a pack's run of such
// voices at once. Only the voices looked at are read: a pack may name voices gone since.
void WriteBackKeptVoices(XPatch& p, XVoice* v) {
    uint32_t lagging[kKeptPackGroups] = {};
    // Another pack may still name the voice from an earlier grouping: the one that marked it.
    const auto take = [&](XVoice& x) {
        x.KeptIn = nullptr;
        lagging[x.KeptLane >> 2] |= 1u << (x.KeptLane & 3);
    };
    if (v) {
        take(*v);
    } else {
        for (int32_t k = std::min(p.LastVoice, kMaxPartVoices - 1); k >= 0; --k)
            if (XVoice* x = p.BoundVoices[k]; x && x->KeptIn == &p) take(*x);
    }
    for (int g = 0; g < kKeptPackGroups; ++g) {
        KeptPack& k = KeptPackAt(p, g);
        PackedVoice* s[4];
        for (int j = 0; j < 4; ++j) s[j] = j < k.N ? k.Voice(j) : k.Voice(0);
        for (uint32_t bits = lagging[g]; bits != 0;) {
            const int first = std::countr_zero(bits);
            const int last = first + std::countr_one(bits >> first);
            if (first == 0 && last == k.N)
                KeptWriteBack(k.Packed(), s, last, p);
            else
                KeptWriteBackRange(k.Packed(), s, first, last, p);
            bits &= ~((1u << last) - 1);
        }
    }
}

// Each group's pack where the voice pass of kept.Serial left it to go on in the next run (what
// WaveSawKernelAPackedRun asks of a kept group's pack), taken on as KeptPackFrames takes it: the
// voices' level terms as the pass took them, the form decided, the records marked as lagging.
// False where a group has none: nothing was changed.
bool FindKeptPacks(XPatch& p, XRunGroups& kept) {
    KeptPack* packs[kKeptPackGroups];
    for (int first = 0, group = 0; first < kept.Count; first += 4, ++group) {
        const int n = std::min(4, kept.Count - first);
        KeptPack* k = KeptPackOf(p, kept.Voices + first, n);
        if (!k || !k->Open || k->Serial != kept.Serial || k->Steps != 1) return false;
        packs[group] = k;
    }
    XPartRender& r = p.Render;
    for (int first = 0, group = 0; first < kept.Count; first += 4, ++group) {
        KeptPack& k = *packs[group];
        const int n = k.N;
        const auto room = int32_t((reinterpret_cast<unsigned char*>(&k) - r.KeptPacks[0]) / kKeptPackBytes);
        kept.Rooms[group] = int8_t(room);
        PackedVoice* s[4];
        for (int i = 0; i < 4; ++i) s[i] = i < n ? k.Voice(i) : k.Voice(0);
        for (int i = 0; i < n; ++i) {
            s[i]->heldVolume = s[i]->v.HeldVolume;
            s[i]->heldVolumeMod = s[i]->v.HeldVolumeMod;
            s[i]->v.KeptIn = &p;
            s[i]->v.KeptLane = room * 4 + i;
        }
        k.OutsHeld = 0;
        if (k.Usual == 0) k.Usual = PackedUsual(s, k.Packed(), n) ? 1 : 2;
    }
    r.KeptWriteBack = WriteBackKeptVoices;
    r.KeptAhead.store(1, std::memory_order_relaxed);
    kept.FrameReady = 1;
    return true;
}

// The part's one-frame call where the last voice pass left every group in a kept pack that goes
// on (XPartRender::KeptFrame): each group's frame as RunGroupsGoOn and KeptPackFrames take it,
// without looking for the groups, their packs or their forms again. What they would look at
// moves only at a touch, a tick, a MIDI tick or a frame rendered elsewhere: the groups' serial
// and touch count and the next tick say none came. The level terms and the forms stand as the
// pass before left them in the packs.
bool KeptPacksFrame(XPatch& p, XVoiceRun& run, uint32_t touches) {
    XPartRender& r = p.Render;
    XRunGroups& kept = r.RunGroups;
    if (!kept.FrameReady || kept.Serial != r.VoiceRunSerial || kept.Touches != touches ||
        kept.LastVoice != p.LastVoice || (kept.NextTick != 0 && kept.NextTick <= 1) || run.Steps != 1)
        return false;
    // A binding under way (its flags stand before its touch) or noise the later lanes would hear
    // leaves the frame to the voice pass, before anything moved.
    int32_t rebind = 0;
    for (int32_t i = 0; i < kept.Count; ++i)
        rebind |= std::atomic_ref<int32_t>(kept.Voices[i]->Bind.Rebind).load(std::memory_order_acquire);
    if (rebind != 0 || QuietLaterNoise(run, 0, 1) == 0) return false;
    // Groups formed anew, or packs whose records were written back since the pass that kept them
    // (KeptAhead 0: at a tick the pass ends with the records current, and a lock's holder writes
    // them back before its work): the packs as KeptPackFrames would take them on, the records
    // marked as lagging again (once, not at every frame). What a holder changes in the records
    // that the packs hold (a rate's new tables bound, a cell written) touches the part, above.
    if ((kept.FrameReady != 1 || r.KeptAhead.load(std::memory_order_relaxed) == 0) &&
        !FindKeptPacks(p, kept)) {
        kept.FrameReady = 0;
        return false;
    }
    const uint32_t serial = ++r.VoiceRunSerial;
    F4::Load(run.InputVector[0]).Store(p.InputVector);
    F4::Load(run.ScaledNoise[0]).Store(r.ScaledNoise);
    for (int l = 0; l < 4; ++l) StoreRelaxed(p.Noise[l], run.Noise[0][l]);
    run.Sounding[0] = int16_t(run.Sounding[0] + kept.Count);
    KeptPack* groups[kKeptPackGroups];
    int count = 0;
    for (int first = 0, group = 0; first < kept.Count; first += 4, ++group) {
        KeptPack& k = KeptPackAt(p, kept.Rooms[group]);
        groups[count++] = &k;
        const int n = k.N;
        if (!k.OutsHeld) {
            PackedVoice* s[4];
            for (int i = 0; i < 4; ++i) s[i] = i < n ? k.Voice(i) : k.Voice(0);
            k.Outs = PackedOuts<PackedVoice>(s, n);
            k.OutsHeld = 1;
        }
        for (int i = 0; i < n; ++i) {
            XVoice& v = k.Outs.s[i]->v;
            if (v.ControlCountdown != 0) --v.ControlCountdown;
            k.Countdown[i] = v.ControlCountdown;
        }
        k.Serial = serial;
    }
    // Two usual packs at a time: a frame alone is one chain of latencies, two overlap.
    for (int g = 0; g < count; ++g) {
        KeptPack& a = *groups[g];
        if (a.Usual == 1 && g + 1 < count && groups[g + 1]->Usual == 1) {
            KeptPack& b = *groups[++g];
            KeptFramePair(a.Outs, a.Packed(), b.Outs, b.Packed(), run);
        } else if (a.Usual == 1) {
            OneFrame<true, true>(a.Outs, a.Packed(), run, 0);
        } else {
            OneFrame<true, false>(a.Outs, a.Packed(), run, 0);
        }
    }
    kept.Serial = serial;
    if (kept.NextTick != 0) --kept.NextTick;
    return true;
}

// The kept pack through the next stretch: the voices' level terms as this run took them. It
// stays kept as KeepPack would keep it: the same voices, ages and steps (KeptPackGoesOn), their
// countdowns on by the stretch.
template <bool OneStep>
int32_t KeptPackFrames(KeptPack& k, XPatch& p, XVoiceRun& run, int32_t from, int32_t count,
                       uint32_t touches) {
    PackedVoice* s[4];
    const int n = k.N;
    for (int i = 0; i < 4; ++i) s[i] = i < n ? k.Voice(i) : k.Voice(0);
    for (int i = 0; i < n; ++i) {
        s[i]->heldVolume = s[i]->v.HeldVolume;
        s[i]->heldVolumeMod = s[i]->v.HeldVolumeMod;
    }
    k.OutsHeld = 0;
    if (k.Usual == 0) k.Usual = PackedUsual(s, k.Packed(), n) ? 1 : 2;
    int32_t done;
    if (count == 1)
        done = k.Usual == 1 ? PackedFrame<OneStep, true>(s, k.Packed(), n, run, from)
                            : PackedFrame<OneStep, false>(s, k.Packed(), n, run, from);
    else
        done = PackedFrames<OneStep>(s, k.Packed(), n, run, from, count, k.Usual == 1);
    for (int i = 0; i < n; ++i) {
        const int32_t countdown = s[i]->v.ControlCountdown;
        k.Countdown[i] = countdown != 0 ? countdown - (done - 1) : 0;
    }
    k.Open = done == count && from + done == run.Frames && done > 0;
    k.Serial = p.Render.VoiceRunSerial;
    k.Touches = touches;
    if (k.Open) {
        // The pack goes on in the next run: the records wait until something reads them
        // (FlushKeptVoices, TakeVoiceLock).
        const auto room =
            int32_t((reinterpret_cast<unsigned char*>(&k) - p.Render.KeptPacks[0]) / kKeptPackBytes);
        for (int i = 0; i < n; ++i) {
            s[i]->v.KeptIn = &p;
            s[i]->v.KeptLane = room * 4 + i;
        }
        p.Render.KeptWriteBack = WriteBackKeptVoices;
        p.Render.KeptFrame = KeptPacksFrame;
        p.Render.KeptAhead.store(1, std::memory_order_relaxed);
        run.KeptRoom = room;
    } else {
        // The frame loop takes the voices on from here.
        KeptWriteBack(k.Packed(), s, n, p);
        for (int i = 0; i < n; ++i) s[i]->v.KeptIn = nullptr;
    }
    return done;
}

template int32_t KeptPackFrames<true>(KeptPack&, XPatch&, XVoiceRun&, int32_t, int32_t, uint32_t);
template int32_t KeptPackFrames<false>(KeptPack&, XPatch&, XVoiceRun&, int32_t, int32_t, uint32_t);

} // namespace mv::chain
