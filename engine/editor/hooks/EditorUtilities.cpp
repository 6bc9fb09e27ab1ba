/*
 * Copies one oscillator or filter block of a patch onto its counterpart and redirects the routing
 * that pointed at it. Each copy runs in the same order: the per-lane fields first, then the modes,
 * then the id remaps, which must see the copied inputs. Two kinds of id are moved, modulation
 * destinations and signal sources, through tables of id pairs that serve both directions: First to
 * Second towards the aux oscillators or filter B, Second to First on the way back. The work is
 * done in place on the caller's patch, with no locking and no way to report failure.
 */
#include "engine/editor/hooks/EditorUtilities.h"

#include "engine/patch/XPatch.h"

#include <array>
#include <vector>

namespace mv {

namespace {

struct XIdRange {
    int32_t First, Last, To;
};

std::vector<XIdPair> expand(std::initializer_list<XIdRange> ranges) {
    std::vector<XIdPair> pairs;
    // Both ends of a range are included: {9, 12, 407} becomes 9 to 407, 10 to 408, 11 to 409 and
    // 12 to 410. The order of the ranges is kept, and remap depends on it.
    for (const XIdRange& r : ranges)
        for (int32_t i = r.First; i <= r.Last; ++i) pairs.push_back({i, r.To + (i - r.First)});
    return pairs;
}

// Moves one id along the pairs, each pair seeing what the earlier ones wrote.
int32_t remap(int32_t v, std::span<const XIdPair> pairs, bool back, int32_t bias) {
    for (const XIdPair& pair : pairs) {
        // The bias is added to both sides, so the same tables serve cells that hold ids at an
        // offset: with 512, the pair 1 to 5 turns 513 into 517.
        const int32_t from = (back ? pair.Second : pair.First) + bias;
        // There is no break after a hit, so a later pair may match the new value and move it on.
        // An id already on the target side stays, as this is a move and not a swap.
        if (v == from) v = (back ? pair.First : pair.Second) + bias;
    }
    return v;
}

template <size_t N>
void remapCells(int32_t (&cells)[N], std::span<const XIdPair> pairs, bool back, int32_t bias) {
    for (int32_t& v : cells) v = remap(v, pairs, back, bias);
}
template <size_t N, size_t M>
void remapCells(int32_t (&cells)[N][M], std::span<const XIdPair> pairs, bool back, int32_t bias) {
    for (auto& row : cells) remapCells(row, pairs, back, bias);
}

constexpr int32_t kModSourceSignalBias = 512; // a signal source as modulation source

} // namespace

std::span<const XIdPair> OscillatorDestinationPairs() {
    // Built on the first call and kept until the process ends, so the returned span stays valid.
    // No id is both a start and a target in these ranges, so one pass moves an id at most once in
    // either direction.
    static const std::vector<XIdPair> pairs = expand({{1, 4, 17},
                                                      {9, 12, 407},
                                                      {13, 16, 21},
                                                      {69, 72, 411},
                                                      {73, 76, 423},
                                                      {77, 80, 439},
                                                      {81, 84, 455},
                                                      {121, 128, 129},
                                                      {371, 382, 427},
                                                      {387, 398, 443},
                                                      {403, 406, 459},
                                                      {609, 612, 613},
                                                      {793, 796, 797},
                                                      {817, 820, 821},
                                                      {1279, 1282, 1283}});
    return pairs;
}

std::span<const XIdPair> OscillatorSourcePairs() {
    // Ids 86..89 share the targets 5..8 with 1..4. On the way back the range listed first wins: 5
    // becomes 1, and the later pair 86 to 5 no longer finds a 5.
    static const std::vector<XIdPair> pairs = expand({{1, 4, 5}, {66, 69, 70}, {86, 89, 5}});
    return pairs;
}

std::span<const XIdPair> FilterDestinationPairs() {
    static const std::vector<XIdPair> pairs =
        expand({{25, 36, 45}, {585, 588, 589}, {617, 620, 621}, {1214, 1215, 1216}});
    return pairs;
}

std::span<const XIdPair> FilterSourcePairs() {
    static const std::vector<XIdPair> pairs = expand({{29, 32, 33}});
    return pairs;
}

void RemapModDestinations(XPatch& p, std::span<const XIdPair> pairs, bool back) {
    remapCells(p.ModDest, pairs, back, 0);
    remapCells(p.ModDest2, pairs, back, 0);
    remapCells(p.MidiModDest, pairs, back, 0);
    remapCells(p.MidiModDest2, pairs, back, 0);
    remapCells(p.NoteModDest, pairs, back, 0);
    remapCells(p.NoteModDest2, pairs, back, 0);
    remapCells(p.OffModDest, pairs, back, 0);
    remapCells(p.OffModDest2, pairs, back, 0);
}

void RemapModSources(XPatch& p, std::span<const XIdPair> pairs, uint32_t flags, bool back) {
    // The flags let a copy leave out the inputs of the block it reads from, so that block keeps
    // its own routing while the fresh copy is redirected.
    if (flags & 1) remapCells(p.OscFMInput1, pairs, back, 0), remapCells(p.OscFMInput2, pairs, back, 0);
    if (flags & 2) remapCells(p.AuxOscFMInput1, pairs, back, 0), remapCells(p.AuxOscFMInput2, pairs, back, 0);
    if (flags & 4) remapCells(p.FilterFMInput, pairs, back, 0), remapCells(p.FilterSideInput, pairs, back, 0);
    if (flags & 8)
        remapCells(p.AuxFilterFMInput, pairs, back, 0), remapCells(p.AuxFilterSideInput, pairs, back, 0);
    remapCells(p.OPFMInput1, pairs, back, 0);
    remapCells(p.OPFMInput2, pairs, back, 0);
    remapCells(p.RingModInput1, pairs, back, 0);
    remapCells(p.RingModInput2, pairs, back, 0);
    remapCells(p.MixerInput1, pairs, back, 0);
    remapCells(p.MixerInput2, pairs, back, 0);
    remapCells(p.MixerInput3, pairs, back, 0);
    remapCells(p.MixerInput4, pairs, back, 0);
    remapCells(p.CombFMInput, pairs, back, 0);
    remapCells(p.CombSideInput, pairs, back, 0);
    remapCells(p.PostFilterInput, pairs, back, 0);
    remapCells(p.SyncModSource, pairs, back, 0);
    const int32_t b = kModSourceSignalBias;
    // These cells hold signal ids raised by 512. A plain 1 here is not a signal id and matches no
    // pair, as the lowest biased id is above 512.
    remapCells(p.ModifierSource1, pairs, back, b);
    remapCells(p.ModifierSource2, pairs, back, b);
    remapCells(p.ModSource, pairs, back, b);
    remapCells(p.MidiModSource, pairs, back, b);
    remapCells(p.NoteModSource, pairs, back, b);
    remapCells(p.OffModSource, pairs, back, b);
}

// Several main modes fold into one aux mode, so a round trip can end elsewhere: 5 becomes 2 and
// returns as 1. Modes 32..35 are the same on both sides, and an unlisted mode gives 0.
int32_t AuxOscModeForOscMode(int32_t m) {
    switch (m) {
    case 1:
    case 2:
    case 5:
    case 6:
    case 9:
    case 37:
        return 2; // Saw/Wave
    case 3:
    case 4:
    case 7:
    case 8:
    case 36:
        return 3; // Saw/Wave+P/R
    case 10:
        return 1; // Sine/Wave
    case 32:
    case 33:
    case 34:
    case 35:
        return m;
    default:
        return 0;
    }
}

int32_t OscModeForAuxOscMode(int32_t m) {
    switch (m) {
    case 1:
        return 10; // Sine/Wave
    case 2:
    case 4:
    case 6:
    case 8:
    case 37:
        return 1; // Wave
    case 3:
    case 7:
    case 36:
        return 3; // Wave+P/R
    case 32:
    case 33:
    case 34:
    case 35:
        return m;
    default:
        return 0;
    }
}

// The fields the two oscillator blocks share, as (main, aux): most under the same name, the main
// wave's under the aux saw's, and the super oscillators'.
// clang-format off
#define MV_OSC_TWIN_FIELDS(X)                                                                                \
    X(OscPhaseLocked, AuxOscPhaseLocked) X(OscPitchExp, AuxOscPitchExp) X(OscQuantize, AuxOscQuantize)       \
    X(OscMute, AuxOscMute) X(OscSemitone, AuxOscSemitone) X(OscTranspose, AuxOscTranspose)                    \
    X(OscDetune, AuxOscDetune) X(OscFixedFreq, AuxOscFixedFreq) X(OscRange, AuxOscRange)                      \
    X(OscCenter, AuxOscCenter) X(OscTracking, AuxOscTracking) X(OscRatio, AuxOscRatio)                        \
    X(OscInterpolate, AuxOscInterpolate) X(OscPW, AuxOscPW) X(OscStartPhase, AuxOscStartPhase)                \
    X(OscFMLevel1, AuxOscFMLevel1) X(OscFMLevel2, AuxOscFMLevel2) X(OscSync, AuxOscSync)                      \
    X(OscLevel, AuxOscLevel) X(OscSkew, AuxOscSkew) X(OscPulseLevel, AuxOscPulseLevel)                        \
    X(OscPulseShape, AuxOscPulseShape) X(OscPulseSigma1, AuxOscPulseSigma1)                                   \
    X(OscPulseSigma2, AuxOscPulseSigma2) X(OscPulseStartLevel, AuxOscPulseStartLevel)                         \
    X(OscRampLevel, AuxOscRampLevel) X(OscRampShape, AuxOscRampShape)                                         \
    X(OscRampStartLevel, AuxOscRampStartLevel) X(OscFMInput1, AuxOscFMInput1) X(OscFMInput2, AuxOscFMInput2)  \
    X(OscWaveLevel, AuxOscSawLevel) X(OscWaveShape, AuxOscSawShape) X(OscWaveSigma1, AuxOscSawSigma1)         \
    X(OscWaveSigma2, AuxOscSawSigma2) X(OscWaveStartLevel, AuxOscSawStartLevel)                               \
    X(SuperOscSaws, AuxSuperOscSaws) X(SuperOscType, AuxSuperOscType) X(SuperOscLevel, AuxSuperOscLevel)      \
    X(SuperOscTune, AuxSuperOscTune)
// clang-format on

void CopyOscillatorsToAux(XPatch& p) {
    for (int l = 0; l < kLanes; ++l) {
        p.AuxOscWaveform[l] = 0;
        p.AuxOscOvertone[l] = 1;
// MV_COPY is defined anew for each direction, so one list of pairs drives both copies; a field
// added to the list is copied both ways.
#define MV_COPY(main, aux) p.aux[l] = p.main[l];
        MV_OSC_TWIN_FIELDS(MV_COPY)
#undef MV_COPY
        // Sync masters 1..4 are the oscillators, 5..8 the aux oscillators.
        const int32_t master = p.OscSyncMaster[l];
        // Master 2 becomes 6, so a lane synced to a main oscillator follows that oscillator's
        // copy; other values, such as 0 or 5..8, are kept.
        p.AuxOscSyncMaster[l] = master >= 1 && master <= 4 ? master + 4 : master;
        int32_t& dest = p.SyncModDest[l];
        // Sync destinations have their own numbering, which the pair tables do not cover: 1..4
        // move to 5..8 and 9..12 to 13..16, so 10 becomes 14.
        if ((dest >= 1 && dest <= 4) || (dest >= 9 && dest <= 12)) dest += 4;
    }
    // Must run before the next line clears OscMode, from which the aux mode is derived.
    p.AuxOscMode = AuxOscModeForOscMode(p.OscMode);
    p.OscMode = 0;
    RemapModDestinations(p, OscillatorDestinationPairs(), false);
    // Bit 0 is clear: the main oscillators' own FM inputs keep their ids, while the copies just
    // made in the aux fields are remapped.
    RemapModSources(p, OscillatorSourcePairs(), 0b1110, false);
}

void CopyAuxToOscillators(XPatch& p) {
    for (int l = 0; l < kLanes; ++l) {
        p.OscWaveform[l] = 0;
        p.OscUndertone[l] = 1.0f;
        p.OscOvertone[l] = 1023.0f;
#define MV_COPY(main, aux) p.main[l] = p.aux[l];
        MV_OSC_TWIN_FIELDS(MV_COPY)
#undef MV_COPY
        const int32_t master = p.AuxOscSyncMaster[l];
        p.OscSyncMaster[l] = master >= 5 && master <= 8 ? master - 4 : master;
        int32_t& dest = p.SyncModDest[l];
        if ((dest >= 5 && dest <= 8) || (dest >= 13 && dest <= 16)) dest -= 4;
    }
    p.OscMode = OscModeForAuxOscMode(p.AuxOscMode);
    p.AuxOscMode = 0;
    RemapModDestinations(p, OscillatorDestinationPairs(), true);
    // Bit 1 is clear this time, which leaves the aux oscillators' FM inputs alone.
    RemapModSources(p, OscillatorSourcePairs(), 0b1101, true);
}

#undef MV_OSC_TWIN_FIELDS

// The keys both filter blocks have under the same name.
// clang-format off
#define MV_FILTER_SHARED_KEYS(X)                                                                             \
    X(Cutoff) X(Reso) X(Gain) X(ModAmount) X(Mix) X(Tune) X(Velocity) X(Negative) X(Declick) X(Range)       \
    X(Center) X(Tracking) X(Chain) X(FMInput) X(FMLevel) X(SideInput) X(SideLevel)
// clang-format on

void CopyFilterAToB(XPatch& p) {
    for (int l = 0; l < kLanes; ++l) {
#define MV_COPY(k) p.Filter##k[l] = p.AuxFilter##k[l];
        MV_FILTER_SHARED_KEYS(MV_COPY)
#undef MV_COPY
        const float low = p.AuxFilterLow[l], high = p.AuxFilterHigh[l], band = p.AuxFilterBand[l];
        // The mix levels choose the type in this order: low with high 10, low 0, high 4, band 8,
        // none 256. Signs are not looked at, and band counts only when low and high are both zero.
        int32_t t = low != 0 && high != 0 ? 10 : low != 0 ? 0 : high != 0 ? 4 : band != 0 ? 8 : 256;
        // With no 24 level the type moves to its 12 variant. Below 8 that lies 2 further, so 0
        // becomes 2 and 4 becomes 6; after that it is the next number, so 8 becomes 9 and 10
        // becomes 11.
        if (p.AuxFilter24Level[l] == 0) t += t < 8 ? 2 : 1;
        // A zero in AuxFilterBypass overrides the type found above with 256; CopyFilterBToA writes
        // that zero back for 256.
        if (p.AuxFilterBypass[l] == 0) {
            t = 256;
            p.FilterPostFeed[l] = -1;
        } else {
            p.FilterPostFeed[l] = 0;
        }
        p.FilterLevel[l] = p.AuxFilter24Level[l] + p.AuxFilter12Level[l];
        p.FilterType[l] = t;
    }
    p.AuxFilterMode = 0;
    RemapModDestinations(p, FilterDestinationPairs(), false);
    // Bit 3 is clear, so filter A's own inputs stay as they are; bit 2 redirects the ones copied
    // to filter B.
    RemapModSources(p, FilterSourcePairs(), 0b0111, false);
}

void CopyFilterBToA(XPatch& p) {
    for (int l = 0; l < kLanes; ++l) {
#define MV_COPY(k) p.AuxFilter##k[l] = p.Filter##k[l];
        MV_FILTER_SHARED_KEYS(MV_COPY)
#undef MV_COPY
        const int32_t t = p.FilterType[l];
        float low = 0, high = 0, band = 0, w12 = 0, w24 = 0;
        // Several types share a row, so a round trip returns the lowest of them: with a non-zero
        // level, 1 and 14 come back as 0 and 5 as 4. Types without a row leave all mix and slope
        // levels at 0.
        switch (t) {
        case 0:
        case 1:
        case 14:
            low = 1, w24 = 1;
            break;
        case 2:
        case 3:
            low = 1, w12 = 1;
            break;
        case 4:
        case 5:
            high = 1, w24 = 1;
            break;
        case 6:
        case 7:
            high = 1, w12 = 1;
            break;
        case 8:
            band = 1, w24 = 1;
            break;
        case 9:
            band = 1, w12 = 1;
            break;
        case 10:
            low = 1, high = 1, w24 = 1;
            break;
        case 11:
            low = 1, high = 1, w12 = 1;
            break;
        case 12:
        case 13:
            low = 1, high = -1, w12 = 1;
            break;
        default:
            break;
        }
        p.AuxFilterLow[l] = low;
        p.AuxFilterHigh[l] = high;
        p.AuxFilterBand[l] = band;
        p.AuxFilter12Level[l] = w12 * p.FilterLevel[l];
        p.AuxFilter24Level[l] = w24 * p.FilterLevel[l];
        p.AuxFilterBypass[l] = t == 256 ? 0 : -1;
    }
    p.AuxFilterMode = 1;
    p.FilterMode = 0;
    RemapModDestinations(p, FilterDestinationPairs(), true);
    // Bit 2 is clear, so filter B's own inputs keep their ids and filter A's copies are remapped.
    RemapModSources(p, FilterSourcePairs(), 0b1011, true);
}

#undef MV_FILTER_SHARED_KEYS

} // namespace mv
