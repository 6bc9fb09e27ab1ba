#pragma once
// The table of held-value cases and the bench that plays one, shared by the test program (a slice
// of the table) and the fuzz target (the whole of it, a case per input). A case is one value of
// one stored field through one way in: a key of a patch file (loaded as a file or through a
// host's chunk that names the file), a parameter of the editor set as the embedding setters set
// it, or a parameter index of the VST entry (every one the engine declares with "Automation" on)
// set as a host's automation sets it. The values: huge, tiny, NaN, the integer ends, and the ends
// of the field's limits and one past them; through the VST entry the normalised ends, NaN, the
// infinities and huge values, with the extended ranges off and on.
#include "engine/core/XMulti.h"
#include "engine/editor/hooks/EditorHooks.h"
#include "engine/patch/PatchInit.h"
#include "engine/patch/XPatchFields.h"
#include "engine/patch/XPatchLimits.h"
#include "engine/patchfiles/PatchFileKeys.h"
#include "engine/plugin/MervalundaUnit.h"
#include "engine/plugin/MultiChunk.h"
#include "engine/plugin/ToolkitServices.h"
#include "engine/plugin/XSynthesizer.h"
#include "gui/XInterface.h"
#include "platform/os/Paths.h"
#include "platform/vst2/AEffect.h"
#include "platform/vst2/AudioEffect.h"
#include "platform/vst2/VstTypes.h"
#include "tests/support/PluginTestSupport.h"
#include "tests/support/TempDir.h"

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <limits>
#include <sstream>
#include <stdexcept>
#include <string>
#include <vector>

namespace mvheld {

enum class Way : uint8_t { File, Chunk, Setter, Vst };

struct Case {
    Way How = Way::File;
    std::string Section, Key; // a file key (File, Chunk)
    std::string Param;        // an editor parameter (Setter), the index's name (Vst)
    bool Integer = false;     // set as an integer (the parameter's cell holds one)
    std::string Value;
    int32_t Index = 0;     // the VST parameter index (Vst)
    bool Extended = false; // set with the extended ranges on (Vst)
};

inline std::string Describe(const Case& c) {
    if (c.How == Way::Vst)
        return "setParameter " + std::to_string(c.Index) + " (" + c.Param + ") = " + c.Value +
               (c.Extended ? ", extended ranges" : "");
    if (c.How == Way::Setter)
        return std::string(c.Integer ? "SetIntegerParam " : "SetFloatParam ") + c.Param + " = " + c.Value;
    return std::string(c.How == Way::File ? "file " : "chunk ") + "[" + c.Section + "] " + c.Key + "=" +
           c.Value;
}

// The values every field gets, then those of its limits.
inline const std::vector<std::string>& HostileValues() {
    static const std::vector<std::string> values = {"1e39", "-1e39",       "1e30",       "100", "-100",
                                                    "nan",  "-2147483648", "2147483647", "-1",  "1e-40"};
    return values;
}

inline std::string Number(double x, bool integer) {
    char text[40];
    if (integer)
        std::snprintf(text, sizeof text, "%lld", (long long)x);
    else
        std::snprintf(text, sizeof text, "%.9g", x);
    return text;
}

// The values every VST parameter index gets as a host's automation sends them: the normalised
// ends and middle, one past the ends, NaN, the infinities and huge values.
inline const std::vector<std::string>& VstValues() {
    static const std::vector<std::string> values = {"0",   "1",   "0.5",  "-1",   "2",
                                                    "nan", "inf", "-inf", "1e30", "-1e30"};
    return values;
}

// The ends of a range and one past each.
inline std::vector<std::string> LimitValues(double lo, double hi, bool integer) {
    return {Number(lo, integer), Number(hi, integer), Number(lo - 1.0, integer), Number(hi + 1.0, integer)};
}

inline uint32_t drawState = 1;
// The engine's random draws: one sequence, started again before every load.
inline uint32_t SequenceDraw(uint32_t range) {
    drawState = drawState * 1664525u + 1013904223u;
    return range ? (drawState >> 8) % range : 0;
}

inline std::string ReadAll(const std::string& path) {
    std::ifstream in(path, std::ios::binary);
    std::stringstream s;
    s << in.rdbuf();
    return s.str();
}

// The patch text with key=value set in section (the section added when the text has none).
inline std::string WithKey(std::string text, const std::string& section, const std::string& key,
                           const std::string& value) {
    const std::string header = "[" + section + "]\r\n";
    const std::string line = key + "=" + value + "\r\n";
    size_t at = text.find(header);
    if (at == std::string::npos) return text + header + line;
    at += header.size();
    const size_t next = text.find("\r\n[", at);
    const size_t end = next == std::string::npos ? text.size() : next + 2;
    const size_t old = text.find("\r\n" + key + "=", at - 2);
    if (old != std::string::npos && old < end) {
        const size_t from = old + 2;
        text.replace(from, text.find("\r\n", from) + 2 - from, line);
    } else {
        text.insert(at, line);
    }
    return text;
}

// The part's own settings on the patch pages (main mix, paths), which a patch file does not store
// and a patch load sets anew: the slice leaves them out; MV_HELD_VALUES_SETTERS=1 takes them in
// (and the fuzz target's setter cases).
inline bool OpenSetterFault(const std::string& param) {
    if (std::getenv("MV_HELD_VALUES_SETTERS")) return false;
    const auto starts = [&](const char* prefix) { return param.rfind(prefix, 0) == 0; };
    const auto has = [&](const char* part) { return param.find(part) != std::string::npos; };
    if (starts("Path") && has(".PathChannel")) return true;
    return param == "Voice.MainMix";
}

// An engine of this process as a host runs it (one part, 48 kHz, blocks of 256) with the sound
// editor's parameters, and the clean patch it plays when fresh.
class Bench {
public:
    static constexpr int32_t kBlock = 256;
    static constexpr float kPeakLimit = 8.0f;

