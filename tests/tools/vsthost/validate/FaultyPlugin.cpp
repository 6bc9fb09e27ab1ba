// A small, correct VST 2 instrument (sine voices, eight parameters, a chunk) that carries one fault
// when the environment variable MV_FAULT names it. The validation battery's tests load it to prove
// that each check can fail, and that the battery passes it when it has no fault.
#include "platform/os/Paths.h"
#include "platform/vst2/AEffect.h"
#include "platform/vst2/VstTypes.h"

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

namespace {

using namespace vst;

std::string fault() {
    const char* name = std::getenv("MV_FAULT");
    return name != nullptr ? name : "";
}

bool faulty(const char* name) {
    static const std::string chosen = fault();
    return chosen == name;
}

// "file-state" (no fault) and "file-state-sticks": the state names a settings file beside the library
// instead of carrying the values, as instruments with patch files do.
bool fileState() {
    return faulty("file-state") || faulty("file-state-sticks");
}
// The feedback amount taken unheld, its blow-up silenced but never cleared.
bool feedbackSticks() {
    return faulty("hostile-state-sticks") || faulty("file-state-sticks");
}
constexpr const char* kStateFile = "<library>/BellwetherData/Default.txt";

[[noreturn]] void crash() {
    __builtin_trap();
}

constexpr int kParams = 8;
constexpr int kVoices = 16;
constexpr int32_t kChunkMagic = fourCC('B', 'W', 'T', 'H');

// Process-wide state, the kind the faults misuse.
std::atomic<int> rendering{0}; // instances inside processReplacing
std::atomic<int> alive{0};     // instances
float sharedParams[kParams];   // used instead of each instance's own by "shared-params"

// The editor: no window of its own, only what idle calls count. With "shared-editor" the second
// editor adopts the first's, which its close deletes.
struct Editor {
    long idles = 0;
};
Editor* sharedEditor = nullptr;
ERect editorRect{0, 0, 120, 200};
// Halved by each close with "life-gain". Kept in the process environment, which outlives the
// library when a host unloads it between two lives.
float lifeGain() {
    const char* kept = std::getenv("MV_FAULTY_LIFE_GAIN");
    return kept != nullptr ? std::strtof(kept, nullptr) : 1.0f;
}

struct Voice {
    int key = -1;
    bool held = false;  // key down
    bool pedal = false; // released while the pedal was down
    double phase = 0.0;
    float level = 0.0f;
    float target = 0.0f;
};

struct Event {
    int32_t frame;
    unsigned char data[3];
};

struct Synth {
    AEffect effect{};
    HostCallback host = nullptr;
    float params[kParams];
    Voice voices[kVoices];
    bool pedal = false;
    double rate = 0.0; // 0 until the host gives one
    int32_t block = 1024;
    std::vector<float> scratch; // sized at the first resume with "stale-block"
    bool resumedOnce = false;
    std::vector<Event> events;
    std::vector<unsigned char> chunk;
    uint32_t chunkSaves = 0;
    long otherMessages = 0;
    float lifeGain = faulty("life-gain") ? ::lifeGain() : 1.0f;
    bool resumed = false;
    bool stale = false;      // "stale-after-rate": writes nothing until the next resume
    bool muted = false;      // "low-rate-mutes": for good once a rate below 100 Hz was given
    bool silent = false;     // "symlink-silent": found no data beside the library's real file
    float inputState = 0.0f; // "input-nan-sticks": the inputs mixed in at gain 0
    float feedback = 0.0f;   // "hostile-state-sticks": a feedback whose blow-up silences for good
    Editor* editor = nullptr;

