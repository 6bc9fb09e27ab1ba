// The key table of patch files: the listed sections, and the order rule that places every key no
// section lists after the key before it in record order, checked at compile time to reach every
// stored field; the key and section texts of a unit.
#include "engine/patchfiles/PatchFileKeys.h"

#include "engine/patch/XPatchFieldList.h"
#include "engine/patchfiles/PatchFileKeyMaking.h"
#include "engine/patchfiles/PatchFileModKeys.h"
#include "engine/patchfiles/PatchFileSourceKeys.h"

#include <array>
#include <cstddef>
#include <iterator>
#include <span>
#include <string>
#include <utility>

namespace mv {
namespace {

using namespace filekeys;

// Keys take their text, position and number kind from the field's line in XPatchSound.inc; the
// listed tables add only what files do with them (order, options, renumbering, rules). A section
// lists a key only where its file leaves record order, takes options or names a field otherwise:
// the keys of a run in record order follow the listed one by the order rule below (kPlan).

using R = XSectionRule;
// The sections with listed keys (PatchFileSourceKeys.h, PatchFileModKeys.h): those that take options
// or lie out of record order.
constexpr XSectionKind kListedSections[] = {
    {"Osc.", 4, kOscKeys},
    {"SampleOsc.", 4, kSampleOscKeys},
    {"GrainOsc.", 4, kGrainOscKeys},
    {"AuxOsc.", 4, kAuxOscKeys},
    {"SuperOsc.", 4, kSuperOscKeys},
    {"AuxSuperOsc.", 4, kAuxSuperOscKeys},
    {"OP.", 8, kOperatorKeys},
    {"RingMod.", 4, kRingModKeys},
    {"Mixer.", 4, kMixerKeys},
    {"Noise.", 4, kNoiseKeys},
    {"ExtInput.", 4, kExtInputKeys},
    {"Router.", 4, kRouterKeys},
    {"MorphBank.", 4, kMorphBankKeys},
    {"AuxFilter.", 4, kAuxFilterKeys},
    {"Filter.", 4, kFilterKeys},
    {"Comb.", 4, kCombKeys},
    {"Driver.", 4, kDriverKeys},
    {"Shaper.", 4, kShaperKeys},
    {"Compressor.", 4, kCompressorKeys},
    {"Amplifier.", 4, kAmplifierKeys},
    {"LFO.", 4, kLfoKeys},
    {"AuxLFO.", 4, kAuxLfoKeys},
    {"Env.", 4, kEnvKeys},
    {"AuxEnv.", 4, kAuxEnvKeys},
    {"Lag.", 4, kLagKeys},
    {"SampleHold.", 4, kSampleHoldKeys},
    {"DirectMod.", 4, kDirectModLaneKeys, R::DirectMod, "EnvMod."},
    {"ModMatrix.", 32, kModMatrixKeys},
    {"MidiModMatrix.", 16, kMidiModMatrixKeys},
    {"NoteModMatrix.", 16, kNoteModMatrixKeys},
    {"OffModMatrix.", 4, kOffModMatrixKeys},
    {"EnvModMatrix.", 4, kEnvModMatrixKeys},
    {"AuxEnvModMatrix.", 4, kAuxEnvModMatrixKeys},
    {"Modifier.", 4, kModifierKeys},
    {"SyncMod.", 4, kSyncModKeys},
    {"TransMod.", 4, kTransModKeys},
    {"Averager.", 4, kAveragerKeys},
    {"AuxAverager.", 4, kAuxAveragerKeys},
    {"Keyboard.", 4, kKeyboardKeys},
    {"Voice", 0, kVoiceKeys},
    {"Modules", 0, kModulesKeys},
    {"DirectMod", 0, kDirectModKeys},
    {"Overdrive", 0, kOverdriveKeys},
    {"Limiter", 0, kLimiterKeys},
    {"Vocoder", 0, kVocoderKeys},
#define MV_FX_FILE_SECTIONS_FRONT
#include "engine/patch/EffectFields.inc"
    {"Delay", 0, kDelayKeys},
#define MV_FX_FILE_SECTIONS
#include "engine/patch/EffectFields.inc"
    {"Reverb", 0, kReverbKeys, R::Reverb},
    {"Reverb.Internal", 0, kReverbInternalKeys},
    {"Timeverb", 0, kTimeverbKeys},
    {"FXModMatrix.", 4, kFxModMatrixKeys},
    {"EditModMatrix.", 16, kEditModMatrixKeys},
    {"Equalizer", 0, kEqualizerKeys, R::Equalizer},
    {"Arpeggiator", 0, kArpeggiatorKeys, R::Arpeggiator},
    {"ChordMem", 0, kChordMemKeys},
    {"StepSeq", 0, kStepSeqKeys},
    {"StepSeq.", 32, kStepSeqStepKeys, R::StepSequencer},
    {"Trimmers", 0, kTrimmerKeys},
    {"Path", 0, kPathKeys},
};

// Single fields the [Engine] section and the list sections store.
constexpr XFieldIndex kStoredElsewhere[] = {XFieldIndex::Optimize, XFieldIndex::Center, XFieldIndex::Octave,
                                            XFieldIndex::TouchView, XFieldIndex::Category};

constexpr size_t kFieldCount = size_t(XFieldIndex::Count);
constexpr size_t kSectionCount = std::size(kListedSections);

// The field whose cells hold the key's first cell, or kFieldCount.
constexpr size_t FieldOfKey(const XPatchKey& key) {
    // Fields lie in record order: the last one starting at or before the key's cell.
    size_t lo = 0, hi = kFieldCount;
    while (hi - lo > 1) {
        const size_t mid = (lo + hi) / 2;
        (SoundField(XFieldIndex(mid)).Offset <= key.Offset ? lo : hi) = mid;
    }
    const XPatchField& f = SoundField(XFieldIndex(lo));
    return key.Offset >= f.Offset && key.Offset < f.Offset + 4 * f.Count ? lo : kFieldCount;
}

constexpr bool KeyedShape(XFieldShape shape) {
    return shape != XFieldShape::Local && shape != XFieldShape::Table;
}

// A key slot: one half of one field (its own key, a second group or right channel, an aux half).
constexpr size_t kHalves = 4;
constexpr size_t kSlotCount = kFieldCount * kHalves;

constexpr const char* SlotName(size_t slot) {
    const XPatchField& f = SoundField(XFieldIndex(slot / kHalves));
    const char* names[kHalves] = {f.Key, f.Key2, f.AuxKey, f.AuxKey2};
    return names[slot % kHalves];
}

constexpr XPatchKey SlotKey(size_t slot) {
    return FieldKey(XFieldIndex(slot / kHalves), XKeyHalf(slot % kHalves));
}

// The slot of a listed key that is a field's own key, or kSlotCount (a name the file format
// gives a field of another module, a trim, a field outside the sound parameters).
constexpr size_t SlotOfKey(const XPatchKey& key) {
    const size_t f = FieldOfKey(key);
    if (f == kFieldCount) return kSlotCount;
    for (size_t h = 0; h < kHalves; ++h) {
        const size_t slot = f * kHalves + h;
        if (SlotName(slot) && key.Name == SlotName(slot) && key.Offset == SlotKey(slot).Offset) return slot;
    }
    return kSlotCount;
}

// The key of a slot the order rule places after a run's listed key: the slot's own text, position
// and number kind, laid out as the run's first key is (form, index range, strides, copies, block);
// what it does with the value (number form, renumbering, rules) stays the slot's own.
constexpr XPatchKey RunKey(size_t slot, const XPatchKey& first) {
    XPatchKey key = SlotKey(slot);
    key.Form = first.Form;
    key.First = first.First;
    key.Last = first.Last;
    key.IndexStride = first.IndexStride;
    key.Copies = first.Copies;
    key.UnitStride = first.UnitStride;
    key.GroupStride = first.GroupStride;
    key.Block = first.Block;
    return key;
}

// The slot whose key follows this one's where a file keeps record order: a PairLR's right channel
// after its left, else the same half of the next stored field when that has the same shape.
constexpr size_t NextSlot(size_t slot) {
    const size_t f = slot / kHalves;
    const XKeyHalf h = XKeyHalf(slot % kHalves);
    const XFieldShape shape = SoundField(XFieldIndex(f)).Shape;
    const bool lr = shape == XFieldShape::PairLR;
    if (lr && (h == XKeyHalf::First || h == XKeyHalf::Aux)) return slot + 1;
    size_t g = f + 1;
    while (g < kFieldCount && !KeyedShape(SoundField(XFieldIndex(g)).Shape)) ++g;
    if (g == kFieldCount || SoundField(XFieldIndex(g)).Shape != shape) return kSlotCount;
    const XKeyHalf next = !lr ? h : h == XKeyHalf::Second ? XKeyHalf::First : XKeyHalf::Aux;
    const size_t slot2 = g * kHalves + size_t(next);
    return SlotName(slot2) ? slot2 : kSlotCount;
}

// The order rule that keeps the tables above to what is not the record's own: a slot no listed
// key names takes its own key right after the key of the slot before it in the record (NextSlot),
// in that key's section and laid out as it (RunKey), when that key is the field's own key, read and
// written for every unit, or was placed so itself. Runs of record order in a file therefore list their first
// key only; a key with value options, out of record order or under another name stays listed.
struct XKeyPlan {
    std::array<int16_t, kSlotCount> Section{}; // the section of a placed slot, else -1
    std::array<int16_t, kSlotCount> Anchor{};  // the listed index of an anchoring key, else -1
    std::array<bool, kSlotCount> Listed{};     // a listed key (of any section) names the slot
    std::array<bool, kSlotCount> Joined{};     // placed by the rule
    std::array<bool, kFieldCount> Reached{};   // some key lands in the field
    std::array<int16_t, kFieldCount> Home{};   // the section of the field's first placed key, else -1
};

constexpr XKeyPlan kPlan = [] {
    XKeyPlan plan;
    for (size_t i = 0; i < kSlotCount; ++i) plan.Section[i] = plan.Anchor[i] = -1;
    for (int16_t& home : plan.Home) home = -1;
    for (size_t s = 0; s < kSectionCount; ++s)
        for (size_t i = 0; i < kListedSections[s].Keys.size(); ++i) {
            const XPatchKey& key = kListedSections[s].Keys[i];
            if (const size_t f = FieldOfKey(key); f != kFieldCount) plan.Reached[f] = true;
            const size_t slot = SlotOfKey(key);
            if (slot == kSlotCount) continue;
            plan.Listed[slot] = true;
            if (plan.Home[slot / kHalves] < 0) plan.Home[slot / kHalves] = int16_t(s);
            if (plan.Section[slot] < 0 && key.ReadUnits == ~0u && key.WriteUnits == ~0u) {
                plan.Section[slot] = int16_t(s);
                plan.Anchor[slot] = int16_t(i);
            }
        }
    for (XFieldIndex e : kStoredElsewhere) {
        plan.Reached[size_t(e)] = true;
        for (size_t h = 0; h < kHalves; ++h) plan.Listed[size_t(e) * kHalves + h] = true;
    }
    // A slot's predecessor lies before it, so one pass in slot order follows every run. The halves
    // of one field stay in one section (aux halves that files leave out stay out).
    for (size_t slot = 0; slot < kSlotCount; ++slot) {
        if (plan.Section[slot] < 0) continue;
        const size_t next = NextSlot(slot);
        if (next == kSlotCount || plan.Listed[next]) continue;
        int16_t& home = plan.Home[next / kHalves];
        if (home >= 0 && home != plan.Section[slot]) continue;
        home = plan.Section[slot];
        plan.Joined[next] = true;
        plan.Section[next] = plan.Section[slot];
        plan.Reached[next / kHalves] = true;
    }
    return plan;
}();

// Calls emit with every key of section s in file order: each listed key, then the run of slots
// the order rule places after it.
template <class Emit>
constexpr void WalkSection(size_t s, Emit&& emit) {
    const std::span<const XPatchKey> keys = kListedSections[s].Keys;
    for (size_t i = 0; i < keys.size(); ++i) {
        emit(keys[i]);
        size_t slot = SlotOfKey(keys[i]);
        if (slot == kSlotCount || kPlan.Section[slot] != int16_t(s) || kPlan.Anchor[slot] != int16_t(i))
            continue;
        for (slot = NextSlot(slot); slot != kSlotCount && kPlan.Joined[slot]; slot = NextSlot(slot))
            emit(RunKey(slot, keys[i]));
    }
}

constexpr size_t SectionSize(size_t s) {
    size_t n = 0;
    WalkSection(s, [&](const XPatchKey&) { ++n; });
    return n;
}

// Every section's keys in one array, section by section.
constexpr auto kAllKeys = [] {
    constexpr size_t total = [] {
        size_t n = 0;
        for (size_t s = 0; s < kSectionCount; ++s) n += SectionSize(s);
        return n;
    }();
    std::array<XPatchKey, total> all{};
    size_t at = 0;
    for (size_t s = 0; s < kSectionCount; ++s) WalkSection(s, [&](const XPatchKey& key) { all[at++] = key; });
    return all;
}();

template <size_t... S>
constexpr auto SectionKinds(std::index_sequence<S...>) {
    std::array<size_t, kSectionCount> first{};
    for (size_t s = 1; s < kSectionCount; ++s) first[s] = first[s - 1] + SectionSize(s - 1);
    std::array<XSectionKind, kSectionCount> kinds{kListedSections[S]...};
    for (size_t s = 0; s < kSectionCount; ++s)
        kinds[s].Keys = std::span<const XPatchKey>(kAllKeys.data() + first[s], SectionSize(s));
    return kinds;
}
constexpr auto kSectionKinds = SectionKinds(std::make_index_sequence<kSectionCount>());

// The first stored field of the record that no key reaches, or XFieldIndex::Count.
constexpr size_t FirstFieldWithoutKey() {
    for (size_t f = 0; f < kFieldCount; ++f)
        if (KeyedShape(SoundField(XFieldIndex(f)).Shape) && !kPlan.Reached[f]) return f;
    return kFieldCount;
}
static_assert(FirstFieldWithoutKey() == size_t(XFieldIndex::Count),
              "a stored field of the record has no key: list it in its section above");

} // namespace

std::string KeyText(const XPatchKey& key, int unit, int index) {
    std::string text;
    switch (key.Form) {
    case XKeyForm::RowLane:
        text.append(key.Name).append(".").append(std::to_string(unit / 4)).append(".");
        text.append(std::to_string(unit % 4 + 1));
        return text;
    case XKeyForm::Trimmer:
        return "Voice" + std::to_string(unit + 1) + "." + std::string(key.Name);
    case XKeyForm::Joined:
        return std::string(key.Name) + std::to_string(index);
    case XKeyForm::BaseTwo:
    case XKeyForm::Plain:
        break;
    }
    text = key.Name;
    if (key.Indexed()) text.append(".").append(std::to_string(index));
    return text;
}

std::span<const XSectionKind> PatchSectionKinds() {
    return kSectionKinds;
}

std::string SectionName(const XSectionKind& kind, int unit, bool interim) {
    const std::string_view name = interim && !kind.InterimName.empty() ? kind.InterimName : kind.Name;
    if (kind.Single()) return std::string(name);
    return std::string(name) + std::to_string(unit + 1);
}

} // namespace mv
