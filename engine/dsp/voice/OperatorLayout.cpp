// Where the ids of the FM operators find their cells: operator k (1..8) is lane (k - 1) % 4 of
// group (k - 1) / 4 of the voice's operator block.
#include <cstddef>

#include "engine/dsp/voice/VoiceLayout.h"
#include "engine/dsp/voice/XVoice.h"
#include "engine/patch/ModuleIds.h"

namespace mv {
namespace {

// Groups lie back to back in the voice record, so group g starts g whole XOpGroup sizes after
// group 0; g must be 0 or 1 for the eight operators.
int32_t GroupAt(int g) {
    return int32_t(offsetof(XVoice, Op.Group)) + g * int32_t(sizeof(XOpGroup));
}

// The byte position of lane l of a group field.
int32_t Cell(int g, size_t field, int l) {
    // The field offset counts from the start of its group, and lanes are 4 bytes apart. Lane 2 of
    // group 1 is therefore GroupAt(1) + field + 8.
    return GroupAt(g) + int32_t(field) + 4 * l;
}

} // namespace

// Relative to the group, not to the voice, so a value from here has to pass through Cell before it
// is stored.
#define MV_OP(field) offsetof(XOpGroup, field)

// The id bases name operator 1, hence the "- 1 + k". Operator 6 gives g = 1 and n = 1, so its
// cells are the second lanes of the second group. Its route from source s = 2 has id
// Operator1FMRoute + 22 and lies 16 + 8 bytes into that group's FMRouteMod.
void FillOperatorLayout(XVoiceLayout& l) {
    for (int k = 1; k <= 8; ++k) {
        const int g = (k - 1) / 4, n = (k - 1) % 4;
        l.Signal[ids::signal::Operator - 1 + k] = Cell(g, MV_OP(Output), n);
        l.Signal[ids::signal::OperatorFM - 1 + k] = Cell(g, MV_OP(FM), n);
        l.ModSource[ids::source::OperatorEnv - 1 + k] = Cell(g, MV_OP(Env), n);
        l.ModSource[ids::source::OperatorEnvPhase - 1 + k] = Cell(g, MV_OP(EnvPhase), n);
        l.Dest[ids::dest::OperatorLevel - 1 + k] = Cell(g, MV_OP(LevelMod), n);
        l.Dest[ids::dest::OperatorFMLevel1 - 1 + k] = Cell(g, MV_OP(FMLevel1Mod), n);
        l.Dest[ids::dest::OperatorFMLevel2 - 1 + k] = Cell(g, MV_OP(FMLevel2Mod), n);
        l.Dest[ids::dest::OperatorPitch - 1 + k] = Cell(g, MV_OP(PitchMod), n);
        l.Dest[ids::dest::OperatorEnvRate - 1 + k] = Cell(g, MV_OP(EnvRateMod), n);
        l.Dest[ids::dest::OperatorStartPhase - 1 + k] = Cell(g, MV_OP(StartPhaseMod), n);
        l.Dest[ids::dest::OperatorFMExtra - 1 + k] = Cell(g, MV_OP(FMExtra), n);
        l.Dest[ids::dest::FOperatorStrength - 1 + k] = Cell(g, MV_OP(StrengthMod), n);
        l.Dest[ids::dest::FOperatorWidth - 1 + k] = Cell(g, MV_OP(WidthMod), n);
        l.Dest[ids::dest::FOperatorCenter - 1 + k] = Cell(g, MV_OP(CenterMod), n);
        l.Dest[ids::dest::FOperatorBandwidth - 1 + k] = Cell(g, MV_OP(BandwidthMod), n);
        l.Dest[ids::dest::OperatorGain - 1 + k] = Cell(g, MV_OP(GainMod), n);
        l.Dest[ids::dest::OperatorCarrier - 1 + k] = Cell(g, MV_OP(CarrierMod), n);
        // "Operator<d>FMRoute<s>", destination first: row d of the group, source s in its lanes.
        for (int s = 0; s < 4; ++s)
            l.Dest[ids::dest::Operator1FMRoute + 16 * g + 4 * n + s] =
                Cell(g, MV_OP(FMRouteMod) + 16 * size_t(n), s);
    }
    // Single cells outside the group array, so they take plain voice offsets.
    l.Signal[ids::signal::Operators] = int32_t(offsetof(XVoice, Op.Operators));
    l.Signal[ids::signal::OperatorsLow] = int32_t(offsetof(XVoice, Op.SumLow));
    l.Signal[ids::signal::OperatorsHigh] = int32_t(offsetof(XVoice, Op.SumHigh));
    l.Dest[ids::dest::OperatorsAmpMod] = int32_t(offsetof(XVoice, OperatorsAmpMod));
    l.Dest[ids::dest::OperatorsPitchMod] = int32_t(offsetof(XVoice, OperatorsPitchMod));
    // Indexed by group, not by operator: each entry is the position of lane 0, where that group's
    // four increments begin.
    l.OpIncrement[0] = Cell(0, MV_OP(Increment), 0);
    l.OpIncrement[1] = Cell(1, MV_OP(Increment), 0);
}

#undef MV_OP

} // namespace mv
