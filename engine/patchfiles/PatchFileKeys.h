#pragma once
// The key table of patch files: one list of every keyed section and every key in it, read by
// both the writer and the reader, so the two cannot drift apart.
//
// A patch file is ini text. Most of it is "keyed sections": the four-lane groups ("Osc.1" ..
// "Osc.4"), the operators ("OP.1" .. "OP.8"), the matrix rows ("ModMatrix.1" .. "ModMatrix.32")
// and the single sections ("Voice", "Reverb" ...). Each key names one field of XPatch by byte
// position. A section kind with Units > 0 is written once per unit u = 0 .. Units - 1 as Name
// followed by u + 1; a key's element for unit u lies at
//
//     Offset + (u / 4) * GroupStride + (u % 4) * UnitStride + (index - First) * IndexStride
//
// which covers lane arrays (UnitStride 4), operator stage arrays (GroupStride 176), matrix rows
// (32 units over 8 rows of four lanes) and the step sections. Inside single sections the unit
// loop names the key itself: the rows of lanes ("Name.1.3") and the trims ("Voice7.Mod2").
//
// Writing: keys go out in table order, each when its value differs from the comparison patch.
// Consecutive keys with the same Block number (and index range) are written index by index, as
// the envelope stages are. Reading: keys are read in table order, each into its field, leaving
// the field as it is when the key is missing. Older names come before the current name in the
// table (Never: read only), so the current name wins when a file holds both.
//
// What does not fit a key of one field stays code: the [Engine] section, the contour, wavetable
// and generator tables, the controller and list sections, the editor-matrix target names and
// the version upgrades (PatchUpgrades.h). The rules named by XKeyRule are small hooks into that
// code; the table says where they apply.
#include <cstddef>
#include <cstdint>
#include <span>
#include <string>
#include <string_view>

#include "engine/patch/XPatch.h"

namespace mv {

enum class XKeyKind : uint8_t {
    Int,          // decimal integer
    Float,        // "######0.#######"
    FloatGeneral, // up to 15 significant digits
    IntFromFloat, // an int32 field that files hold as a float
    SamplePath,   // a sample file name, stored relative to the patch file's folder
};

enum class XKeyForm : uint8_t {
    Plain,   // Name, or Name.index
    Joined,  // Name + index without a point ("Name1")
    RowLane, // Name.r.n for unit u = 4r + n - 1 of a single section (rows of four lanes)
    Trimmer, // "Voice" v "." Name for unit u = v - 1 of a single section
    BaseTwo, // written as Name.2, read as Name (and Name.2)
};

// How the stored field turns into the written value; the comparison uses the comparison
// patch's untransformed value.
enum class XKeyTransform : uint8_t {
    None,
    Step16,   // envelope steps: engine form divided by 16
    Quantize, // step-envelope quantize words: the engine flag $2000 removed
    Mode,     // module modes: run-time flag bits 6 and 7 removed
};

// The id renumbering a key goes through after reading (PatchUpgrades.h).
enum class XRenumber : uint8_t {
    None,
    OscWaveform,
    AuxWaveform,
    SignalSource,
    ModSource,
    ModDest,
    FXModDest,
    ModCurve,
    EnvCurve,
    LfoShape,
    ShaperCurve,
    FxShape, // the shape of an effect's LFO: two shapes came in at 25 in 2.0.0
};

// A reading rule that runs after the key's read (also when the key is missing, unless noted).
enum class XKeyRule : uint8_t {
    None,
    OvertoneFloat,    // at most the engine's MaxWindow; NaN becomes MaxWindow
    OvertoneUnsigned, // at most MaxWindow, compared as unsigned
    TrueFM,           // -1 becomes 1
    InterimAuxOnly,   // read only in files of the aux-oscillator interim layout
    SuperOscType,     // an older combined value splits into type and shape (Related)
    LoopStart,        // a negative start with no loop start sets the loop start (Related)
    Polyphony,        // 0 when MonoMode (Related) is 0 or -1
    FilterModeFlags,  // bits 0 and 1 into the two derived flags (Related)
    MorphWidth,       // 0 in files of version 2.0.0 and the interim layouts
    ControlRate,      // one more in files older than 2.0.0
    EditTargets,      // the editor matrix row's two target names follow this key
    CombDelay,        // written whenever not 0 in lanes 2..4: the reader clears the delay of
                      // trailing lanes whose section is missing
};

struct XPatchKey {
    std::string_view Name;
    uint32_t Offset = 0;
    XKeyKind Kind = XKeyKind::Float;
    XKeyForm Form = XKeyForm::Plain;
    int8_t First = -1; // index range; -1: the key has no index
    int8_t Last = -1;
    uint8_t IndexStride = 4;
    uint8_t Copies = 1; // the value also goes into the next Copies - 1 cells (second channel)
    uint16_t UnitStride = 4;
    uint16_t GroupStride = 16;
    uint32_t ReadUnits = ~0u; // bit u: the key exists for unit u
    uint32_t WriteUnits = ~0u;
    XKeyTransform Transform = XKeyTransform::None;
    XRenumber Renumber = XRenumber::None;
    XKeyRule Rule = XKeyRule::None;
    uint32_t Related = 0; // position of the second field a rule uses
    uint8_t Block = 0;    // non-zero: written index by index with its neighbours of equal Block

