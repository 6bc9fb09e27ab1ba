#pragma once
// The default chain's packed voice (PackedVoice: up to four voices, one a lane, whose later lanes
// are silent) and each voice's own gate, buses and level on its lane (PackedOuts), with the
// frames a pack renders: a stretch, one frame, and the choice of the usual form.
#include <atomic>

#include "engine/dsp/chain/DefaultChainVoice.h"
#include "engine/dsp/chain/LanePacking.h"
#include "engine/dsp/filters/StretchFrames.h"

namespace mv::chain {

// Up to four voices of one part whose lanes past the first are silent (LaterLanesSilent), rendered
// as one: lane n of every vector is the first lane of voice n. The plain form's generators, filter
// and amplifier run once for all of them; then each voice's gate, buses and level take its lane,
// with 0 in the silent lanes, which is what its own run hands them there. So each voice adds the
// same sums, in the voices' order (up to the sign of an exact zero), for a quarter of the work.
// The silent lanes are not rendered: their filters and amplifiers stay at 0 as they would, and
// their oscillators, which nothing hears, rest where they were (no control-rate source reads
// them: kReadsRunState). `n` voices (2..4); lanes past them repeat the first voice, unheard.
// Every stretch leaves the voices' states unpacked in the voices; the pack itself may stay for the
// next run (KeptPack).
using PackedVoice = DefaultChainVoice<true, true>;

// The voices' own gate, buses and level on their lanes of a pack (PlainOut on a lane alone): voice
// n's first-lane gate is lane n of one mask, its share LaneOut(n) on lane n. Lane n of the levels is
// voice n's smoothed level, each lane the step's scalar operations in their order (Leveled);
// Finish hands them back to the voices.
template <class Voice>
struct PackedOuts {
    Voice* s[4];
    int n;
    M4 gate;
    F4 pan[4];
    // Each voice's own terms and output, held here for the stretch: a store through the voice
    // would keep every state of the pack in memory.
    F4 bus12[4], output[4];
    M4 thru[4], sign[4], enable[4];
    F4 held, heldMod, smoothed, smoothing;
    const float* source[4];
    F4 sources; // the level sources as the last step read them
    const int32_t* rebind[4];

    PackedOuts() = default;
    PackedOuts(Voice* const (&voices)[4], int count)
        : s{voices[0], voices[1], voices[2], voices[3]}, n(count) {
        gate = M4(FirstLanes(F4(s[0]->gate.v), F4(s[1]->gate.v), F4(s[2]->gate.v), F4(s[3]->gate.v)).v);
        for (int i = 0; i < 4; ++i) {
            pan[i] = FirstLanes(s[i]->left, s[i]->right, s[i]->left, s[i]->right);
            bus12[i] = s[i]->bus12;
            output[i] = s[i]->output;
            thru[i] = s[i]->thru;
            sign[i] = s[i]->sign;
            enable[i] = s[i]->enable;
        }
        held = F4(s[0]->heldVolume, s[1]->heldVolume, s[2]->heldVolume, s[3]->heldVolume);
        heldMod = F4(s[0]->heldVolumeMod, s[1]->heldVolumeMod, s[2]->heldVolumeMod, s[3]->heldVolumeMod);
        smoothed = F4(s[0]->smoothed, s[1]->smoothed, s[2]->smoothed, s[3]->smoothed);
        // The part's coefficient: every voice took the same.
        smoothing = F4(s[0]->smoothing);
        for (int i = 0; i < 4; ++i) source[i] = s[i]->volumeSource;
        sources = F4::Zero();
        for (int i = 0; i < 4; ++i) rebind[i] = &s[i]->v.Bind.Rebind;
    }

    // Whether a preparation changed the part's ids for any of the voices (Rebinding).
    [[gnu::always_inline]] bool Rebinding() const {
        const auto pending = [](const int32_t* cell) {
            return std::atomic_ref<int32_t>(*const_cast<int32_t*>(cell)).load(std::memory_order_acquire);
        };
        int32_t any = pending(rebind[0]) | pending(rebind[1]);
        if (n > 2) any |= pending(rebind[2]);
        if (n > 3) any |= pending(rebind[3]);
        return any != 0;
    }

    // The frame's level sum on `level`, the voices' sources in their order as the frame's last
    // step read them (Volume).
    [[gnu::always_inline]] float AddVolumes(float level) const {
        alignas(16) float v[4];
        sources.Store(v);
        level += v[0];
        level += v[1];
        if (n > 2) level += v[2];
        if (n > 3) level += v[3];
        return level;
    }

    // The step's sum and each voice's share of the pack's amplifier output, in the voices' order.
    // Keep and Usual: as KernelRunState::PlainOut.
    template <bool Keep = true, bool Usual = false>
    [[gnu::always_inline]] F4 Add(F4 sum, F4 amp) {
        const F4 a = amp & gate;
        sources = F4(LoadRelaxed(*source[0]), LoadRelaxed(*source[1]), LoadRelaxed(*source[2]),
                     LoadRelaxed(*source[3]));
        const F4 level = held * sources * heldMod;
        smoothed = smoothed + (level - smoothed) * smoothing;
        const F4 l = smoothed;
        sum = sum + LaneOut<Keep, Usual>(0, Shuffle<0, 0, 0, 0>(a), Shuffle<0, 0, 0, 0>(l));
        sum = sum + LaneOut<Keep, Usual>(1, Shuffle<1, 1, 1, 1>(a), Shuffle<1, 1, 1, 1>(l));
        if (n > 2) sum = sum + LaneOut<Keep, Usual>(2, Shuffle<2, 2, 2, 2>(a), Shuffle<2, 2, 2, 2>(l));
        if (n > 3) sum = sum + LaneOut<Keep, Usual>(3, Shuffle<3, 3, 3, 3>(a), Shuffle<3, 3, 3, 3>(l));
        return sum;
    }