    float* param(int i) { return faulty("shared-params") ? &sharedParams[i] : &params[i]; }
};

Synth* self(AEffect* e) {
    return static_cast<Synth*>(e->object);
}

void copy(void* ptr, const std::string& text, size_t capacity) {
    if (ptr == nullptr || capacity == 0) return;
    const size_t n = std::min(text.size(), capacity - 1);
    std::memcpy(ptr, text.data(), n);
    static_cast<char*>(ptr)[n] = '\0';
}

void startNote(Synth& s, int key, int velocity) {
    Voice* free = &s.voices[0]; // stolen when all are busy
    for (Voice& v : s.voices)
        if (v.key < 0) {
            free = &v;
            break;
        }
    *free = Voice{key, true, false, 0.0, 0.0f, velocity / 127.0f * 0.2f};
}

void releaseVoice(Voice& v) {
    v.held = false;
    v.pedal = false;
    v.target = 0.0f;
}

void handle(Synth& s, const unsigned char* m) {
    const int status = m[0] & 0xF0;
    if (status == 0x90 && m[2] > 0) {
        startNote(s, m[1], m[2]);
    } else if (status == 0x80 || status == 0x90) {
        for (Voice& v : s.voices)
            if (v.key == m[1] && v.held) {
                if (s.pedal) {
                    v.held = false;
                    v.pedal = true;
                } else {
                    releaseVoice(v);
                }
            }
    } else if (status == 0xB0 && m[1] == 64) {
        s.pedal = m[2] >= 64;
        if (!s.pedal && !faulty("pedal-stuck"))
            for (Voice& v : s.voices)
                if (v.pedal) releaseVoice(v);
    } else if (status == 0xB0 && (m[1] == 123 || m[1] == 120)) {
        if (!faulty("ignore-cc123"))
            for (Voice& v : s.voices) releaseVoice(v);
    }
    if (status != 0x80 && status != 0x90) ++s.otherMessages;
}

intptr_t processEvents(Synth& s, const VstEvents* list) {
    for (int32_t i = 0; i < list->numEvents; ++i) {
        const VstEvent* e = eventAt(list, i);
        if (e->type == kVstSysExType) {
            const auto* sysex = reinterpret_cast<const VstMidiSysexEvent*>(e);
            if (faulty("zero-sysex") && sysex->dumpBytes == 0) crash(); // reads the byte before the dump
            continue;
        }
        if (e->type != kVstMidiType) continue;
        if (faulty("absurd-delta") && e->deltaFrames >= (1 << 20)) crash(); // indexes a frame table with it
        const auto* midi = reinterpret_cast<const VstMidiEvent*>(e);
        Event event{e->deltaFrames,
                    {static_cast<unsigned char>(midi->midiData[0]),
                     static_cast<unsigned char>(midi->midiData[1]),
                     static_cast<unsigned char>(midi->midiData[2])}};
        s.events.push_back(event); // the vector keeps its capacity, reserved at creation
    }
    return 1;
}

// Instances alive and the threads that opened them (for "shared-scratch").
std::mutex openersLock;
std::vector<std::pair<const Synth*, std::thread::id>> openers;
bool othersAlive(const Synth& s) {
    std::lock_guard lock(openersLock);
    std::thread::id mine{};
    for (const auto& [synth, thread] : openers)
        if (synth == &s) mine = thread;
    for (const auto& [synth, thread] : openers)
        if (synth != &s && thread != mine) return true;
    return false;
}

void processReplacing(AEffect* e, float** inputs, float** outputs, int32_t frames) {
    Synth& s = *self(e);
    if (faulty("shared-scratch") && rendering.load() > 0) crash(); // two instances in one scratch buffer
    rendering.fetch_add(1);
    // Two instances in one buffer meet for sure: this render lasts while an instance opened on
    // another thread lives (bounded), so that one's next render finds it under way however the
    // threads are scheduled. A fixed pause missed on a loaded machine.
    if (faulty("shared-scratch"))
        for (int waited = 0; waited < 5000 && othersAlive(s); ++waited)
            std::this_thread::sleep_for(std::chrono::milliseconds(1));
    // Long enough for the calls of other threads to meet this one. An open must find a render
    // under way whenever it comes, even when the opener's instance is the only other one alive (on
    // two cores the openers' lives seldom overlap).
    if (faulty("open-during-render") || faulty("param-race") || faulty("set-chunk-race"))
        std::this_thread::sleep_for(std::chrono::microseconds(300));
    if (faulty("alloc-in-process")) {
        std::vector<float> temporary(static_cast<size_t>(frames));
        temporary[0] = 1.0f;
        asm volatile("" : : "r"(temporary.data()) : "memory");
    }
    // A worker that is always late for a real-time deadline: its share is dropped unless the host
    // says it renders offline and so may be waited for.
    if (faulty("late-worker") &&
        s.host(e, audioMasterGetCurrentProcessLevel, 0, 0, nullptr, 0.0f) != kVstProcessLevelOffline) {
        for (int32_t c = 0; c < e->numOutputs; ++c) std::fill(outputs[c], outputs[c] + frames, 0.0f);
        rendering.fetch_sub(1);
        return;
    }
    if ((s.rate == 0.0 && faulty("needs-rate")) || s.stale) {
        rendering.fetch_sub(1);
        return;
    }
    const double rate = s.rate > 0.0 ? s.rate : 44100.0;
    int32_t written = frames;
    if (faulty("stale-block") && !s.scratch.empty())
        written = std::min<int32_t>(frames, int32_t(s.scratch.size()));
    if (faulty("tiny-block") && frames < 2) written = 0; // "too small to process"
    const float release = 0.999f;
    size_t next = 0;
    for (int32_t f = 0; f < written; ++f) {
        while (next < s.events.size() && std::min(s.events[next].frame, frames - 1) <= f) {
            if (!(faulty("late-noteoff-lost") && s.events[next].frame >= frames))
                handle(s, s.events[next].data);
            ++next;
        }
        float sum = 0.0f;
        for (Voice& v : s.voices) {
            if (v.key < 0) continue;
            if (v.target > 0.0f)
                v.level += (v.target - v.level) * 0.01f;
            else
                v.level *= release;
            if (v.target == 0.0f && v.level < 1e-7f && !faulty("denormal-tail")) {
                v.key = -1;
                v.level = 0.0f;
                continue;
            }
            if (v.level == 0.0f) {
                v.key = -1;
                continue;
            }
            sum += v.level * static_cast<float>(std::sin(v.phase));
            v.phase += 2.0 * M_PI * 440.0 * std::pow(2.0, (v.key - 69) / 12.0) / rate;
            if (v.phase > 2.0 * M_PI) v.phase -= 2.0 * M_PI;
        }
        sum *= (0.5f + *s.param(0)) * s.lifeGain;
        if (faulty("input-nan-sticks")) {
            s.inputState = s.inputState * 0.5f + inputs[0][f] * 0.0f;
            sum += s.inputState;
        }
        if (feedbackSticks()) {
            s.feedback = sum + s.feedback * *s.param(1) * 0.9f;
            if (!std::isfinite(s.feedback)) sum = 0.0f; // guarded, but the state is never cleared
        }
        if (s.muted || s.silent) sum = 0.0f;
        if (faulty("nan-corner") && s.rate == 88200.0 && frames == 511) sum = std::nanf("");
        if (faulty("slow-blowup") && s.otherMessages > 200) sum = INFINITY;
        for (int32_t c = 0; c < e->numOutputs; ++c) outputs[c][f] = sum;
    }
    // What the events of this block left for the next: nothing, they are all due by its last frame.
    s.events.clear();
    rendering.fetch_sub(1);
}

void setParameter(AEffect* e, int32_t index, float value) {
    Synth& s = *self(e);
    if (faulty("param-race") && rendering.load() > 0) crash(); // rebuilds a table process reads
    if (index < 0 || index >= kParams) return;
    if (faulty("unheld-param"))
        *s.param(index) = value;
    else if (!std::isnan(value))
        *s.param(index) = std::clamp(value, 0.0f, 1.0f);
}

float getParameter(AEffect* e, int32_t index) {
    Synth& s = *self(e);
    if (index < 0 || index >= kParams) return 0.0f;
    const float value = *s.param(index);
    return faulty("inverted-param") && index == kParams - 1 ? 1.0f - value : value;
}

intptr_t getChunk(Synth& s, void** data) {
    if (fileState()) {
        s.chunk.assign(kStateFile, kStateFile + std::strlen(kStateFile) + 1);
        *data = s.chunk.data();
        return static_cast<intptr_t>(s.chunk.size());
    }
    s.chunk.assign(8 + 4 * kParams + 4, 0);
    std::memcpy(s.chunk.data(), &kChunkMagic, 4);
    const int32_t count = kParams;
    std::memcpy(s.chunk.data() + 4, &count, 4);
    for (int i = 0; i < kParams; ++i) std::memcpy(s.chunk.data() + 8 + 4 * i, s.param(i), 4);
    const uint32_t saves = faulty("chunk-counter") ? ++s.chunkSaves : 0;
    std::memcpy(s.chunk.data() + 8 + 4 * kParams, &saves, 4);
    *data = s.chunk.data();
    return static_cast<intptr_t>(s.chunk.size());
}

// The values of the settings file a file state names; false when the name or the file is not one.
bool readStateFile(Synth& s, const std::string& name) {
    const std::string mark = "<library>/";
    if (name.compare(0, mark.size(), mark) != 0) return false;
    std::error_code error;
    const std::filesystem::path library = std::filesystem::canonical(
        os::moduleLoadedName(reinterpret_cast<const void*>(&readStateFile)), error);
    if (error) return false;
    FILE* file = std::fopen((library.parent_path() / name.substr(mark.size())).c_str(), "r");
    if (file == nullptr) return false;
    char line[256];
    while (std::fgets(line, sizeof line, file) != nullptr) {
        const char* equals = std::strchr(line, '=');
        if (equals == nullptr) continue;
        const std::string key(line, static_cast<size_t>(equals - line));
        const float v = std::strtof(equals + 1, nullptr);
        const int i = key == "Level" ? 0 : key == "Feedback" ? 1 : -1;
        if (i < 0) continue;
        if (i == 1 && feedbackSticks())
            *s.param(i) = v;
        else if (std::isfinite(v))
            *s.param(i) = std::fmin(std::fmax(v, 0.0f), 1.0f);
    }
    std::fclose(file);
    return true;
}

intptr_t setChunk(Synth& s, const unsigned char* data, intptr_t size) {
    if (faulty("set-chunk-race") && rendering.load() > 0) crash(); // frees what process reads
    if (fileState()) {
        const auto* text = reinterpret_cast<const char*>(data);
        const size_t length = size > 0 ? strnlen(text, static_cast<size_t>(size)) : 0;
        if (length + 1 != static_cast<size_t>(size)) return 0;
        return readStateFile(s, std::string(text, length)) ? 1 : 0;
    }
    int32_t count = 0;
    if (size >= 8) std::memcpy(&count, data + 4, 4);
    if (faulty("trust-size")) {
        if (size < 8 || size < 8 + 4 * static_cast<intptr_t>(count)) crash(); // reads past the end
    } else if (size != 8 + 4 * kParams + 4 || count != kParams || std::memcmp(data, &kChunkMagic, 4) != 0) {
        return faulty("refusal-answers-one") ? 1 : 0; // keeps its state, yet tells the host it took the chunk
    }
    for (int i = 0; i < kParams && i < count; ++i) {
        float v;
        std::memcpy(&v, data + 8 + 4 * i, 4);
        if (faulty("hostile-state-sticks") && i == 1)
            *s.param(i) = v; // the feedback amount, unheld
        else if (std::isfinite(v))
            *s.param(i) = std::fmin(std::fmax(v, 0.0f), 1.0f);
    }
    return faulty("acceptance-answers-zero") ? 0 : 1;
}

intptr_t dispatcher(AEffect* e, int32_t opcode, int32_t index, intptr_t value, void* ptr, float opt) {
    Synth& s = *self(e);
    switch (opcode) {
    case effOpen:
        if (faulty("open-during-render") && rendering.load() > 0) crash(); // rebuilds a shared table
        if (faulty("counts-change")) e->numOutputs = 4;
        return 0;
    case effClose:
        if (faulty("life-gain")) setenv("MV_FAULTY_LIFE_GAIN", std::to_string(s.lifeGain * 0.5f).c_str(), 1);
        alive.fetch_sub(1);
        {
            std::lock_guard lock(openersLock);
            std::erase_if(openers, [&](const auto& o) { return o.first == &s; });
        }
        if (!faulty("shared-editor")) delete s.editor;
        delete &s;
        return 1;
    case effSetSampleRate:
        if (faulty("stale-after-rate") && s.resumed && opt != s.rate) s.stale = true;
        if (faulty("low-rate-mutes") && opt < 100.0f) s.muted = true;
        s.rate = opt;
        return 0;
    case effSetBlockSize:
        s.block = static_cast<int32_t>(value);
        return 0;
    case effMainsChanged:
        s.resumed = value != 0;
        if (s.resumed) s.stale = false;
        if (value != 0 && !s.resumedOnce) {
            s.resumedOnce = true;
            s.scratch.assign(static_cast<size_t>(std::max(s.block, 1)), 0.0f);
        }
        return 0;
    case effGetParamName:
        copy(ptr,
             faulty("long-param-name") && index == kParams - 1 ? "A parameter name much too long for a host"
                                                               : "Param " + std::to_string(index + 1),
             64);
        return 0;
    case effGetParamLabel:
        copy(ptr, "%", 8);
        return 0;
    case effGetParamDisplay: {
        const float v = getParameter(e, index);
        copy(ptr,
             faulty("long-display") && v > 0.9f ? "very nearly all the way up, " + std::to_string(v)
                                                : std::to_string(static_cast<int>(v * 100.0f)),
             64);
        return 0;
    }
    case effGetProgramName:
        copy(ptr, "Default", kVstMaxProgNameLen);
        return 0;
    case effGetEffectName:
        copy(ptr, "Bellwether", kVstMaxEffectNameLen);
        return 1;
    case effGetVendorString:
        if (faulty("crash-vendor")) crash();
        copy(ptr, "Mervalunda tests", kVstMaxVendorStrLen);
        return 1;
    case effGetProductString:
        copy(ptr, "Bellwether", kVstMaxProductStrLen);
        return 1;
    case effGetVendorVersion:
        return 1;
    case effGetPlugCategory:
        return kPlugCategSynth;
    case effGetVstVersion:
        return kVstVersion;
    case effCanDo: {
        const std::string question = ptr != nullptr ? static_cast<const char*>(ptr) : "";
        if (faulty("hang-can-do") && question == "bypass")
            for (;;) std::this_thread::sleep_for(std::chrono::seconds(1));
        return question == "receiveVstEvents" || question == "receiveVstMidiEvent" ? 1 : 0;
    }
    case effGetOutputProperties: {
        if (index < 0 || index >= e->numOutputs || ptr == nullptr) return 0;
        auto* pin = static_cast<VstPinProperties*>(ptr);
        std::memset(pin, 0, sizeof *pin);
        copy(pin->label, "Bellwether " + std::to_string(index + 1), sizeof pin->label);
        if (faulty("bad-pin")) std::memset(pin->label, 'x', sizeof pin->label);
        copy(pin->shortLabel, "BW " + std::to_string(index + 1), sizeof pin->shortLabel);
        pin->flags = kVstPinIsActive | kVstPinIsStereo;
        pin->arrangementType = kSpeakerArrStereo;
        return 1;
    }
    case effProcessEvents:
        return ptr != nullptr ? processEvents(s, static_cast<const VstEvents*>(ptr)) : 0;
    case effCanBeAutomated:
        return index >= 0 && index < kParams ? 1 : 0;
    case effEditGetRect:
        if (ptr != nullptr) *static_cast<ERect**>(ptr) = &editorRect;
        return 1;
    case effEditOpen:
        if (faulty("shared-editor")) {
            if (sharedEditor == nullptr) sharedEditor = new Editor;
            s.editor = sharedEditor; // adopted: the first close deletes it
        } else if (s.editor == nullptr) {
            s.editor = new Editor;
        }
        return 1;
    case effEditIdle:
        if (faulty("shared-editor")) {
            ++sharedEditor->idles; // null once the other editor closed
        } else if (s.editor != nullptr) {
            ++s.editor->idles;
        }
        return 0;
    case effEditClose:
        if (faulty("shared-editor")) {
            delete sharedEditor;
            sharedEditor = nullptr;
        } else {
            delete s.editor;
        }
        s.editor = nullptr;
        return 0;
    case effGetChunk:
        return ptr != nullptr ? getChunk(s, static_cast<void**>(ptr)) : 0;
    case effSetChunk:
        return ptr != nullptr ? setChunk(s, static_cast<const unsigned char*>(ptr), value) : 0;
    default:
        return 0;
    }
}

} // namespace

