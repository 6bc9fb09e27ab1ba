/*
 * Turns values from older patch files into their current meaning. XVersionGates::Of compares the
 * version once, and RenumberId then moves one id through the gates by its kind, oldest first, so a
 * later gate works on the ids an earlier one left. The Upgrade functions change a whole XPatch in
 * place. The two for the interim layouts share UpgradeInterimLane and the id tables and must run
 * once only, as a translated id would be moved again: source 5 becomes 9, and 9 would become 17.
 */
#include "engine/patchfiles/PatchUpgrades.h"

#include "engine/patchfiles/TReadPatchFile.h"

namespace mv {
namespace {

constexpr int32_t kConstant = 0xFFFF; // ids without a place in the current spaces
constexpr int32_t kNoCurve = 2751;    // the curve and shape id that names nothing

// Steps that add Add when the value is at least From (unsigned ids).
uint32_t AddFrom(uint32_t v, uint32_t from, uint32_t add) {
    return v >= from ? v + add : v;
}

// The first two tests look at the file's id, the third at the shifted one: 168 becomes 248, 284
// and then 362. The 2.0.7 step adds 884 and gives 1246.
uint32_t OscWaveform(uint32_t v, const XVersionGates& g) {
    if (g.UpTo200) {
        const uint32_t start = v;
        if (start > 59) v += 80;
        if (start > 167) v += 36;
        if (v > 253) v += 78;
    }
    if (g.Before207) v = AddFrom(v, 139, 884);
    // 1023 is 139 + 884, so ids the step above has moved are left alone, while 50 becomes 61.
    if (g.Before208 && v >= 35 && v < 1023) v += 11;
    return v;
}

uint32_t AuxWaveform(uint32_t v, const XVersionGates& g) {
    if (g.UpTo200) v = AddFrom(AddFrom(v, 748, 36), 834, 78);
    if (g.Before207) v = AddFrom(v, 720, 1328);
    return v;
}

// Signed ids that move by a fixed step; a file may hold any 32-bit value, so the step wraps.
int32_t Moved(int32_t v, int32_t step) {
    return int32_t(uint32_t(v) + uint32_t(step));
}

int32_t OutsideSources(int32_t v) {
    return v >= 640 && v < 7000 ? kConstant : v;
}

int32_t SignalSource(int32_t v, const XVersionGates& g) {
    // Both tests read the old id, so 25 becomes 29 and 33 becomes 41. The next step sees the new
    // id: 43 becomes 51, which is over 50 and ends as 129.
    if (g.Before120) v = Moved(v, (v >= 25 ? 4 : 0) + (v >= 33 ? 4 : 0));
    if (g.UpTo200 && v > 50) v = Moved(v, 78);
    return OutsideSources(v);
}

int32_t ModSource(int32_t v, const XVersionGates& g) {
    if (g.Before120 && v >= 120) v = Moved(v, 392);
    // The upper bound keeps the constant id 65535 where it is. Id 205 becomes 513, while 332
    // becomes 640 and is then sent to the constant id.
    if (g.UpTo200 && v > 204 && v < 65535) v += 308;
    return OutsideSources(v);
}

int32_t ModDest(int32_t v, const XVersionGates& g) {
    if (g.Before120 && v >= 330) v = kConstant;
    return v > 1799 ? kConstant : v;
}

int32_t FxModDest(int32_t v, const XVersionGates& g) {
    if (g.Before120) v = Moved(v, (v >= 8 ? 1 : 0) + (v >= 23 ? 1 : 0));
    return v;
}

// Each bound is checked in the numbering of its own step, before the shift, and an id past it ends
// there as kNoCurve. In a 2.0.0 file 823 becomes 859, then 937, then 2240.
uint32_t EnvCurve(uint32_t v, const XVersionGates& g) {
    if (g.Before200 && v >= 22) return kNoCurve;
    if (g.UpTo200) {
        if (v >= 1026) return kNoCurve;
        v = AddFrom(AddFrom(v, 773, 36), 859, 78);
    }
    if (g.Before207) {
        if (v >= 1448) return kNoCurve;
        v = AddFrom(v, 745, 1303);
    }
    return v;
}

uint32_t LfoShape(uint32_t v, const XVersionGates& g) {
    if (g.Before200) {
        // The highest id kept here, 741, becomes 743, just below the first ids the later steps
        // move (772 and 744).
        if (v >= 742) return kNoCurve;
        v = AddFrom(v, 25, 2);
    }
    if (g.UpTo200) {
        if (v >= 1025) return kNoCurve;
        v = AddFrom(AddFrom(v, 772, 36), 858, 78);
    }
    if (g.Before207) {
        if (v >= 1447) return kNoCurve;
        v = AddFrom(v, 744, 1304);
    }
    return v;
}

uint32_t ShaperCurve(uint32_t v, const XVersionGates& g) {
    if (g.Before200) v = AddFrom(v, 23, 1);
    if (g.UpTo200) v = AddFrom(v, 744, 1304);
    return v;
}

// old ids First..Last become First + Delta .. Last + Delta
struct XIdRange {
    int32_t First, Last, Delta;
};

constexpr XIdRange kLegacyModSources[] = {
    {1, 4, 0}, {5, 8, 4}, {9, 28, 8}, {29, 30, 9}, {31, 46, 21}, {47, 62, 266}, {63, 63, 449},
};

// The ranges cover 1 to 80 without gap or overlap, so LegacyModDest finds one for every id its
// first checks let through.
constexpr XIdRange kLegacyModDests[] = {
    {1, 8, 16},    {9, 12, 462},  {13, 36, 32},  {37, 40, 72},  {41, 44, 116},  {45, 48, 120},
    {49, 60, 358}, {61, 72, 366}, {73, 74, 256}, {75, 78, 506}, {79, 80, 1137},
};

// Must run once per value: 5 becomes 8, and a second run would take that 8 for the old type and
// make it 256.
void UpgradeFilterType(int32_t& type) {
    switch (type) {
    case 5:
        type = 8;
        break;
    case 6:
        type = 11;
        break;
    case 7:
        type = 14;
        break;
    case 8:
        type = 256;
        break;
    default:
        break;
    }
}

// The part both interim upgrades share, for lane l (0..3).
void UpgradeInterimLane(XPatch& p, int l, bool superLayout) {
    UpgradeFilterType(p.FilterType[l]);
    p.FilterMix[l] = 1.0f;
    p.AmplifierLevel[l] = 1.0f;
    // Envelope point 4 moves to point 8.
    p.EnvTime[8][l] = p.EnvTime[4][l];
    // Point 4 is reset only after its value was copied, here and in the pairs below, or point 8
    // would take the reset value.
    p.EnvTime[4][l] = 0.0f;
    p.EnvLevel[8][l] = p.EnvLevel[4][l];
    p.EnvLevel[4][l] = 0.0f;
    p.EnvCurve[8][l] = p.EnvCurve[4][l];
    p.EnvCurve[4][l] = 5;
    p.EnvStep[8][l] = p.EnvStep[4][l];
    p.EnvStep[4][l] = 1;
    // The first route of each group of the main and MIDI matrices.
    for (int g = 0; g < 4; ++g) {
        p.ModSource[g][l] = LegacyModSource(p.ModSource[g][l]);
        p.ModDest[g][l] = LegacyModDest(p.ModDest[g][l], superLayout);
        p.MidiModSource[g][l] = LegacyModSource(p.MidiModSource[g][l]);
        p.MidiModDest[g][l] = LegacyModDest(p.MidiModDest[g][l], superLayout);
    }
    // Both flags belong to the whole patch, so one lane with an amount is enough to set them. A
    // NaN counts as an amount, as it is not equal to 0.
    if (!(p.AuxOscModAmount[l] == 0.0f)) p.AuxOscDirectMod = 1;
    if (!(p.FilterModAmount[l] == 0.0f)) p.FilterDirectMod = 1;
}

void InterimCommonModes(XPatch& p) {
    p.BalancerMode = 1;
    p.NoiseMode = 1;
    p.ControlRate = 8;
    for (float& x : p.DelayLowPass) x = 1.0f; // main and aux delay, both channels
}

} // namespace

// The gates nest: a version that sets one also sets those after it. 2.0.0 sets UpTo200, Before207
// and Before208.
XVersionGates XVersionGates::Of(std::string_view version) {
    XVersionGates g;
    g.Before120 = version < "1.2.0";
    g.Before200 = version < "2.0.0";
    g.UpTo200 = version <= "2.0.0";
    g.Before207 = version < "2.0.7";
    g.Before208 = version < "2.0.8";
    return g;
}

int32_t RenumberId(XRenumber kind, int32_t value, const XVersionGates& g) {
    const uint32_t u = static_cast<uint32_t>(value);
    switch (kind) {
    case XRenumber::None:
        return value;
    case XRenumber::OscWaveform:
        return int32_t(OscWaveform(u, g));
    case XRenumber::AuxWaveform:
        return int32_t(AuxWaveform(u, g));
    case XRenumber::SignalSource:
        return SignalSource(value, g);
    case XRenumber::ModSource:
        return ModSource(value, g);
    case XRenumber::ModDest:
        return ModDest(value, g);
    case XRenumber::FXModDest:
        return FxModDest(value, g);
    case XRenumber::ModCurve:
        return g.Before207 ? int32_t(AddFrom(u, 760, 1288)) : value;
    case XRenumber::EnvCurve:
        return int32_t(EnvCurve(u, g));
    case XRenumber::LfoShape:
        return int32_t(LfoShape(u, g));
    case XRenumber::ShaperCurve:
        return int32_t(ShaperCurve(u, g));
    case XRenumber::FxShape:
        return g.Before200 ? int32_t(AddFrom(u, 25, 2)) : value;
    }
    return value;
}

std::string SortableBuild(std::string_view build) {
    // Year first makes an ordinal comparison follow the date. The padding keeps substr from
    // throwing on a short text.
    std::string b(build);
    while (b.size() < 12) b += '0';
    return b.substr(6, 4) + "." + b.substr(3, 2) + "." + b.substr(0, 2) + "/" + b.substr(11, 1);
}

void ApplyOldModuleSettings(XPatch& p) {
    p.OscMode = 4;
    p.AuxOscMode = 1;
    p.MixerMode = 1;
    p.VectorMode = 0;
    p.BalancerMode = 0;
    p.NoiseMode = 1;
    p.OscFMMode = 1;
    p.AuxOscFMMode = 1;
    p.RingModMode = 1;
    p.CombMode = 0;
    p.MorphFilterMode = 0;
    p.AuxFilterMode = 1;
    p.FilterMode = 1;
    p.AuxFilterType = 0;
    p.FilterModeFlags[0] = 1; // transistor
    p.FilterModeFlags[1] = 0; // diode
    p.DriverMode = 1;
    p.ShaperMode = 1;
    p.CompressorMode = 0;
    p.OperatorMode = 0;
    p.OperatorAlgorithm = 0;
}

void UpgradeReverb(XPatch& p, const XVersionGates& g, std::string_view sortableBuild) {
    if (g.Before207) {
        for (int k = 0; k < 4; ++k) {
            // The feedback takes the old diffuse value before that is set to 1: 0.8 with a diffuse
            // of 0.5 becomes 0.4. A second run would only multiply by 1.
            p.ReverbFeedback[k] = p.ReverbDiffuse[k] * p.ReverbFeedback[k];
            p.ReverbDiffuse[k] = 1.0f;
        }
    }
    if (sortableBuild < "2015.09.16/1")
        for (float& s : p.ReverbSmooth)
            if (s < 0.999f) s = 0.999f;
}

int32_t LegacyModSource(int32_t id) {
    if (id > 0xFFFF) return kConstant;
    for (const XIdRange& r : kLegacyModSources)
        if (id >= r.First && id <= r.Last) return id + r.Delta;
    return id;
}

int32_t LegacyModDest(int32_t id, bool superLayout) {
    if (id <= 0) return id;
    if (id > 80) return kConstant;
    // Comes before the table, whose range 49 to 60 holds these ids too: 53 becomes 821 here and
    // 411 otherwise.
    if (superLayout && id >= 53 && id <= 56) return id + 768;
    for (const XIdRange& r : kLegacyModDests)
        if (id >= r.First && id <= r.Last) return id + r.Delta;
    return id;
}

void SplitSuperOscType(int32_t& type, int32_t& shape, int32_t value) {
    // Value 270 (0x10E) gives shape 3 and type 258 (0x102); bits 12 and up are dropped.
    shape = (value >> 2) & 63;
    type = value & 0xF03;
}

void UpgradeInterimAuxPatch(XPatch& p) {
    p.OscMode = 9;
    p.AuxOscMode = 2;
    InterimCommonModes(p);
    for (int l = 0; l < kLanes; ++l) {
        p.AuxOscDrift[l] = 0.0f;
        // The oscillator takes its pitch and level from the aux oscillator.
        p.OscSemitone[l] = p.AuxOscSemitone[l];
        p.OscDetune[l] = p.AuxOscDetune[l];
        p.OscFixedFreq[l] = p.AuxOscFixedFreq[l];
        p.OscRange[l] = p.AuxOscRange[l];
        p.OscPitchExp[l] = p.AuxOscPitchExp[l];
        p.OscCenter[l] = p.AuxOscCenter[l];
        p.OscTracking[l] = p.AuxOscTracking[l];
        p.OscLevel[l] = p.AuxOscLevel[l];
        UpgradeInterimLane(p, l, false);
    }
    p.VolumeModSource = LegacyModSource(p.VolumeModSource);
    const uint32_t filter = static_cast<uint32_t>(p.SampleFilter);
    // Old values 0 to 3 become 0, 16, 32 and 48, while 4, 5 and 6 become 1, 17 and 33. The
    // arithmetic is unsigned, so a negative or huge value wraps instead of overflowing.
    p.SampleFilter = int32_t(filter < 4 ? filter * 16 : (filter - 4) * 16 + 1);
}

void UpgradeInterimSuperPatch(TReadPatchFile& r, XPatch& p) {
    p.OscMode = 0;
    p.AuxOscMode = 33;
    p.Rotary = -1;
    InterimCommonModes(p);
    struct XMove {
        std::string_view Key;
        float* Field;
    };
    for (int l = 0; l < kLanes; ++l) {
        // This moves the reader's current section and does not put it back, so later keyed reads
        // need their own SetSection.
        r.SetSection("SuperOsc." + std::to_string(l + 1));
        const XMove moves[] = {
            {"SuperOscSemitone", &p.AuxOscSemitone[l]},
            {"SuperOscDetune", &p.AuxOscDetune[l]},
            {"SuperOscFixedFreq", &p.AuxOscFixedFreq[l]},
            {"SuperOscRange", &p.AuxOscRange[l]},
            {"SuperOscCenter", &p.AuxOscCenter[l]},
            {"SuperOscTracking", &p.AuxOscTracking[l]},
            {"SuperOscStartPhase", &p.AuxOscStartPhase[l]},
            {"SuperOscPW", &p.AuxOscPW[l]},
            {"SuperOscSync", &p.AuxOscSync[l]},
            {"SuperOscLevel", &p.AuxOscLevel[l]},
            {"SuperOscSawShape", &p.AuxOscSawShape[l]},
            {"SuperOscSawSigma1", &p.AuxOscSawSigma1[l]},
            {"SuperOscSawSigma2", &p.AuxOscSawSigma2[l]},
            {"SuperOscMix", &p.MixerBalance[l]},
            {"SuperOscTune", &p.AuxSuperOscTune[l]},
        };
        for (const XMove& m : moves) r.ReadFloat(m.Key, *m.Field);
        r.ReadInt("SuperOscSaws", p.AuxSuperOscSaws[l]);
        // Starts from the patch's present type, so a file without the key has that value split.
        int32_t type = p.AuxSuperOscType[l];
        r.ReadInt("SuperOscType", type);
        SplitSuperOscType(p.AuxSuperOscType[l], p.AuxSuperOscShape[l], type);
    }
    for (int l = 0; l < kLanes; ++l) UpgradeInterimLane(p, l, true);
    p.VolumeModSource = LegacyModSource(p.VolumeModSource);
}

} // namespace mv
