#pragma once
// The pieces the listed key tables of patch files are made of: a field's key (or one of its other
// halves) taken from its line in XPatchSound.inc, a key under another name at a field's position,
// and keys of fields outside the sound parameters. Private to the key tables.
#include "engine/patch/XPatch.h"
#include "engine/patch/XPatchFieldList.h"
#include "engine/patchfiles/PatchFileKeys.h"

#include <cstdint>
#include <string_view>

namespace mv::filekeys {

enum class XKeyHalf : uint8_t {
    First,  // the field's key: a lane field, the first operator group, a pair's main half, main left
    Second, // the second operator group's key, or a PairLR's main right
    Aux,    // a pair's aux half, or a PairLR's aux left
    Aux2,   // a PairLR's aux right
};

constexpr XPatchKey FieldKey(XFieldIndex index, XKeyHalf half) {
    const XPatchField& f = SoundField(index);
    const XKeyKind kind = f.Kind == XFieldKind::Float ? XKeyKind::Float : XKeyKind::Int;
    const bool lr = f.Shape == XFieldShape::PairLR;
    const char* name = nullptr;
    uint32_t at = 0;
    switch (half) {
    case XKeyHalf::First:
        name = f.Key;
        break;
    case XKeyHalf::Second:
        name = f.Key2;
        at = lr ? 4 : 0; // a second operator group lies a unit group further on
        break;
    case XKeyHalf::Aux:
        name = f.AuxKey;
        at = 8;
        break;
    case XKeyHalf::Aux2:
        name = f.AuxKey2;
        at = 12;
        break;
    }
    if (name == nullptr) throw "the field has no key of that half";
    XPatchKey key{name, f.Offset + at, kind};
    // A pair key without L/R fills both channels of its half; an equal field fills every copy.
    if (f.Shape == XFieldShape::Pair) key.Copies = 2;
    if (f.Shape == XFieldShape::Equal) key.Copies = uint8_t(f.Count);
    return key;
}

// A key the record names differently (an older name, a name the file format gives a field
// of another module, a trim of the voice slots): its own text at a field's position.
constexpr XPatchKey NamedKey(std::string_view name, XFieldIndex index, uint32_t at = 0) {
    const XPatchField& f = SoundField(index);
    if (at >= 4 * f.Count) throw "the position lies outside the field";
    return XPatchKey{name, f.Offset + at, f.Kind == XFieldKind::Float ? XKeyKind::Float : XKeyKind::Int};
}

// Fields outside the sound parameters (the sample file names, the equalizer).

constexpr XPatchKey F(std::string_view name, uint32_t offset) {
    return XPatchKey{name, offset, XKeyKind::Float};
}
constexpr XPatchKey P(std::string_view name, uint32_t offset) {
    return XPatchKey{name, offset, XKeyKind::SamplePath};
}

// Operator stage arrays hold 11 stages of four lanes per operator group.
constexpr int kOpStageGroup = kStages * 16;

} // namespace mv::filekeys
