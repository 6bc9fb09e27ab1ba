// Loads the built engine library through its exports, as a VST 2 host does.
#include "gui/TParamProperties.h"
#include "platform/os/ChildProcess.h"
#include "platform/os/Library.h"
#include "platform/os/Paths.h"
#include "platform/os/Sanitizers.h"
#include "platform/os/Thread.h"
#include "platform/vst2/AEffect.h"
#include "platform/vst2/VstTypes.h"
#include "tests/support/BuiltPaths.h"
#include "tests/support/PluginTestSupport.h"
#include "tests/support/PrivateFolders.h"
#include "tests/support/TestEnvironment.h"

#include <gtest/gtest.h>

#include <array>
#include <cctype>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <map>
#include <memory>
#include <stdexcept>
#include <string>
#include <thread>
#include <vector>

namespace {

using mvtest::FakeHost;
using mvtest::TempDir;

// The whole process works in its own per-user folders.
const auto* const folders = ::testing::AddGlobalTestEnvironment(new mvtest::PrivateFolders);

std::string dataFile(const std::string& name) {
    return os::userDataDir() + "/" + name;
}

const std::string kSettings = "Mervalunda/Mervalunda.ini";
const std::string kLog = "Mervalunda/Mervalunda.log";

constexpr bool kSanitized = MV_ADDRESS_SANITIZER || MV_THREAD_SANITIZER;

// One line of the process's status in KiB (Linux: VmRSS, VmSize); -1 where there is none.
long statusKiB(const char* field) {
    std::ifstream status("/proc/self/status");
    std::string line;
    while (std::getline(status, line))
        if (line.rfind(field, 0) == 0) return std::atol(line.c_str() + std::strlen(field));
    return -1;
}

// One loaded engine and the host's view of it.
class Engine {
public:
    Engine(const std::string& library, const char* entryName) {
        std::string error;
        if (!lib_.open(library, &error)) throw std::runtime_error(error);
        auto entry = reinterpret_cast<vst::PluginEntryProc>(lib_.symbol(entryName));
        if (entry == nullptr) throw std::runtime_error(std::string("no export ") + entryName);
        effect = entry(&FakeHost::callback);
    }
    ~Engine() {
        if (effect != nullptr) dispatch(vst::effClose);
    }
    intptr_t dispatch(int32_t opcode, int32_t index = 0, intptr_t value = 0, void* ptr = nullptr,
                      float opt = 0) {
        return effect->dispatcher(effect, opcode, index, value, ptr, opt);
    }
    std::string text(int32_t opcode, int32_t index = 0) {
        std::array<char, 256> buffer{};
        dispatch(opcode, index, 0, buffer.data());
        return buffer.data();
    }
    vst::AEffect* effect = nullptr;

private:
    os::Library lib_;
};

void expectIdentity(Engine& engine, int32_t outputs) {
    vst::AEffect* e = engine.effect;
    ASSERT_NE(e, nullptr);
    EXPECT_EQ(e->magic, vst::kEffectMagic);
    EXPECT_EQ(e->uniqueID, vst::fourCC('Z', 'Q', '4', '8'));
    EXPECT_EQ(e->numPrograms, 0);
    EXPECT_EQ(e->numParams, 129);
    EXPECT_EQ(e->numInputs, 4);
    EXPECT_EQ(e->numOutputs, outputs);
    EXPECT_EQ(e->flags, vst::effFlagsCanReplacing | vst::effFlagsProgramChunks | vst::effFlagsIsSynth |
                            vst::effFlagsHasEditor);
    EXPECT_EQ(engine.dispatch(vst::effGetVendorVersion), 480);
    EXPECT_EQ(engine.dispatch(vst::effGetPlugCategory), vst::kPlugCategSynth);
    EXPECT_EQ(engine.text(vst::effGetVendorString), "Ostrobelkin");
    EXPECT_EQ(engine.text(vst::effGetProductString), "Mervalunda");
    EXPECT_EQ(engine.text(vst::effGetProgramName), "Multi Mode");
    EXPECT_EQ(engine.text(vst::effGetParamName, 0), "Mervalunda");
    EXPECT_EQ(engine.text(vst::effGetParamName, 1), "AutoMod1-01");
    EXPECT_EQ(engine.text(vst::effGetParamName, 128), "AutoMod8-16");
    EXPECT_EQ(engine.text(vst::effGetParamLabel, 64), "#64");
}

TEST(EngineLibrary, SingleEngineModeThroughVstPluginMain) {
    FakeHost host;
    Engine engine(mvtest::FromProgram(MV_ENGINE_LIBRARY), "VSTPluginMain");
    expectIdentity(engine, 2);
    vst::VstPinProperties pin{};
    EXPECT_EQ(engine.dispatch(vst::effGetOutputProperties, 0, 0, &pin), 0);
    EXPECT_EQ(host.questions, (std::vector<std::string>{"Dolvane"}));
}

TEST(EngineLibrary, MultiModeThroughMainWithTheSettingsThatSelectIt) {
    mvtest::TempDir unused;
    const std::string settings = dataFile(kSettings);
    std::filesystem::create_directories(std::filesystem::path(settings).parent_path());
    { std::ofstream(settings) << "[Engine]\r\nDAWThreading=1\r\n"; }
    FakeHost host;
    {
        Engine engine(mvtest::FromProgram(MV_ENGINE_LIBRARY), "main");
        expectIdentity(engine, 10);
        EXPECT_EQ(engine.effect->initialDelay, 960);
        vst::VstPinProperties pin{};
        ASSERT_EQ(engine.dispatch(vst::effGetOutputProperties, 9, 0, &pin), 1);
        EXPECT_STREQ(pin.label, "Mervalunda 7+8");
        EXPECT_STREQ(pin.shortLabel, "MV 7+8");
        ASSERT_EQ(engine.dispatch(vst::effGetInputProperties, 3, 0, &pin), 1);
        EXPECT_STREQ(pin.label, "Mervalunda 4");
    }
    std::filesystem::remove(settings);
}

// The build names the library relative to the test program's folder, not to the folder it runs
// in: CTest starts a program in its own folder, a run by hand anywhere (under qemu and Wine too).
TEST(EngineLibrary, TheBuiltLibraryIsFoundFromAnyCurrentFolder) {
    mvtest::TempDir elsewhere;
    struct CurrentFolder {
        std::filesystem::path before = std::filesystem::current_path();
        ~CurrentFolder() { std::filesystem::current_path(before); }
    } restore;
    std::filesystem::current_path(elsewhere.path());
    const std::filesystem::path library = mvtest::FromProgram(MV_ENGINE_LIBRARY);
    EXPECT_TRUE(library.is_absolute()) << library;
    ASSERT_TRUE(std::filesystem::is_regular_file(library)) << library;
    os::Library lib;
    std::string error;
    EXPECT_TRUE(lib.open(library.string(), &error)) << error;
}

// A whole life of the plug-in (open, a note, a block, close, unload) writes nothing into the
// current folder: the engine keeps to its own folders whatever folder the host runs in.
TEST(EngineLibrary, RendersABlockAndLeavesTheCurrentFolderAlone) {
    // Made absolute first: under Wine a path from the build tree names a drive only by the
    // current folder.
    const std::string library = std::filesystem::absolute(mvtest::FromProgram(MV_ENGINE_LIBRARY)).string();
    mvtest::TempDir cwd;
    struct CurrentFolder {
        std::filesystem::path before = std::filesystem::current_path();
        ~CurrentFolder() { std::filesystem::current_path(before); }
    } restore;
    std::filesystem::current_path(cwd.path());
    {
        FakeHost host;
        Engine engine(library, "VSTPluginMain");
        ASSERT_NE(engine.effect, nullptr);
        constexpr int32_t kFrames = 256;
        engine.dispatch(vst::effSetSampleRate, 0, 0, nullptr, 48000.0f);
        engine.dispatch(vst::effSetBlockSize, 0, kFrames);
        engine.dispatch(vst::effOpen);
        engine.dispatch(vst::effMainsChanged, 0, 1);

        vst::VstMidiEvent note{};
        note.type = vst::kVstMidiType;
        note.byteSize = sizeof(note);
        note.midiData[0] = char(0x90);
        note.midiData[1] = 60;
        note.midiData[2] = 100;
        vst::VstEvents events{};
        events.numEvents = 1;
        events.events[0] = reinterpret_cast<vst::VstEvent*>(&note);
        engine.dispatch(vst::effProcessEvents, 0, 0, &events);

        std::vector<std::vector<float>> in(4, std::vector<float>(kFrames, 0.0f));
        std::vector<std::vector<float>> out(2, std::vector<float>(kFrames, std::nanf("")));
        float* inputs[4] = {in[0].data(), in[1].data(), in[2].data(), in[3].data()};
        float* outputs[2] = {out[0].data(), out[1].data()};
        engine.effect->processReplacing(engine.effect, inputs, outputs, kFrames);
        for (const auto& channel : out)
            for (float x : channel) ASSERT_TRUE(std::isfinite(x)); // every sample replaced
        engine.dispatch(vst::effMainsChanged, 0, 0);
    } // closed and unloaded
    EXPECT_TRUE(std::filesystem::is_empty(cwd.path()));
}

// Touches 256 KiB of the calling thread's stack below its caller's frame, where the frames of the
// calls that follow will lie (real-time hosts do it before their audio thread runs).
[[gnu::noinline]] void touchStack() {
    volatile char stack[256 * 1024];
    for (size_t i = 0; i < sizeof stack; i += 1024) stack[i] = 0;
}

// The first notes of a freshly loaded library take no page fault on the audio thread: code run for
// the first time (a note-on, an oscillator, a release) finds its pages present, where each first
// touch was a fault that waits for the disk when the library's pages are not in memory.
TEST(EngineLibrary, TheFirstNotesTakeNoPageFaultOnTheAudioThread) {
    // An emulator maps the guest's memory lazily and counts its own faults.
    if (mvtest::UnderEmulator()) GTEST_SKIP() << "page faults are the emulator's under an emulator";
    if (os::ThreadStalls probe; !os::currentThreadStalls(probe))
        GTEST_SKIP() << "this system does not count a thread's page faults";
    auto host = std::make_unique<FakeHost>();
    Engine engine(mvtest::FromProgram(MV_ENGINE_LIBRARY), "VSTPluginMain");
    constexpr int32_t kFrames = 64;
    engine.dispatch(vst::effSetSampleRate, 0, 0, nullptr, 48000.0f);
    engine.dispatch(vst::effSetBlockSize, 0, kFrames);
    engine.dispatch(vst::effOpen);
    engine.dispatch(vst::effMainsChanged, 0, 1);
    std::vector<vst::VstMidiEvent> notes(16);
    struct {
        int32_t numEvents;
        intptr_t reserved;
        vst::VstEvent* events[16];
    } list{};
    for (size_t i = 0; i < notes.size(); ++i) {
        notes[i].type = vst::kVstMidiType;
        notes[i].byteSize = sizeof(vst::VstMidiEvent) - 8;
        list.events[i] = reinterpret_cast<vst::VstEvent*>(&notes[i]);
    }
    std::vector<std::vector<float>> in(4, std::vector<float>(kFrames, 0.0f));
    std::vector<std::vector<float>> out(2, std::vector<float>(kFrames));
    float* inputs[4] = {in[0].data(), in[1].data(), in[2].data(), in[3].data()};
    float* outputs[2] = {out[0].data(), out[1].data()};
    std::vector<int64_t> faults(2000);
    float peak = 0.0f;
    host.reset(); // the recording host allocates; without it the engine hears no answers
    std::thread audio([&] {
        touchStack();
        for (int b = 0; b < 8; ++b) engine.effect->processReplacing(engine.effect, inputs, outputs, kFrames);
        for (int b = 0; b < int(faults.size()); ++b) {
            list.numEvents = 0;
            if (b == 0 || b == 1000) { // sixteen notes start, then end
                for (int k = 0; k < 16; ++k) {
                    notes[size_t(k)].midiData[0] = char(b == 0 ? 0x90 : 0x80);
                    notes[size_t(k)].midiData[1] = char(40 + 3 * k);
                    notes[size_t(k)].midiData[2] = 100;
                }
                list.numEvents = 16;
            }
            os::ThreadStalls before, after;
            os::currentThreadStalls(before);
            if (list.numEvents) engine.dispatch(vst::effProcessEvents, 0, 0, &list);
            engine.effect->processReplacing(engine.effect, inputs, outputs, kFrames);
            os::currentThreadStalls(after);
            faults[size_t(b)] = after.pageFaults - before.pageFaults;
            for (float x : out[0]) peak = std::max(peak, std::fabs(x));
        }
    });
    audio.join();
    engine.dispatch(vst::effMainsChanged, 0, 0);
    EXPECT_GT(peak, 1e-2f) << "the notes sound";
    for (size_t b = 0; b < faults.size(); ++b) EXPECT_EQ(faults[b], 0) << "block " << b;
}

// Run by ManyEnginesInOneProcess in a child process of its own (this program again): opens
// MV_INSTANCES_COUNT engines of the mode MV_INSTANCES_MODE, each plays a note, then all close.
// With MV_INSTANCES_LIMITED (an address-space limit) fewer open, and the refusal's reason is logged.
TEST(EngineLibrary, ManyEnginesChild) {
    const char* mode = std::getenv("MV_INSTANCES_MODE");
    if (mode == nullptr) GTEST_SKIP() << "run by ManyEnginesInOneProcess in a child process";
    // The library stays loaded to the end of the process, as in a host: its process-wide tables
    // live as long as it does, and unloading it with the last engine here would hand them to the
    // leak checker of the sanitizer build.
    static os::Library* const keepLoaded = [] {
        auto* library = new os::Library;
        library->open(mvtest::FromProgram(MV_ENGINE_LIBRARY), nullptr);
        return library;
    }();
    (void)keepLoaded;
    const bool multi = std::string(mode) == "multi";
    const int count = std::atoi(std::getenv("MV_INSTANCES_COUNT"));
    const bool limited = std::getenv("MV_INSTANCES_LIMITED") != nullptr;
    if (multi) {
        const std::string settings = dataFile(kSettings);
        std::filesystem::create_directories(std::filesystem::path(settings).parent_path());
        std::ofstream(settings) << "[Engine]\r\nDAWThreading=1\r\n";
    }
    constexpr int32_t kFrames = 256;
    const int32_t outputs = multi ? 10 : 2;
    std::vector<std::vector<float>> in(4, std::vector<float>(kFrames, 0.0f));
    std::vector<std::vector<float>> out(static_cast<size_t>(outputs), std::vector<float>(kFrames));
    float* inputs[4] = {in[0].data(), in[1].data(), in[2].data(), in[3].data()};
    std::vector<float*> outs;
    for (auto& c : out) outs.push_back(c.data());
    vst::VstMidiEvent note{};
    note.type = vst::kVstMidiType;
    note.byteSize = sizeof(note);
    note.midiData[0] = char(0x90);
    note.midiData[1] = 60;
    note.midiData[2] = 100;
    vst::VstEvents events{};
    events.numEvents = 1;
    events.events[0] = reinterpret_cast<vst::VstEvent*>(&note);

    FakeHost host;
    std::vector<std::unique_ptr<Engine>> engines;
    int sounding = 0;
    for (int i = 0; i < count; ++i) {
        auto engine = std::make_unique<Engine>(mvtest::FromProgram(MV_ENGINE_LIBRARY), "VSTPluginMain");
        if (engine->effect == nullptr) break;
        ASSERT_EQ(engine->effect->numOutputs, outputs);
        engine->dispatch(vst::effSetSampleRate, 0, 0, nullptr, 48000.0f);
        engine->dispatch(vst::effSetBlockSize, 0, kFrames);
        engine->dispatch(vst::effOpen);
        engine->dispatch(vst::effMainsChanged, 0, 1);
        engine->dispatch(vst::effProcessEvents, 0, 0, &events);
        float peak = 0.0f;
        for (int b = 0; b < 8; ++b) {
            engine->effect->processReplacing(engine->effect, inputs, outs.data(), kFrames);
            for (float x : out[0]) peak = std::max(peak, std::fabs(x));
        }
        sounding += peak > 1e-3f;
        engines.push_back(std::move(engine));
    }
    const int opened = int(engines.size());
    std::printf("%d of %d %s-mode engines opened, %d sounded\n", opened, count, mode, sounding);
    EXPECT_EQ(sounding, opened);
    for (auto& engine : engines) engine->dispatch(vst::effMainsChanged, 0, 0);
    engines.clear();
    const std::string log = mvtest::readAll(dataFile(kLog));
    if (!limited) {
        EXPECT_EQ(opened, count) << log;
        return;
    }
    EXPECT_GT(opened, 0);
    EXPECT_LT(opened, count) << "the limit refused none";
    const size_t at = log.find("No engine was created: ");
    ASSERT_NE(at, std::string::npos) << "the refusal is not in the log:\n" << log;
    const std::string line = log.substr(at, log.find("\r\n", at) - at);
    std::printf("logged: %s\n", line.c_str());
    EXPECT_NE(line.find("memory"), std::string::npos) << line;
}

// Many engines in one process, as a DAW loads them on many tracks: 64 in the single-engine mode
// and 16 in the multi mode open, play and close (each engine takes address space as its pool
// grows, not its pool's whole limit). Under an address-space limit fewer open and the log says why.
TEST(EngineLibrary, ManyEnginesInOneProcess) {
    if (sizeof(void*) < 8) GTEST_SKIP() << "a 32-bit process has no room for the pools of 64 engines";
    const std::string self = os::modulePath(reinterpret_cast<const void*>(&touchStack));
    // The limit leaves room for about a dozen engines: the refusal comes at any limit, and every
    // engine opened before it costs the run time.
    const struct {
        const char* mode;
        int count;
        int limitKiB; // 0: none
    } cases[] = {{"single", 64, 0}, {"multi", 16, 0}, {"single", 64, 1'500'000}};
    for (const auto& c : cases) {
        // A sanitizer reserves its shadow memory at start-up, which no address-space limit leaves
        // room for: the limited case runs in plain builds only.
        if (c.limitKiB != 0 && kSanitized) continue;
        SCOPED_TRACE(std::string(c.mode) + " " + std::to_string(c.limitKiB));
#if !defined(__linux__)
        if (c.limitKiB) continue; // the limit is set by the shell
#endif
        os::ChildOptions options;
        options.timeoutSeconds = 300.0;
        // Under a sanitizer a quarter of the engines: the same paths (shared tables, pools growing
        // side by side, every open and close checked) at a cost two CI cores carry; the plain
        // build opens them all.
        const int count = kSanitized ? c.count / 4 : c.count;
        options.environment = {{"MV_INSTANCES_MODE", c.mode}, {"MV_INSTANCES_COUNT", std::to_string(count)}};
        const std::string filter = "--gtest_filter=EngineLibrary.ManyEnginesChild";
        os::ChildResult result;
        if (c.limitKiB) {
            options.environment.emplace_back("MV_INSTANCES_LIMITED", "1");
            result = os::runChild(
                "/bin/sh",
                {"-c", "ulimit -v " + std::to_string(c.limitKiB) + " && exec \"$0\" \"$1\"", self, filter},
                options);
        } else {
            result = os::runChild(self, {filter}, options);
        }
        ASSERT_TRUE(result.started) << result.output;
        EXPECT_FALSE(result.timedOut);
        EXPECT_EQ(result.exitCode, 0) << result.output << result.errors;
        const size_t line = result.output.find("-mode engines opened");
        EXPECT_NE(line, std::string::npos) << result.output;
        std::printf("%s", result.output
                              .substr(result.output.rfind('\n', line) + 1,
                                      result.output.find('\n', line) - result.output.rfind('\n', line))
                              .c_str());
    }
}

// Run by UnloadingGivesBackWhatTheLibraryTook in a child process of its own: MV_UNLOAD_CYCLES
// times the library is loaded, an engine opens, plays a note and closes, and the library is
// unloaded; prints the resident set and the address space after the first cycle and after the last.
TEST(EngineLibrary, UnloadCyclesChild) {
    const char* cycles = std::getenv("MV_UNLOAD_CYCLES");
    if (cycles == nullptr) GTEST_SKIP() << "run by UnloadingGivesBackWhatTheLibraryTook in a child process";
    constexpr int32_t kFrames = 256;
    std::vector<float> in(kFrames, 0.0f), out(kFrames);
    float* inputs[4] = {in.data(), in.data(), in.data(), in.data()};
    float* outputs[2] = {out.data(), out.data()};
    vst::VstMidiEvent note{};
    note.type = vst::kVstMidiType;
    note.byteSize = sizeof(note);
    note.midiData[0] = char(0x90);
    note.midiData[1] = 60;
    note.midiData[2] = 100;
    vst::VstEvents events{};
    events.numEvents = 1;
    events.events[0] = reinterpret_cast<vst::VstEvent*>(&note);
    FakeHost host;
    long first[2] = {0, 0};
    const int count = std::atoi(cycles);
    float peak = 0.0f;
    for (int i = 0; i < count; ++i) {
        {
            Engine engine(mvtest::FromProgram(MV_ENGINE_LIBRARY), "VSTPluginMain");
            ASSERT_NE(engine.effect, nullptr);
            engine.dispatch(vst::effSetSampleRate, 0, 0, nullptr, 48000.0f);
            engine.dispatch(vst::effSetBlockSize, 0, kFrames);
            engine.dispatch(vst::effOpen);
            engine.dispatch(vst::effMainsChanged, 0, 1);
            engine.dispatch(vst::effProcessEvents, 0, 0, &events);
            for (int b = 0; b < 8; ++b) {
                engine.effect->processReplacing(engine.effect, inputs, outputs, kFrames);
                for (float x : out) peak = std::max(peak, std::fabs(x));
            }
            engine.dispatch(vst::effMainsChanged, 0, 0);
        } // closed, then the library unloaded
        if (i == 0) {
            first[0] = statusKiB("VmRSS:");
            first[1] = statusKiB("VmSize:");
        }
    }
    EXPECT_GT(peak, 1e-3f) << "the notes sound";
    std::printf("unload cycles %d: resident %ld -> %ld KiB, address space %ld -> %ld KiB\n", count, first[0],
                statusKiB("VmRSS:"), first[1], statusKiB("VmSize:"));
}

// Hosts and scanners unload a plug-in when its last instance goes. The library gives back its
// process-wide tables and its address reservation each time: 50 cycles of load, open, play, close
// and unload grow the resident set by at most 10 MiB in all (each cycle took 130 MB and 16 GiB of
// address space).
TEST(EngineLibrary, UnloadingGivesBackWhatTheLibraryTook) {
    if (kSanitized) GTEST_SKIP() << "a sanitizer keeps what the library frees (quarantine, leak records)";
    // The resident set is the emulator's there, translated code included, and 50 cycles take minutes.
    if (mvtest::UnderEmulator()) GTEST_SKIP() << "the resident set is the emulator's under an emulator";
    if (statusKiB("VmRSS:") <= 0) GTEST_SKIP() << "no /proc/self/status to read the resident set from";
    const std::string self = os::modulePath(reinterpret_cast<const void*>(&touchStack));
    os::ChildOptions options;
    options.timeoutSeconds = 300.0;
    options.environment = {{"MV_UNLOAD_CYCLES", "50"}};
    const os::ChildResult result =
        os::runChild(self, {"--gtest_filter=EngineLibrary.UnloadCyclesChild"}, options);
    ASSERT_TRUE(result.started) << result.output;
    ASSERT_EQ(result.exitCode, 0) << result.output << result.errors;
    long rss[2] = {0, 0}, vm[2] = {0, 0};
    const size_t at = result.output.find("unload cycles 50: ");
    ASSERT_NE(at, std::string::npos) << result.output;
    ASSERT_EQ(std::sscanf(result.output.c_str() + at,
                          "unload cycles 50: resident %ld -> %ld KiB, address space %ld -> %ld KiB", &rss[0],
                          &rss[1], &vm[0], &vm[1]),
              4)
        << result.output;
    std::printf("%s", result.output.substr(at, result.output.find('\n', at) + 1 - at).c_str());
    EXPECT_LE(rss[1] - rss[0], 10 * 1024) << "the resident set grew";
    EXPECT_LE(vm[1] - vm[0], 1024 * 1024) << "the address space grew";
}

TEST(EngineLibrary, ProductNamedExportIsTheSameEntry) {
    FakeHost host;
    Engine engine(mvtest::FromProgram(MV_ENGINE_LIBRARY), "Mervalunda");
    expectIdentity(engine, 2);
}

// The embedding interface: an engine made without VST 2, its editor rectangle and its parameter
// registry by index and name, and a null handle everywhere.
TEST(EngineLibrary, EmbeddingInterfaceReachesTheEditorAndItsRegistry) {
    os::Library lib;
    std::string error;
    ASSERT_TRUE(lib.open(mvtest::FromProgram(MV_ENGINE_LIBRARY), &error)) << error;
    auto fn = [&](const char* name) {
        void* f = lib.symbol(name);
        if (f == nullptr) ADD_FAILURE() << "no export " << name;
        return f;
    };
    auto create = reinterpret_cast<void* (*)(const char*)>(fn("CreateEmbedded"));
    auto release = reinterpret_cast<void (*)(void*)>(fn("FreeEmbedded"));
    auto paramList = reinterpret_cast<const char* (*)(void*)>(fn("GetParamList"));
    auto paramIndex = reinterpret_cast<int32_t (*)(void*, const char*)>(fn("GetParamIndex"));
    using Props = const mv::TParamProperties*;
    auto propsByIndex = reinterpret_cast<Props (*)(void*, int32_t)>(fn("GetParamPropsByIndex"));
    auto propsByName = reinterpret_cast<Props (*)(void*, const char*)>(fn("GetParamPropsByName"));
    auto intByName = reinterpret_cast<int32_t (*)(void*, const char*)>(fn("GetIntegerParamByName"));
    auto floatByIndex = reinterpret_cast<float (*)(void*, int32_t)>(fn("GetFloatParamByIndex"));
    auto setFloat = reinterpret_cast<void (*)(void*, int32_t, float)>(fn("SetFloatParamByIndex"));
    auto queFloat = reinterpret_cast<void (*)(void*, int32_t, float)>(fn("QueFloatParamByIndex"));
    auto getRect = reinterpret_cast<void (*)(void*, vst::ERect**)>(fn("EditorGetRect"));
    auto setRect = reinterpret_cast<void (*)(void*, const vst::ERect*)>(fn("EditorSetRect"));
    auto hide = reinterpret_cast<void (*)(void*)>(fn("EditorHide"));
    ASSERT_FALSE(::testing::Test::HasFailure());

    void* engine = create("MervalundaEmbedded");
    ASSERT_NE(engine, nullptr);
    // Hosts list the parameters before an editor opens: the pages' tables register them headless.
    ASSERT_NE(paramList(engine), nullptr);
    EXPECT_STRNE(paramList(engine), "");
    EXPECT_EQ(paramIndex(engine, "extended"), 0);
    EXPECT_EQ(paramIndex(engine, "Osc.Nothing"), -1);
    EXPECT_EQ(propsByIndex(engine, -1), nullptr);
    EXPECT_EQ(propsByIndex(engine, 0), nullptr); // item 0 has no binding
    EXPECT_EQ(propsByName(engine, "Extended"), nullptr);
    EXPECT_EQ(intByName(engine, "Extended"), 0);
    constexpr int32_t kPastTheList = 1 << 20;
    setFloat(engine, kPastTheList, 0.5f); // out of range: nothing
    queFloat(engine, kPastTheList, 0.5f);
    EXPECT_EQ(floatByIndex(engine, kPastTheList), 0.0f);
    EXPECT_EQ(propsByIndex(engine, kPastTheList), nullptr);
    // The rectangle the host would size its window by: eight columns wide.
    vst::ERect* rect = nullptr;
    getRect(engine, &rect);
    ASSERT_NE(rect, nullptr);
    EXPECT_GT(rect->right, 8 * 40);
    EXPECT_GT(rect->bottom, 0);
    const vst::ERect moved{10, 20, 310, 420};
    setRect(engine, &moved);
    getRect(engine, &rect);
    EXPECT_EQ(rect->left, 20);
    EXPECT_EQ(rect->right, 420);
    hide(engine); // no window yet: nothing

    // A null handle is ignored everywhere.
    rect = reinterpret_cast<vst::ERect*>(&rect);
    getRect(nullptr, &rect);
    EXPECT_EQ(rect, nullptr);
    EXPECT_EQ(paramList(nullptr), nullptr);
    EXPECT_EQ(paramIndex(nullptr, "Extended"), -1);
    setRect(nullptr, &moved);
    hide(nullptr);
    release(nullptr);
    release(engine);
}

// Every registered parameter has a name of its own (any case), so each by-name call of the
// embedding interface reaches its own index: a twin caption enters as "name_2", "name_3", ...
TEST(EngineLibrary, EmbeddingByNameCallsReachEveryParameterByItsOwnName) {
    os::Library lib;
    std::string error;
    ASSERT_TRUE(lib.open(mvtest::FromProgram(MV_ENGINE_LIBRARY), &error)) << error;
    auto fn = [&](const char* name) {
        void* f = lib.symbol(name);
        if (f == nullptr) ADD_FAILURE() << "no export " << name;
        return f;
    };
    auto create = reinterpret_cast<void* (*)(const char*)>(fn("CreateEmbedded"));
    auto release = reinterpret_cast<void (*)(void*)>(fn("FreeEmbedded"));
    auto paramList = reinterpret_cast<const char* (*)(void*)>(fn("GetParamList"));
    auto paramIndex = reinterpret_cast<int32_t (*)(void*, const char*)>(fn("GetParamIndex"));
    auto floatByIndex = reinterpret_cast<float (*)(void*, int32_t)>(fn("GetFloatParamByIndex"));
    auto floatByName = reinterpret_cast<float (*)(void*, const char*)>(fn("GetFloatParamByName"));
    auto setFloatByName = reinterpret_cast<void (*)(void*, const char*, float)>(fn("SetFloatParamByName"));
    ASSERT_FALSE(::testing::Test::HasFailure());
    void* engine = create("MervalundaEmbedded");
    ASSERT_NE(engine, nullptr);
    std::vector<std::string> names{"Extended"}; // the list leaves item 0 out
    for (std::string rest = paramList(engine);;) {
        const size_t cr = rest.find('\r');
        names.push_back(rest.substr(0, cr));
        if (cr == std::string::npos) break;
        rest.erase(0, cr + 1);
    }
    ASSERT_GT(names.size(), 6000u);
    std::map<std::string, size_t> seen;
    std::vector<size_t> twins;
    for (size_t i = 0; i < names.size(); ++i) {
        std::string key = names[i];
        for (char& c : key) c = char(std::tolower(static_cast<unsigned char>(c)));
        const auto [at, fresh] = seen.emplace(key, i);
        EXPECT_TRUE(fresh) << names[i] << " at " << i << " repeats " << names[at->second] << " at "
                           << at->second;
        ASSERT_EQ(paramIndex(engine, names[i].c_str()), int32_t(i)) << names[i];
        const size_t cut = names[i].rfind('_');
        if (names[i].find('*') != 0 && cut != std::string::npos && cut + 1 < names[i].size() &&
            names[i].find_first_not_of("0123456789", cut + 1) == std::string::npos)
            twins.push_back(i);
    }
    // The morph banks' slot columns repeat their captions: each twin is set and read by its own name.
    ASSERT_GE(twins.size(), 100u);
    for (size_t i : twins) {
        const std::string first = names[i].substr(0, names[i].rfind('_'));
        const int32_t firstIndex = paramIndex(engine, first.c_str());
        if (firstIndex < 0) continue; // a name a page gives itself
        const float before = floatByIndex(engine, firstIndex);
        const float old = floatByIndex(engine, int32_t(i));
        float now = old;
        for (float step : {1.0f, -1.0f}) { // one way may stand at a limit
            setFloatByName(engine, names[i].c_str(), old + step);
            if ((now = floatByIndex(engine, int32_t(i))) != old) break;
        }
        EXPECT_NE(now, old) << names[i] << " did not change";
        EXPECT_EQ(floatByName(engine, names[i].c_str()), now) << names[i];
        EXPECT_EQ(floatByIndex(engine, firstIndex), before) << names[i] << " wrote " << first;
    }
    release(engine);
}

TEST(EngineLibrary, RefusesHostsWithoutVersionOrCallback) {
    FakeHost host;
    host.versionAnswer = 0;
    Engine engine(mvtest::FromProgram(MV_ENGINE_LIBRARY), "VSTPluginMain");
    EXPECT_EQ(engine.effect, nullptr);
    os::Library lib;
    ASSERT_TRUE(lib.open(mvtest::FromProgram(MV_ENGINE_LIBRARY)));
    auto entry = reinterpret_cast<vst::PluginEntryProc>(lib.symbol("VSTPluginMain"));
    EXPECT_EQ(entry(nullptr), nullptr);
}

intptr_t VST_CALL throwingHost(vst::AEffect* effect, int32_t opcode, int32_t index, intptr_t value, void* ptr,
                               float opt) {
    if (opcode == vst::audioMasterWantMidi) throw std::invalid_argument("host refused MIDI");
    return FakeHost::callback(effect, opcode, index, value, ptr, opt);
}

TEST(EngineLibrary, DispatcherExceptionIsLoggedAsOneLineAndTheHostGetsZero) {
    FakeHost host;
    os::Library lib;
    ASSERT_TRUE(lib.open(mvtest::FromProgram(MV_ENGINE_LIBRARY)));
    auto entry = reinterpret_cast<vst::PluginEntryProc>(lib.symbol("VSTPluginMain"));
    vst::AEffect* e = entry(&throwingHost);
    ASSERT_NE(e, nullptr);
    const std::string log = dataFile(kLog);
    std::filesystem::remove(log);
    e->dispatcher(e, vst::effOpen, 0, 0, nullptr, 0.0f);
    EXPECT_EQ(e->dispatcher(e, vst::effMainsChanged, 0, 1, nullptr, 0.0f), 0);
    EXPECT_EQ(mvtest::readAll(log),
              "OpCode=12, Index=0 Exception: host refused MIDI [std::invalid_argument]\r\n");

    // A second instance of the process leaves the log alone.
    vst::AEffect* second = entry(&FakeHost::callback);
    ASSERT_NE(second, nullptr);
    EXPECT_TRUE(std::filesystem::exists(log));
    second->dispatcher(second, vst::effClose, 0, 0, nullptr, 0.0f);
    e->dispatcher(e, vst::effClose, 0, 0, nullptr, 0.0f);
}

// A whole life of the shipped library (open, a note, blocks, close) in this process, with its own
// per-user folders; exits 0 when the log holds no "used before it was installed" line, else
// prints the log and exits 1.
[[noreturn]] void liveOnceAndCheckTheLog() {
    TempDir dir;
    mvtest::SetEnv(mvtest::UserDataVariable(), dir.path("data"));
    {
        FakeHost host;
        Engine engine(mvtest::FromProgram(MV_ENGINE_LIBRARY), "VSTPluginMain");
        if (engine.effect == nullptr) std::exit(2);
        constexpr int32_t kFrames = 256;
        engine.dispatch(vst::effSetSampleRate, 0, 0, nullptr, 48000.0f);
        engine.dispatch(vst::effSetBlockSize, 0, kFrames);
        engine.dispatch(vst::effOpen);
        engine.dispatch(vst::effMainsChanged, 0, 1);
        vst::VstMidiEvent note{};
        note.type = vst::kVstMidiType;
        note.byteSize = sizeof(note);
        note.midiData[0] = char(0x90);
        note.midiData[1] = 60;
        note.midiData[2] = 100;
        vst::VstEvents events{};
        events.numEvents = 1;
        events.events[0] = reinterpret_cast<vst::VstEvent*>(&note);
        engine.dispatch(vst::effProcessEvents, 0, 0, &events);
        std::vector<std::vector<float>> in(4, std::vector<float>(kFrames, 0.0f));
        std::vector<std::vector<float>> out(2, std::vector<float>(kFrames, 0.0f));
        float* inputs[4] = {in[0].data(), in[1].data(), in[2].data(), in[3].data()};
        float* outputs[2] = {out[0].data(), out[1].data()};
        for (int block = 0; block < 8; ++block)
            engine.effect->processReplacing(engine.effect, inputs, outputs, kFrames);
        engine.dispatch(vst::effMainsChanged, 0, 0);
    } // closed and unloaded
    const std::string log = mvtest::readAll(dir.path("data/" + kLog));
    if (log.find("used before it was installed") == std::string::npos) std::exit(0);
    std::fputs(log.c_str(), stderr);
    std::exit(1);
}

// The shipped library fills every start-up table at its first open: nothing the open, a note,
// rendering or the close calls finds a slot empty. A fresh process, so the library loads anew.
TEST(EngineLibrary, NoStartUpTableSlotIsUsedBeforeItIsInstalled) {
    GTEST_FLAG_SET(death_test_style, "threadsafe");
    EXPECT_EXIT(liveOnceAndCheckTheLog(), ::testing::ExitedWithCode(0), "");
}

// Which settings file a fresh process reads, told apart by the ring length each one sets.
void expectSettingsChoice(bool local, bool beside, int32_t expectedDelay, int32_t expectedOutputs) {
    GTEST_FLAG_SET(death_test_style, "threadsafe");
    EXPECT_EXIT(
        {
            TempDir dir;
            mvtest::SetEnv(mvtest::UserDataVariable(), dir.path("data"));
            const std::string copy = dir.path(
                "lib/" + std::filesystem::path(mvtest::FromProgram(MV_ENGINE_LIBRARY)).filename().string());
            std::filesystem::create_directories(dir.path("lib"));
            std::filesystem::copy_file(mvtest::FromProgram(MV_ENGINE_LIBRARY), copy);
            if (local) dir.write("data/" + kSettings, "[Engine]\nDAWThreading=1\nQueue=200\n");
            if (beside) dir.write("lib/Mervalunda.ini", "[Engine]\nDAWThreading=1\nQueue=100\n");
            FakeHost host;
            Engine engine(copy, "VSTPluginMain");
            const bool ok = engine.effect != nullptr && engine.effect->initialDelay == expectedDelay &&
                            engine.effect->numOutputs == expectedOutputs;
            std::exit(ok ? 0 : 1);
        },
        ::testing::ExitedWithCode(0), "")
        << "local " << local << ", beside " << beside;
}

TEST(EngineLibrary, SettingsFileChoiceInAFreshProcess) {
    expectSettingsChoice(true, true, 200, 10);  // both: the local one
    expectSettingsChoice(false, true, 100, 10); // only beside the library
    expectSettingsChoice(true, false, 200, 10); // only the local one
    expectSettingsChoice(false, false, 0, 2);   // neither: defaults
}

} // namespace
