// The limits a part's values are held to (the range lines of engine/patch/XPatchSound.inc)
// against the editor's controls: every value a control can type lies inside its cell's limits,
// and so does every built-in default, so holding a file's value never takes away what the editor
// or a fresh patch gives.
#include "tests/engine/editor/support/EditorTestKit.h"

#include "engine/patch/PatchInit.h"
#include "engine/patch/XPatch.h"
#include "engine/patch/XPatchFields.h"
#include "engine/patch/XPatchLimits.h"
#include "gui/ParamRegistry.h"

#include <gtest/gtest.h>

#include <cstring>
#include <set>
#include <string>

namespace {

using namespace mv;

// Fields whose controls the limits leave out on purpose (see XPatchSound.inc).
bool LeftOut(std::string_view field) {
    return field == "OscOvertone" || field == "AuxOscOvertone" || field == "OPOvertone" ||
           field == "NoiseSyncSeed" || field.ends_with("Quantize");
}

const XPatchField* FieldAt(int32_t offset) {
    for (const XPatchField& f : SoundParameterFields())
        if (uint32_t(offset) >= f.Offset && uint32_t(offset) < f.Offset + 4 * f.Count) return &f;
    return nullptr;
}

TEST(EditorLimits, EveryControlTypesInsideItsCellsLimits) {
    edtest::SoundEditorInstalled installed;
    guitest::UseSettings("");
    auto kit = std::make_unique<mvtest::EngineKit>(std::string());
    auto* editor = dynamic_cast<XEditor*>(kit->synth->Interface);
    ASSERT_NE(editor, nullptr);
    std::set<std::string> bound;
    int checked = 0;
    for (const ParamItem e : editor->Registry.Entries()) {
        const ParamCell* c = e.Binding.Cell;
        if (!c || c->Offset < 0 || size_t(c->Offset) >= kSoundParametersSize) continue;
        const bool isFloat = c->CellKind == ParamCell::Kind::Float || c->CellKind == ParamCell::Kind::Whole;
        const bool isInteger =
            c->CellKind == ParamCell::Kind::Integer && c->StoredScale == 1 && c->KeepBits == 0;
        // A list whose field has a range line (the oscillator's wave): every item it offers lies
        // inside the range.
        if (c->CellKind == ParamCell::Kind::Combo && c->StoredScale == 1 && c->KeepBits == 0) {
            const XFieldLimits* limits = PatchCellLimits(size_t(c->Offset));
            if (!limits) continue;
            for (int32_t code : c->Codes) {
                EXPECT_LE(limits->Lo, double(code + c->StoredBias)) << e.Name;
                EXPECT_GE(limits->Hi, double(code + c->StoredBias)) << e.Name;
            }
            EXPECT_FALSE(c->Codes.empty()) << e.Name;
            bound.insert(FieldAt(c->Offset)->Name);
            continue;
        }
        if (!isFloat && !isInteger) continue;
        const XPatchField* field = FieldAt(c->Offset);
        ASSERT_NE(field, nullptr) << e.Name;
        if (LeftOut(field->Name)) continue;
        SCOPED_TRACE(e.Name + " (" + field->Name + ")");
        const XFieldLimits* limits = PatchCellLimits(size_t(c->Offset));
        ASSERT_NE(limits, nullptr) << "a control whose field has no range line";
        EXPECT_EQ(limits->IsFloat, isFloat);
        const double lo = isFloat ? c->LimitMin / c->ValueScale : c->LimitMin + c->StoredBias;
        const double hi = isFloat ? c->LimitMax / c->ValueScale : c->LimitMax + c->StoredBias;
        EXPECT_LE(float(limits->Lo), float(lo));
        EXPECT_GE(float(limits->Hi), float(hi));
        bound.insert(field->Name);
        ++checked;
    }
    EXPECT_GT(checked, 4000);
    // Every line belongs to a field some control edits: no limits made up beside the editor's.
    for (const XFieldLimits& f : PatchFieldLimits()) EXPECT_TRUE(bound.count(f.Name)) << f.Name;
    kit.reset();
    guitest::UseSettings();
}

TEST(EditorLimits, TheBuiltInDefaultsLieInsideTheLimits) {
    const XPatch& d = DefaultsPatch();
    XPatch* held = NewPatchRecord();
    std::memcpy(static_cast<void*>(held), &d, kSoundParametersSize);
    EXPECT_EQ(HoldPatchValues(*held), 0);
    for (const XFieldLimits& f : PatchFieldLimits())
        EXPECT_EQ(std::memcmp(reinterpret_cast<const char*>(held) + f.Offset,
                              reinterpret_cast<const char*>(&d) + f.Offset, 4 * f.Count),
                  0)
            << f.Name;
    DeletePatchRecord(held);
}

} // namespace
