// A VST 2 plug-in for the host's tests: it logs where every event lands and what the host set, plays
// a 1 kHz tone while a key is held, adds its inputs to its outputs, and can throw, hang, refuse to
// replace or hand out a record that is not an effect.
#include "platform/vst2/AEffect.h"
#include "platform/vst2/VstTypes.h"
#include "tests/host/audio/TestPluginProbe.h"

#include <atomic>
#include <chrono>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <exception>
#include <thread>

namespace dvtest {
// Thrown without a heap-held message, so a test that counts allocations sees only the host's.
struct PluginTrouble : std::exception {
    const char* text;
    explicit PluginTrouble(const char* t) : text(t) {}
    const char* what() const noexcept override { return text; }
};
} // namespace dvtest

namespace {

using namespace dvtest;

TestPluginControl control;

// Instances in the order of their creation in the process.
std::atomic<int32_t> instancesMade{0};

struct Instance {
    vst::AEffect effect{};
    vst::HostCallback host = nullptr;
    int32_t number = instancesMade.fetch_add(1);
    TestPluginLog log;
    int32_t held = 0;
    double phase = 0.0;
};

Instance* of(vst::AEffect* e) {
    return static_cast<Instance*>(e->object);
}

void logEvents(Instance& self, const vst::VstEvents* events) {
    for (int32_t i = 0; i < events->numEvents; ++i) {
        const vst::VstEvent* ev = vst::eventAt(events, i);
        if (ev == nullptr || ev->type != vst::kVstMidiType) continue;
        const auto* m = reinterpret_cast<const vst::VstMidiEvent*>(ev);
        const int32_t n = self.log.events.load();
        if (n < kLogCapacity) {
            LoggedEvent& e = self.log.event[n];
            e.position = self.log.processed.load() + m->deltaFrames;
            e.delta = m->deltaFrames;
            std::memcpy(e.bytes, m->midiData, 4);
            self.log.events.store(n + 1);
        }
        const uint8_t status = static_cast<uint8_t>(m->midiData[0]) & 0xF0;
        if (status == 0x90 && m->midiData[2] != 0) ++self.held;
        if ((status == 0x80 || (status == 0x90 && m->midiData[2] == 0)) && self.held > 0) --self.held;
    }
}

// DV_TEST_PLUGIN_HANG=open, =resume, =suspend, =events or =process: the plug-in never returns from
// effOpen, from effMainsChanged(1), from effMainsChanged(0) (a change while it is open), from
// effProcessEvents at the first note or from its processing, as a broken plug-in does (the host's
// time limits are tested with it).
// DV_TEST_PLUGIN_HANG_INSTANCE=n: only the n-th instance made in the process (0 the first) hangs.
bool hangsIn(const char* where, const Instance& self) {
    const char* hang = std::getenv("DV_TEST_PLUGIN_HANG");
    const char* only = std::getenv("DV_TEST_PLUGIN_HANG_INSTANCE");
    return hang != nullptr && std::strcmp(hang, where) == 0 &&
           (only == nullptr || std::atoi(only) == self.number);
}

// Asleep, not spinning: the host's limit is a clock either way, and a spin cost the test run a core
// for the whole limit. DV_TEST_PLUGIN_HANG_MARK: a file made when the hang begins (a test waits for
// it).
[[noreturn]] void hangForever() {
    if (const char* path = std::getenv("DV_TEST_PLUGIN_HANG_MARK"))
        if (std::FILE* f = std::fopen(path, "w")) std::fclose(f);
    for (;;) std::this_thread::sleep_for(std::chrono::hours(1));
}

intptr_t VST_CALL dispatcher(vst::AEffect* e, int32_t opcode, int32_t index, intptr_t value, void* ptr,
                             float opt) {
    Instance& self = *of(e);
    TestPluginLog& log = self.log;
    switch (opcode) {
    case vst::effOpen:
        if (hangsIn("open", self)) hangForever();
        // DV_TEST_PLUGIN_SLOW_OPEN_MS: an open that takes that long, as an instrument building its
        // tables does.
        if (const char* slow = std::getenv("DV_TEST_PLUGIN_SLOW_OPEN_MS"))
            std::this_thread::sleep_for(std::chrono::milliseconds(std::atoi(slow)));
        // DV_TEST_PLUGIN_NICE_FILE: the opening thread's nice value is written there.
        if (const char* path = std::getenv("DV_TEST_PLUGIN_NICE_FILE"))
            if (std::FILE* f = std::fopen(path, "w")) {
                std::fprintf(f, "%d\n", CurrentThreadNice());
                std::fclose(f);
            }
        return 0;
    case vst::effClose:
        // DV_TEST_PLUGIN_REPORT: each instance closed appends how many samples it processed.
        if (const char* path = std::getenv("DV_TEST_PLUGIN_REPORT"))
            if (std::FILE* f = std::fopen(path, "a")) {
                std::fprintf(f, "instance %d processed %lld\n", self.number,
                             static_cast<long long>(log.processed.load()));
                std::fclose(f);
            }
        delete &self;
        return 1;
    case vst::effSetSampleRate:
        log.rateCalls.fetch_add(1);
        if (log.resumed.load()) log.liveChanges.fetch_add(1);
        if (log.inProcess.load()) log.overlaps.fetch_add(1);
        log.sampleRate.store(opt);
        return 0;
    case vst::effSetBlockSize:
        log.blockCalls.fetch_add(1);
        if (log.resumed.load()) log.liveChanges.fetch_add(1);
        if (log.inProcess.load()) log.overlaps.fetch_add(1);
        log.blockSize.store(static_cast<int32_t>(value));
        return 0;
    case vst::effMainsChanged:
        if (value != 0 && hangsIn("resume", self)) hangForever();
        if (value == 0 && hangsIn("suspend", self)) hangForever();
        log.resumed.store(value != 0);
        return 0;
    case vst::effProcessEvents:
        if (log.inProcess.load()) log.overlaps.fetch_add(1);
        if (control.throwInEvents.load() > 0) {
            control.throwInEvents.fetch_sub(1);
            throw PluginTrouble("event trouble");
        }
        logEvents(self, static_cast<const vst::VstEvents*>(ptr));
        if (self.held > 0 && hangsIn("events", self)) hangForever();
        return 1;
    case vst::effGetChunk: {
        std::memcpy(log.chunk, "TESTCHUNK", 9);
        log.chunkSize = 9;
        *static_cast<void**>(ptr) = log.chunk;
        return log.chunkSize;
    }
    case vst::effSetChunk:
        log.chunkSize = static_cast<int32_t>(value < 64 ? value : 64);
        std::memcpy(log.chunk, ptr, static_cast<size_t>(log.chunkSize));
        return 1;
    case vst::effSetProgramName:
        std::snprintf(log.programName, sizeof log.programName, "%s", static_cast<const char*>(ptr));
        return 0;
    case vst::effGetProgramName:
        std::snprintf(static_cast<char*>(ptr), sizeof log.programName, "%s", log.programName);
        return 0;
    case vst::effGetVendorString:
        std::strcpy(static_cast<char*>(ptr), "Test vendor");
        return 1;
    case vst::effCanDo:
        return 0;
    default:
        (void)index;
        return 0;
    }
}

void VST_CALL processReplacing(vst::AEffect* e, float** inputs, float** outputs, int32_t frames) {
    Instance& self = *of(e);
    TestPluginLog& log = self.log;
    if (hangsIn("process", self)) hangForever();
    // DV_TEST_PLUGIN_CRASH=process: a write through a null pointer, as a broken plug-in does.
    if (const char* crash = std::getenv("DV_TEST_PLUGIN_CRASH");
        crash != nullptr && std::strcmp(crash, "process") == 0) {
        volatile int* nowhere = nullptr;
        *nowhere = 1;
    }
    log.inProcess.store(true);
    if (control.hold.load() && (control.holdOnly.load() == nullptr || control.holdOnly.load() == &log)) {
        control.holding.store(true);
        while (control.hold.load()) {}
        control.holding.store(false);
    }
    if (control.throwInProcess.load() > 0) {
        control.throwInProcess.fetch_sub(1);
        log.inProcess.store(false);
        throw PluginTrouble("render trouble");
    }
    log.processLevel.store(
        static_cast<int32_t>(self.host(e, vst::audioMasterGetCurrentProcessLevel, 0, 0, nullptr, 0.0f)));
    const int32_t b = log.blocks.load();
    if (b < kLogCapacity) {
        log.blockLength[b] = frames;
        log.blocks.store(b + 1);
    }
    const double rate = log.sampleRate.load() > 0.0 ? log.sampleRate.load() : 44100.0;
    for (int32_t j = 0; j < frames; ++j) {
        const float tone = self.held > 0 ? 0.25f * static_cast<float>(std::sin(self.phase)) : 0.0f;
        self.phase = std::fmod(self.phase + 2.0 * M_PI * 1000.0 / rate, 2.0 * M_PI);
        for (int32_t c = 0; c < e->numOutputs; ++c) {
            const float in = c < e->numInputs ? inputs[c][j] : 0.0f;
            outputs[c][j] = (c < 2 ? tone : 0.0f) + in;
        }
    }
    log.processed.fetch_add(frames);
    log.inProcess.store(false);
}

void VST_CALL process(vst::AEffect* e, float** inputs, float** outputs, int32_t frames) {
    // Accumulating: adds onto what the outputs hold.
    Instance& self = *of(e);
    for (int32_t j = 0; j < frames; ++j)
        for (int32_t c = 0; c < e->numOutputs; ++c)
            outputs[c][j] += 0.5f + (c < e->numInputs ? inputs[c][j] : 0.0f);
    self.log.processed.fetch_add(frames);
}

void VST_CALL setParameter(vst::AEffect* e, int32_t index, float value) {
    if (index >= 0 && index < 16) of(e)->log.params[index] = value;
}

float VST_CALL getParameter(vst::AEffect* e, int32_t index) {
    return index >= 0 && index < 16 ? of(e)->log.params[index] : 0.0f;
}

vst::AEffect notAnEffect{};

} // namespace