    constexpr XPatchKey At(int first, int last, int stride) const {
        XPatchKey k = *this;
        k.First = int8_t(first);
        k.Last = int8_t(last);
        k.IndexStride = uint8_t(stride);
        return k;
    }
    constexpr XPatchKey Units(int unitStride, int groupStride) const {
        XPatchKey k = *this;
        k.UnitStride = uint16_t(unitStride);
        k.GroupStride = uint16_t(groupStride);
        return k;
    }
    constexpr XPatchKey CopiesTo(int n) const {
        XPatchKey k = *this;
        k.Copies = uint8_t(n);
        return k;
    }
    constexpr XPatchKey Never() const {
        XPatchKey k = *this;
        k.WriteUnits = 0;
        return k;
    }
    constexpr XPatchKey OnlyUnits(uint32_t read, uint32_t write) const {
        XPatchKey k = *this;
        k.ReadUnits = read;
        k.WriteUnits = write;
        return k;
    }
    constexpr XPatchKey Stored(XKeyKind kind) const {
        XPatchKey k = *this;
        k.Kind = kind;
        return k;
    }
    constexpr XPatchKey As(XKeyForm form) const {
        XPatchKey k = *this;
        k.Form = form;
        return k;
    }
    constexpr XPatchKey With(XKeyTransform t) const {
        XPatchKey k = *this;
        k.Transform = t;
        return k;
    }
    constexpr XPatchKey With(XRenumber r) const {
        XPatchKey k = *this;
        k.Renumber = r;
        return k;
    }
    constexpr XPatchKey With(XKeyRule rule, uint32_t related = 0) const {
        XPatchKey k = *this;
        k.Rule = rule;
        k.Related = related;
        return k;
    }
    constexpr XPatchKey InBlock(int block) const {
        XPatchKey k = *this;
        k.Block = uint8_t(block);
        return k;
    }

    bool Indexed() const { return First >= 0; }
    // Units inside a single section for the rows of lanes and the trims.
    int KeyUnits() const { return Form == XKeyForm::RowLane ? 8 : Form == XKeyForm::Trimmer ? 16 : 1; }
    size_t Position(int unit, int index) const {
        size_t pos = Offset + size_t(unit / 4) * GroupStride + size_t(unit % 4) * UnitStride;
        if (Indexed()) pos += size_t(index - First) * IndexStride;
        return pos;
    }
};

// The key text of unit u (of a row-lane or trim key; 0 otherwise) and index i.
std::string KeyText(const XPatchKey& key, int unit, int index);

enum class XSectionRule : uint8_t {
    None,
    Reverb,        // the reverb upgrades after the section
    Arpeggiator,   // the part's arpeggiator takes the new settings
    StepSequencer, // the part's step sequencers take the new length and count
    Equalizer,     // written and read only while the part's equalizer is on
    DirectMod,     // read under InterimName in the interim layouts
};

struct XSectionKind {
    std::string_view Name; // "Osc." (lane sections) or "Voice" (a single section)
    uint8_t Units;         // 0: one section named Name
    std::span<const XPatchKey> Keys;
    XSectionRule Rule = XSectionRule::None;
    std::string_view InterimName = {};

    bool Single() const { return Units == 0; }
    int UnitCount() const { return Units ? Units : 1; }
};

// Every keyed section kind in the order the writer stores and the reader reads them: the
// four-lane groups and matrices, the single sections, the effect and editor matrices, the
// equalizer, the arpeggiator and step sequencer, the trims and the channel paths.
std::span<const XSectionKind> PatchSectionKinds();
// Whether a key writes the stored cell at byte position pos as a float text of seven decimals
// (PatchFloatText). The table is built at the first call: make it off the audio thread.
bool WrittenAsFloatText(size_t pos);

// The section name of unit u (0-based) of a kind; interim selects the older name.
std::string SectionName(const XSectionKind& kind, int unit, bool interim = false);

} // namespace mv