    Bench() {
        static const bool installed = [] {
            mv::InstallToolkitServices();
            mv::SoundEditorMaker.store(&mv::MakeSoundEditor, std::memory_order_relaxed);
            // The user's settings file offers every editor parameter to hosts (read once a
            // process, by its first instance).
            const std::filesystem::path folder = std::filesystem::path(os::userDataDir()) / "Mervalunda";
            std::filesystem::create_directories(folder);
            std::ofstream(folder / "Mervalunda.ini", std::ios::binary) << "[Editor]\r\nAutomation=1\r\n";
            return true;
        }();
        (void)installed;
        mv::SetPatchRandom(SequenceDraw);
        drawState = 1;
        effect_ = static_cast<vst::AEffect*>(
            mv::CreatePluginInstance("Mervalunda", &mvtest::FakeHost::callback, nullptr, false));
        if (!effect_) throw std::runtime_error("no instance");
        dispatch(vst::effSetSampleRate, 0, nullptr, 48000.0f);
        dispatch(vst::effSetBlockSize, kBlock);
        dispatch(vst::effOpen);
        dispatch(vst::effMainsChanged, 1);
        synth_ = static_cast<mv::XSynthesizer*>(static_cast<vst::AudioEffect*>(effect_->object));
        if (!synth_->Interface) throw std::runtime_error("no editor object");
        clean_ = dir_.path("clean.zq");
        synth_->SavePart(1, clean_);
        cleanText_ = ReadAll(clean_);
        load(clean_);
        fresh_ = play();
    }
    ~Bench() {
        dispatch(vst::effMainsChanged, 0);
        dispatch(vst::effClose);
        mv::SetPatchRandom(nullptr);
    }
    Bench(const Bench&) = delete;
    Bench& operator=(const Bench&) = delete;

    // Every case: the file keys through a file and through a chunk, the editor's parameters.
    std::vector<Case> Cases() const {
        std::vector<Case> cases;
        for (const FileKey& k : FileKeys())
            for (Way way : {Way::File, Way::Chunk})
                for (const std::string& v : k.Values) cases.push_back({way, k.Section, k.Key, {}, false, v});
        mv::XInterface& editor = *synth_->Interface;
        for (const mv::ParamItem e : editor.Registry.Entries()) {
            const mv::ParamCell* c = e.Binding.Cell;
            if (!c || c->Offset < 0 || size_t(c->Offset) >= mv::kSoundParametersSize) continue;
            const bool integer =
                c->CellKind != mv::ParamCell::Kind::Float && c->CellKind != mv::ParamCell::Kind::Whole;
            std::vector<std::string> values = HostileValues();
            for (const std::string& v : LimitValues(c->LimitMin, c->LimitMax, integer)) values.push_back(v);
            if (OpenSetterFault(e.Name)) continue;
            for (const std::string& v : values) cases.push_back({Way::Setter, {}, {}, e.Name, integer, v});
        }
        for (const Case& c : VstCases()) cases.push_back(c);
        return cases;
    }

    // Every parameter index the VST entry declares, at the VST values, then at the normalised ends
    // with the extended ranges on.
    std::vector<Case> VstCases() const {
        std::vector<Case> cases;
        const mv::ParamTable entries = synth_->Interface->Registry.Entries();
        for (int32_t index = 1; index < effect_->numParams; ++index) {
            const size_t entry = size_t(index - mv::XSynthCore::kBaseParameters);
            const std::string name = index <= mv::kAutomationValues ? "AutoMod " + std::to_string(index)
                                     : entry < entries.size()       ? entries[entry].Name
                                                                    : "?";
            if (OpenSetterFault(name)) continue;
            for (const std::string& v : VstValues())
                cases.push_back({Way::Vst, {}, {}, name, false, v, index});
            for (const char* v : {"0", "1"}) cases.push_back({Way::Vst, {}, {}, name, false, v, index, true});
        }
        return cases;
    }
    int32_t VstParameters() const { return effect_->numParams; }

