// Loads every key of every keyed patch-file section, one at a time, at each hostile value (1e39,
// -1e39, 1e30, 100, -100, NaN, INT_MIN, INT_MAX, -1 and a 10,000-character text) into part 1 of an
// embedded engine, plays a note through it and checks that the output stays finite and peaks at 8
// at most, and that saving, loading the save and saving again gives the same text.
//
//   mvhostile <library> [--stride n] [--offset k] [--blocks b] [--sections A,B] [--values x,y]
//
// Runs the cases offset, offset + stride, ... (of the sections and values named, else of all);
// prints each failing case and a summary; exits 1 when a case fails. The engine's log and settings go where
// XDG_DATA_HOME and XDG_CONFIG_HOME point.
#include <algorithm>
#include <chrono>
#include <cmath>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <limits>
#include <sstream>
#include <string>
#include <vector>

#include "engine/patchfiles/PatchFileKeys.h"
#include "platform/os/Library.h"

namespace {

// The engine is told this block size once, and each ProcessAudio call then passes exactly this
// many frames, so both must keep using the same constant.
constexpr int32_t kBlock = 256;
constexpr int32_t kOutputs = 10;
// A limit of 8 lies about 18 dB above full scale, so a patch that is merely loud passes. The test
// is "greater than", so a peak of exactly 8 passes too.
constexpr float kPeakLimit = 8.0f;

// The library's exports as plain function pointers, filled by Find. Each field's type must match
// the exported function's real signature, since nothing checks it when the symbol is cast.
struct Api {
    void* (*CreateEmbedded)(const char*) = nullptr;
    void (*DestroyEmbedded)(void*) = nullptr;
    void (*ProcessAudio)(void*, float**, float**, int32_t) = nullptr;
    void (*NoteOn)(void*, uint8_t, uint8_t, uint8_t) = nullptr;
    void (*NoteOff)(void*, uint8_t, uint8_t, uint8_t) = nullptr;
    void (*SetSampleRate)(void*, int32_t) = nullptr;
    void (*SetBlockSize)(void*, int32_t) = nullptr;
    void (*PartLoad)(void*, int32_t, const char*) = nullptr;
    void (*PartSave)(void*, int32_t, const char*) = nullptr;
};

// F is deduced from the field passed in, so the symbol is cast to that field's own function type.
// A missing name leaves the field null and returns false, which main turns into exit code 2.
template <class F>
bool Find(const os::Library& lib, F*& f, const char* name) {
    f = reinterpret_cast<F*>(lib.symbol(name));
    if (!f) std::fprintf(stderr, "mvhostile: the library exports no %s\n", name);
    return f != nullptr;
}

// Binary mode keeps each "\r\n" as it is on disk; WithKey searches for exactly those characters. A
// file that cannot be opened reads as empty text.
std::string ReadAll(const std::string& path) {
    std::ifstream in(path, std::ios::binary);
    std::stringstream s;
    s << in.rdbuf();
    return s.str();
}

// The stream is a temporary that closes at the end of the statement, so the text is written out
// before PartLoad is asked to read it.
void WriteAll(const std::string& path, const std::string& text) {
    std::ofstream(path, std::ios::binary) << text;
}

// The patch text with key=value set in section (the section added when the text has none).
std::string WithKey(std::string text, const std::string& section, const std::string& key,
                    const std::string& value) {
    const std::string header = "[" + section + "]\r\n";
    const std::string line = key + "=" + value + "\r\n";
    size_t at = text.find(header);
    // The line break in front makes the header start a line of its own even when the text ends
    // without one.
    if (at == std::string::npos) return text + "\r\n" + header + line;
    at += header.size();
    // The section ends where a later line begins with "["; next + 2 keeps the line break of its
    // last line inside the section.
    const size_t next = text.find("\r\n[", at);
    const size_t end = next == std::string::npos ? text.size() : next + 2;
    // The search starts two characters back so that the header's own line break can stand before
    // the first key. Matching that break keeps "X=" from being found inside "MaxX=". The search
    // can run on into a later section, hence the test against end.
    const size_t old = text.find("\r\n" + key + "=", at - 2);
    if (old != std::string::npos && old < end) {
        // With "[A]\r\nX=1\r\n", old is 3 and from is 5; the next line break is at 8, so 8 + 2 - 5
        // = 5 characters are replaced. If the last line has no line break, the count wraps to a
        // huge number and replace stops at the end of the text.
        const size_t from = old + 2;
        text.replace(from, text.find("\r\n", from) + 2 - from, line);
    } else {
        text.insert(at, line);
    }
    return text;
}

struct Case {
    std::string Section, Key;
};

// Every section and key name the reader reads, in table order.
std::vector<Case> AllKeys() {
    std::vector<Case> cases;
    for (const mv::XSectionKind& kind : mv::PatchSectionKinds())
        for (int unit = 0; unit < kind.UnitCount(); ++unit) {
            const std::string section = mv::SectionName(kind, unit);
            for (const mv::XPatchKey& key : kind.Keys) {
                if (key.Kind == mv::XKeyKind::SamplePath) continue;
                const int keyUnits = kind.Single() ? key.KeyUnits() : 1;
                // ReadUnits is a bit mask with unit 0 in the lowest bit: a mask of 5 keeps the key
                // for units 0 and 2 only. Single sections skip this test and walk the key's own
                // units instead.
                if (!kind.Single() && !((key.ReadUnits >> unit) & 1u)) continue;
                for (int ku = 0; ku < keyUnits; ++ku) {
                    // A key without an index gets the range 0 to 0, so the loop still runs once
                    // for it.
                    const int first = key.Indexed() ? key.First : 0, last = key.Indexed() ? key.Last : 0;
                    for (int index = first; index <= last; ++index) {
                        std::string name =
                            key.Form == mv::XKeyForm::Plain && key.Indexed()
                                ? std::string(key.Name) + "." + std::to_string(index)
                            : key.Form == mv::XKeyForm::Plain || key.Form == mv::XKeyForm::BaseTwo
                                ? std::string(key.Name)
                                : mv::KeyText(key, kind.Single() ? ku : unit, index);
                        cases.push_back({section, std::move(name)});
                    }
                }
            }
        }
    return cases;
}

std::vector<std::string> Split(const std::string& list) {
    std::vector<std::string> items;
    std::stringstream s(list);
    for (std::string item; std::getline(s, item, ',');)
        if (!item.empty()) items.push_back(item);
    return items;
}

// Non-finite samples are only counted, and Peak covers the finite ones, so one NaN cannot hide how
// loud the rest was.
struct Rendered {
    size_t NonFinite = 0;
    float Peak = 0.0f;
};

} // namespace

