#pragma once
// Packs kept from one run to the next (KeptPack) in the part's rooms for them, and the calls
// that find, take on, keep and write back such packs. A kept pack's voices' records lag while it
// goes on: WriteBackKeptVoices brings them up to date before anything else reads them.
#include <new>
#include <type_traits>

#include "engine/dsp/chain/PackedVoices.h"

namespace mv::chain {

// A packed group kept from one run to the next, in the part's room for it: with blocks shorter
// than the control rate a stretch ends at every run's end, and loading, checking and packing the
// voices anew for each would cost more than the frames. The pack goes on in the next run where
// nothing could have changed what it holds: the same voices in the same order at the run's first
// frame, no tick, binding or MIDI tick of theirs since, no note, cell write, voice request or
// preparation of the part (XPartRender::VoiceTouches) and no frame of theirs rendered elsewhere
// (XPartRender::VoiceRunSerial).
struct KeptPack {
    XVoice* Voices[4];
    int32_t N;
    int32_t Open; // the last stretch ran to its run's end in the run of Serial
    uint32_t Serial;
    uint32_t Touches;
    int32_t Steps;
    int32_t Countdown[4]; // each voice's control countdown after the stretch
    int32_t Age[4];
    // The frame after the last stretch of a fresh or continued pack (ContinuedPackFrames), in the
    // run of NextSerial; -1: none.
    int32_t Next;
    uint32_t NextSerial;
    // Whether its stretches take the usual form (PackedFrames), once a stretch asked: 1 yes, 2 no,
    // 0 not asked since it was packed. Neither the plain form nor a tick moves what decides it (the
    // part's cells, the binding's curve, the note's zone and the mixer's resting DC state), and
    // the pack goes on only where nothing touched the part.
    int32_t Usual;
    PackedVoice::CurveStability Stability[4]; // each voice's, as the group was packed
    // The voices' own terms and outputs as the part's one-frame calls carry them from frame to
    // frame (KeptPacksFrame): gathered from the voices at the first call, handed back at each.
    // OutsHeld 0: not gathered since anything else rendered, packed or took on the voices.
    int32_t OutsHeld;
    PackedOuts<PackedVoice> Outs;
    alignas(PackedVoice) unsigned char Bytes[4][sizeof(PackedVoice)];

    PackedVoice* Voice(int i) { return std::launder(reinterpret_cast<PackedVoice*>(Bytes[i])); }
    // The first voice's room holds the pack (WaveSawKernelAPackedFrames).
    PackedVoice& Packed() { return *Voice(0); }
};
static_assert(sizeof(KeptPack) <= kKeptPackBytes && alignof(KeptPack) <= 16);
static_assert(std::is_trivially_destructible_v<PackedVoice>);

inline KeptPack& KeptPackAt(XPatch& p, int i) {
    return *std::launder(reinterpret_cast<KeptPack*>(p.Render.KeptPacks[i]));
}

// The kept pack of these voices, or none.
KeptPack* KeptPackOf(XPatch& p, XVoice* const* voices, int n);

// Room to keep the voices' pack in: their own, else one that no group took in this run.
KeptPack* KeptPackRoom(XPatch& p, XVoice* const* voices, int n);

// Whether the kept pack goes on at frame `from` of this run (see KeptPack).
bool KeptPackGoesOn(const KeptPack& k, const XPatch& p, const XVoiceRun& run, int32_t from);

// The packed voices' states back to them after a fresh pack's stretch (see KeptPacks.cpp).
void PackedFinish(const PackedVoice& packed, PackedVoice* const (&s)[4], int n, const XPatch& p);

// After a stretch in the kept room: whether and how the pack stays for the next run.
// `usual`: KeptPack::Usual as the stretch asked it.
void KeepPack(KeptPack& k, XVoice* const* voices, int n, const XPatch& p, const XVoiceRun& run,
              uint32_t touches, int32_t from, int32_t done, int32_t count, int32_t usual);

// Whether the group's pack goes on at frame `from` from the stretch before in this run: nothing
// but the frame heads ran since (the frame loop renders a voice's frames in order, so no other
// form took these voices' frames from there on), and nothing touched the part. A run's first frame
// goes on likewise from the run before where that stretch ran to its end (Open) and the voices
// rendered nowhere between (the serials follow): packing anew at every run's first tick cost a
// fresh pack on a quarter of the ticks.
bool PackContinues(const KeptPack& k, const XPatch& p, const XVoiceRun& run, int32_t from, uint32_t touches);

// Voice v's record from the kept pack that holds it (XVoice::KeptIn): its lane of what the pack
// moved. Without a voice, every bound voice of the part whose record lags, a pack's run of such
// voices at once. Only the voices looked at are read: a pack may name voices gone since.
void WriteBackKeptVoices(XPatch& p, XVoice* v);

// The kept pack through the next stretch: the voices' level terms as this run took them. It
// stays kept as KeepPack would keep it: the same voices, ages and steps (KeptPackGoesOn), their
// countdowns on by the stretch.
template <bool OneStep>
int32_t KeptPackFrames(KeptPack& k, XPatch& p, XVoiceRun& run, int32_t from, int32_t count, uint32_t touches);

} // namespace mv::chain
