// Every row of every page table: bound inside the part record on a field of its kind, in its lane,
// with a travel, a default inside its limits, combo defaults among the list's codes and hook ids
// that resolve or are known to be pending.
#include "engine/editor/EditorHooks.h"
#include "engine/editor/EditorOptionTexts.h"
#include "engine/editor/EditorPageBuilder.h"
#include "engine/editor/options/EditorOptionChorus.h"
#include "engine/editor/options/EditorOptionLists.h"
#include "engine/gui/ComboItems.h"
#include "engine/patch/XPatch.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstddef>
#include <set>
#include <string>
#include <vector>

namespace {

using mv::XPageRow;
using mv::XRowKind;

// One control row in one lane. Row is not owned: it points into a page table or into the chorus
// rows the caller keeps, so an entry is usable only while that storage stays put.
struct RowAtLane {
    const XPageRow* Row;
    // Handed to CheckRowField beside the row, because the row itself carries one field offset for
    // all its lanes.
    int Lane;
    std::string Where;
};

// Every control row of every table with the lanes it is built for; chorus rows with each section's
// unit and voice folded into a lane-free row.
std::vector<RowAtLane> AllRows(std::vector<XPageRow>& chorusStore) {
    // Entries from the tables come first, then the chorus rows; a row walked for several lanes
    // gets one entry per lane.
    std::vector<RowAtLane> out;
    for (const mv::XPageTable& t : mv::SoundPageTables())
        mv::WalkRows(t.Rows, [&](const XPageRow& r, int lane) {
            // The address of r is kept after the callback returns, so WalkRows has to pass the
            // table's own row and not a temporary. Rows that are no controls are left out and
            // reach none of the checks below.
            if (r.IsControl())
                out.push_back(
                    {&r, lane, std::string(mv::EditorPageNames[t.Page]) + " lane " + std::to_string(lane)});
        });
    // Rows from an earlier call are dropped here, which leaves the entries of that call pointing
    // at nothing valid.
    chorusStore.clear();
    // Needed for correctness, not speed: the loop stores pointers to elements while it is still
    // appending, and a reallocation would leave the earlier ones dangling. The product must cover
    // every row pushed below.
    chorusStore.reserve(std::size(mv::kChorusSections) * mv::kChorusControlCount);
    for (const mv::XChorusSection& s : mv::kChorusSections)
        for (const XPageRow& c : mv::kChorusControls) {
            // The control row is shared by all sections, so each section changes a copy; Field is
            // the only member that differs.
            XPageRow r = c;
            r.Field = mv::ChorusFieldOffset(c, s);
            chorusStore.push_back(r);
            // The pointer is taken from the stored copy, since r ends with this iteration. Lane 1
            // goes with an offset that already includes the section.
            out.push_back({&chorusStore.back(), 1, mv::ChorusSectionCaption(s)});
        }
    return out;
}

// 1e9 marks a limit that was not given, and the travel's own end then stands in. With Lo 0 and
// LimitLo 1e9 the result is 0, so the check against Lo holds as an equality; the raw 1e9 would
// fail it.
double LimitLo(const XPageRow& r) {
    return r.LimitLo == 1e9 ? r.Lo : r.LimitLo;
}
// The same rule for the upper end. Here a raw 1e9 would not fail but hide faults: it lies above
// any ordinary Hi, and a default far past the travel would pass as well.
double LimitHi(const XPageRow& r) {
    return r.LimitHi == 1e9 ? r.Hi : r.LimitHi;
}

// Mostly uses EXPECT, so one run reports the faults of many rows, each named by its page or chorus
// section, lane and caption.
TEST(EditorPageTables, EveryRowBindsAFieldOfItsKindWithASaneRange) {
    mv::EditorOptionLists lists;
    // Comes before the effect texts, which are built from these lists.
    mv::BuildOptionLists(lists);
    mv::EditorOptionTexts texts;
    mv::BuildEnvelopeTexts(texts);
    mv::BuildEffectTexts(texts, lists);
    // The destination list is made from the registry as the build reaches it; empty, it still
    // offers "None" and "Extended".
    texts.EditModDestItems = mv::EditModDestinationText({});
    // Declared outside the loop because the entries in `all` point into it; it has to live as long
    // as they are read.
    std::vector<XPageRow> chorus;
    const std::vector<RowAtLane> all = AllRows(chorus);
    // Without this an empty set of tables would pass, as the loop would check nothing.
    ASSERT_FALSE(all.empty());
    // Lists the page tables name that the option-list builder does not make yet.
    const std::set<mv::XOptionList> pendingLists = {};
    for (const RowAtLane& a : all) {
        const XPageRow& r = *a.Row;
        const std::string where = a.Where + " " + r.Caption;
        // An empty string means the binding is accepted; otherwise the returned fault text appears
        // in the failure.
        EXPECT_EQ(mv::CheckRowField(r, a.Lane), "") << where;
        // Only these three kinds have their travel and limits checked.
        const bool slider =
            r.Kind == XRowKind::Slider || r.Kind == XRowKind::Rounded || r.Kind == XRowKind::Integer;
        if (slider) {
            EXPECT_LT(r.Lo, r.Hi) << where << ": empty travel";
            // Limits may reach beyond the travel but not cut into it: a travel of 0 to 1 passes
            // with limits -1 to 2 and fails with a lower limit of 0.2.
            EXPECT_LE(LimitLo(r), r.Lo) << where;
            EXPECT_GE(LimitHi(r), r.Hi) << where;
            // Other default kinds do not have Default checked here. A fixed one is held to the
            // limits, not the travel, so with travel 0 to 1 and limits -1 to 2 a default of 1.5
            // passes.
            if (r.DefaultKind == mv::XRowDefault::Fixed) {
                EXPECT_GE(r.Default, LimitLo(r)) << where << ": default below the limits";
                EXPECT_LE(r.Default, LimitHi(r)) << where << ": default above the limits";
            }
        }
        if (r.Kind == XRowKind::Combo) {
            const std::string* text = mv::OptionListText(lists, texts, r.List);
            if (text == nullptr) {
                // The pending set is empty, so at present a missing list is a failure. The row is
                // then skipped because there is no text to parse.
                EXPECT_TRUE(pendingLists.count(r.List)) << where << ": no option list";
                continue;
            }
            const auto items = mv::ParseComboItems(*text, (r.ListFlags & mv::kListHideTilde) != 0, false);
            // An empty list ends the whole test, so the rows after it are not checked in that run.
            ASSERT_FALSE(items.empty()) << where;
            // A combo whose default is not fixed is checked with code 0, so its list must contain
            // an item of that code.
            const int32_t def = r.DefaultKind == mv::XRowDefault::Fixed ? int32_t(r.Default) : 0;
            // The match is on an item's code, not its position: with codes 0, 2 and 5, default 2
            // passes and default 1 fails although there is a second item.
            EXPECT_TRUE(
                std::any_of(items.begin(), items.end(), [&](const auto& i) { return i.Value == def; }))
                << where << ": default " << def << " is no item's code";
        }
    }
}

// A wrong binding is refused, not built: the fault each check catches.
TEST(EditorPageTables, BadBindingsAreRefused) {
    using namespace mv::rows;
    // Fault is a fragment of the expected message, so each case must fail for its own reason and
    // not just fail.
    struct Case {
        XPageRow Row;
        int Lane;
        const char* Fault;
    };
    // The offsets step through the checks: sizeof(XPatch) is the first byte past the record, 2
    // bytes on falls inside a cell, and 4 bytes on reaches a proper cell and is refused only for
    // its lane. The last row binds nothing, marked by -1.
    const Case cases[] = {
        {Slider("IntAsFloat", int32_t(offsetof(mv::XPatch, OscMute))), 1, "holds no floats"},
        {Integer("FloatAsInt", int32_t(offsetof(mv::XPatch, OscSemitone))), 1, "holds floats"},
        {Combo("FloatCombo", int32_t(offsetof(mv::XPatch, OscLevel)), mv::XOptionList::Window), 2,
         "holds floats"},
        {Slider("Past", int32_t(sizeof(mv::XPatch))), 1, "not a cell"},
        {Slider("Odd", int32_t(offsetof(mv::XPatch, OscSemitone)) + 2), 1, "not a cell"},
        {Slider("OtherLane", int32_t(offsetof(mv::XPatch, OscSemitone)) + 4), 2, "another lane"},
        {Slider("Unbound", -1), 1, "binds a field"},
    };
    for (const Case& c : cases) {
        const std::string e = mv::CheckRowField(c.Row, c.Lane);
        // A binding wrongly accepted fails here too, because nothing is found in an empty string.
        EXPECT_NE(e.find(c.Fault), std::string::npos) << c.Row.Caption << ": " << e;
    }
    // The same rows in their own lane and on their own kind pass.
    EXPECT_EQ(mv::CheckRowField(Slider("Semitone", int32_t(offsetof(mv::XPatch, OscSemitone))), 3), "");
    // Acceptance is tested as well, since a check that refused everything would satisfy the cases
    // above.
    EXPECT_EQ(mv::CheckRowField(Integer("Quantize", int32_t(offsetof(mv::XPatch, OscQuantize))), 4), "");
}

// The hook ids the tables name that have no function yet. A listed id that now resolves, or an
// unlisted one that does not, fails: the list stays true.
TEST(EditorPageTables, HooksResolveOrArePending) {
    // Compared as a set, so order and grouping are free.
    const std::set<std::string> listed = {
        "AuxOscFMModeChanged",
        "AuxOscModeChanged",
        "BalancerModeChanged",
        "BandlimitChanged",
        "ChorusRateChanged",
        "ChorusShapeChanged",
        "ChorusStartPhaseChanged",
        "ClearPartButtonAlerts",
        "CombModeChanged",
        "CompModeChanged",
        "CrossfadeChanged",
        "DiodeChanged",
        "FilterAModeChanged",
        "FilterHModeChanged",
        "FilterModeChanged",
        "FixedFreqChanged",
        "GrainChanged",
        "GrainFunctionChanged",
        "GrainModeChanged",
        "InterpolateChanged",
        "MixerModeChanged",
        "MorphModeChanged",
        "NoiseModeChanged",
        "OperatorAlgorithmChanged",
        "OperatorModeChanged",
        "OscCenterChanged",
        "OscFMModeChanged",
        "OscModeChanged",
        "OscPitchChanged",
        "OscRangeChanged",
        "OscSectionClick",
        "OscWaveformChanged",
        "OvertoneChanged",
        "PathChannelChanged",
        "PitchExpChanged",
        "ReadCombMode",
        "ReadCompMode",
        "ReadFilterHMode",
        "ReadMorphMode",
        "ReadShaperMode",
        "ReadVectorMode",
        "ReadWaveOver",
        "RingModModeChanged",
        "SampleFilterChanged",
        "SampleLoopChanged",
        "SampleModChanged",
        "ShaperModeChanged",
        "SlicerChanged",
        "SuperFilterChanged",
        "SuperOscChanged",
        "SuperShapeChanged",
        "SyncMasterChanged",
        "ToggleWavetableSelectors",
        "TransistorChanged",
        "UpsampleChanged",
        "VectorModeChanged",
        "WaveIndexChanged",
        "WaveOverChanged",
        // Osc/Aux
        "AuxFixedFreqChanged",
        "AuxInterpolateChanged",
        "AuxOscCenterChanged",
        "AuxOscPitchChanged",
        "AuxOscRangeChanged",
        "AuxOscWaveformChanged",
        "AuxOvertoneChanged",
        "AuxSuperOscChanged",
        "AuxSuperShapeChanged",
        "AuxSyncMasterChanged",
        "AuxTrueFMChanged",
        "AveragerSourceChanged",
        "FormantFeedChanged",
        "FormantsChanged",
        "ReadAuxTrueFM",
        "ReadSourceId",
        "SourceIdChanged",
        // QFM/1
        "OpenEnvelopeEditor",
        "OperatorEnvTimeChanged",
        "OperatorFixedFreqChanged",
        "OperatorPitchChanged",
        "OperatorRangeChanged",
        "OperatorTrueFM2Changed",
        "OperatorTrueFMChanged",
        "ReadOperatorTrueFM",
        "ReadOperatorTrueFM2",
        // QFM/2
        "BreakpointChanged",
        "FCenterChanged",
        "FOperatorChanged",
        "FSkirtChanged",
        "OperatorCurveChanged",
        "OperatorEnvCurveChanged",
        "OperatorInterpolateChanged",
        "OperatorOvertoneChanged",
        "OperatorWaveformChanged",
        "RateScalingChanged",
        "ScaleCurveChanged",
        // Step/Seq, Chorus/FX, Patch/FX
        "ChordMemChanged",
        "ChorusBuffersReset",
        "ChorusLevelsChanged",
        "ControlRateChanged",
        "DelayBuffersReset",
        "DelayClockedChanged",
        "DelayInterpolateChanged",
        "DelayLengthChanged",
        "FxBalanceChanged",
        "FxBrightnessChanged",
        "FxCompressorChanged",
        "FxConfigChanged",
        "FxCrossFadeChanged",
        "FxDcFilterChanged",
        "FxDriveChanged",
        "FxMatrixChanged",
        "FxWetChanged",
        "PatchSelectorChanged",
        "PhaserClockedChanged",
        "PhaserDampingChanged",
        "PhaserModeChanged",
        "PhaserPhaseChanged",
        "PhaserRateChanged",
        "PhaserReset",
        "PhaserShapeChanged",
        "PhaserSmoothChanged",
        "ReadControlRate",
        "ReadPatchSelector",
        "RealtimeSyncChanged",
        "ReverbMatrixChanged",
        "ReverbModulationChanged",
        "ReverbNetworkChanged",
        "ReverbNetworkReset",
        "StepSeqSizeChanged",
        "TimeverbBandsChanged",
        "TimeverbFeedbackChanged",
        "TimeverbLevelsChanged",
        "VocoderBandChanged",
        "VocoderLayoutChanged",
        "VocoderRoutingChanged",
        "AltSignChanged",
        "AmpFilterChanged",
        "ArpModeChanged",
        "ArpResetChanged",
        "ArpValueChanged",
        "AudioMatrixChanged",
        "BrowserClick",
        "ControlHeaderClick",
        "DcFilterChanged",
        "FastMatrixChanged",
        "HyperEngineChanged",
        "InitPatchClick",
        "LoadPatchClick",
        "ModRateChanged",
        "MonoModeChanged",
        "NextPatchClick",
        "OscillateChanged",
        "OversampleChanged",
        "PartChannelChanged",
        "PartOutputChanged",
        "PlayNoteChanged",
        "PolyphonyChanged",
        "PriorPatchClick",
        "ReadMonoMode",
        "ReadPartChannel",
        "ReadPolyphony",
        "ReadReductor",
        "ReadVolumeSource",
        "ReductorChanged",
        "ReverbTapLevelsChanged",
        "SavePatchClick",
        "UnisonoChanged",
        "VoiceResetClick",
        "VolumeSourceChanged",
        // Edit/Mod, Browser
        "BrowserItemClick",
        "BrowserNextClick",
        "BrowserPriorClick",
        "EditModRowsChanged",
        "ReadEditModDest",
    };
    // Holds the chorus rows that the loop's entries point to, so it must outlive the loop.
    std::vector<XPageRow> chorus;
    // Many rows can name the same hook; the sets keep each name once.
    std::set<std::string> pending, resolved;
    for (const RowAtLane& a : AllRows(chorus))
        for (mv::XHookId id :
             {a.Row->ValueHook, a.Row->ReadHook, a.Row->ChangeHook, a.Row->ChangeHook2, a.Row->ClickHook}) {
            // An unused hook slot is neither pending nor resolved.
            if (id == mv::XHookId::None) continue;
            (mv::FindHook(id) ? resolved : pending).insert(mv::HookName(id));
        }
    // Printed before the comparison, so the current names are in the output whether or not the
    // test passes.
    std::string text;
    for (const std::string& p : pending) text += " " + p;
    std::printf("pending hooks (%zu):%s\n", pending.size(), text.c_str());
    // Equality also catches a listed id that no control row names any more.
    EXPECT_EQ(pending, listed);
    // These two are outside the pending list, so the comparison above would not notice if the
    // tables stopped naming them.
    EXPECT_TRUE(resolved.count("ClampStartPhase"));
    EXPECT_TRUE(resolved.count("ChorusWetChanged"));
}

} // namespace