int main(int argc, char** argv) {
    if (argc < 2) {
        std::fprintf(stderr, "usage: mvhostile <library> [--stride n] [--offset k] [--blocks b]\n");
        return 2;
    }
    size_t stride = 1, offset = 0;
    int blocks = 12;
    std::vector<std::string> sections, chosenValues;
    // Options are read as flag and value pairs; an unknown flag is skipped with its value, and a
    // last flag without a value is ignored. The numeric reading of a text value is 0 and goes
    // unused.
    for (int i = 2; i + 1 < argc; i += 2) {
        const std::string flag = argv[i];
        const long v = std::strtol(argv[i + 1], nullptr, 10);
        // A stride of 0 would keep the case loop from advancing, so 1 is the least.
        if (flag == "--stride") stride = size_t(std::max(1L, v));
        if (flag == "--offset") offset = size_t(std::max(0L, v));
        // At least 2, so that blocks / 2 still renders one block after the note is released.
        if (flag == "--blocks") blocks = int(std::max(2L, v));
        if (flag == "--sections") sections = Split(argv[i + 1]);
        if (flag == "--values") chosenValues = Split(argv[i + 1]);
    }
    os::Library lib;
    std::string error;
    if (!lib.open(argv[1], &error)) {
        std::fprintf(stderr, "mvhostile: %s\n", error.c_str());
        return 2;
    }
    Api api;
    if (!Find(lib, api.CreateEmbedded, "CreateEmbedded") ||
        !Find(lib, api.DestroyEmbedded, "DestroyEmbedded") || !Find(lib, api.ProcessAudio, "ProcessAudio") ||
        !Find(lib, api.NoteOn, "NoteOn") || !Find(lib, api.NoteOff, "NoteOff") ||
        !Find(lib, api.SetSampleRate, "SetSampleRate") || !Find(lib, api.SetBlockSize, "SetBlockSize") ||
        !Find(lib, api.PartLoad, "PartLoad") || !Find(lib, api.PartSave, "PartSave"))
        return 2;
    void* h = api.CreateEmbedded("MervalundaEmbedded");
    if (!h) {
        std::fprintf(stderr, "mvhostile: no engine\n");
        return 2;
    }
    api.SetSampleRate(h, 48000);
    api.SetBlockSize(h, kBlock);

    const std::filesystem::path dir =
        std::filesystem::temp_directory_path() /
        ("mvhostile-" + std::to_string(std::chrono::steady_clock::now().time_since_epoch().count()));
    std::filesystem::create_directories(dir);
    const std::string clean = (dir / "clean.zq").string(), hostile = (dir / "hostile.zq").string(),
                      saved = (dir / "saved.zq").string(), again = (dir / "again.zq").string();
    // Saved before any case is loaded: each case starts from this text, so changed keys never add
    // up from one case to the next.
    api.PartSave(h, 1, clean.c_str());
    const std::string cleanText = ReadAll(clean);

    std::vector<std::vector<float>> in(4, std::vector<float>(kBlock, 0.0f)),
        out(kOutputs, std::vector<float>(kBlock));
    float* inputs[4];
    float* outputs[kOutputs];
    for (int c = 0; c < 4; ++c) inputs[c] = in[size_t(c)].data();
    for (int c = 0; c < kOutputs; ++c) outputs[c] = out[size_t(c)].data();
    const auto render = [&](int n) {
        Rendered r;
        for (int b = 0; b < n; ++b) {
            // Filling the outputs with NaN makes a sample the engine leaves unwritten count as
            // non-finite. The size stays kBlock, so assign keeps the storage and the pointers in
            // outputs remain valid.
            for (auto& channel : out) channel.assign(kBlock, std::numeric_limits<float>::quiet_NaN());
            api.ProcessAudio(h, inputs, outputs, kBlock);
            for (const auto& channel : out)
                for (float x : channel) {
                    if (!std::isfinite(x))
                        ++r.NonFinite;
                    else
                        r.Peak = std::max(r.Peak, std::fabs(x));
                }
        }
        return r;
    };

    // 1e39 is beyond the range of a 32-bit float while 1e30 still fits, so both overflow on
    // reading and overflow in later arithmetic are tried.
    std::vector<std::string> values = {"1e39", "-1e39",       "1e30",       "100", "-100",
                                       "nan",  "-2147483648", "2147483647", "-1",  std::string(10000, '7')};
    if (!chosenValues.empty()) values = chosenValues;
    std::vector<Case> keys = AllKeys();
    if (!sections.empty())
        std::erase_if(keys, [&](const Case& c) {
            return std::find(sections.begin(), sections.end(), c.Section) == sections.end();
        });
    size_t run = 0, failed = 0;
    // Case n pairs key n / count with value n % count: with ten values, case 23 is key 2 with
    // value 3, "100". Runs with stride 4 and offsets 0 to 3 split the cases without overlap; a
    // stride of 10 tries the same value on each key.
    for (size_t n = offset; n < keys.size() * values.size(); n += stride) {
        const Case& c = keys[n / values.size()];
        const std::string& value = values[n % values.size()];
        const std::string what =
            "[" + c.Section + "] " + c.Key + "=" + (value.size() > 20 ? "(10,000 digits)" : value);
        WriteAll(hostile, WithKey(cleanText, c.Section, c.Key, value));
        api.PartLoad(h, 1, hostile.c_str());
        api.NoteOn(h, 0, 60, 100);
        const Rendered note = render(blocks);
        api.NoteOff(h, 0, 60, 0);
        const Rendered tail = render(blocks / 2);
        // The first save is not compared with the hostile text, because the engine may change a
        // value it loads. Only the second save must equal the first.
        api.PartSave(h, 1, saved.c_str());
        api.PartLoad(h, 1, saved.c_str());
        api.PartSave(h, 1, again.c_str());
        const bool stable = ReadAll(saved) == ReadAll(again);
        const float peak = std::max(note.Peak, tail.Peak);
        ++run;
        if (note.NonFinite + tail.NonFinite > 0 || peak > kPeakLimit || !stable) {
            ++failed;
            std::printf("%s: %zu non-finite, peak %g%s\n", what.c_str(), note.NonFinite + tail.NonFinite,
                        double(peak), stable ? "" : ", save-load-save differs");
            // Flushed at once, so the failures found so far are still shown if a later case brings
            // the process down.
            std::fflush(stdout);
        }
    }
    api.PartLoad(h, 1, clean.c_str());
    api.DestroyEmbedded(h);
    std::filesystem::remove_all(dir);
    std::printf("%zu of %zu cases failed (%zu keys x %zu values)\n", failed, run, keys.size(), values.size());
    return failed ? 1 : 0;
}
