#pragma once
// The table of the sound parameters of XPatch: name, patch-file key, position and shape of every
// field of SoundParameters, built from the fields themselves. Bindings, id tables and the patch
// files take positions from here (or from offsetof), never from fixed numbers.
#include <cstdint>
#include <span>
#include <string_view>

namespace mv {

enum class XFieldKind : uint8_t { Float, Int, Id };

enum class XFieldShape : uint8_t {
    Lane,     // four lanes
    Stages,   // 11 stages of four lanes
    Rows,     // Rows rows of four lanes
    Bank,     // 8 morph-bank slots of four lanes
    Ops,      // operators 1..4 and 5..8
    OpStages, // 11 stages of both operator groups
    Pair,     // main L, main R, aux L, aux R; keys Key and "Aux" + Key
    PairLR,   // keys Key + "L", Key + "R", "Aux" + Key + "L", "Aux" + Key + "R"
    Single,
    Values, // key suffix .1 .. .Count
    Equal,  // Count equal copies of one key
    Table,  // stored by a section rule of its own
    Local,  // never stored in files
};

struct XPatchField {
    const char* Name; // the field of XPatch
    const char* Key;  // the patch-file key (of the first operator group; the main left of PairLR)
    const char* Key2; // the key of the second operator group or of PairLR's main right, else null
    uint32_t Offset;  // byte position in XPatch
    uint32_t Count;   // 32-bit values
    uint16_t Rows;    // rows of four lanes, 0 when the field is not made of lane arrays
    XFieldKind Kind;
    XFieldShape Shape;
    const char* AuxKey = nullptr;  // the key of a pair's aux half (PairLR: aux left), else null
    const char* AuxKey2 = nullptr; // PairLR's aux right, else null
};

// Every field of SoundParameters in record order.
std::span<const XPatchField> SoundParameterFields();
// The field of that name, or null.
const XPatchField* FindSoundParameterField(std::string_view name);

} // namespace mv