extern "C" __attribute__((visibility("default"))) vst::AEffect* VSTPluginMain(vst::HostCallback host) {
    if (control.badMagic) {
        notAnEffect.magic = vst::fourCC('N', 'o', 'p', 'e');
        return &notAnEffect;
    }
    auto* self = new Instance;
    self->host = host;
    vst::AEffect& e = self->effect;
    e.magic = vst::kEffectMagic;
    e.dispatcher = &dispatcher;
    e.process = &process;
    e.setParameter = &setParameter;
    e.getParameter = &getParameter;
    e.numPrograms = 1;
    e.numParams = control.numParams;
    e.numInputs = control.numInputs;
    e.numOutputs = control.numOutputs;
    e.flags = (control.replacing ? vst::effFlagsCanReplacing : 0) |
              (control.chunks ? vst::effFlagsProgramChunks : 0);
    e.object = self;
    e.uniqueID = control.uniqueId;
    e.version = 7;
    e.processReplacing = control.replacing ? &processReplacing : nullptr;
    if (control.askEngineQuestions) {
        char question[] = "Mervalunda";
        self->log.engineAnswer = host(nullptr, vst::audioMasterCanDo, 0, 0, question, 0.0f);
        self->log.partNames = host(nullptr, 50, 0, 0, nullptr, 0.0f);
    }
    return &e;
}

extern "C" __attribute__((visibility("default"))) TestPluginControl* dv_test_plugin_control() {
    return &control;
}

extern "C" __attribute__((visibility("default"))) TestPluginLog* dv_test_plugin_log(void* effect) {
    return &of(static_cast<vst::AEffect*>(effect))->log;
}
