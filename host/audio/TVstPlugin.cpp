/*
 * Runs one plug-in slot: it loads the library, obtains the effect record from its entry point, and
 * opens, calls and closes the plug-in. LoadPluginDll comes first, then SetActive(true); closing
 * drops the record, so the library must be loaded again before the slot can be reopened. Most
 * calls pass through VstDispatch, which turns into a no-op answering 0 once effect_ is null, while
 * parameters and audio use the record's own function pointers. A plug-in that does not return is
 * given up with Abandon: the slot lets go of it without calling it, and the stuck thread is parked
 * if it ever comes back.
 */
#include "host/audio/TVstPlugin.h"

#include "host/audio/CrashLog.h"
#include "host/audio/HostCallback.h"
#include "host/audio/TVstHost.h"
#include "host/audio/VstHostError.h"
#include "platform/os/Cpu.h"
#include "platform/os/Files.h"
#include "platform/os/Time.h"
#include "platform/vst2/VstText.h"

#include <algorithm>
#include <array>
#include <cstring>

namespace dv {

namespace {

constexpr uint16_t kCallX87 = 0x133F;    // all x87 exceptions masked, 64-bit precision
constexpr uint16_t kDefaultX87 = 0x037F; // the run time's own setting
constexpr uint32_t kEntryMxcsr = 0x9FC0; // all masked, flush-to-zero, denormals-are-zero
constexpr size_t kTextBuffer = 256;
constexpr int32_t kDefaultBlockSize = 2048;
constexpr float kDefaultSampleRate = 44100.0f;

} // namespace

TVstPlugin::TVstPlugin(TVstHost* owner, int32_t slot) : owner_(owner), slot_(slot) {}

TVstPlugin::~TVstPlugin() {
    try {
        UnloadPluginDll();
    } catch (...) {
        // a library that will not go stays loaded until the process ends
    }
}

// A missing file is passed over in silence here, while LoadPluginDll throws for it. The name
// already held is not loaded a second time.
void TVstPlugin::SetDLLFileName(const std::string& fileName) {
    if (fileName == fileName_ || !os::fileExists(fileName)) return;
    LoadPluginDll(fileName);
}

void TVstPlugin::LoadPluginDll(const std::string& fileName) {
    // Checked before the old plug-in is unloaded, so a wrong path leaves the current one running.
    if (!os::fileExists(fileName)) throw VstHostError("File " + fileName + " does not exist");
    if (loaded_) UnloadPluginDll();
    fileName_ = fileName;
    os::setX87ControlWord(kCallX87);
    try {
        // The loader's reason (wrong architecture, not a library, a missing dependency) is what
        // the user needs to mend it.
        std::string why;
        if (!library_.open(fileName, &why)) {
            fileName_.clear();
            throw VstHostError("Plugin loading error!\n" + fileName + ": " + why);
        }
        static constexpr const char* kEngineEntries[] = {"Mervalunda", "Vormik"};
        static constexpr const char* kEntries[] = {"main", "VSTPluginMain", "Mervalunda", "Vormik"};
        vst::PluginEntryProc entry = nullptr;
        // The first symbol found wins and later calls do nothing. A library that exports both
        // "main" and "Vormik" is entered through "main", unless PreferEngineEntry has the engine
        // names tried first.
        auto find = [&](const char* name) {
            if (entry == nullptr) {
                entry = reinterpret_cast<vst::PluginEntryProc>(library_.symbol(name));
                if (entry != nullptr) entryName_ = name;
            }
        };
        if (PreferEngineEntry)
            for (const char* name : kEngineEntries) find(name);
        for (const char* name : kEntries) find(name);
        if (entry == nullptr) throw VstHostError("DLL entry point not found");
        // Named before the entry point runs, because that is the first call made into the plug-in.
        SetCrashLogPlugin(slot_, fileName);
        createEffect(entry);
        // createEffect does not report a missing or foreign record; it just leaves effect_ null,
        // and that is how the failure is seen here.
        loaded_ = effect_.load() != nullptr;
        if (!loaded_) {
            library_.close();
            fileName_.clear();
            throw VstHostError("Plugin loading error!\n" + fileName + ": no VST 2 plug-in");
        }
    } catch (...) {
        // Also reached by the throws above, when the library may be closed or was never opened;
        // UnloadPluginDll tests each part before it lets it go.
        UnloadPluginDll();
        throw;
    }
}

void TVstPlugin::createEffect(vst::PluginEntryProc entry) {
    vst::AEffect* created = nullptr;
    TVstHost::PluginUnderLoad.store(this);
    try {
        os::setX87ControlWord(kDefaultX87);
        os::MxcsrGuard sse(kEntryMxcsr);
        const PluginCallMark mark(slot_, "entry point");
        created = entry(&AudioMasterCallback);
    } catch (...) {
        // Without this, a throwing entry point would leave the mark on a slot that is no longer
        // loading.
        TVstHost::PluginUnderLoad.store(nullptr);
        throw;
    }
    TVstHost::PluginUnderLoad.store(nullptr);
    // Only a VST 2 effect record is ever called: the magic is checked before anything else is read.
    if (created == nullptr || created->magic != vst::kEffectMagic) return;
    // The two reserved fields lead from the record back to its slot and host. They are filled
    // before effect_ is stored, so no thread that loads effect_ finds them unset.
    created->resvd1 = reinterpret_cast<intptr_t>(this);
    created->resvd2 = reinterpret_cast<intptr_t>(owner_);
    os::setX87ControlWord(kCallX87);
    effect_.store(created);
}

// No call is made into the plug-in here, not even effClose, because a thread may still be inside
// it. Taking the record out of effect_ turns later calls on this slot into no-ops, and the slot is
// marked as neither loaded nor active.
void TVstPlugin::Abandon() {
    abandoned_.store(true);
    ProcessEnabled.store(false);
    if (vst::AEffect* e = effect_.exchange(nullptr)) givenUpEffects_.push_back(e);
    loaded_ = active_ = editVisible_ = false;
    IsEngine.store(false);
    // The thread left inside the plug-in stops before it could clear this.
    RenderCall.store(nullptr);
    entryName_.clear();
    fileName_.clear();
    // Moved aside and not closed: unloading would take the code away from under the thread that
    // still runs in it.
    givenUpLibraries_.push_back(std::make_unique<os::Library>(std::move(library_)));
    SetCrashLogPlugin(slot_, {});
}

namespace {
// Each thread has its own flag pointer. Null, the default, means the thread is not one that can be
// given up.
thread_local const std::atomic<bool>* tGiveUpFlag = nullptr;
} // namespace

void TVstPlugin::SetThreadGiveUpFlag(const std::atomic<bool>* flag) {
    tGiveUpFlag = flag;
}

// Called right after a plug-in call returns. Once the flag is set it never returns, so nothing
// behind the call runs on that thread, destructors included.
void TVstPlugin::StopIfGivenUp() {
    if (tGiveUpFlag == nullptr || !tGiveUpFlag->load()) return;
    // The host has gone on without this thread: it waits here until the process ends.
    for (;;) os::sleepMs(3'600'000);
}

// The plug-in has to be closed while its code is still loaded, so the library goes last. An active
// slot sends effClose through closePlugin and a merely loaded one sends it here, so it is sent
// once either way. A second call finds nothing left to close.
void TVstPlugin::UnloadPluginDll() {
    if (active_)
        SetActive(false);
    else if (effect_.load() != nullptr)
        VstDispatch(vst::effClose); // a plug-in frees itself on effClose, opened or not
    effect_.store(nullptr);
    loaded_ = false;
    entryName_.clear();
    IsEngine.store(false);
    ProcessEnabled.store(false);
    if (library_.isOpen()) {
        fileName_.clear();
        library_.close();
    }
    SetCrashLogPlugin(slot_, {});
}

void TVstPlugin::SetActive(bool active) {
    if (active == active_) return;
    if (active)
        openPlugin();
    else
        closePlugin();
}

// The plug-in learns block size and sample rate between effOpen and effMainsChanged, so both are
// known before it is switched on. Without an owner the defaults of 2048 frames and 44100 Hz are
// used.
void TVstPlugin::openPlugin() {
    if (!loaded_) return;
    active_ = true;
    editVisible_ = false;
    VstDispatch(vst::effOpen);
    canBypass_ = CanDo("bypass") > 0;
    VstDispatch(vst::effSetPanLaw, 0, 0, nullptr, 0.70710677f);
    VstDispatch(vst::effSetBlockSize, 0, owner_ ? owner_->BlockSize() : kDefaultBlockSize);
    VstDispatch(vst::effSetSampleRate, 0, 0, nullptr,
                owner_ ? static_cast<float>(owner_->VstTimeInfo.SampleRate()) : kDefaultSampleRate);
    if (canBypass_) VstDispatch(vst::effSetBypass, 0, 0);
    plugCategory_ = static_cast<int32_t>(VstDispatch(vst::effGetPlugCategory));
    pluginVstVersion_ = static_cast<int32_t>(VstDispatch(vst::effGetVstVersion));
    if (UniqueID() == 0 && plugCategory_ == vst::kPlugCategShell) {
        std::array<char, kTextBuffer> name{};
        // The walk ends when the plug-in answers 0; the guard stops it after 4096 rounds for one
        // that never does.
        for (int guard = 0; guard < 4096 && VstDispatch(vst::effShellGetNextPlugin, 0, 0, name.data()) != 0;
             ++guard)
            name.fill(0);
    }
    VstDispatch(vst::effMainsChanged, 0, 1);
}

void TVstPlugin::closePlugin() {
    // The editor goes first, since effClose frees the record that effEditClose would need.
    if (editVisible_) EditClose();
    if (active_) {
        VstDispatch(vst::effClose);
        // A plug-in frees its record on effClose: nothing may reach it again. The library and the
        // file name stay until the slot is unloaded.
        effect_.store(nullptr);
        loaded_ = false;
        IsEngine.store(false);
        ProcessEnabled.store(false);
    }
    active_ = false;
    plugCategory_ = 0;
}

intptr_t TVstPlugin::VstDispatch(int32_t opcode, int32_t index, intptr_t value, void* ptr, float opt) {
    // Loaded once into a local, so that the pointer tested is also the pointer called, even if
    // another thread clears effect_ in between.
    vst::AEffect* e = effect_.load();
    if (e == nullptr || e->dispatcher == nullptr) return 0;
    os::setX87ControlWord(kCallX87);
    const PluginCallMark mark(slot_, "dispatcher", opcode);
    // Dispatches can nest when a plug-in calls the host and the host calls back into it. The
    // exchange keeps the outer opcode and the destructor restores it, so after an inner effIdle
    // the mark shows the outer call again, not "none".
    struct UnderWay {
        std::atomic<int32_t>& now;
        int32_t before;
        ~UnderWay() { now.store(before); }
    } underWay{DispatchUnderWay, DispatchUnderWay.exchange(opcode)};
    const intptr_t answer = e->dispatcher(e, opcode, index, value, ptr, opt);
    StopIfGivenUp();
    return answer;
}

void TVstPlugin::ProcessEvents(vst::VstEvents* events) {
    // A given-up thread stops inside VstDispatch before the mark would be cleared.
    const RenderCallMark underWay(*this, "effProcessEvents");
    VstDispatch(vst::effProcessEvents, 0, 0, events);
}

// Without an effect record the outputs are left untouched, so the caller must not count on
// silence.
void TVstPlugin::ProcessReplacing(float** inputs, float** outputs, int32_t frames) {
    vst::AEffect* e = effect_.load();
    if (e == nullptr) return;
    const char* call = e->processReplacing != nullptr ? "processReplacing" : "process";
    const RenderCallMark underWay(*this, call);
    const PluginCallMark mark(slot_, call);
    if (e->processReplacing != nullptr) {
        e->processReplacing(e, inputs, outputs, frames);
        StopIfGivenUp();
    } else if (e->process != nullptr) {
        // The older process call adds to its outputs and does not overwrite them. Without
        // clearing, whatever the buffers held would be mixed into the sound.
        for (int32_t c = 0; c < e->numOutputs; ++c) std::fill(outputs[c], outputs[c] + frames, 0.0f);
        e->process(e, inputs, outputs, frames);
        StopIfGivenUp();
    }
}

// The index goes to the plug-in unchecked; callers keep it below numParams(), as LoadPreset does.
void TVstPlugin::SetParameter(int32_t index, float value) {
    vst::AEffect* e = effect_.load();
    const PluginCallMark mark(slot_, "setParameter");
    if (e != nullptr && e->setParameter != nullptr) e->setParameter(e, index, value);
    StopIfGivenUp();
}

float TVstPlugin::GetParameter(int32_t index) {
    vst::AEffect* e = effect_.load();
    const PluginCallMark mark(slot_, "getParameter");
    return e != nullptr && e->getParameter != nullptr ? e->getParameter(e, index) : 0.0f;
}

// Wraps a change between effMainsChanged 0 and 1, as the plug-in must not be running while its
// rate or block size changes. An inactive slot gets just the change, without the switching and
// without the time limit of WatchChange.
void TVstPlugin::switchedOff(const std::function<void()>& change) {
    const std::function<void()> body = [this, &change] {
        if (active_) VstDispatch(vst::effMainsChanged, 0, 0);
        change();
        if (active_) VstDispatch(vst::effMainsChanged, 0, 1);
    };
    if (active_ && owner_ != nullptr && owner_->WatchChange)
        owner_->WatchChange(*this, body);
    else
        body();
}

void TVstPlugin::SetSampleRate(float rate) {
    // Written this way round so that NaN is refused along with zero and negative rates.
    if (!(rate > 0.0f)) return;
    switchedOff([&] { VstDispatch(vst::effSetSampleRate, 0, 0, nullptr, rate); });
}

void TVstPlugin::SetBlockSize(int32_t frames) {
    if (frames <= 0) return;
    switchedOff([&] { VstDispatch(vst::effSetBlockSize, 0, frames); });
}

intptr_t TVstPlugin::CanDo(const char* text) {
    char empty[1] = {0};
    return VstDispatch(vst::effCanDo, 0, 0, text != nullptr ? const_cast<char*>(text) : empty);
}

void TVstPlugin::Idle() {
    VstDispatch(vst::effIdle);
}

void TVstPlugin::EditIdle() {
    if (editVisible_) VstDispatch(vst::effEditIdle);
}

bool TVstPlugin::EditGetRect(vst::ERect& rect) {
    if (!active_) return false;
    // The plug-in answers with a pointer to a rectangle of its own, which is copied out. On false
    // the caller's rect keeps its old content.
    vst::ERect* answer = nullptr;
    VstDispatch(vst::effEditGetRect, 0, 0, &answer);
    if (answer == nullptr) return false;
    std::memcpy(&rect, answer, sizeof(rect));
    return true;
}

intptr_t TVstPlugin::EditOpen(void* parent) {
    const intptr_t answer = VstDispatch(vst::effEditOpen, 0, 0, parent);
    // An answer of 0 or less counts as not opened, and EditIdle and EditClose then send nothing.
    editVisible_ = answer > 0;
    return answer;
}

void TVstPlugin::EditClose() {
    if (editVisible_) VstDispatch(vst::effEditClose);
    editVisible_ = false;
}

// The character travels as index, the virtual key as value and the modifier as opt. Only an answer
// of exactly 1 counts as the key being used.
bool TVstPlugin::EditKeyDown(int32_t character, int32_t virtualKey, float modifier) {
    return active_ && VstDispatch(vst::effEditKeyDown, character, virtualKey, nullptr, modifier) == 1;
}

bool TVstPlugin::EditKeyUp(int32_t character, int32_t virtualKey, float modifier) {
    return active_ && VstDispatch(vst::effEditKeyUp, character, virtualKey, nullptr, modifier) == 1;
}

// The buffer starts out zeroed, so a plug-in that ignores the opcode yields an empty text.
std::string TVstPlugin::textOf(int32_t opcode) {
    std::array<char, kTextBuffer> buffer{};
    VstDispatch(opcode, 0, 0, buffer.data());
    return std::string(vst::readText(buffer.data(), buffer.size()));
}

std::string TVstPlugin::GetEffectName() {
    return textOf(vst::effGetEffectName);
}
std::string TVstPlugin::GetVendorString() {
    return textOf(vst::effGetVendorString);
}
std::string TVstPlugin::GetProductString() {
    return textOf(vst::effGetProductString);
}
int32_t TVstPlugin::GetVendorVersion() {
    return static_cast<int32_t>(VstDispatch(vst::effGetVendorVersion));
}

void TVstPlugin::SetProgram(int32_t program) {
    // Compared with the number last set or fetched: a program change made inside the plug-in is
    // noticed only after GetProgram has refreshed it.
    if (!active_ || program == currentProgram_) return;
    VstDispatch(vst::effSetProgram, 0, program);
    currentProgram_ = program;
}

int32_t TVstPlugin::GetProgram() {
    if (!active_) return -1;
    currentProgram_ = static_cast<int32_t>(VstDispatch(vst::effGetProgram));
    return currentProgram_;
}

void TVstPlugin::SetProgramName(const std::string& name) {
    std::array<char, kTextBuffer> buffer{};
    vst::copyText(buffer.data(), buffer.size(), name);
    VstDispatch(vst::effSetProgramName, 0, 0, buffer.data());
}

std::string TVstPlugin::GetProgramName() {
    std::array<char, kTextBuffer> buffer{};
    if (VstDispatch(vst::effGetProgramName, 0, 0, buffer.data()) != 0) return std::string();
    return std::string(vst::readText(buffer.data(), buffer.size()));
}

int32_t TVstPlugin::GetChunk(void** data, bool isPreset) {
    *data = nullptr;
    const intptr_t size = VstDispatch(vst::effGetChunk, isPreset ? 1 : 0, 0, data);
    // A size above 0 therefore comes with a non-null pointer, which SavePreset relies on. Sizes
    // that do not fit an int32 count as no chunk. The memory stays the plug-in's.
    if (*data == nullptr || size <= 0 || size > INT32_MAX) return 0;
    return static_cast<int32_t>(size);
}

void TVstPlugin::SetChunk(const void* data, int32_t size, bool isPreset) {
    // Index 1 means a single program and 0 the whole bank, the same as in GetChunk. The cast is
    // needed because the dispatcher takes a plain void pointer.
    VstDispatch(vst::effSetChunk, isPreset ? 1 : 0, size, const_cast<void*>(data));
}

void TVstPlugin::BeginLoadProgram(int32_t uniqueId, int32_t version, int32_t numParams) {
    if (!active_) return;
    // VstPatchChunkInfo: version, plug-in id, plug-in version, element count, 48 reserved bytes.
    struct {
        int32_t version, pluginUniqueID, pluginVersion, numElements;
        char future[48];
    } info{1, uniqueId, version, numParams, {}};
    VstDispatch(vst::effBeginLoadProgram, 0, 0, &info);
}

// This and the getters below read the live record at each call, so a value the plug-in changes
// shows at once. Without a record they answer 0.
int32_t TVstPlugin::numInputs() const {
    auto* e = effect_.load();
    return e ? e->numInputs : 0;
}
int32_t TVstPlugin::numOutputs() const {
    auto* e = effect_.load();
    return e ? e->numOutputs : 0;
}
int32_t TVstPlugin::numParams() const {
    auto* e = effect_.load();
    return e ? e->numParams : 0;
}
int32_t TVstPlugin::numPrograms() const {
    auto* e = effect_.load();
    return e ? e->numPrograms : 0;
}
// The 0 given without a record has no flag set, so a test for program chunks fails then.
int32_t TVstPlugin::EffectOptions() const {
    auto* e = effect_.load();
    return e ? e->flags : 0;
}
int32_t TVstPlugin::InitialDelay() const {
    auto* e = effect_.load();
    return e ? e->initialDelay : 0;
}
// 0 can also come from a loaded plug-in; openPlugin takes it, together with the shell category, as
// the sign to walk the shell's list.
int32_t TVstPlugin::UniqueID() const {
    auto* e = effect_.load();
    return e ? e->uniqueID : 0;
}
int32_t TVstPlugin::Version() const {
    auto* e = effect_.load();
    return e ? e->version : 0;
}

} // namespace dv