    // The clean patch loaded again plays as it did in the fresh instance (what every case's
    // comparisons stand on); the first sample that differs, or -1.
    long Repeats() {
        load(clean_);
        const std::vector<float> again = play();
        for (size_t k = 0; k < again.size(); ++k)
            if (again[k] != fresh_[k]) return long(k);
        return -1;
    }

    // What the case broke ("" when it held).
    std::string Check(const Case& c) {
        const std::string hostile = dir_.path("hostile.zq"), saved = dir_.path("saved.zq");
        std::vector<float> played;
        if (c.How == Way::Vst) {
            // A bounce: each block applies what the host set before it, and waits for its work.
            load(clean_);
            host_.processLevel = vst::kVstProcessLevelOffline;
            effect_->setParameter(effect_, mv::XSynthCore::kBaseParameters, c.Extended ? 1.0f : 0.0f);
            effect_->setParameter(effect_, c.Index, std::strtof(c.Value.c_str(), nullptr));
        } else if (c.How == Way::Setter) {
            load(clean_);
            mv::XInterface& editor = *synth_->Interface;
            const int32_t index = editor.GetParamIndex(c.Param);
            if (index < 0) return "no parameter " + c.Param;
            const double v = std::strtod(c.Value.c_str(), nullptr);
            if (c.Integer) // an integer setter has no NaN: the caller's conversion gives 0
                editor.SetIntegerParamByIndex(
                    index, std::isnan(v) ? 0 : int32_t(std::clamp(v, -2147483648.0, 2147483647.0)));
            else
                editor.SetFloatParamByIndex(index, float(v));
        } else {
            dir_.write("hostile.zq", WithKey(cleanText_, c.Section, c.Key, c.Value));
            if (c.How == Way::File)
                load(hostile);
            else
                chunk(hostile);
        }
        played = play();
        std::string fault = Judge(played, "");
        // What the part saves plays as the part played.
        // (The same way in: a chunk's load draws its voices otherwise than a file's.)
        const std::vector<uint8_t> held = Stored();
        synth_->SavePart(1, saved);
        if (c.How == Way::Chunk)
            chunk(saved);
        else
            load(saved);
        if (play() != played) fault += "its save plays otherwise" + Changed(held, Stored()) + "; ";
        // The clean patch next plays as in a fresh instance (the ranges back to normal).
        if (c.How == Way::Vst) {
            effect_->setParameter(effect_, mv::XSynthCore::kBaseParameters, 0.0f);
            host_.processLevel = 0;
        }
        load(clean_);
        const std::vector<float> after = play();
        fault += Judge(after, "the clean patch after it: ");
        if (after != fresh_) fault += "the clean patch after it plays otherwise than in a fresh instance; ";
        return fault;
    }

private:
    struct FileKey {
        std::string Section, Key;
        std::vector<std::string> Values;
    };

    // Every key the reader reads in the keyed sections, with the values of its field's limits.
    static std::vector<FileKey> FileKeys() {
        std::vector<FileKey> keys;
        for (const mv::XSectionKind& kind : mv::PatchSectionKinds())
            for (int unit = 0; unit < kind.UnitCount(); ++unit) {
                const std::string section = mv::SectionName(kind, unit);
                for (const mv::XPatchKey& key : kind.Keys) {
                    if (key.Kind == mv::XKeyKind::SamplePath) continue;
                    if (!kind.Single() && !((key.ReadUnits >> unit) & 1u)) continue;
                    const int keyUnits = kind.Single() ? key.KeyUnits() : 1;
                    for (int ku = 0; ku < keyUnits; ++ku) {
                        const int first = key.Indexed() ? key.First : 0, last = key.Indexed() ? key.Last : 0;
                        for (int index = first; index <= last; ++index) {
                            FileKey k;
                            k.Section = section;
                            k.Key = key.Form == mv::XKeyForm::Plain && key.Indexed()
                                        ? std::string(key.Name) + "." + std::to_string(index)
                                    : key.Form == mv::XKeyForm::Plain || key.Form == mv::XKeyForm::BaseTwo
                                        ? std::string(key.Name)
                                        : mv::KeyText(key, kind.Single() ? ku : unit, index);
                            k.Values = HostileValues();
                            const size_t pos =
                                key.Position(kind.Single() ? ku : unit, key.Indexed() ? index : 0);
                            if (const mv::XFieldLimits* l = mv::PatchCellLimits(pos))
                                for (const std::string& v : LimitValues(l->Lo, l->Hi, !l->IsFloat))
                                    k.Values.push_back(v);
                            keys.push_back(std::move(k));
                        }
                    }
                }
            }
        return keys;
    }

