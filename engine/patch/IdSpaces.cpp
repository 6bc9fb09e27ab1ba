/*
 * Translates numeric modulation and signal ids into the addresses of the floats they stand for.
 * Build fills the tables once from a voice layout, storing a base and an offset per id, and the
 * Resolve methods add the actual voice or part address. Ids without a cell resolve to a shared
 * zero when read and to a dummy cell when written, so callers get a usable pointer without
 * checking. Resolving also has side effects: it can set the part's FrameCells flag and the voice's
 * read marks. Ids that name voice cells need a non-null voice.
 */
#include "engine/patch/IdSpaces.h"

#include <array>
#include <atomic>
#include <mutex>

#include "common/RelaxedCells.h"

namespace mv {
namespace {

// Each with four zeros after it: a table reader bound to one reads four points and a guard.
alignas(16) const float kUnity[8] = {1.0f, 0.0f, 0.0f, 0.0f};
alignas(16) const float kFallback[8] = {};

std::byte* Bytes(XVoice* voice) {
    return reinterpret_cast<std::byte*>(voice);
}
std::byte* Bytes(XPatch& patch) {
    return reinterpret_cast<std::byte*>(&patch);
}

// Signal ids whose cells the part computes each frame; their ModSourceId twins are 128 lower.
constexpr int32_t kSideChainSignal = 601;
constexpr int32_t kVoiceCountSignal = 602;
constexpr int32_t kVoiceScaleSignal = 603;
constexpr int32_t kPartNoiseSignal = 627; // 4 cells
constexpr int32_t kExtInputSignal = 47;   // 4 part input cells
constexpr int32_t kSignalShift = 128;     // SignalSourceId s > 128 is ModSourceId s - 128
constexpr int32_t kModShift = 512;        // ModSourceId m > 512 is SignalSourceId m - 512

// Negative source ids: part controllers and the touch pad.
const float* ControllerSource(XPatch& patch, int32_t id) {
    const int64_t n = -int64_t(id); // INT32_MIN has no int32 negation
    // Id -1 is ControllerValues[0], -259 is ControllerValues[258], and -260 to -263 are the four
    // touch pad cells.
    if (n >= 1 && n <= 259) return &patch.ControllerValues[n - 1];
    if (n >= 260 && n <= 263) return &patch.TouchPad[n - 260];
    return kFallback;
}

const float* AutoModCell(XPatch& patch, int32_t index) {
    // The AutoMod table may be absent, in which case its ids read as zero.
    if (!patch.Cells.AutoMod || index < 0 || index >= kAutoModCount) return kFallback;
    return &patch.Cells.AutoMod[index];
}

const float* CellOf(const XIdCell& cell, XVoice* voice, XPatch& patch) {
    switch (cell.Base) {
    case XCellBase::Voice:
        // Offset 0 in a voice layout means the voice has no such cell; it must not be read as the
        // start of the voice.
        return cell.Offset ? reinterpret_cast<const float*>(Bytes(voice) + cell.Offset) : kFallback;
    case XCellBase::Part:
        return reinterpret_cast<const float*>(Bytes(patch) + cell.Offset);
    case XCellBase::AutoMod:
        return AutoModCell(patch, cell.Offset);
    case XCellBase::Unity:
        return kUnity;
    case XCellBase::None:
        break;
    }
    return kFallback;
}

XIdCell VoiceCell(int32_t offset) {
    return offset ? XIdCell{XCellBase::Voice, offset} : XIdCell{};
}

// The position of every effect modulation cell, by FXModDestId.
constexpr auto kFxOffsets = [] {
    // Entry 0 and entries the include does not assign stay 0, which FXModDestOffset reports as no
    // cell.
    std::array<int32_t, kFxModDestCount + 1> offsets{};
#define MV_FX_CELL(id, field, name) offsets[id] = int32_t(offsetof(XPatch, FxMod.field));
#include "engine/patch/XFxModCells.inc"
#undef MV_FX_CELL
    return offsets;
}();

// A cell that changes within a part frame's course: the part renders frame by frame while a
// voice route names one.
template <typename Cell>
Cell* FrameCell(XPatch& patch, Cell* cell) {
    // The flag is only ever set here, not cleared. The store is atomic since several threads may
    // reach the part record, and cell may be null when only the flag is wanted.
    std::atomic_ref<int32_t>(patch.Voicing.FrameCells).store(1, std::memory_order_relaxed);
    return cell;
}

} // namespace

const float* UnityCell() {
    return kUnity;
}
const float* FallbackCell() {
    return kFallback;
}

// The two id spaces overlap, so each table is first filled with its own range and then completed
// from the other. The last two source loops must therefore follow the first two.
void ParameterOffsetTables::Build(const XVoiceLayout& v) {
    voice_ = v;
    for (int32_t m = 1; m <= kModShift; ++m) {
        if (m >= kAutoModFirst && m < kAutoModFirst + kAutoModCount)
            modSource_[m] = {XCellBase::AutoMod, m - kAutoModFirst};
        else if (m == kModSourceUnity)
            modSource_[m] = {XCellBase::Unity, 0};
        else
            modSource_[m] = VoiceCell(v.ModSource[m]);
    }
    for (int32_t s = 1; s <= kSignalShift; ++s) {
        // Four consecutive ids map to the four floats of InputVector, 4 bytes apart: id 49 lies 8
        // bytes after its start.
        if (s >= kExtInputSignal && s < kExtInputSignal + 4)
            signal_[s] = {XCellBase::Part,
                          int32_t(offsetof(XPatch, InputVector)) + 4 * (s - kExtInputSignal)};
        else
            signal_[s] = VoiceCell(v.Signal[s]);
    }
    // Signal 129 takes the cell of mod source 1, and in the next loop mod source 513 takes that of
    // signal 1.
    for (int32_t s = kSignalShift + 1; s <= kSignalIdLast; ++s) signal_[s] = modSource_[s - kSignalShift];
    for (int32_t m = kModShift + 1; m <= kModSourceIdLast; ++m) modSource_[m] = signal_[m - kModShift];

    for (int32_t d = 1; d <= kFxInModDest; ++d) dest_[d] = VoiceCell(v.Dest[d]);
    // Destinations above kFxInModDest are effect cells in the part, shared by its voices.
    for (int32_t k = 1; k <= kFxModDestCount; ++k) dest_[kFxInModDest + k] = {XCellBase::Part, kFxOffsets[k]};
}

// Tests run from special to general: extras, the constant, negative ids, cells computed by the
// part, then the table. Moving the table lookup up would bypass the part's cells and the
// FrameCells flag they set.
const float* ParameterOffsetTables::ResolveSource(const XIdCell* table, int32_t last, int32_t shift,
                                                  XVoice* voice, XPatch& patch, int32_t id) const {
    if (id >= kExtraAFirst && id < kExtraAFirst + kExtraACount)
        return CellOf(VoiceCell(voice_.ExtraA[id - kExtraAFirst]), voice, patch);
    if (id >= kExtraBFirst && id < kExtraBFirst + kExtraBCount)
        return CellOf(VoiceCell(voice_.ExtraB[id - kExtraBFirst]), voice, patch);
    if (id == kConstantId) return kUnity;
    // This must precede the general negative case, which would return ControllerValues[130] for
    // the same id.
    if (id == -131) return CellOf(VoiceCell(voice_.Pressure), voice, patch);
    if (id < 0) return ControllerSource(patch, id);

    // For mod sources 1..512 the shift is 128, so mod source 473 becomes signal 601, the side
    // chain.
    int32_t s = id + shift; // the id in signal numbering
    if (s == kSideChainSignal)
        return FrameCell(patch, patch.SideChainInput ? patch.SideChainInput : kFallback);
    if (s == kVoiceCountSignal) return FrameCell(patch, &patch.VoiceScale[1]);
    if (s == kVoiceScaleSignal) return FrameCell(patch, &patch.VoiceScale[0]);
// Each entry of the include becomes one range test. An effect whose link is null reads as zero,
// yet still sets FrameCells.
#define MV_FX_SIGNAL(first, count, link, cells)                                                              \
    if (s >= (first) && s < (first) + (count))                                                               \
        return FrameCell(patch, patch.link ? &patch.link[s - (first)] : kFallback);
#define MV_FX_SIGNALS // the effects' own signal cells (an effect's LFO as a part source)
#include "engine/patch/EffectFields.inc"
#undef MV_FX_SIGNAL
    if (s >= kPartNoiseSignal && s < kPartNoiseSignal + 4) return &patch.Noise[s - kPartNoiseSignal];

    // Id 0 and ids past the end of the table read as zero.
    if (id >= 1 && id <= last) return CellOf(table[id], voice, patch);
    return kFallback;
}

// Records in the voice which watched blocks are being read. The cell's byte distance from the
// voice is tested against each range, End excluded; a hit in ranges 0 and 2 gives marks 5. Marks
// are only added here, and a layout with ReadMarks 0 turns the recording off.
void ParameterOffsetTables::NoteVoiceRead(XVoice* voice, const void* cell, int32_t blocks) const {
    if (!voice || voice_.ReadMarks == 0) return;
    const intptr_t at = reinterpret_cast<intptr_t>(cell) - reinterpret_cast<intptr_t>(voice);
    int32_t marks = 0;
    for (int k = 0; k < kWatchedBlocks; ++k)
        if (at >= voice_.Watched[k].First && at < voice_.Watched[k].End) marks |= 1 << k;
    // The caller's mask drops blocks that do not matter for the kind of source it resolves.
    marks &= blocks;
    if (marks) *reinterpret_cast<int32_t*>(Bytes(voice) + voice_.ReadMarks) |= marks;
}

const float* ParameterOffsetTables::ResolveSignalSource(XVoice* voice, XPatch& patch, int32_t id) const {
    const float* cell = ResolveSource(signal_, kSignalIdLast, 0, voice, patch, id);
    NoteVoiceRead(voice, cell, kWatchedBySignals);
    return cell;
}

const float* ParameterOffsetTables::ResolveModSource(XVoice* voice, XPatch& patch, int32_t id) const {
    // The part's special cells sit 128 lower in this space; ids above 512 are signals and
    // resolve through the table like any other.
    int32_t shift = (id >= 1 && id <= kModShift) ? kSignalShift : -kSignalIdLast - 1;
    const float* cell = ResolveSource(modSource_, kModSourceIdLast, shift, voice, patch, id);
    NoteVoiceRead(voice, cell);
    return cell;
}

const float* ParameterOffsetTables::ResolveOptionalModSource(XVoice* voice, XPatch& patch, int32_t id) const {
    // An unset source gives 1.0 here, where ResolveModSource would give the zero fallback for id
    // 0.
    return id == 0 ? kUnity : ResolveModSource(voice, patch, id);
}

float* ParameterOffsetTables::ResolveModDest(XVoice* voice, XPatch& patch, int32_t id) const {
    if (id >= 1 && id <= kModDestIdLast) {
        const XIdCell& cell = dest_[id];
        if (cell.Base == XCellBase::Voice) return reinterpret_cast<float*>(Bytes(voice) + cell.Offset);
        if (cell.Base == XCellBase::Part) {
            // Only the flag is wanted: writing a part cell also makes the part render frame by
            // frame.
            FrameCell<float>(patch, nullptr);
            return reinterpret_cast<float*>(Bytes(patch) + cell.Offset);
        }
    }
    // Unknown ids write to a scratch cell of the voice, so callers can store through the result
    // unchecked.
    return reinterpret_cast<float*>(Bytes(voice) + voice_.DummyDest);
}

float* ParameterOffsetTables::ResolveSyncModDest(XVoice* voice, int32_t id) const {
    // An id out of range and an id the layout leaves at 0 both end at DummyDest.
    int32_t offset = (id >= 1 && id <= kSyncModDestIdLast) ? voice_.SyncDest[id] : 0;
    return reinterpret_cast<float*>(Bytes(voice) + (offset ? offset : voice_.DummyDest));
}

int32_t ParameterOffsetTables::DirectModTargetOffset(int32_t target) const {
    // Unlike the pointer resolvers this returns 0 for no target, which the caller has to test.
    return (target >= 1 && target <= kDirectModTargets) ? voice_.DirectMod[target] : 0;
}

// Voices bind at their note on the audio thread while the host automates the modes.
const float* ParameterOffsetTables::SyncMasterAddress(XVoice* voice, const XPatch& patch, int32_t n) const {
    // Finds the increment of the oscillator or operator that serves as sync master n. A base of 0
    // means none was found and leads to the zero fallback.
    int32_t base = 0;
    int32_t lane = 0;
    if (n >= 1 && n <= 4) {
        // The mode is read once, so the address fits the mode at this moment and does not follow a
        // later change.
        const int32_t m = LoadRelaxed(patch.OscMode);
        bool super = m == 32 || m == 33 || m == 40 || (m >= 51 && m <= 56);
        base = super ? voice_.SuperOscIncrement : voice_.OscIncrement;
        lane = n - 1;
    } else if (n >= 5 && n <= 8) {
        const int32_t m = LoadRelaxed(patch.AuxOscMode);
        // The set of super modes differs from that of OscMode above; the two lists must be kept
        // apart.
        bool super = m == 32 || m == 33 || m == 38 || (m >= 49 && m <= 51);
        base = super ? voice_.AuxSuperOscIncrement : voice_.AuxOscIncrement;
        lane = n - 5;
    } else if (n >= 9 && n <= 16) {
        // Operators lie in two groups of four: n = 14 gives group 1 and lane 1, 4 bytes past that
        // group's base.
        base = voice_.OpIncrement[(n - 9) / 4];
        lane = (n - 9) % 4;
    }
    if (!base) return kFallback;
    return reinterpret_cast<const float*>(Bytes(voice) + base + 4 * lane);
}

const ParameterOffsetTables& BuildParameterOffsetTables(const XVoiceLayout& voice) {
    // One set of tables serves the whole process. The first caller's layout is used and later
    // arguments are ignored, so callers must pass the same layout; call_once makes concurrent
    // first calls wait for the build.
    static ParameterOffsetTables tables;
    static std::once_flag once;
    std::call_once(once, [&] { tables.Build(voice); });
    return tables;
}

float* ResolveFXModDest(XPatch& patch, int32_t id) {
    int32_t offset = FXModDestOffset(id);
    // Out-of-range ids share one dummy cell in the part, so the result can be written to.
    if (!offset) return &patch.FxMod.FXModDummy;
    return reinterpret_cast<float*>(Bytes(patch) + offset);
}

int32_t FXModDestOffset(int32_t id) {
    return (id >= 1 && id <= kFxModDestCount) ? kFxOffsets[id] : 0;
}

// No voice is involved here, so -131 gives ControllerValues[130] and not a voice's pressure.
const float* ResolvePartModSource(XPatch& patch, int32_t id) {
    if (id < 0) return ControllerSource(patch, id);
    if (id >= kAutoModFirst && id < kAutoModFirst + kAutoModCount)
        return AutoModCell(patch, id - kAutoModFirst);
    return kFallback;
}

const float* ResolvePartController(XPatch& patch, int32_t id) {
    // Controllers are positive in this id space: 5 names the same cell as -5 does in
    // ResolvePartModSource.
    if (id >= 1 && id <= 259) return &patch.ControllerValues[id - 1];
    if (id >= kAutoModFirst && id < kAutoModFirst + kAutoModCount)
        return AutoModCell(patch, id - kAutoModFirst);
    return kFallback;
}

// The first matching range wins. Ids 161, 163, 166 and 167 are cut out of the zero range and get
// -0.5, as do ids in no listed range, such as 300 or -5.
float SyncModSourceBias(int32_t id) {
    if (id >= 8000 && id <= 8059) return -1.0f;
    if (id == -129) return 0.0f;
    if (id >= 0 && id <= 271 && id != 161 && id != 163 && id != 166 && id != 167) return 0.0f;
    if (id >= 332 && id <= 371) return 0.0f;
    return -0.5f;
}

} // namespace mv
