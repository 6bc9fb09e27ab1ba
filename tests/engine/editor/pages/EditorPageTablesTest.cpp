// Every row of every page table: bound inside the part record on a field of its kind, in its lane,
// with a travel, a default inside its limits, combo defaults among the list's codes and hook ids
// that resolve or are known to be pending.
#include "engine/editor/pages/EditorPageTables.h"
#include "engine/editor/form/EditorOptionTexts.h"
#include "engine/editor/form/EditorPageBuilder.h"
#include "engine/editor/hooks/EditorHooks.h"
#include "engine/editor/pages/EditorOptionChorus.h"
#include "engine/editor/pages/EditorOptionLists.h"
#include "engine/patch/IdSpaces.h"
#include "engine/patch/PatchInit.h"
#include "engine/patch/XPatch.h"
#include "engine/patch/XPatchFields.h"
#include "gui/ComboItems.h"
#include "gui/XParamCombo.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <climits>
#include <cstddef>
#include <cstring>
#include <functional>
#include <iterator>
#include <set>
#include <string>
#include <string_view>
#include <vector>

namespace {

using mv::XPageRow;
using mv::XRowKind;
using mv::XStoredForm;

struct RowAtLane {
    const XPageRow* Row;
    int Lane;
    std::string Where;
};

// Every control row of every table with the lanes it is built for; chorus rows with each section's
// unit and voice folded into a lane-free row.
std::vector<RowAtLane> AllRows(std::vector<XPageRow>& chorusStore) {
    std::vector<RowAtLane> out;
    for (const mv::XPageTable& t : mv::SoundPageTables())
        mv::WalkRows(t.Rows, [&](const XPageRow& r, int lane) {
            if (r.IsControl())
                out.push_back(
                    {&r, lane, std::string(mv::EditorPageNames[t.Page]) + " lane " + std::to_string(lane)});
        });
    chorusStore.clear();
    chorusStore.reserve(std::size(mv::kChorusSections) * mv::kChorusControlCount);
    for (const mv::XChorusSection& s : mv::kChorusSections)
        for (const XPageRow& c : mv::kChorusControls) {
            XPageRow r = c;
            r.Field = mv::ChorusFieldOffset(c, s);
            chorusStore.push_back(r);
            out.push_back({&chorusStore.back(), 1, mv::ChorusSectionCaption(s)});
        }
    return out;
}

// The word a fresh patch holds in the row's cell for the lane.
int32_t InitialWord(const XPageRow& r, int lane) {
    int32_t w = 0;
    std::memcpy(&w, reinterpret_cast<const char*>(&mv::DefaultsPatch()) + r.OffsetFor(lane), 4);
    return w;
}

// Whether a combo's code is a word its field can hold: an id field names a source of the id spaces
// (the extended sources 641..6999 are kept as 640 - code), a router a lane index per byte; a
// source list on a field that holds no ids is wrong for every code.
bool InIdSpace(const XPageRow& r, int lane, int32_t code) {
    const mv::XPatchField* field = nullptr;
    for (const mv::XPatchField& f : mv::SoundParameterFields())
        if (uint32_t(r.OffsetFor(lane)) >= f.Offset && uint32_t(r.OffsetFor(lane)) < f.Offset + 4 * f.Count)
            field = &f;
    if (field == nullptr) return false;
    if (std::string_view(field->Name).ends_with("Router")) {
        for (int b = 0; b < 4; ++b)
            if (((uint32_t(code) >> (8 * b)) & 0xFF) > 15) return false;
        return true;
    }
    // The source lists name ids: only an id field holds them.
    const bool sources = r.List == mv::XOptionList::InputSource || r.List == mv::XOptionList::OperatorSource;
    if (field->Kind != mv::XFieldKind::Id) return !sources;
    if (code == mv::kConstantId) return true;
    if (code >= 0 && code <= 6999) return true;
    if (code >= mv::kExtraAFirst && code < mv::kExtraAFirst + mv::kExtraACount) return true;
    return code >= mv::kExtraBFirst && code < mv::kExtraBFirst + mv::kExtraBCount;
}

double LimitLo(const XPageRow& r) {
    return r.LimitLo == 1e9 ? r.Lo : r.LimitLo;
}
double LimitHi(const XPageRow& r) {
    return r.LimitHi == 1e9 ? r.Hi : r.LimitHi;
}

// The texts and lists as the window builds them: controllers with their codes in the source
// lists, the envelope and effect texts, and the controller list as extended for the part-level
// sources.
struct BuiltLists {
    mv::EditorOptionLists Lists;
    mv::EditorOptionTexts Texts;
    BuiltLists() {
        mv::BuildControllerTexts(Texts);
        mv::BuildEnvelopeTexts(Texts);
        mv::EditorOptionInputs in;
        in.ControllerCodeItems = Texts.ControllerCodeItems;
        mv::BuildOptionLists(Lists, in);
        mv::BuildEffectTexts(Texts, Lists);
        // The destination list is made from the registry as the build reaches it; empty, it still
        // offers "None" and "Extended".
        Texts.EditModDestItems = mv::EditModDestinationText(mv::ParamTable(mv::ParamList{}));
        mv::ExtendControllerTexts(Texts);
    }
};

TEST(EditorPageTables, EveryRowBindsAFieldOfItsKindWithASaneRange) {
    const BuiltLists built;
    const mv::EditorOptionLists& lists = built.Lists;
    const mv::EditorOptionTexts& texts = built.Texts;
    std::vector<XPageRow> chorus;
    const std::vector<RowAtLane> all = AllRows(chorus);
    ASSERT_FALSE(all.empty());
    // Lists the page tables name that the option-list builder does not make yet.
    const std::set<mv::XOptionList> pendingLists = {};
    for (const RowAtLane& a : all) {
        const XPageRow& r = *a.Row;
        const std::string where = a.Where + " " + r.Caption;
        EXPECT_EQ(mv::CheckRowField(r, a.Lane), "") << where;
        const bool slider =
            r.Kind == XRowKind::Slider || r.Kind == XRowKind::Rounded || r.Kind == XRowKind::Integer;
        if (slider) {
            EXPECT_LT(r.Lo, r.Hi) << where << ": empty travel";
            EXPECT_LE(LimitLo(r), r.Lo) << where;
            EXPECT_GE(LimitHi(r), r.Hi) << where;
            if (r.DefaultKind == mv::XRowDefault::Fixed) {
                EXPECT_GE(r.Default, LimitLo(r)) << where << ": default below the limits";
                EXPECT_LE(r.Default, LimitHi(r)) << where << ": default above the limits";
            }
        }
        if (r.Kind == XRowKind::Combo) {
            const std::string* text = mv::OptionListText(lists, texts, r.List);
            if (text == nullptr) {
                EXPECT_TRUE(pendingLists.count(r.List)) << where << ": no option list";
                continue;
            }
            const auto items = mv::ParseComboItems(*text, (r.ListFlags & mv::kListHideTilde) != 0, false);
            ASSERT_FALSE(items.empty()) << where;
            const int32_t def = r.DefaultKind == mv::XRowDefault::Fixed     ? int32_t(r.Default)
                                : r.DefaultKind == mv::XRowDefault::Initial ? InitialWord(r, a.Lane)
                                                                            : 0;
            // An unbound combo (Channel, the patch selector) has no field: its hooks take the code.
            if (r.Bound()) {
                for (const auto& i : items)
                    EXPECT_TRUE(InIdSpace(r, a.Lane, i.Value))
                        << where << ": code " << i.Value << " outside the field";
            }
            EXPECT_TRUE(
                std::any_of(items.begin(), items.end(), [&](const auto& i) { return i.Value == def; }))
                << where << ": default " << def << " is no item's code";
        }
    }
}

// A wrong binding is refused, not built: the fault each check catches.
TEST(EditorPageTables, BadBindingsAreRefused) {
    using namespace mv::rows;
    struct Case {
        XPageRow Row;
        int Lane;
        const char* Fault;
    };
    const Case cases[] = {
        {Slider("IntAsFloat", int32_t(offsetof(mv::XPatch, OscMute))), 1, "holds no floats"},
        {Integer("FloatAsInt", int32_t(offsetof(mv::XPatch, OscSemitone))), 1, "holds floats"},
        {Combo("FloatCombo", int32_t(offsetof(mv::XPatch, OscLevel)), mv::XOptionList::Window), 2,
         "holds floats"},
        {Slider("Past", int32_t(sizeof(mv::XPatch))), 1, "not a cell"},
        {Slider("Derived", int32_t(offsetof(mv::XPatch, Derived))), 1, "lies in no field"},
        {Slider("Odd", int32_t(offsetof(mv::XPatch, OscSemitone)) + 2), 1, "not a cell"},
        {Slider("OtherLane", int32_t(offsetof(mv::XPatch, OscSemitone)) + 4), 2, "another lane"},
        {Slider("Unbound", -1), 1, "binds a field"},
    };
    for (const Case& c : cases) {
        const std::string e = mv::CheckRowField(c.Row, c.Lane);
        EXPECT_NE(e.find(c.Fault), std::string::npos) << c.Row.Caption << ": " << e;
    }
    // The same rows in their own lane and on their own kind pass.
    EXPECT_EQ(mv::CheckRowField(Slider("Semitone", int32_t(offsetof(mv::XPatch, OscSemitone))), 3), "");
    EXPECT_EQ(mv::CheckRowField(Integer("Quantize", int32_t(offsetof(mv::XPatch, OscQuantize))), 4), "");
}

// The four wavetable pages bind inside the record, on fields of their kind, each its own table's
// cells, and every hook they name exists.
TEST(EditorPageTables, WavetablePagesBindTheirOwnTable) {
    const int32_t tables = int32_t(offsetof(mv::XPatch, PartWavetables));
    for (int w = 1; w <= 4; ++w) {
        int controls = 0;
        mv::WalkRows(mv::WavetableRows(w), [&](const XPageRow& row, int lane) {
            EXPECT_EQ(mv::CheckRowField(row, lane), "") << w << " " << row.Caption;
            for (mv::XHookId id : {row.ReadHook, row.ChangeHook, row.ClickHook})
                if (id != mv::XHookId::None) {
                    EXPECT_NE(mv::FindHook(id), nullptr) << mv::HookName(id);
                }
            if (!row.Bound()) return;
            ++controls;
            const int32_t at = row.OffsetFor(lane) - tables;
            // The part wavetables' arrays of four: index w - 1; the slots: row w - 1 of 128.
            if (at >= int32_t(offsetof(mv::XPartWavetables, WaveRefs)) &&
                at < int32_t(offsetof(mv::XPartWavetables, Waves))) {
                EXPECT_EQ((at - int32_t(offsetof(mv::XPartWavetables, WaveRefs))) / 4 / 128, w - 1)
                    << row.Caption;
            } else if (at >= 0 && at < int32_t(offsetof(mv::XPartWavetables, WaveRefs))) {
                EXPECT_EQ(at / 4 % 4, w - 1) << row.Caption;
            }
        });
        EXPECT_EQ(controls, 128 + 128 + 9) << "slots, harmonics and the settings row";
    }
}

// The hook ids the tables name that have no function yet. A listed id that now resolves, or an
// unlisted one that does not, fails: the list stays true.
TEST(EditorPageTables, HooksResolveOrArePending) {
    const std::set<std::string> listed = {};
    std::vector<XPageRow> chorus;
    std::set<std::string> pending, resolved;
    for (const RowAtLane& a : AllRows(chorus))
        for (mv::XHookId id : {a.Row->ValueHook, a.Row->ReadHook, a.Row->ChangeHook, a.Row->ChangeHook2,
                               a.Row->ClickHook, a.Row->EntryHook}) {
            if (id == mv::XHookId::None) continue;
            (mv::FindHook(id) ? resolved : pending).insert(mv::HookName(id));
        }
    std::string text;
    for (const std::string& p : pending) text += " " + p;
    std::printf("pending hooks (%zu):%s\n", pending.size(), text.c_str());
    EXPECT_EQ(pending, listed);
    for (const std::string& p : pending) EXPECT_TRUE(listed.count(p)) << p << " is pending but not listed";
    for (const std::string& l : listed) EXPECT_TRUE(pending.count(l)) << l << " is listed but not pending";
    EXPECT_TRUE(resolved.count("ClampStartPhase"));
    EXPECT_TRUE(resolved.count("ClampOpenEnds"));
    EXPECT_TRUE(resolved.count("ModDestChanged"));
    EXPECT_TRUE(resolved.count("ChorusWetChanged"));
}

// Every code a source or destination combo offers is stored as a word of the field's id space and
// shows as the same code again: controllers chosen from a source list live in the patch as
// negative ids, never as the shown code (which no renderer or note-on binding would resolve).
TEST(EditorPageTables, SourceAndDestinationCodesAreStoredInTheFieldsIdSpace) {
    const BuiltLists built;
    auto voiceSource = [](int32_t id) {
        return id == 0 || (id >= 1 && id <= mv::kModSourceIdLast) ||
               (id >= mv::kExtraAFirst && id < mv::kExtraAFirst + mv::kExtraACount) ||
               (id >= mv::kExtraBFirst && id < mv::kExtraBFirst + mv::kExtraBCount) ||
               id == mv::kConstantId || (id >= -263 && id <= -1);
    };
    auto partSource = [](int32_t id) {
        return id == 0 || (id >= -263 && id <= -1) ||
               (id >= mv::kAutoModFirst && id < mv::kAutoModFirst + mv::kAutoModCount);
    };
    // Destinations: none, the ids, and "Void" (written to the dummy cell).
    auto upTo = [](int32_t last) {
        return [last](int32_t id) { return (id >= 0 && id <= last) || id == mv::kConstantId; };
    };
    const struct {
        mv::XOptionList List;
        std::function<bool(int32_t)> InSpace;
    } spaces[] = {
        {mv::XOptionList::MatrixSource, voiceSource},
        {mv::XOptionList::InputSource, voiceSource},
        {mv::XOptionList::OperatorSource, voiceSource},
        {mv::XOptionList::FxSource, partSource},
        {mv::XOptionList::MatrixDest, upTo(mv::kModDestIdLast)},
        {mv::XOptionList::FxDest, upTo(mv::kFxModDestCount)},
    };
    std::vector<int32_t> record(sizeof(mv::XPatch) / 4, 0);
    std::set<mv::XOptionList> seen;
    size_t checked = 0;
    for (const mv::XPageTable& t : mv::SoundPageTables())
        mv::WalkRows(t.Rows, [&](const XPageRow& r, int lane) {
            if (r.Kind != XRowKind::Combo) return;
            const auto* space = std::find_if(std::begin(spaces), std::end(spaces),
                                             [&](const auto& s) { return s.List == r.List; });
            if (space == std::end(spaces)) return;
            seen.insert(r.List);
            const std::string where =
                std::string(mv::EditorPageNames[t.Page]) + " " + r.Caption + " place " + std::to_string(lane);
            const auto binding = mv::XParamCombo::CreateForData(record.data());
            mv::XParamCombo& c = *binding;
            c.Offset = r.OffsetFor(lane);
            mv::ApplyStoredForm(c, r);
            const std::string* text = mv::OptionListText(built.Lists, built.Texts, r.List);
            ASSERT_NE(text, nullptr) << where;
            for (const mv::XComboItem& item : mv::ParseComboItems(*text, false, false)) {
                c.Value = item.Value;
                c.WriteToData();
                const int32_t stored = record[size_t(c.Offset) / 4];
                EXPECT_TRUE(space->InSpace(stored))
                    << where << ": " << item.Caption << " (" << item.Value << ") stored as " << stored;
                c.Value = -12345;
                c.ReadFromData();
                EXPECT_EQ(c.Value, item.Value) << where << ": " << item.Caption << " shows another code";
                ++checked;
            }
        });
    EXPECT_EQ(seen.size(), std::size(spaces)) << "every id space has a combo on some page";
    EXPECT_GT(checked, 0u);
    // A hostile negative word shows as no code any list has, without overflowing.
    for (const XStoredForm form : {XStoredForm::SourceId, XStoredForm::FxSourceId}) {
        const auto binding = mv::XParamCombo::CreateForData(record.data());
        binding->Offset = 0;
        XPageRow row;
        row.Stored = form;
        mv::ApplyStoredForm(*binding, row);
        record[0] = INT32_MIN;
        binding->ReadFromData();
        EXPECT_EQ(binding->Value, INT32_MAX);
        record[0] = -2;
        binding->ReadFromData();
        EXPECT_EQ(binding->Value, form == XStoredForm::SourceId ? 642 : 2);
    }
}

// The row counts of the matrix pages and Spec/Mod: controls (sections, buttons, combos, sliders).
TEST(EditorPageTables, MatrixAndSpecModPagesHoldTheirControls) {
    const struct {
        mv::TPage Page;
        size_t Controls;
    } pages[] = {{mv::ModPage1, 368},
                 {mv::ModPage2, 368},
                 {mv::MidiModPage, 368},
                 {mv::NoteModPage, 352},
                 {mv::SpecModPage, 350}};
    for (const auto& p : pages) {
        const mv::XPageTable* t = mv::FindPageTable(p.Page);
        ASSERT_NE(t, nullptr) << mv::EditorPageNames[p.Page];
        size_t controls = 0;
        mv::WalkRows(t->Rows, [&](const XPageRow& r, int) { controls += r.IsControl() ? 1 : 0; });
        EXPECT_EQ(controls, p.Controls) << mv::EditorPageNames[p.Page];
    }
}

} // namespace
