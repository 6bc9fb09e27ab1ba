// The controller responses, the touch pad and the free lists of a patch file.
#include <unordered_map>
#include <utility>
#include <vector>

#include "engine/patch/XPatchLimits.h"
#include "engine/patchfiles/PatchFileSections.h"
#include "engine/patchfiles/TReadPatchFile.h"
#include "engine/patchfiles/XPatchText.h"
#include "platform/os/AsciiText.h"

namespace mv {
namespace {

constexpr std::string_view kResponseKeys[4] = {"Scale", "Offset", "Min", "Max"};
// The single-response sections and the controller input each holds.
constexpr std::pair<std::string_view, int> kResponseSections[] = {
    {"PB", 128}, {"CAT", 129}, {"PAT", 130}, {"NRPN", 131}};
// The controllers whose responses [CC] stores: modulation wheel, volume and pan.
constexpr int kStoredControllers[] = {1, 7, 10};

void PutResponse(XPatchText& out, const XPatch& p, const XPatch& cmp, int controller, bool indexed) {
    for (int k = 0; k < 4; ++k) {
        const float v = HeldPatchValue(p, p.ControllerResponse[k][controller]);
        if (SamePatchFloatText(v, cmp.ControllerResponse[k][controller])) continue;
        std::string key(kResponseKeys[k]);
        if (indexed) key += "." + PatchIntText(controller);
        out.Put(key, PatchFloatText(v));
    }
}

std::string Lower(std::string_view s) {
    std::string out(s);
    for (char& c : out) c = os::lowerAscii(c);
    return out;
}

// Writes the name=value lines of a list that keep passes. A name that occurs twice keeps its
// first place and its last value, as an ini section holds it.
template <class Keep>
void PutList(XPatchText& out, std::string_view section, const XStringList& list, Keep keep) {
    std::vector<std::pair<std::string, std::string>> lines;
    std::unordered_map<std::string, size_t> at;
    for (const std::string& line : list) {
        const size_t eq = line.find('=');
        if (eq == std::string::npos) continue;
        std::string name = line.substr(0, eq);
        std::string value = line.substr(eq + 1);
        if (!XPatchText::UsableKey(name) || !keep(value)) continue;
        auto [it, added] = at.emplace(Lower(name), lines.size());
        if (added)
            lines.emplace_back(std::move(name), std::move(value));
        else
            lines[it->second].second = std::move(value);
    }
    if (lines.empty()) return;
    out.Section(section);
    for (const auto& [name, value] : lines) out.Put(name, value);
}

} // namespace

void WriteControllerSections(XPatchText& out, const XPatch& p, const XPatch& cmp) {
    out.Section("CC");
    for (int c : kStoredControllers) PutResponse(out, p, cmp, c, true);
    for (const auto& [name, controller] : kResponseSections) {
        out.Section(name);
        PutResponse(out, p, cmp, controller, false);
    }
    out.Section("TouchPad");
    for (int axis = 2; axis < 4; ++axis) {
        const float v = HeldPatchValue(p, p.TouchPad[axis]);
        if (!SamePatchFloatText(v, cmp.TouchPad[axis]))
            out.Put(axis == 2 ? "TouchX" : "TouchY", PatchFloatText(v));
    }
    if (p.TouchView != cmp.TouchView) out.Put("TouchView", PatchIntText(p.TouchView));
}

void ReadControllerSections(TReadPatchFile& r, XPatch& p) {
    r.SetSection("CC");
    const auto read = [&](std::string_view key, float& cell, int index = -1) {
        if (r.ReadFloat(key, cell, index)) HoldPatchCell(p, &cell);
    };
    for (int c = 0; c < 128; ++c)
        for (int k = 0; k < 4; ++k) read(kResponseKeys[k], p.ControllerResponse[k][c], c);
    for (const auto& [name, controller] : kResponseSections) {
        r.SetSection(name);
        for (int k = 0; k < 4; ++k) read(kResponseKeys[k], p.ControllerResponse[k][controller]);
    }
    // The unipolar cells hold the pad's position, the bipolar cells the same from -1 to 1.
    r.SetSection("TouchPad");
    read("TouchX", p.TouchPad[2]);
    read("TouchY", p.TouchPad[3]);
    p.TouchPad[0] = 2.0f * p.TouchPad[2] - 1.0f;
    p.TouchPad[1] = 2.0f * p.TouchPad[3] - 1.0f;
    r.ReadInt("TouchView", p.TouchView);
}

void WritePatchLists(XPatchText& out, const XPatch& p, bool writeRandomizer) {
    const auto any = [](const std::string&) { return true; };
    if (p.TuningLines) PutList(out, "Tuning", *p.TuningLines, any);
    if (writeRandomizer && p.RandomizerList) PutList(out, "Randomizer", *p.RandomizerList, any);
    // Only the sections the user closed; open is the default.
    if (p.SectionList)
        PutList(out, "Sections", *p.SectionList, [](const std::string& v) { return v == "0"; });
}

} // namespace mv
