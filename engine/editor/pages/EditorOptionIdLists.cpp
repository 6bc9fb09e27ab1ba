/*
 * Builds option texts by walking tables of id runs, so the display order can differ from the
 * numeric order while a line still yields its id. Three coding schemes are used: codes relative to
 * an anchor line, explicit codes, and codes left to position or to counting on from the line
 * before. The relative blocks depend on the base in force where they are appended, so the order in
 * which blocks are joined matters.
 */
#include "engine/editor/pages/EditorOptionIdLists.h"

#include <cstdint>
#include <span>

#include "engine/editor/pages/EditorOptionText.h"
#include "engine/patch/IdSpaces.h"

namespace mv {
namespace {

// Covers First to First + Count - 1, so {82, 4} means 82 to 85.
struct XIdRun {
    int32_t First;
    int32_t Count;
};

// The voice signals in the editor's order: PreFilter follows the inputs.
constexpr XIdRun kSignalOrder[] = {{1, 50}, {82, 4}, {51, 31}, {86, 32}};

// The operator signals (Operator1..8, Operators, the two halves, Operator1FM..8FM) and the rest.
constexpr XIdRun kOperatorSignals[] = {{55, 11}, {74, 8}};
// Together with kOperatorSignals this lists the same 117 ids as kSignalOrder, 19 there and 98
// here. An id moved between the two must leave the other, or it appears twice.
constexpr XIdRun kOtherSignals[] = {{1, 50}, {82, 4}, {51, 4}, {66, 8}, {86, 32}};

// The control sources in the editor's order: each kind beside its MW, pressure and half-level
// variants, the trackers beside their low and high forms, phases beside syncs and triggers.
constexpr XIdRun kControlSourceOrder[] = {
    {1, 24},
    {260, 8},
    {25, 8},
    {276, 4},
    {268, 8},
    {280, 4},
    {33, 7},
    {284, 1},
    {40, 4},
    {285, 4},
    {44, 84},
    {204, 8},
    {128, 4},
    {212, 8},
    {132, 4},
    {220, 8},
    {136, 4},
    {228, 8},
    {140, 4},
    {236, 8},
    {144, 60},
    {289, 12},
    {244, 16},
    {479, 4},
    {301, 12},
    {483, 4},
    {474, 3},
    {507, 4},
    {477, 2},
    {487, 20},
    {kAutoModFirst, kAutoModCount},
};
constexpr XIdRun kVoiceSources = {441, 32};

// The voice destinations in the editor's order, grouped by module.
constexpr XIdRun kModDestOrder[] = {
    {1, 8},    {597, 4},   {9, 8},    {69, 16},  {121, 8},         {363, 4},   {371, 12},  {387, 12},
    {403, 4},  {17, 8},    {129, 8},  {407, 56}, {25, 4},          {585, 4},   {29, 16},   {137, 4},
    {667, 4},  {145, 8},   {547, 8},  {825, 4},  {937, 36},        {45, 4},    {589, 4},   {49, 12},
    {555, 4},  {61, 4},    {89, 4},   {141, 4},  {663, 4},         {153, 4},   {675, 20},  {641, 2},
    {829, 4},  {85, 4},    {849, 4},  {563, 4},  {65, 4},          {1242, 8},  {637, 4},   {93, 16},
    {559, 4},  {1158, 4},  {1234, 8}, {109, 4},  {575, 4},         {853, 4},   {113, 8},   {157, 4},
    {479, 4},  {601, 4},   {1250, 4}, {487, 4},  {495, 4},         {503, 4},   {695, 4},   {161, 4},
    {483, 4},  {605, 4},   {1254, 4}, {491, 4},  {499, 4},         {507, 4},   {699, 4},   {165, 4},
    {511, 4},  {519, 4},   {527, 4},  {169, 40}, {857, 40},        {703, 4},   {209, 4},   {515, 4},
    {523, 4},  {531, 4},   {213, 40}, {897, 40}, {707, 4},         {321, 4},   {535, 12},  {715, 4},
    {711, 4},  {1162, 20}, {253, 32}, {305, 16}, {285, 20},        {325, 4},   {331, 4},   {593, 4},
    {335, 16}, {355, 8},   {837, 4},  {671, 4},  {833, 4},         {655, 8},   {463, 12},  {1259, 2},
    {475, 4},  {841, 8},   {351, 4},  {567, 8},  {579, 6},         {633, 4},   {1275, 4},  {1271, 4},
    {981, 4},  {609, 24},  {643, 12}, {719, 10}, {1218, 16},       {729, 88},  {1279, 4},  {817, 4},
    {1287, 4}, {1283, 4},  {821, 4},  {1291, 4}, {973, 8},         {986, 172}, {1182, 32}, {1261, 10},
    {329, 2},  {985, 1},   {1258, 1}, {1214, 4}, {kConstantId, 1},
};

// The effect destinations in the editor's order: each effect's filters and late additions beside
// their kin rather than at the end of the id space.
constexpr XIdRun kFxDestOrder[] = {
    {1, 44}, {120, 4},  {45, 13}, {124, 4},  {58, 17}, {108, 1}, {75, 2}, {118, 1},
    {77, 3}, {110, 4},  {80, 13}, {109, 1},  {93, 2},  {119, 1}, {95, 3}, {114, 4},
    {98, 2}, {128, 17}, {216, 2}, {145, 67}, {100, 8}, {212, 4},
};

// Ids 1030 to 1157, which are also the last 128 ids of the {986, 172} run in kModDestOrder.
constexpr XIdRun kMorphEntries = {1030, 128};
constexpr int32_t kFaderCount = 105;
constexpr int32_t kSyncTargets = 161;

template <typename Name>
void AddRelative(XOptionText& out, std::span<const XIdRun> runs, Name name, bool anchorFirst) {
    bool first = anchorFirst;
    for (const XIdRun& run : runs)
        for (int32_t id = run.First; id < run.First + run.Count; ++id) {
            // At most one line per call gets the "@" anchor, and the later runs share it. For
            // kSignalOrder the codes go "@+1" to "+50", then "+82", so the 51st line still yields
            // id 82.
            out.AddForm(name(id), (first ? "@+" : "+") + std::to_string(id));
            first = false;
        }
}

} // namespace

std::string ModuleSignalBlock() {
    XOptionText out;
    AddRelative(out, kSignalOrder, SignalSourceName, true);
    // The runs hold 50 + 4 + 31 + 32 = 117 signals, and 11 fillers bring the block to 128 lines.
    out.Filler(11);
    return out.Take();
}

std::string OperatorFirstSignalBlock() {
    XOptionText out;
    // Neither call sets an anchor. One on the second call would shift the codes of the remaining
    // signals to a line in the middle of the block.
    AddRelative(out, kOperatorSignals, SignalSourceName, false);
    AddRelative(out, kOtherSignals, SignalSourceName, false);
    out.Filler(11);
    return out.Take();
}

std::string VoiceBlock() {
    XOptionText out;
    AddRelative(out, std::span(&kVoiceSources, 1), ModSourceName, false);
    return out.Take();
}

std::string ControlSourceBlock(bool comboSort) {
    XOptionText out;
    auto name = [comboSort](int32_t id) { return MarkMatrixSeries(ModSourceName(id), comboSort); };
    AddRelative(out, kControlSourceOrder, name, true);
    // VoiceBlock has no anchor of its own, so its codes count from the one set by the first
    // control source above.
    out.Append(VoiceBlock());
    return out.Take();
}

std::string FaderBlock(bool comboSort) {
    XOptionText out;
    // No code is given, so the order of this loop is what ties a line to its source.
    for (int32_t k = 0; k < kFaderCount; ++k)
        out.Add(MarkMatrixSeries(ModSourceName(kExtraBFirst + k), comboSort));
    return out.Take();
}

std::string ModDestList(bool comboSort, const std::string& fxCodeBlock) {
    XOptionText out;
    out.Add("None", 0);
    for (const XIdRun& run : kModDestOrder)
        for (int32_t id = run.First; id < run.First + run.Count; ++id)
            out.Add(MarkMatrixSeries(ModDestName(id), comboSort), id);
    out.Append(fxCodeBlock);
    return out.Take();
}

std::string SyncModDestList(bool comboSort) {
    XOptionText out;
    // The upper bound is inclusive: id 0 is None and 1 to 161 are the targets, 162 lines before
    // the constant.
    for (int32_t id = 0; id <= kSyncTargets; ++id)
        out.Add(MarkMatrixSeries(SyncModDestName(id), comboSort), id);
    out.Add(SyncModDestName(kConstantId), kConstantId);
    return out.Take();
}

std::string FxDestBlock(int offset, bool placeholders) {
    XOptionText out;
    int32_t next = -1;
    for (const XIdRun& run : kFxDestOrder)
        for (int32_t id = run.First; id < run.First + run.Count; ++id) {
            // An id that follows its predecessor gets no code. With offset 0, ids 1 to 44 need
            // just the code 1, then 120 breaks the sequence and is written out, as is 45 after
            // 123. No two neighbouring runs in the table join up, so the placeholder form holds 22
            // "%d" marks, one per run in table order, and ignores offset.
            if (id == next)
                out.Add(FXModDestName(id));
            else
                out.AddForm(FXModDestName(id),
                            placeholders ? std::string("%d") : std::to_string(id + offset));
            next = id + 1;
        }
    return out.Take();
}

std::string MorphEntryBlock() {
    XOptionText out;
    for (int32_t id = kMorphEntries.First; id < kMorphEntries.First + kMorphEntries.Count; ++id)
        out.Add(ModDestName(id), id);
    return out.Take();
}

} // namespace mv
