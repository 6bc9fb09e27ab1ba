/*
 * Sets up the wave tables, oscillator slots and index registries of one table set, and fills the
 * wave data on demand. The constructor fixes addresses and shapes first, so slots and registries
 * can point at built-in tables whose data does not exist yet. BuildBuiltIn fills those in place
 * under the build lock, while LoadWaveTable expands, builds or reads the other tables under the
 * load lock. Both publish with a release store, which readers check with an acquire load instead
 * of a lock. Until a built-in is ready, ReadyData and ReadyBase lead readers to a silent block at
 * the same offset.
 */
#include "engine/dsp/tables/XDspTables.h"

#include <algorithm>
#include <atomic>
#include <cassert>
#include <cmath>
#include <utility>

#include "common/CommonUnit.h"
#include "engine/dsp/tables/BandlimitedSaw.h"
#include "engine/dsp/tables/StoredWaveData.h"
#include "engine/dsp/tables/UserWaveCatalogue.h"
#include "engine/dsp/tables/UserWaveFile.h"
#include "engine/dsp/tables/WaveBuilder.h"
#include "engine/patch/XWaveMemory.h"
#include "platform/os/Files.h"

namespace mv {

namespace {

constexpr int kSize8192 = 8192;

// A table of one wave and one level over data it does not own. log2Size 2 gives 4 points and 13
// gives 8,192, but 0 gives Size 0, not 1, which marks a table without a cycle.
XWaveTable emptyTable(float* zero, int log2Size) {
    XWaveTable t{};
    t.Count = 1;
    t.First = 1;
    t.Last = 1;
    t.Log2Size = log2Size;
    t.Size = log2Size > 0 ? 1 << log2Size : 0;
    t.Static = 1;
    t.Data = zero;
    return t;
}

// The slot keeps the address of the wave's first level, so it stays right only while the table's
// data stays in place.
XWaveSlot slotOf(const XWaveTable& t, int w) {
    return {LevelCount(t), t.Log2Size, t.Size, WaveData(t, w)};
}

} // namespace

XDspTables::XDspTables(XWaveMemory& memory, const XDspTableSettings& settings, std::string moduleFolder)
    : memory_(memory), settings_(settings), moduleFolder_(std::move(moduleFolder)) {
    // Clamped before anything reads it: the saw blocks are sized from this value here and filled
    // from it later in BuildBuiltIn, so both must see the same number.
    settings_.MaxWindow = std::clamp(settings_.MaxWindow, 1, 4095);
    zeroBlock_ = memory_.AllocFloats(kZeroBlockFloats);
    // Ids start on the zero block, so a table that has not been loaded still has data to point at.
    // WaveTable hands out pointers into these vectors, so they must not be resized afterwards.
    waveTables_.assign(kWaveTableIds, emptyTable(zeroBlock_, 0));
    userTables_.assign(kUserIds, emptyTable(zeroBlock_, 0));
    loaded_.assign(kWaveTableIds + kUserIds, 0);
    oscWaveSlots_.assign(kOscWaveSlots, XWaveSlot{});
    oscSlotFilled_.assign(kOscWaveSlots, 0);
    waveRegistry_ = std::make_unique<XWaveRegistry>();
    curveRegistry_ = std::make_unique<XCurveRegistry>();
    lfoRegistry_ = std::make_unique<XCurveRegistry>();
    shaperRegistry_ = std::make_unique<XShaperRegistry>();

    // The order matters. The lookup tables come first because the sine id, the power sines and the
    // registries take addresses from them. Slots and registries then copy addresses set by
    // initWaveTables, and initCurveWaveRegistry copies entries made by initWaveRegistry.
    InitDspTables(lookup_, memory_, settings_);
    initWaveTables();
    initOscWaveSlots();
    initPowerSineSlots();
    initWaveRegistry();
    initShaperWaveRegistry();
    initModTables();
    initCurveWaveRegistry();
    initLfoWaveRegistry();
}

// Loaded tables go back to the memory; the built-in blocks go with the memory itself.
XDspTables::~XDspTables() {
    FreeWaveTables();
    FreeWaveTableData(defaultGenerator_);
}

// A single sine at full amplitude: harmonic 1 is 1 and the rest, with the offset at index 0, are
// 0. The array is made on the first call, which the language makes safe between threads.
const float* XDspTables::DefaultGeneratorHarmonics() {
    static const std::array<float, kGeneratorHarmonics> harmonics = [] {
        std::array<float, kGeneratorHarmonics> h{};
        h[1] = 1.0f;
        return h;
    }();
    return harmonics.data();
}

const XWaveTable& XDspTables::DefaultGeneratorWave() {
    // Once the table is built, callers get by without the lock. The acquire load pairs with the
    // release store below, so a thread that sees the flag also sees the finished table.
    if (!defaultGeneratorBuilt_.load(std::memory_order_acquire)) {
        // The set's memory hands out blocks under the load lock.
        std::lock_guard lock(loadMutex_);
        // Another thread may have built it while this one waited. The mutex already orders the
        // two, so a relaxed load is enough.
        if (!defaultGeneratorBuilt_.load(std::memory_order_relaxed)) {
            SynthesizeGeneratorWave(defaultGenerator_, memory_, DefaultGeneratorHarmonics(),
                                    kMaxGeneratorLog2Size, true);
            defaultGeneratorBuilt_.store(true, std::memory_order_release);
        }
    }
    return defaultGenerator_;
}

const float* XDspTables::Origin() const {
    return memory_.Origin();
}

namespace {

// The stored frame sets of the built-in group, by their slots.
struct FrameSet {
    XDspTables::BuiltIn slot;
    int count, log2Size, maxLevels;
    bool commonNormalize;
};
constexpr FrameSet kFrameSets[] = {
    {XDspTables::Frames46, stored_waves::kFrameSet33Frames, 7, 63, true},
    {XDspTables::Frames47, stored_waves::kFrameSet33Frames, 7, 63, true},
    {XDspTables::Frames300, stored_waves::kFrameSet300Frames, 7, 63, true},
    {XDspTables::Frames256, stored_waves::kFrameSet256Frames, 8, 127, true},
    {XDspTables::Frames95, stored_waves::kFrameSet95Frames, 7, 63, true},
    {XDspTables::BasicWaves, XLookupTables::kBasicWaveCount, 10, 255, false},
};

} // namespace

const char* XDspTables::BuiltInName(BuiltIn k) {
    static constexpr const char* kNames[BuiltInCount] = {"Analog Saw", "Digital Saw", "Q1 Waves", "Q2 Waves",
                                                         "XT Waves",   "Mono Waves",  "VS Waves", "TG Waves"};
    return k >= 0 && k < BuiltInCount ? kNames[k] : "";
}

// The full extent of a table's block, with the repeated end points. builtInAt uses it as the
// address range, and the silent block is sized from the largest.
std::int64_t XDspTables::BuiltInFloats(BuiltIn k) const {
    const XWaveTable& t = builtIn_[std::size_t(k)];
    return std::int64_t(t.Count) * WaveStride(t);
}

// Every built-in table's place and shape now, its data when a patch first plays it: a table
// nobody plays takes address space only.
void XDspTables::initWaveTables() {
    float* saws[2];
    for (float*& data : saws) data = memory_.AllocFloats(BandlimitedTableFloats(settings_.MaxWindow));
    DescribeBandlimitedTable(builtIn_[AnalogSaw], saws[0], settings_.MaxWindow);
    DescribeBandlimitedTable(builtIn_[DigitalSaw], saws[1], settings_.MaxWindow);
    std::int64_t largest = std::max(BuiltInFloats(AnalogSaw), BuiltInFloats(DigitalSaw));
    for (const FrameSet& s : kFrameSets) {
        XWaveTable& t = builtIn_[s.slot];
        const int n = 1 << s.log2Size;
        t = XWaveTable{};
        t.Count = s.count;
        t.First = 1;
        // The stated number of levels is cut to what the cycle can hold: 128 points allow 63,
        // while the 1,024-point basic waves could hold 511 but stay at 255.
        t.Last = std::min(s.maxLevels, n / 2 - 1);
        t.Log2Size = s.log2Size;
        t.Size = n;
        t.CommonNormalize = s.commonNormalize;
        t.Static = 1;
        // WaveStride depends on First, Last and Size, so these must be set before the block is
        // sized.
        t.Data = memory_.AllocFloats(std::int64_t(s.count) * WaveStride(t));
        largest = std::max(largest, BuiltInFloats(s.slot));
    }
    // Never written: what a voice reads in place of a table still being built.
    silent_ = memory_.AllocFloats(largest);

    // These are copies of the descriptors that share the data. Since BuildBuiltIn fills the data
    // in place and leaves the shape alone, the copies need no update when a table becomes ready.
    waveTables_[0] = builtIn_[AnalogSaw];
    waveTables_[1] = builtIn_[DigitalSaw];
    waveTables_[46] = builtIn_[Frames46];
    waveTables_[47] = builtIn_[Frames47];
    waveTables_[48] = builtIn_[Frames300];
    waveTables_[49] = builtIn_[Frames256];
    waveTables_[50] = builtIn_[Frames95];
    waveTables_[kBasicWavesId] = builtIn_[BasicWaves];
    XWaveTable sine = emptyTable(lookup_.SineTable, 13);
    waveTables_[kSineId] = sine;
    // These ids get a cycle of 4 silent points, while the ones after them get Size 0.
    for (int id = 1024; id < 1088; ++id) waveTables_[std::size_t(id)] = emptyTable(zeroBlock_, 2);
    for (int id = 1088; id < kWaveTableIds; ++id) waveTables_[std::size_t(id)] = emptyTable(zeroBlock_, 0);
}

bool XDspTables::BuiltInReady(BuiltIn k) const {
    return k >= 0 && k < BuiltInCount && builtInReady_[std::size_t(k)].load(std::memory_order_acquire);
}

// Returns with the table ready, whether this call built it or waited for another thread that did.
// If the building throws, the ready mark stays unset and a later call starts again. LoadWaveTable
// calls it before taking the load lock, so the two locks are not held together.
void XDspTables::BuildBuiltIn(BuiltIn k) {
    if (k < 0 || k >= BuiltInCount || BuiltInReady(k)) return;
    std::lock_guard lock(buildMutex_);
    if (builtInReady_[std::size_t(k)].load(std::memory_order_relaxed)) return;
    // Built through a copy of the shape: the saws' building describes its table again, and readers
    // look up the shared shape without the lock (builtInAt).
    const XWaveTable& shape = builtIn_[std::size_t(k)];
    XWaveTable t = shape;
    if (k == AnalogSaw) {
        BuildBandlimitedTableFromData(t, t.Data, settings_.MaxWindow, StoredWaveData().AnalogSawCycle);
    } else if (k == DigitalSaw) {
        BuildBandlimitedTable(t, t.Data, settings_.MaxWindow);
    } else {
        const XStoredWaveData& stored = StoredWaveData();
        // Picked by k - Frames46, so the list must keep the order of the BuiltIn slots from
        // Frames46 to BasicWaves. A new slot between them needs its source at the same place.
        const float* sources[] = {stored.FrameSet46,  stored.FrameSet47, stored.FrameSet300,
                                  stored.FrameSet256, stored.FrameSet95, lookup_.BasicWaves};
        const float* source = sources[k - Frames46];
        for (int w = 0; w < t.Count; ++w) BuildWaveLevels(t, w, source + std::int64_t(w) * t.Size, nullptr);
    }
    // The building fills the data and nothing else: what readers took from the shape stays right.
    assert(t.Data == shape.Data && t.Last == shape.Last && t.Size == shape.Size && t.Count == shape.Count);
    // Comes after the last write to the data: a reader that sees the mark through BuiltInReady
    // sees the whole table.
    builtInReady_[std::size_t(k)].store(true, std::memory_order_release);
}

void XDspTables::BuildAllBuiltIns() {
    for (int k = 0; k < BuiltInCount; ++k) BuildBuiltIn(BuiltIn(k));
}

// Finds the built-in table whose block contains p, or -1 for other data such as lookup tables and
// loaded waves. The end of a block is exclusive, so an address there is not counted as part of it.
int XDspTables::builtInAt(const float* p) const {
    for (int k = 0; k < BuiltInCount; ++k) {
        const XWaveTable& t = builtIn_[std::size_t(k)];
        if (t.Data && p >= t.Data && p < t.Data + BuiltInFloats(BuiltIn(k))) return k;
    }
    return -1;
}

const float* XDspTables::ReadyData(const float* p) const {
    const int k = builtInAt(p);
    if (k < 0 || builtInReady_[std::size_t(k)].load(std::memory_order_acquire)) return p;
    // The same distance into the silent block: p at 500 floats into an unready table gives silent_
    // + 500. The silent block is as large as the largest built-in, so a reader that stays inside
    // its table stays inside this block too.
    return silent_ + (p - builtIn_[std::size_t(k)].Data);
}

GatherOffset XDspTables::ReadyBase(GatherOffset base) const {
    const float* p = GatherAddress(Origin(), base);
    const float* ready = ReadyData(p);
    // An unchanged pointer means the data is ready or not a built-in, and the offset passed in can
    // be returned without working it out again.
    return ready == p ? base : memory_.OffsetOf(ready);
}

// Builds on the calling thread and may wait for the build lock, so it belongs where a delay is
// acceptable. Addresses outside the built-in tables need nothing.
void XDspTables::PrepareData(const float* p) {
    if (const int k = builtInAt(p); k >= 0) BuildBuiltIn(BuiltIn(k));
}

void XDspTables::PrepareBase(GatherOffset base) {
    PrepareData(GatherAddress(Origin(), base));
}

// Slots keep addresses of built-in tables before their data exists. Indices without a slot stay
// unfilled, and OscWaveSlot answers those with slot 0, the sine.
void XDspTables::initOscWaveSlots() {
    auto put = [this](int index, const XWaveSlot& slot) {
        oscWaveSlots_[std::size_t(index)] = slot;
        oscSlotFilled_[std::size_t(index)] = 1;
    };
    put(0, slotOf(waveTables_[kSineId], 0));
    put(1, slotOf(builtIn_[AnalogSaw], 0));
    put(2, slotOf(builtIn_[DigitalSaw], 0));
    // The frame sets follow one another without gaps and must end by 719, because 720 onward
    // belongs to the contours. A longer set would shift the later ones and change which wave a
    // stored index means.
    int index = 3;
    for (BuiltIn k : {Frames46, Frames47, Frames300, Frames256, Frames95})
        for (int w = 0; w < builtIn_[k].Count; ++w) put(index++, slotOf(builtIn_[k], w));
    // 720..819 are the part's contours, 835..838 its generator waves: the patch takes them from the part.
    for (int w = 0; w < builtIn_[BasicWaves].Count; ++w) put(820 + w, slotOf(builtIn_[BasicWaves], w));
    // Id 1024 lands on slot 2048 and id 1088 on 2112.
    for (int id = 1024; id < kWaveTableIds; ++id)
        put(2048 + id - 1024, slotOf(waveTables_[std::size_t(id)], 0));
}

void XDspTables::initPowerSineSlots() {
    // One level of 2^13 points each. The cast is there because a slot holds a pointer to non-const
    // data.
    for (int k = 0; k <= 8; ++k)
        powerSineSlots_[std::size_t(k)] = {1, 13, kSize8192, const_cast<float*>(lookup_.PowerSine(k))};
}

template <class F>
void XDspTables::forEachBuiltInFrame(int first, int skip, F add) const {
    // Numbers the frames in slot order and leaves a gap of skip indices before the basic waves.
    // From 25 with a skip of 100, the frames run to 743 and the basic waves start at 844. The
    // level handed on is the last, which has the most harmonics.
    int index = first;
    for (int k = 0; k < BuiltInCount; ++k) {
        if (k == BasicWaves) index += skip;
        const XWaveTable& t = builtIn_[std::size_t(k)];
        for (int w = 0; w < t.Count; ++w) add(index++, LevelData(t, w, t.Last), t.Size);
    }
}

void XDspTables::initWaveRegistry() {
    XWaveRegistry& r = *waveRegistry_;
    // Stores the address as an offset from the memory's origin. Built-in frames are entered before
    // their data is built, which works because their place is already fixed.
    auto put = [this, &r](int i, const float* table, bool sign, int length, float offset, float scale) {
        r.Base[i] = memory_.OffsetOf(table);
        r.Flag[i] = sign ? kRegistrySignFlag : 0;
        r.Length[i] = length;
        r.Offset[i] = offset;
        r.Scale[i] = scale;
        r.Filled[i] = 1;
    };
    const XLookupTables& L = lookup_;
    put(0, L.RampTable, true, 8192, 0.0f, 8192.0f);
    for (int k = 1; k <= 10; ++k) {
        put(k, L.LogCurve(k), true, 8192, 0.0f, 8192.0f);
        put(10 + k, L.ExpCurve(k), true, 8192, 0.0f, 8192.0f);
    }
    put(21, L.TanhTable, true, 8192, 0.0f, 8192.0f);
    put(22, L.SineTable, true, 8192, 0.0f, 8192.0f);
    put(23, L.SawTable, true, 8192, 0.0f, 8192.0f);
    put(24, L.SquareTable, true, 8192, 0.0f, 8192.0f);
    put(25, L.TriangleTable, true, 8192, 0.0f, 8192.0f);
    // These curves cover -1 to 1 directly, so they need no sign flag: the offset of 1 moves the
    // input to 0 to 2, and x 0.5 reads position 1.5 * 8192 = 12288 of 16384.
    for (int k = 1; k <= 15; ++k) put(25 + k, L.RatioCurve(k), false, 16384, 1.0f, 8192.0f);
    forEachBuiltInFrame(
        41, 100, [&](int i, const float* level, int size) { put(i, level, true, size, 0.0f, float(size)); });
}

void XDspTables::initShaperWaveRegistry() {
    XShaperRegistry& r = *shaperRegistry_;
    auto put = [this, &r](int i, const float* table, int length, float scale) {
        r.Base[i] = memory_.OffsetOf(table);
        r.Length[i] = length;
        r.Scale[i] = scale;
        r.Filled[i] = 1;
    };
    const XLookupTables& L = lookup_;
    // The scale sets how much input spans the table: 2048 positions per unit stretch 8,192 points
    // over 4 units, while 8192 fits them into 1.
    put(0, L.TanhTable, 8192, 2048.0f);
    put(1, L.RampTable, 8192, 8192.0f);
    put(2, L.SineTable, 8192, 2048.0f);
    for (int k = 1; k <= 10; ++k) {
        put(2 + k, L.LogCurve(k), 8192, 2048.0f);
        // The same curve is entered twice: here a quarter unit of input crosses the whole table,
        // and in the entries from 871 on a full unit does.
        put(12 + k, L.ExpCurve(k), 8192, 32768.0f);
        put(870 + k, L.ExpCurve(k), 8192, 8192.0f);
    }
    put(23, L.TriangleTable, 8192, 8192.0f);
    put(24, L.SawTable, 8192, 8192.0f);
    // Frames 25..743 as the LFO registry orders them; then saturators, contours, basic waves.
    int index = 25;
    // Stops before the basic waves, which have their own place from 852 on; this relies on
    // BasicWaves being the last slot.
    for (int k = 0; k < BasicWaves; ++k) {
        const XWaveTable& t = builtIn_[std::size_t(k)];
        for (int w = 0; w < t.Count; ++w)
            put(index++, LevelData(t, w, t.Last), t.Size, float(t.Size) * 0.25f);
    }
    for (int c = 1; c <= 8; ++c) put(743 + c, L.SaturatorCurve(c), 8192, 8192.0f);
    const XWaveTable& basic = builtIn_[BasicWaves];
    // 256 positions per unit is a quarter of the 1,024 points, the same 4 units that the frames
    // above are given.
    for (int w = 0; w < basic.Count; ++w) put(852 + w, LevelData(basic, w, basic.Last), basic.Size, 256.0f);
    put(881, L.TanhTable, 8192, 2048.0f);
}

void XDspTables::initModTables() {
    // Entry 0 is None; the operations 1..25 take their routines here once the modifiers exist,
    // until then every operation leaves its first source as it is, as None does.
    modifierOps_.fill(EmptyVoiceRoutine);
}

void XDspTables::initCurveWaveRegistry() {
    // Entries 0..25 as the wave registry, 26 onward its entries from 41 on.
    const XWaveRegistry& w = *waveRegistry_;
    XCurveRegistry& r = *curveRegistry_;
    auto copy = [&](int to, int from) {
        // Gaps in the wave registry stay gaps here, so Has answers the same for both.
        if (!w.Filled[from]) return;
        r.Base[to] = w.Base[from];
        r.LengthMinus1[to] = w.Length[from] > 1 ? float(w.Length[from] - 1) : float(w.Length[from]);
        r.Filled[to] = 1;
    };
    for (int i = 0; i <= 25; ++i) copy(i, i);
    // Skips wave entries 26 to 40, the ratio curves: they need an offset added to the input, and
    // this registry has no field for one. Entry 26 is therefore wave entry 41, the first built-in
    // frame. The bound keeps i + 15 inside the source.
    for (int i = 26; i + 15 < kRegistryEntries; ++i) copy(i, i + 15);
}

void XDspTables::initLfoWaveRegistry() {
    XCurveRegistry& r = *lfoRegistry_;
    auto put = [this, &r](int i, const float* table, int length) {
        r.Base[i] = memory_.OffsetOf(table);
        // A phase from 0 to 1 times this factor ends on the last point: 8,192 points give 8191. A
        // length of 1 is kept so that the factor does not become 0.
        r.LengthMinus1[i] = length > 1 ? float(length - 1) : float(length);
        r.Filled[i] = 1;
    };
    const XLookupTables& L = lookup_;
    put(0, L.SineTable, 8192);
    put(1, L.SawTable, 8192);
    put(2, L.SquareTable, 8192);
    put(3, L.TriangleTable, 8192);
    for (int k = 1; k <= 10; ++k) {
        put(3 + k, L.LogCurve(k), 8192);
        put(13 + k, L.ExpCurve(k), 8192);
    }
    put(24, L.TanhTable, 8192);
    // Frames start at 25 here and at 41 in the wave registry, so an index from one registry does
    // not fit the other.
    forEachBuiltInFrame(25, 100, [&](int i, const float* level, int size) { put(i, level, size); });
}

// Gives null for ids outside both ranges. A table that is not loaded is still returned, with
// whatever it holds, so callers ask WaveTableLoaded when they need real data.
const XWaveTable* XDspTables::WaveTable(int id) const {
    if (id >= 0 && id < kWaveTableIds) return &waveTables_[std::size_t(id)];
    if (id >= kUserFirstId && id < kUserFirstId + kUserIds)
        return &userTables_[std::size_t(id - kUserFirstId)];
    return nullptr;
}

XWaveTable* XDspTables::table(int id) {
    return const_cast<XWaveTable*>(std::as_const(*this).WaveTable(id));
}

// Published after the table's data: a reader that sees the mark reads the data whole.
void XDspTables::markLoaded(int k, std::uint8_t loaded) {
    // The marks are plain bytes in a vector, so accesses that may run beside a load go through
    // atomic_ref. They change under the load lock once the set is constructed, so code holding it
    // may read them directly.
    std::atomic_ref<std::uint8_t>(loaded_[std::size_t(k)]).store(loaded, std::memory_order_release);
}

// One array of marks serves both groups of tables: ids below kWaveTableIds use their own number
// and the user ids follow after them.
int XDspTables::loadedIndex(int id) const {
    if (id >= 0 && id < kWaveTableIds) return id;
    if (id >= kUserFirstId && id < kUserFirstId + kUserIds) return kWaveTableIds + id - kUserFirstId;
    return -1;
}

const XWaveSlot& XDspTables::OscWaveSlot(int index) const {
    return OscWaveSlotFilled(index) ? oscWaveSlots_[std::size_t(index)] : oscWaveSlots_[0];
}

bool XDspTables::OscWaveSlotFilled(int index) const {
    return index >= 0 && index < kOscWaveSlots && oscSlotFilled_[std::size_t(index)];
}

float XDspTables::ReadWaveRegistry(int index, float x) const {
    const XWaveRegistry& r = *waveRegistry_;
    // An unfilled entry has no valid base, so it is read as entry 0, the ramp.
    if (!r.Has(index)) index = 0;
    const float* base = GatherAddress(Origin(), r.Base[index]);
    const bool sign = r.Flag[index] != 0;
    const float v = sign ? std::fabs(x) : x;
    const int length = r.Length[index];
    // For a signed entry with scale 8192, x -0.5 gives v 0.5 and position 4096; the value found
    // there is negated at the end.
    float pos = (v + r.Offset[index]) * r.Scale[index];
    pos = std::clamp(pos, 0.0f, float(length)); // NaN stays out of the table below
    // std::clamp passes NaN through, and converting it to int would be undefined, so NaN reads at
    // point 0. The result is still NaN, but the address stays in the table.
    int i = pos >= 0.0f ? int(pos) : 0;
    // At position length this gives i length - 1 and f 1, so base[length] is read. A registered
    // table therefore needs one point beyond its length.
    i = std::min(i, length - 1);
    const float f = pos - float(i);
    const float y = base[i] + f * (base[i + 1] - base[i]);
    return sign && x < 0.0f ? -y : y;
}

// Id 51 gives User00 and id 150 gives User99. In the second range the hundreds choose the letter:
// k 234 gives letter C and User34. Other ids give an empty name, which loadInto takes as having no
// file.
std::string XDspTables::UserWaveName(int id) {
    if (id >= 51 && id <= 150) return "MervalundaWaves\\User" + ZeroPadInt(id - 51, 2);
    if (id >= kUserFirstId && id < kUserFirstId + kUserIds) {
        const int k = id - kUserFirstId;
        return "MervalundaWaves" + std::string(1, char('A' + k / 100)) + "\\User" + ZeroPadInt(k % 100, 2);
    }
    return {};
}

int XDspTables::BuiltInOfId(int id) {
    switch (id) {
    case 0:
        return AnalogSaw;
    case 1:
        return DigitalSaw;
    case 46:
    case 47:
    case 48:
    case 49:
    case 50:
        // Relies on the five slots from Frames46 on lying in the order of ids 46 to 50; id 48, for
        // example, becomes the third of them.
        return Frames46 + id - 46;
    case kBasicWavesId:
        return BasicWaves;
    default:
        return -1;
    }
}

// A table whose load was tried without success is marked kTried and counts as not loaded.
bool XDspTables::WaveTableLoaded(int id) const {
    if (const int k = BuiltInOfId(id); k >= 0) return BuiltInReady(BuiltIn(k));
    // Without the load's lock: a part's renderer asks before it prepares what a control thread made
    // ready, and a load elsewhere in the process may hold the lock for milliseconds.
    const int k = loadedIndex(id);
    return k >= 0 && std::atomic_ref<std::uint8_t>(const_cast<std::uint8_t&>(loaded_[std::size_t(k)]))
                             .load(std::memory_order_acquire) == kLoaded;
}

// Tells whether LoadWaveTable would have work to do. It takes no lock, so the answer may be out of
// date by the time it is used; LoadWaveTable checks the mark again under the lock. A failed load
// answers false, which keeps callers from repeating it.
bool XDspTables::WaveTableToLoad(int id) const {
    if (const int k = BuiltInOfId(id); k >= 0) return !BuiltInReady(BuiltIn(k));
    if ((id >= 2 && id <= 5) && !BuiltInReady((id - 2) % 2 == 0 ? Frames46 : Frames47)) return true;
    const int k = loadedIndex(id);
    return k >= 0 && id >= 2 && !(id >= 46 && id <= 50) &&
           std::atomic_ref<std::uint8_t>(const_cast<std::uint8_t&>(loaded_[std::size_t(k)]))
                   .load(std::memory_order_acquire) == 0;
}

void XDspTables::LoadWaveTableAgain(int id) {
    if (const int k = loadedIndex(id); k >= 0) {
        std::lock_guard lock(loadMutex_);
        // Clears the mark of a failed load alone, so a wave that did load is not read again. The
        // lock ends with this block because LoadWaveTable takes the same mutex.
        if (loaded_[std::size_t(k)] == kTried) markLoaded(k, 0);
    }
    LoadWaveTable(id);
}

// Built-in ids go to BuildBuiltIn. For the others the mark decides: one load runs at a time, and
// afterwards the id is marked as loaded or tried, even when loadInto found nothing to load.
void XDspTables::LoadWaveTable(int id) {
    if (const int k = BuiltInOfId(id); k >= 0) return BuildBuiltIn(BuiltIn(k));
    // Ids 2..5 are expanded from the 33-frame sets.
    if (id >= 2 && id <= 5) BuildBuiltIn((id - 2) % 2 == 0 ? Frames46 : Frames47);
    if (!WaveTableToLoad(id)) return;
    std::lock_guard lock(loadMutex_);
    const int k = loadedIndex(id);
    // Another thread may have finished this table between the check without the lock and this
    // point.
    if (loaded_[std::size_t(k)] != 0) return;
    XWaveTable& t = *table(id);
    try {
        loadInto(t, id, k);
    } catch (...) {
        MakeEmptyWaveTable(t, zeroBlock_); // never leave a reader without data
        markLoaded(k, kTried);
        throw;
    }
    // Settled: the preparations play their fallback and do not look again on every change.
    if (loaded_[std::size_t(k)] == 0) markLoaded(k, kTried);
}

// Called with the load lock held. Returning without a mark means there was nothing to load, and
// the caller then records the attempt.
void XDspTables::loadInto(XWaveTable& t, int id, int k) {
    if (id <= 5) {
        const XWaveTable& source = builtIn_[(id - 2) % 2 == 0 ? Frames46 : Frames47];
        // Even ids use the first frame set and odd ids the second. 32 steps turn 33 frames into
        // 1,025 waves for ids 2 and 3, and 4 steps into 129 for ids 4 and 5.
        InterpolateWaveTable(t, memory_, source, id <= 3 ? 32 : 4);
        markLoaded(k, 1);
        return;
    }
    // A stored bank takes precedence over a file for the same id.
    if (const float* bank = StoredWaveData().BankSet(id)) {
        BuildWaveTable(t, memory_, bank, stored_waves::kBankFrames, false, true, 7, 63);
        markLoaded(k, 1);
        return;
    }
    const std::string name = UserWaveName(id);
    if (name.empty()) return;
    // The stored name is "User" nn; the catalogue lists any four characters before nn, and a
    // listed wave must play. A missing file leaves the empty table.
    std::string file = moduleFolder_ + name;
    if (!os::fileExists(UserWaveFilePath(file, moduleFolder_))) {
        file = ListedUserWaveFile(moduleFolder_, id);
        if (file.empty()) return;
    }
    if (ReadWaveFile(t, file, memory_, zeroBlock_, moduleFolder_, settings_.MaxWindow)) markLoaded(k, 1);
}

// Tables go back to the zero block and their marks to 0, so a later LoadWaveTable can load them
// again, failed ones included. Built-in tables carry no mark here and keep their data. Nothing may
// still be reading a loaded table's data, because it is given up here.
void XDspTables::FreeWaveTables() {
    std::lock_guard lock(loadMutex_);
    for (int k = 0; k < kWaveTableIds + kUserIds; ++k) {
        if (!loaded_[std::size_t(k)]) continue;
        XWaveTable& t =
            k < kWaveTableIds ? waveTables_[std::size_t(k)] : userTables_[std::size_t(k - kWaveTableIds)];
        MakeEmptyWaveTable(t, zeroBlock_);
        markLoaded(k, 0);
    }
}

} // namespace mv