extern "C" __attribute__((visibility("default"))) AEffect* VSTPluginMain(HostCallback host) {
    if (host == nullptr || host(nullptr, audioMasterVersion, 0, 0, nullptr, 0.0f) == 0) return nullptr;
    if (faulty("instance-limit") && alive.load() >= 16) return nullptr; // a fixed pool of 16
    auto* s = new Synth;
    alive.fetch_add(1);
    {
        std::lock_guard lock(openersLock);
        openers.emplace_back(s, std::this_thread::get_id());
    }
    s->host = host;
    for (float& p : s->params) p = 0.5f;
    if (faulty("shared-params"))
        for (float& p : sharedParams)
            if (p == 0.0f) p = 0.5f;
    s->events.reserve(4096);
    if (fileState()) readStateFile(*s, kStateFile);
    AEffect& e = s->effect;
    e.magic = kEffectMagic;
    e.dispatcher = &dispatcher;
    e.setParameter = &setParameter;
    e.getParameter = &getParameter;
    e.processReplacing = &processReplacing;
    e.numParams = kParams;
    e.numInputs = 2;
    e.numOutputs = 2;
    e.flags = effFlagsCanReplacing | effFlagsProgramChunks | effFlagsIsSynth | effFlagsHasEditor;
    if (faulty("no-replacing-flag")) e.flags &= ~effFlagsCanReplacing;
    if (faulty("category")) e.flags &= ~effFlagsIsSynth;
    e.object = s;
    e.uniqueID = fourCC('B', 'w', 't', 'h');
    e.version = 1;
    e.ioRatio = 1.0f;
    // Data beside the library's real file: a loader that takes the name it was loaded by for that
    // file's finds nothing through a link.
    if (faulty("symlink-silent")) {
        std::error_code error;
        if (std::filesystem::is_symlink(os::moduleLoadedName(reinterpret_cast<const void*>(&VSTPluginMain)),
                                        error))
            s->silent = true;
    }
    return &e;
}