    // Voice i's PlainOut where the amplifier's output holds a value in its first lane alone: `lane`
    // is that lane, gated, in every lane, pan[i] the first lane's (left, right, left, right) pan
    // gains. Each output lane is the products Buses forms there, without the sums of lanes that
    // hold 0 (up to the sign of an exact zero). `level` is the smoothed level Leveled would reach,
    // in every lane. Keep and Usual: as KernelRunState::PlainOut.
    template <bool Keep = true, bool Usual = false>
    [[gnu::always_inline]] F4 LaneOut(int i, F4 lane, F4 level) {
        const F4 out = lane * pan[i] * bus12[i];
        if constexpr (Keep) output[i] = out;
        const F4 gain = Usual ? level : Select(thru[i], F4(1.0f), level);
        return ((out ^ sign[i]) * gain) & enable[i];
    }

    // Each voice's smoothed level and output back to it.
    void Finish() const {
        alignas(16) float levels[4];
        smoothed.Store(levels);
        for (int i = 0; i < n; ++i) {
            s[i]->smoothed = levels[i];
            s[i]->output = output[i];
        }
    }
};

// Aux: as DefaultChainVoice::Generators.
template <bool OneStep, bool Usual, bool Aux = true>
int32_t PackedFrames(PackedVoice* const (&s)[4], PackedVoice& packed, int n, XVoiceRun& run, int32_t from,
                     int32_t count) {
    const int steps = OneStep ? 1 : run.Steps;
    PackedOuts<PackedVoice> outs(s, n);
    const int32_t done = StretchFrames(
        count, [&] { return outs.Rebinding(); },
        [&](int32_t done, auto keep) __attribute__((always_inline)) {
            constexpr bool Keep = decltype(keep)::value;
            const int32_t frame = from + done;
            const F4 noise = Broadcast0(F4::Load(run.ScaledNoise[frame]));
            for (int step = 0; step < steps; ++step) {
                const F4 amp =
                    packed.PlainFilter<Usual, Keep>(packed.template Generators<Keep, Usual, Aux>(), noise);
                outs.template Add<Keep, Usual>(F4::Load(run.Sums[frame][step]), amp)
                    .Store(run.Sums[frame][step]);
            }
            run.LevelSums[frame] = outs.AddVolumes(run.LevelSums[frame]);
        });
    outs.Finish();
    return done;
}
// One frame of a pack, its voices' own terms and outputs in `outs` (PackedOuts): without a loop,
// none of the pack's states held for later frames.
template <bool OneStep, bool Usual>
[[gnu::always_inline]] inline void OneFrame(PackedOuts<PackedVoice>& outs, PackedVoice& packed,
                                            XVoiceRun& run, int32_t frame) {
    const int steps = OneStep ? 1 : run.Steps;
    const F4 noise = Broadcast0(F4::Load(run.ScaledNoise[frame]));
    for (int step = 0; step < steps; ++step) {
        const F4 amp = packed.PlainFilter<Usual, true>(packed.Generators<true, Usual>(), noise);
        outs.template Add<true, Usual>(F4::Load(run.Sums[frame][step]), amp).Store(run.Sums[frame][step]);
    }
    run.LevelSums[frame] = outs.AddVolumes(run.LevelSums[frame]);
    outs.Finish();
}

// A stretch of one frame (the host's shortest blocks on a kept pack): the voices' terms go from
// their records into the frame.
template <bool OneStep, bool Usual>
int32_t PackedFrame(PackedVoice* const (&s)[4], PackedVoice& packed, int n, XVoiceRun& run, int32_t frame) {
    PackedOuts<PackedVoice> outs(s, n);
    if (outs.Rebinding()) return 0;
    OneFrame<OneStep, Usual>(outs, packed, run, frame);
    return 1;
}

// Whether the pack's stretches take the usual form: each voice's level takes its own mask of the
// lanes that pass it by.
bool PackedUsual(PackedVoice* const (&s)[4], const PackedVoice& packed, int n);
template <bool OneStep>
int32_t PackedFrames(PackedVoice* const (&s)[4], PackedVoice& packed, int n, XVoiceRun& run, int32_t from,
                     int32_t count, bool usual) {
    // Mutes that pass every lane are the usual form's: an unheard aux oscillator takes the other.
    return usual             ? PackedFrames<OneStep, true>(s, packed, n, run, from, count)
           : packed.auxHeard ? PackedFrames<OneStep, false>(s, packed, n, run, from, count)
                             : PackedFrames<OneStep, false, false>(s, packed, n, run, from, count);
}

} // namespace mv::chain
