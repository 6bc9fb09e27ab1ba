// Every field of the record against its description, by name: the keys files write into it are
// the names its line gives (each of them written somewhere), its built-in value is its default
// line's, and one run of modulation destinations at most is named after its lanes.
#include <gtest/gtest.h>

#include <cctype>
#include <cstring>
#include <map>
#include <set>
#include <string>
#include <vector>

#include "engine/patch/IdSpaces.h"
#include "engine/patch/PatchInit.h"
#include "engine/patch/XPatchFieldList.h"
#include "engine/patch/XPatchFields.h"
#include "engine/patchfiles/PatchFileKeys.h"

namespace mv {
namespace {

// The names files write each field under (keys that are written, not only read), by field.
std::map<std::string, std::set<std::string>> WrittenNames() {
    std::map<std::string, std::set<std::string>> names;
    for (const XSectionKind& kind : PatchSectionKinds())
        for (const XPatchKey& key : kind.Keys) {
            if (key.WriteUnits == 0) continue;
            for (const XPatchField& f : SoundParameterFields())
                if (key.Offset >= f.Offset && key.Offset < f.Offset + 4 * f.Count)
                    names[f.Name].insert(std::string(key.Name));
        }
    return names;
}

// The names the field's line gives, with the halves files leave out (the chorus's aux halves)
// and the names another module's key takes in files.
std::set<std::string> RecordNames(const XPatchField& f) {
    std::set<std::string> names;
    for (const char* n : {f.Key, f.Key2, f.AuxKey, f.AuxKey2})
        if (n) names.insert(n);
    if (std::string_view(f.Name).starts_with("Chorus") && f.Shape == XFieldShape::Pair)
        names.erase(f.AuxKey); // one chorus pair per part: the aux half stays out of files
    return names;
}

// Fields a file writes under names of their own (the compressor's ratio, the trims) or under a
// second name too (the direct amount the amplifier's key also holds).
const std::map<std::string, std::set<std::string>> kOwnNames = {
    {"CompressorAmount", {"CompressorRatio"}},
    {"CombModAmount", {"CombModAmount", "AmplifierModAmount"}},
    {"Trimmers", {"Osc", "Filter", "Mod1", "Mod2", "Mod3", "Mod4"}},
};

// Fields the section rules of their own store (tables, controllers, lists, [Engine]).
const std::set<std::string> kOwnSections = {
    "TuningTable", "ControllerResponse", "TouchPad", "GeneratorHarmonics", "Center",
    "Octave",      "Optimize",           "Category", "TouchView"};

// The modulation destinations that name a lane field: four ids in a row whose names differ only
// in one digit running 1..4 and read, without it, as the name of a lane field of the record
// ("Osc1WaveSigma2" .. "Osc4WaveSigma2": OscWaveSigma2), by field: the first id of each such run.
std::map<std::string, std::vector<int32_t>> DestinationsByField() {
    std::set<std::string> laneFields;
    for (const XPatchField& f : SoundParameterFields())
        if (f.Shape == XFieldShape::Lane) laneFields.insert(f.Name);
    std::map<std::string, std::vector<int32_t>> joined;
    for (int32_t id = 1; id + 3 <= kModDestIdLast; ++id) {
        std::string names[4];
        for (int l = 0; l < 4; ++l) names[l] = ModDestName(id + l);
        if (names[0].empty() || names[0].size() != names[3].size()) continue;
        size_t at = std::string::npos;
        bool oneDigit = true;
        for (size_t c = 0; c < names[0].size() && oneDigit; ++c)
            for (int l = 1; l < 4; ++l)
                if (names[l].size() != names[0].size() || names[l][c] != names[0][c]) {
                    oneDigit = at == std::string::npos || at == c;
                    at = c;
                }
        if (!oneDigit || at == std::string::npos) continue;
        bool lanes = true;
        for (int l = 0; l < 4; ++l) lanes = lanes && names[l][at] == char('1' + l);
        const std::string field = names[0].substr(0, at) + names[0].substr(at + 1);
        if (lanes && laneFields.count(field)) joined[field].push_back(id);
    }
    return joined;
}

TEST(RecordDescription, EveryFieldsKeysDefaultAndIdsFollowItsLine) {
    const std::map<std::string, std::set<std::string>> written = WrittenNames();
    const std::map<std::string, std::vector<int32_t>> destinations = DestinationsByField();
    ASSERT_FALSE(destinations.empty());
    const XPatch& defaults = DefaultsPatch();
    std::map<std::string, const XFieldDefault*> lines;
    for (const XFieldDefault& d : SoundFieldDefaults()) lines[SoundField(d.Field).Name] = &d;

    for (const XPatchField& f : SoundParameterFields()) {
        SCOPED_TRACE(f.Name);
        // Keys: a stored field is written under exactly the names its line gives.
        const bool stored = f.Shape != XFieldShape::Local && !kOwnSections.count(f.Name);
        const auto w = written.find(f.Name);
        const std::set<std::string> got = w == written.end() ? std::set<std::string>{} : w->second;
        std::set<std::string> want;
        if (stored) want = kOwnNames.count(f.Name) ? kOwnNames.at(f.Name) : RecordNames(f);
        for (const std::string& n : want) EXPECT_TRUE(got.count(n)) << "no key writes " << n;
        // A key another module's name gives is read only (older names), never written.
        for (const std::string& n : got) EXPECT_TRUE(want.count(n)) << "written under " << n;

        // Default: every cell of a field with a default line holds the line's value for its lane.
        if (const auto line = lines.find(f.Name); line != lines.end()) {
            for (uint32_t c = 0; c < f.Count; ++c) {
                const void* want4 = f.Kind == XFieldKind::Float
                                        ? static_cast<const void*>(&line->second->Float[c % 4])
                                        : &line->second->Int[c % 4];
                EXPECT_EQ(
                    std::memcmp(reinterpret_cast<const std::byte*>(&defaults) + f.Offset + 4 * c, want4, 4),
                    0)
                    << "cell " << c;
            }
        }

        // Ids: one run of destinations names the field's lanes.
        if (const auto d = destinations.find(f.Name); d != destinations.end()) {
            EXPECT_EQ(d->second.size(), 1u) << "destination runs from " << d->second.front() << " and "
                                            << d->second.back() << " both name the field's lanes";
        }
    }
}

} // namespace
} // namespace mv
