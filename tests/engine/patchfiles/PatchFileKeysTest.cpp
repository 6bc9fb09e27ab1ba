// The key table against the record: every key lands inside a field of its own kind and carries
// the name the record's field list gives that part of the field, every stored cell of the record
// is reached by some key, and no section holds a key text twice.
#include <gtest/gtest.h>

#include <map>
#include <set>
#include <vector>

#include "engine/patch/XPatchFields.h"
#include "engine/patchfiles/PatchFileKeys.h"

namespace mv {
namespace {

// Every cell (byte position) the table reads, with the kind of key that reads it.
std::map<size_t, XKeyKind> CellsRead() {
    std::map<size_t, XKeyKind> cells;
    for (const XSectionKind& kind : PatchSectionKinds())
        for (const XPatchKey& key : kind.Keys) {
            const int units = kind.Single() ? key.KeyUnits() : kind.Units;
            for (int u = 0; u < units; ++u) {
                if (!kind.Single() && !((key.ReadUnits >> u) & 1u)) continue;
                for (int i = key.Indexed() ? key.First : 0; i <= (key.Indexed() ? key.Last : 0); ++i) {
                    const size_t pos = key.Position(u, i);
                    for (int c = 0; c < key.Copies; ++c) cells[pos + 4 * size_t(c)] = key.Kind;
                }
            }
        }
    return cells;
}

const XPatchField* FieldAt(size_t pos) {
    for (const XPatchField& f : SoundParameterFields())
        if (pos >= f.Offset && pos < f.Offset + 4 * size_t(f.Count)) return &f;
    return nullptr;
}

TEST(PatchFileKeys, EveryKeyLandsInAFieldOfItsKind) {
    for (const auto& [pos, kind] : CellsRead()) {
        if (kind == XKeyKind::SamplePath) continue; // the record's file names
        if (pos >= offsetof(XPatch, EqualizerFrequency) && pos < offsetof(XPatch, PatchEQ)) continue;
        const XPatchField* f = FieldAt(pos);
        ASSERT_NE(f, nullptr) << "cell at " << pos << " is in no stored field";
        EXPECT_NE(f->Shape, XFieldShape::Local) << f->Name;
        const bool floatKey = kind == XKeyKind::Float || kind == XKeyKind::FloatGeneral;
        EXPECT_EQ(floatKey, f->Kind == XFieldKind::Float) << f->Name << " cell " << (pos - f->Offset) / 4;
    }
}

// The name the record's field list gives the cells at byte pos of f that a key of that section
// kind reaches: the aux half and the right channel of effect pairs, the second operator group.
const char* RecordKeyAt(const XPatchField& f, size_t pos, const XSectionKind& kind, const XPatchKey& key) {
    const size_t at = pos - f.Offset;
    switch (f.Shape) {
    case XFieldShape::Pair:
        return at == 0 ? f.Key : at == 8 ? f.AuxKey : nullptr;
    case XFieldShape::PairLR:
        return at == 0 ? f.Key : at == 4 ? f.Key2 : at == 8 ? f.AuxKey : at == 12 ? f.AuxKey2 : nullptr;
    case XFieldShape::Ops:
        // A key of the operator section reaches both groups unless it is limited to one.
        if (kind.Units == 8 && key.ReadUnits == 0xF0u) return f.Key2;
        return f.Key;
    default:
        return at == 0 ? f.Key : nullptr;
    }
}

TEST(PatchFileKeys, EveryKeyCarriesTheNameTheRecordGivesItsField) {
    // The keys the file format names apart from the record's fields: older names read only, keys
    // of one module stored in another's section, and the voice slots' trims.
    const std::set<std::string> named = {"AuxOscMix",
                                         "FilterDrive",
                                         "FilterDriveCurve",
                                         "FilterDriveCurveLimit",
                                         "FilterDriveShift",
                                         "FilterPan",
                                         "FilterShaperCurve",
                                         "FilterShaperCurveLimit",
                                         "FilterShaperShift",
                                         "FilterDCFilter",
                                         "PostFilterMix",
                                         "CompressorRatio",
                                         "HyperFilter",
                                         "PostFilterModAmount",
                                         "AmplifierModAmount",
                                         "PostFilterDirectMod",
                                         "Osc",
                                         "Filter",
                                         "Mod1",
                                         "Mod2",
                                         "Mod3",
                                         "Mod4"};
    for (const XSectionKind& kind : PatchSectionKinds())
        for (const XPatchKey& key : kind.Keys) {
            const XPatchField* f = FieldAt(key.Offset);
            if (f == nullptr) continue; // outside the sound parameters: sample names, equalizer
            const char* recordKey = RecordKeyAt(*f, key.Offset, kind, key);
            if (named.count(std::string(key.Name))) {
                EXPECT_FALSE(recordKey && key.Name == recordKey) << key.Name << " is the record's own key";
                continue;
            }
            ASSERT_NE(recordKey, nullptr) << kind.Name << " " << key.Name << " lies inside " << f->Name;
            EXPECT_EQ(key.Name, std::string_view(recordKey)) << kind.Name << " at " << f->Name;
        }
}

TEST(PatchFileKeys, EveryStoredCellIsReadBySomeKey) {
    const std::map<size_t, XKeyKind> cells = CellsRead();
    // Stored by sections of their own (tables, controllers, lists, [Engine]).
    const std::set<std::string> ownSections = {
        "TuningTable", "ControllerResponse", "TouchPad", "GeneratorHarmonics", "Center",
        "Octave",      "Optimize",           "Category", "TouchView"};
    std::vector<std::string> missing;
    for (const XPatchField& f : SoundParameterFields()) {
        if (f.Shape == XFieldShape::Local || ownSections.count(f.Name)) continue;
        for (uint32_t c = 0; c < f.Count; ++c) {
            const bool stages = f.Shape == XFieldShape::Stages || f.Shape == XFieldShape::OpStages;
            if (stages && (c / 4) % kStages == kStages - 1) continue; // the engine's own end stage
            if (!cells.count(f.Offset + 4 * size_t(c)))
                missing.push_back(std::string(f.Name) + "[" + std::to_string(c) + "]");
        }
    }
    // The lanes the timeverb does not store and the chorus's unused aux half.
    const std::set<std::string> unstored = {
        "TimeverbWet[2]",      "TimeverbWet[3]",      "TimeverbWet[4]",       "TimeverbWet[5]",
        "TimeverbWet[6]",      "TimeverbWet[7]",      "TimeverbThru[2]",      "TimeverbThru[3]",
        "TimeverbThru[4]",     "TimeverbThru[5]",     "TimeverbThru[6]",      "TimeverbThru[7]",
        "TimeverbWetInput[2]", "TimeverbWetInput[3]", "TimeverbWetInput[4]",  "TimeverbWetInput[5]",
        "TimeverbWetInput[6]", "TimeverbWetInput[7]", "TimeverbDryInput[2]",  "TimeverbDryInput[3]",
        "TimeverbDryInput[4]", "TimeverbDryInput[5]", "TimeverbDryInput[6]",  "TimeverbDryInput[7]",
        "TimeverbPass[2]",     "TimeverbPass[3]",     "TimeverbPass[4]",      "TimeverbPass[5]",
        "TimeverbPass[6]",     "TimeverbPass[7]",     "TimeverbOutput[2]",    "TimeverbOutput[3]",
        "TimeverbOutput[4]",   "TimeverbOutput[5]",   "TimeverbOutput[6]",    "TimeverbOutput[7]",
        "ChorusWet[2]",        "ChorusWet[3]",        "ChorusDry[2]",         "ChorusDry[3]",
        "ChorusPan[2]",        "ChorusPan[3]",        "ChorusStereoWidth[2]", "ChorusStereoWidth[3]",
        "ChorusMix1[2]",       "ChorusMix1[3]",       "ChorusMix2[2]",        "ChorusMix2[3]",
    };
    // The diode filters' lanes 3 and 4, which no file stores: a value read there could never be saved.
    const std::set<std::string> diodeLanes = {"DiodeRouting[2]",  "DiodeRouting[3]", "DiodeDistance[2]",
                                              "DiodeDistance[3]", "FilterCross[2]",  "FilterCross[3]"};
    for (const std::string& m : missing)
        EXPECT_TRUE(unstored.count(m) || diodeLanes.count(m)) << m << " is read by no key";
}

TEST(PatchFileKeys, NoSectionWritesAKeyTextTwice) {
    for (const XSectionKind& kind : PatchSectionKinds()) {
        std::set<std::string> seen;
        for (const XPatchKey& key : kind.Keys) {
            if (key.WriteUnits == 0) continue;
            const int units = kind.Single() ? key.KeyUnits() : 1;
            for (int u = 0; u < units; ++u)
                for (int i = key.Indexed() ? key.First : 0; i <= (key.Indexed() ? key.Last : 0); ++i) {
                    const std::string text =
                        key.Form == XKeyForm::BaseTwo ? std::string(key.Name) + ".2" : KeyText(key, u, i);
                    EXPECT_TRUE(seen.insert(text).second) << kind.Name << " " << text;
                }
        }
    }
}

} // namespace
} // namespace mv
