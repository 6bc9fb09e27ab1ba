/*
 * Chooses the routines a patch's voices run and writes them to XPatch::DspSlots. Modes are looked
 * up in constant tables by functions that depend only on their arguments, and the Select functions
 * apply those choices to the patch, putting the empty routine where a mode has none.
 * PrepareCombDelays and PrepareOperators also fill derived values that belong with the routines
 * they pick. A slot is only as current as the cells it was chosen from, so a changed mode needs
 * its selection run again.
 */
#include "engine/dsp/prepare/RoutineSelection.h"

#include <cmath>

#include "common/CommonUnit.h"
#include "engine/dsp/prepare/PrepareContext.h"

namespace mv {
namespace {

using R = XRoutine;
// One past the last routine, so it can stand in a table cell without clashing with a real one. It
// must pass through Choice before use and never reach Routine.
constexpr R kNone = R::Count; // no routine: the slot gets the empty routine

// One row of an oscillator table: render, control, start; a hyper row has a Quant control
// routine that HyperOscOversample 32 and above selects.
struct OscRow {
    int32_t Mode;
    R Render, Control, Start, Quant;
};

// Modes that differ only in what their routines read share a row's routines, as 1 to 4 do. Mode 9
// has a control routine but no render. Numbers without a row, such as 0 or 21 to 31, take the
// fallback in FindRow.
constexpr OscRow kOscRows[] = {
    {1, R::OscWaveRender, R::OscWaveControl, R::OscBasicStart, kNone},
    {2, R::OscWaveRender, R::OscWaveControl, R::OscBasicStart, kNone},
    {3, R::OscWaveRender, R::OscWaveControl, R::OscBasicStart, kNone},
    {4, R::OscWaveRender, R::OscWaveControl, R::OscBasicStart, kNone},
    {5, R::OscBracketWaveRender, R::OscBracketWaveControl, R::OscBasicStart, kNone},
    {6, R::OscBracketWaveRender, R::OscBracketWaveControl, R::OscBasicStart, kNone},
    {7, R::OscBracketWaveRender, R::OscBracketWaveControl, R::OscBasicStart, kNone},
    {8, R::OscBracketWaveRender, R::OscBracketWaveControl, R::OscBasicStart, kNone},
    {9, kNone, R::OscAuxModulationControl, R::OscBasicStart, kNone},
    {10, R::OscSineWaveRender, R::OscSineWaveControl, R::OscBasicStart, kNone},
    {11, R::OscSyncOscRender, R::OscSyncOscControl, R::OscBasicStart, kNone},
    {12, R::OscStarSineWaveRender, R::OscSineWaveControl, R::OscBasicStart, kNone},
    {13, R::OscStarWaveRender, R::OscStarWaveControl, R::OscBasicStart, kNone},
    {14, R::OscStarWaveRender, R::OscStarWaveControl, R::OscBasicStart, kNone},
    {15, R::OscTriangleRender, R::OscTriangleControl, R::OscBasicStart, kNone},
    {16, R::OscWavePwRender, R::OscWaveControl, R::OscBasicStart, kNone},
    {17, R::OscWavePwRender, R::OscWaveControl, R::OscBasicStart, kNone},
    {18, R::OscBracketWavePwRender, R::OscBracketWaveControl, R::OscBasicStart, kNone},
    {19, R::OscBracketWavePwRender, R::OscBracketWaveControl, R::OscBasicStart, kNone},
    {20, R::OscStarWavePwRender, R::OscStarWaveControl, R::OscBasicStart, kNone},
    {32, R::OscSuperSawRender, R::OscSuperSawControl, R::OscSuperSawStart, kNone},
    {33, R::OscSuperSawRender, R::OscSuperSawControl, R::OscSuperSawStart, kNone},
    {34, R::OscHyperSawRender, R::OscHyperSawControl, R::OscHyperSawStart, R::OscHyperSawQuantControl},
    {35, R::OscHyperSawRender, R::OscHyperSawControl, R::OscHyperSawStart, R::OscHyperSawQuantControl},
    {36, R::OscHyperWaveRender, R::OscHyperWaveControl, R::OscHyperWaveStart, R::OscHyperWaveQuantControl},
    {37, R::OscHyperWaveRender, R::OscHyperWaveControl, R::OscHyperWaveStart, R::OscHyperWaveQuantControl},
    {38, R::OscStarHyperWaveRender, R::OscHyperWaveControl, R::OscHyperWaveStart,
     R::OscHyperWaveQuantControl},
    {39, R::OscStarHyperWaveRender, R::OscHyperWaveControl, R::OscHyperWaveStart,
     R::OscHyperWaveQuantControl},
    {40, R::OscSuperSawPwRender, R::OscSuperSawControl, R::OscSuperSawStart, kNone},
    {41, R::OscHyperSawPwRender, R::OscHyperSawControl, R::OscHyperSawStart, R::OscHyperSawQuantControl},
    {42, R::OscHyperWavePwRender, R::OscHyperWaveControl, R::OscHyperWaveStart, R::OscHyperWaveQuantControl},
    {43, R::OscStarHyperWavePwRender, R::OscHyperWaveControl, R::OscHyperWaveStart,
     R::OscHyperWaveQuantControl},
    {44, R::OscHyperSyncRender, R::OscHyperSyncControl, R::OscHyperSawStart, kNone},
    {45, R::OscHyperSyncRender, R::OscHyperSyncControl, R::OscHyperSawStart, kNone},
    {46, R::OscHyperSyncPwRender, R::OscHyperSyncControl, R::OscHyperSawStart, kNone},
    {47, R::OscBracketHyperWaveRender, R::OscBracketHyperWaveControl, R::OscHyperWaveStart,
     R::OscBracketHyperWaveQuantControl},
    {48, R::OscBracketHyperWaveRender, R::OscBracketHyperWaveControl, R::OscHyperWaveStart,
     R::OscBracketHyperWaveQuantControl},
    {49, R::OscBracketHyperWavePwRender, R::OscBracketHyperWaveControl, R::OscHyperWaveStart,
     R::OscBracketHyperWaveQuantControl},
    {50, R::OscUltrasineRender, R::OscUltrasineControl, R::OscBasicStart, kNone},
    {51, R::OscSuperWaveRender, R::OscSuperWaveControl, R::OscSuperWaveStart, kNone},
    {52, R::OscSuperWaveRender, R::OscSuperWaveControl, R::OscSuperWaveStart, kNone},
    {53, R::OscSuperWavePwRender, R::OscSuperWaveControl, R::OscSuperWaveStart, kNone},
    {54, R::OscBracketSuperWaveRender, R::OscBracketSuperWaveControl, R::OscSuperWaveStart, kNone},
    {55, R::OscBracketSuperWaveRender, R::OscBracketSuperWaveControl, R::OscSuperWaveStart, kNone},
    {56, R::OscBracketSuperWavePwRender, R::OscBracketSuperWaveControl, R::OscSuperWaveStart, kNone},
};

// The aux oscillators number their modes separately: 47 is the morph mode here but a hyper wave in
// kOscRows, so a mode must be looked up in its own table.
constexpr OscRow kAuxRows[] = {
    {1, R::AuxOscSineWaveRender, R::AuxOscSineWaveControl, R::AuxOscBasicStart, kNone},
    {2, R::AuxOscSawWaveRender, R::AuxOscSawWaveControl, R::AuxOscBasicStart, kNone},
    {3, R::AuxOscSawWaveRender, R::AuxOscSawWaveControl, R::AuxOscBasicStart, kNone},
    {8, R::AuxOscSawLinkRender, R::AuxOscSawLinkControl, R::AuxOscBasicStart, kNone},
    {9, R::AuxOscSyncOscRender, R::AuxOscSineWaveControl, R::AuxOscBasicStart, kNone},
    {11, R::AuxOscTriangleRender, R::AuxOscTriangleControl, R::AuxOscBasicStart, kNone},
    {13, R::AuxOscTriangleLinkRender, R::AuxOscTriangleLinkControl, R::AuxOscBasicStart, kNone},
    {14, R::AuxOscSawWavePwRender, R::AuxOscSawWaveControl, R::AuxOscBasicStart, kNone},
    {15, R::AuxOscSawLinkPwRender, R::AuxOscSawLinkControl, R::AuxOscBasicStart, kNone},
    {32, R::AuxOscSuperSawRender, R::AuxOscSuperSawControl, R::AuxOscSuperStart, kNone},
    {33, R::AuxOscSuperSawRender, R::AuxOscSuperSawControl, R::AuxOscSuperStart, kNone},
    {34, R::AuxOscHyperSawRender, R::AuxOscHyperSawControl, R::AuxOscHyperSawStart,
     R::AuxOscHyperSawQuantControl},
    {35, R::AuxOscHyperSawRender, R::AuxOscHyperSawControl, R::AuxOscHyperSawStart,
     R::AuxOscHyperSawQuantControl},
    {36, R::AuxOscFormantSawRender, R::AuxOscFormantSawControl, R::AuxOscBasicStart, kNone},
    {37, R::AuxOscFormantSawRender, R::AuxOscFormantSawControl, R::AuxOscBasicStart, kNone},
    {38, R::AuxOscSuperSawPwRender, R::AuxOscSuperSawControl, R::AuxOscSuperStart, kNone},
    {39, R::AuxOscHyperSawPwRender, R::AuxOscHyperSawControl, R::AuxOscHyperSawStart,
     R::AuxOscHyperSawQuantControl},
    {40, R::AuxOscFormantSawPwRender, R::AuxOscFormantSawControl, R::AuxOscBasicStart, kNone},
    {44, R::AuxOscHyperSyncRender, R::AuxOscHyperSyncControl, R::AuxOscHyperSawStart, kNone},
    {45, R::AuxOscHyperSyncRender, R::AuxOscHyperSyncControl, R::AuxOscHyperSawStart, kNone},
    {46, R::AuxOscHyperSyncPwRender, R::AuxOscHyperSyncControl, R::AuxOscHyperSawStart, kNone},
    // 47, the morph mode, runs inside the kernel (AuxOscExtra) and renders nothing itself.
    {47, kNone, R::AuxOscMorphControl, R::AuxOscMorphStart, kNone},
    {48, R::AuxOscUltrasineRender, R::AuxOscUltrasineControl, R::AuxOscBasicStart, kNone},
    {49, R::AuxOscSuperWaveRender, R::AuxOscSuperWaveControl, R::AuxOscSuperStart, kNone},
    {50, R::AuxOscSuperWaveRender, R::AuxOscSuperWaveControl, R::AuxOscSuperStart, kNone},
    {51, R::AuxOscSuperWavePwRender, R::AuxOscSuperWaveControl, R::AuxOscSuperStart, kNone},
};

constexpr int32_t kMorphMode = 47;
constexpr int32_t kTriangleMode = 15;
constexpr int32_t kQuantFrom = 32;

// Turns the table marker into an empty choice, which RoutineOf later maps to the empty routine.
XChoice Choice(R r) {
    return r == kNone ? XChoice() : XChoice(r);
}

template <size_t N>
XOscChoice FindRow(const OscRow (&rows)[N], int32_t mode, int32_t hyper, R basicStart) {
    for (const OscRow& row : rows)
        if (row.Mode == mode) {
            // Only rows with a Quant routine react to the oversampling. Mode 34 with 32 gets
            // OscHyperSawQuantControl and with 31 OscHyperSawControl, while mode 32 keeps
            // OscSuperSawControl at any setting.
            const R control = (row.Quant != kNone && hyper >= kQuantFrom) ? row.Quant : row.Control;
            return {Choice(row.Render), Choice(control), Choice(row.Start), XChoice()};
        }
    // An unknown mode renders and controls nothing, but still gets the basic start routine.
    return {XChoice(), XChoice(), basicStart, XChoice()};
}

// An empty choice becomes a callable routine, so the slots filled through here don't hold null for
// a mode without one.
XVoiceRoutine RoutineOf(const XChoice& c) {
    return c ? Routine(*c) : EmptyVoiceRoutine;
}

struct OperatorRow {
    int32_t Mode;
    R Render, WaveRender, Control, WaveControl, Envelopes;
};

// The low digit sets the size: 1 and 3 use the 4-wide control and envelopes, 2 and 4 the 8-wide
// ones. Modes 0x01 to 0x04 name the same routine in both variants, so a formant wave changes
// nothing for them. 0x12, 0x22 and 0x32 select identical routines, as do 0x14, 0x24 and 0x34.
constexpr OperatorRow kOperatorRows[] = {
    {0x01, R::Op4Render, R::Op4Render, R::Op4Control, R::Op4Control, R::Op4Envelopes},
    {0x02, R::Op8Render, R::Op8Render, R::Op8Control, R::Op8Control, R::Op8Envelopes},
    {0x03, R::Op4x4Render, R::Op4x4Render, R::Op4Control, R::Op4Control, R::Op4Envelopes},
    {0x04, R::Op8x8Render, R::Op8x8Render, R::Op8Control, R::Op8Control, R::Op8Envelopes},
    {0x11, R::Fop4Render, R::Fop4WaveRender, R::Fop4Control, R::Fop4WaveControl, R::Op4Envelopes},
    {0x12, R::Fop8Render, R::Fop8WaveRender, R::Fop8Control, R::Fop8WaveControl, R::Op8Envelopes},
    {0x22, R::Fop8Render, R::Fop8WaveRender, R::Fop8Control, R::Fop8WaveControl, R::Op8Envelopes},
    {0x32, R::Fop8Render, R::Fop8WaveRender, R::Fop8Control, R::Fop8WaveControl, R::Op8Envelopes},
    {0x13, R::Fop4x4Render, R::Fop4x4WaveRender, R::Fop4Control, R::Fop4WaveControl, R::Op4Envelopes},
    {0x14, R::Fop8x8Render, R::Fop8x8WaveRender, R::Fop8Control, R::Fop8WaveControl, R::Op8Envelopes},
    {0x24, R::Fop8x8Render, R::Fop8x8WaveRender, R::Fop8Control, R::Fop8WaveControl, R::Op8Envelopes},
    {0x34, R::Fop8x8Render, R::Fop8x8WaveRender, R::Fop8Control, R::Fop8WaveControl, R::Op8Envelopes},
};

// The formant wave of one FOPMode value: the operator wave-table entry (1..8) and the masks A, B
// and the level C that hold the formant window.
struct FopRow {
    int32_t Entry;
    int32_t A, B;
    float C;
};

// Modes 2 to 17 come in pairs that share a wave entry: 6 and 7 both give entry 3, and 16 and 17
// give entry 8. The pair differs in mask A, which is -1 (all bits set) for the even mode and 0 for
// the odd one.
FopRow FopRowOf(int32_t mode) {
    if (mode == 1) return {1, 0, 0, 1.0f};
    if (mode >= 2 && mode <= 17) {
        if (mode & 1) return {(mode - 1) / 2, 0, -1, 0.0f};
        return {mode / 2, -1, -1, 0.0f};
    }
    // Modes outside 1 to 17 use entry 1 like mode 1, but with mask A set, so 0 and 1 are not
    // interchangeable.
    return {1, -1, 0, 1.0f};
}

} // namespace

XOscChoice OscillatorChoice(int32_t oscMode, int32_t hyperOversample) {
    return FindRow(kOscRows, oscMode, hyperOversample, R::OscBasicStart);
}

XOscChoice AuxOscillatorChoice(int32_t auxOscMode, int32_t hyperOversample) {
    XOscChoice c = FindRow(kAuxRows, auxOscMode, hyperOversample, R::AuxOscBasicStart);
    // The morph row has no render routine; its rendering goes into the Extra slot instead. For the
    // other modes Extra stays empty.
    if (auxOscMode == kMorphMode) c.Extra = R::AuxOscMorphRender;
    return c;
}

// Mode 0 switches the modulation off. Otherwise the oscillator mode decides: the triangle, 15,
// takes the pitch variant, so this choice must be made again when either mode changes.
XChoice OscFmChoice(int32_t oscFmMode, int32_t oscMode) {
    if (oscFmMode == 0) return {};
    return oscMode == kTriangleMode ? R::OscFmPitchRender : R::OscFmRender;
}

XChoice AuxOscFmChoice(int32_t auxOscFmMode, int32_t auxOscMode) {
    if (auxOscFmMode == 0) return {};
    // The aux modes that take the pitch variant. These are aux mode numbers, so kTriangleMode,
    // which belongs to the main oscillators, has no place here.
    const bool pitch = auxOscMode == 11 || auxOscMode == 12 || auxOscMode == 13 || auxOscMode == kMorphMode;
    return pitch ? R::AuxOscFmPitchRender : R::AuxOscFmRender;
}

// Returns a plain routine, not an optional one, because a voice kernel is chosen for any type.
// Those without a case, such as 0 and 6, get the A kernel.
XRoutine KernelChoice(int32_t type) {
    switch (type) {
    case 1:
    case 7:
        return R::VoiceKernelFilterC;
    case 2:
    case 3:
        return R::VoiceKernelFilterX;
    case 4:
    case 5:
        return R::VoiceKernelFilterQ;
    case 8:
    case 9:
        return R::VoiceKernelFilterH;
    default:
        return R::VoiceKernelFilterA;
    }
}

// The last operation in use sets the chain length, and gaps before it are kept: {0, 0, 5, 0} gives
// ModifierChain3, whose first two operations are the ones for 0.
XChoice ModifierChainChoice(const int32_t (&op)[4]) {
    if (op[3] != 0) return R::ModifierChain4;
    if (op[2] != 0) return R::ModifierChain3;
    if (op[1] != 0) return R::ModifierChain2;
    if (op[0] != 0) return R::ModifierChain1;
    return {};
}

// The highest lane with a nonzero delay decides how many lanes are rendered, so {5, 0, 2, 0} needs
// CombRender3 although its second delay is 0. The first delay is not looked at: four zeros still
// give CombRender1.
XRoutine CombChoice(const float (&d)[4]) {
    if (d[1] == 0.0f && d[2] == 0.0f && d[3] == 0.0f) return R::CombRender1;
    if (d[2] == 0.0f && d[3] == 0.0f) return R::CombRender2;
    if (d[3] != 0.0f) return R::CombRender4;
    return R::CombRender3;
}

// The formant variant changes the render and control routines but not the envelopes. A mode
// without a row returns three empty choices, which PrepareOperators turns into empty routines.
XOperatorChoice OperatorChoice(int32_t mode, bool formantWave) {
    for (const OperatorRow& row : kOperatorRows)
        if (row.Mode == mode)
            return {formantWave ? row.WaveRender : row.Render, formantWave ? row.WaveControl : row.Control,
                    row.Envelopes};
    return {};
}

void SelectOscillatorRoutines(XPatch& p) {
    const XOscChoice c = OscillatorChoice(p.OscMode, p.HyperOscOversample);
    p.DspSlots.OscRender = RoutineOf(c.Render);
    p.DspSlots.OscControl = RoutineOf(c.Control);
    p.DspSlots.OscStart = RoutineOf(c.Start);
    // The FM routine depends on OscMode too, so it is chosen again with the oscillator.
    // SelectOscFMRoutine alone is enough when only OscFMMode changed.
    SelectOscFMRoutine(p);
}

void SelectOscFMRoutine(XPatch& p) {
    p.DspSlots.OscFm = RoutineOf(OscFmChoice(p.OscFMMode, p.OscMode));
}

// HyperOscOversample is shared with the main oscillators, so a change to it needs both this and
// SelectOscillatorRoutines. Extra is written for every mode, which clears the morph render when
// the patch leaves mode 47.
void SelectAuxOscRoutines(XPatch& p) {
    const XOscChoice c = AuxOscillatorChoice(p.AuxOscMode, p.HyperOscOversample);
    p.DspSlots.AuxOscRender = RoutineOf(c.Render);
    p.DspSlots.AuxOscControl = RoutineOf(c.Control);
    p.DspSlots.AuxOscStart = RoutineOf(c.Start);
    p.DspSlots.AuxOscExtra = RoutineOf(c.Extra);
    SelectAuxOscFMRoutine(p);
}

void SelectAuxOscFMRoutine(XPatch& p) {
    p.DspSlots.AuxOscFm = RoutineOf(AuxOscFmChoice(p.AuxOscFMMode, p.AuxOscMode));
}

void SelectKernel(XPatch& p) {
    p.DspSlots.Kernel = Routine(KernelChoice(p.AuxFilterType));
}

void SelectModifierRoutines(XPatch& p) {
    // Fills the four operation slots whatever the chain length, so none keeps an operation from an
    // earlier setting.
    for (int l = 0; l < 4; ++l) p.DspSlots.ModifierOps[l] = ModifierOp(p.ModifierOperation[l]);
    p.DspSlots.Modifiers = RoutineOf(ModifierChainChoice(p.ModifierOperation));
}

void SelectIdleRoutine(XPatch& p) {
    p.DspSlots.Idle = p.Oscillate != 0 ? Routine(R::VoiceIdleOscillate) : EmptyVoiceRoutine;
}

// Turns the comb delays into whole samples and byte offsets within each lane's line. RenderRate
// and CombBufferLength must be up to date first, since the product and its upper limit come from
// them.
void PrepareCombDelays(XPatch& p) {
    XPatchDerived& d = p.Derived;
    // Raises tiny positive delays in the patch's own cells, not in a copy: 0.0004 becomes 0.001. A
    // delay of 0 is left alone, because CombChoice reads it as an unused lane.
    for (float& delay : p.CombDelay)
        if (delay > 0.0f && delay < 0.001f) delay = 0.001f;
    p.DspSlots.Comb = Routine(CombChoice(p.CombDelay));
    for (int l = 0; l < 4; ++l) {
        const double length = p.Voicing.CombBufferLength[l];
        double samples = double(p.CombDelay[l]) * double(d.RenderRate[l]);
        // Negative and non-finite delays read no history rather than outside the lane's buffer.
        if (!(samples > 0.0)) samples = 0.0;
        // Caps the delay at the line length, then drops the fraction: with a length of 2000, 441.9
        // becomes 441 and 2500.7 becomes 2000. An infinite positive product is capped too, and a
        // lane without a line gets 0, so the integer conversion below stays in range.
        samples = std::trunc(std::min(samples, length > 0.0 ? length : 0.0));
        d.CombDelaySamples[l] = float(samples);
        d.CombDelayBytes[l] = int32_t(samples) * 4;
        // Byte offset of the float just before the delay's end: 441 samples give 1764 bytes and
        // 1760 here. A delay of 0 gives -4.
        d.CombDelayLast[l] = d.CombDelayBytes[l] - 4;
    }
}

// Fills the formant values of both groups' four operators, then picks one set of operator routines
// for the whole patch. The loop must finish first, since the routine choice depends on whether
// some operator uses a formant wave.
void PrepareOperators(XPatch& p) {
    XPatchDerived& d = p.Derived;
    bool formantWave = false;
    for (int g = 0; g < 2; ++g)
        for (int l = 0; l < 4; ++l) {
            const int32_t mode = p.FOPMode[g][l];
            const FopRow row = FopRowOf(mode);
            d.FopWave[g][l] = OperatorWaveBase(row.Entry);
            d.FopMaskA[g][l] = row.A;
            d.FopMaskB[g][l] = row.B;
            d.FopLevelC[g][l] = row.C;
            // A center of 0 overrides the row's mask B and level but keeps its wave entry and mask
            // A. Mode 7 then has masks 0 and 0 and level 1, the same as mode 1 apart from the
            // wave.
            if (p.FOPCenter[g][l] == 0.0f) {
                d.FopMaskB[g][l] = 0;
                d.FopLevelC[g][l] = 1.0f;
            }
            // One operator in modes 2 to 17 is enough to switch all eight to the wave routines,
            // because they share them. It counts even when its center is 0.
            formantWave = formantWave || (mode >= 2 && mode <= 17);
        }
    d.FopUsesWave = formantWave ? 1 : 0;
    const XOperatorChoice c = OperatorChoice(p.OperatorMode, formantWave);
    p.DspSlots.OpRender = RoutineOf(c.Render);
    p.DspSlots.OpControl = RoutineOf(c.Control);
    p.DspSlots.OpEnvelopes = RoutineOf(c.Envelopes);
}

} // namespace mv