    // The part's stored values as they stand.
    std::vector<uint8_t> Stored() const {
        const auto* p = reinterpret_cast<const uint8_t*>(synth_->Parts[0]->Patch);
        return std::vector<uint8_t>(p, p + mv::kSoundParametersSize);
    }
    // The first stored value its save did not bring back, named.
    static std::string Changed(const std::vector<uint8_t>& before, const std::vector<uint8_t>& after) {
        for (const mv::XPatchField& f : mv::SoundParameterFields())
            for (uint32_t k = 0; k < f.Count; ++k) {
                const size_t at = f.Offset + 4 * k;
                if (std::memcmp(&before[at], &after[at], 4) == 0) continue;
                float a, b;
                int32_t i, j;
                std::memcpy(&a, &before[at], 4);
                std::memcpy(&b, &after[at], 4);
                std::memcpy(&i, &before[at], 4);
                std::memcpy(&j, &after[at], 4);
                char text[200];
                std::snprintf(text, sizeof text, " (%s[%u] was %.9g / %d, loaded %.9g / %d)", f.Name, k, a, i,
                              b, j);
                return text;
            }
        return "";
    }

    static std::string Judge(const std::vector<float>& samples, const std::string& what) {
        size_t nonFinite = 0;
        float peak = 0.0f;
        for (float x : samples)
            if (!std::isfinite(x))
                ++nonFinite;
            else
                peak = std::max(peak, std::fabs(x));
        std::string fault;
        if (nonFinite) fault += what + std::to_string(nonFinite) + " non-finite samples; ";
        if (peak > kPeakLimit) fault += what + "peak " + std::to_string(peak) + "; ";
        return fault;
    }

    intptr_t dispatch(int32_t opcode, intptr_t value = 0, void* ptr = nullptr, float opt = 0.0f) {
        return effect_->dispatcher(effect_, opcode, 0, value, ptr, opt);
    }

    // Every load starts the draws again, so the same patch gets the same voices.
    void load(const std::string& file) {
        drawState = 1;
        synth_->LoadPart(1, file);
    }
    void chunk(const std::string& file) {
        mv::MultiChunkData data;
        mv::ChunkPart part;
        part.PartId = 0;
        part.LastVoice = 15;
        part.Path = file;
        data.Parts.push_back(part);
        std::vector<uint8_t> bytes;
        mv::EncodeMultiChunk(data, 8, true, bytes);
        drawState = 1;
        dispatch(vst::effSetChunk, intptr_t(bytes.size()), bytes.data());
    }

    void send(uint8_t status, uint8_t key, uint8_t velocity) {
        vst::VstMidiEvent e{};
        e.type = vst::kVstMidiType;
        e.byteSize = sizeof(e);
        e.midiData[0] = char(status);
        e.midiData[1] = char(key);
        e.midiData[2] = char(velocity);
        vst::VstEvents events{};
        events.numEvents = 1;
        events.events[0] = reinterpret_cast<vst::VstEvent*>(&e);
        dispatch(vst::effProcessEvents, 0, &events);
    }

    // A chord held for 16 blocks and released for 8: both outputs, every block started as NaN so a
    // sample the engine left alone counts as non-finite.
    std::vector<float> play() {
        std::vector<std::vector<float>> in(size_t(effect_->numInputs), std::vector<float>(kBlock, 0.0f));
        std::vector<std::vector<float>> out(size_t(effect_->numOutputs), std::vector<float>(kBlock));
        std::vector<float*> inputs, outputs;
        for (auto& c : in) inputs.push_back(c.data());
        for (auto& c : out) outputs.push_back(c.data());
        std::vector<float> samples;
        const uint8_t chord[] = {48, 60, 67};
        for (uint8_t key : chord) send(0x90, key, 100);
        for (int b = 0; b < 24; ++b) {
            if (b == 16)
                for (uint8_t key : chord) send(0x80, key, 0);
            for (auto& c : out) c.assign(kBlock, std::numeric_limits<float>::quiet_NaN());
            effect_->processReplacing(effect_, inputs.data(), outputs.data(), kBlock);
            for (size_t c = 0; c < 2 && c < out.size(); ++c)
                samples.insert(samples.end(), out[c].begin(), out[c].end());
        }
        return samples;
    }

    mvtest::FakeHost host_;
    mvtest::TempDir dir_;
    vst::AEffect* effect_ = nullptr;
    mv::XSynthesizer* synth_ = nullptr;
    std::string clean_, cleanText_;
    std::vector<float> fresh_;
};

} // namespace mvheld
