#pragma once
// One plug-in slot of the host component: loads a VST 2 library, creates its effect through the
// entry point with the host callback, wraps the dispatcher opcodes and the effect's functions, and
// opens and closes the plug-in and its editor.
//
// Threads: loading, opening, closing, editor and program calls run on the command (GUI) thread;
// ProcessEvents, ProcessReplacing and SetParameter on the render path, only while ProcessEnabled.
#include "platform/os/Library.h"
#include "platform/vst2/AEffect.h"
#include "platform/vst2/VstTypes.h"

#include <atomic>
#include <cstdint>
#include <functional>
#include <memory>
#include <span>
#include <string>
#include <vector>

namespace dv {

class TVstHost;

class TVstPlugin {
public:
    TVstPlugin(TVstHost* owner, int32_t slot);
    ~TVstPlugin();
    TVstPlugin(const TVstPlugin&) = delete;
    TVstPlugin& operator=(const TVstPlugin&) = delete;

    TVstHost* Host() const { return owner_; }
    int32_t Slot() const { return slot_; }

    bool Active() const { return active_; }
    bool Loaded() const { return loaded_; }
    const std::string& DLLFileName() const { return fileName_; }
    const std::string& EntryName() const { return entryName_; }
    vst::AEffect* Effect() const { return effect_.load(); }

    // Loads the file when the name differs from the loaded one and the file exists; else nothing.
    void SetDLLFileName(const std::string& fileName);
    // Throws VstHostError for a missing file and a library without a VST 2 entry point; a library
    // that cannot be loaded, or whose entry gives no VST 2 effect, leaves the slot not Loaded.
    void LoadPluginDll(const std::string& fileName);
    void UnloadPluginDll();
    // Opens (effOpen and the set-up calls) or closes the plug-in.
    void SetActive(bool active);

    intptr_t VstDispatch(int32_t opcode, int32_t index = 0, intptr_t value = 0, void* ptr = nullptr,
                         float opt = 0.0f);

    // Render path.
    void ProcessEvents(vst::VstEvents* events);
    // Through processReplacing; a plug-in without it accumulates with process onto outputs cleared
    // first.
    void ProcessReplacing(float** inputs, float** outputs, int32_t frames);
    void SetParameter(int32_t index, float value);
    float GetParameter(int32_t index);

    // Reach the plug-in switched off (effMainsChanged 0, the change, effMainsChanged 1) when it is
    // open; callers quiet the real-time path first.
    void SetSampleRate(float rate);
    void SetBlockSize(int32_t frames);

    intptr_t CanDo(const char* text);
    void Idle();
    void EditIdle();
    bool EditGetRect(vst::ERect& rect);
    // parent: the native window the editor goes into; the answer (> 0: shown).
    intptr_t EditOpen(void* parent);
    void EditClose();
    bool EditVisible() const { return editVisible_; }
    bool EditKeyDown(int32_t character, int32_t virtualKey, float modifier);
    bool EditKeyUp(int32_t character, int32_t virtualKey, float modifier);

    std::string GetEffectName();
    std::string GetVendorString();
    std::string GetProductString();
    int32_t GetVendorVersion();

    void SetProgram(int32_t program);
    int32_t GetProgram();
    int32_t CurrentProgram() const { return currentProgram_; }
    void SetProgramName(const std::string& name);
    std::string GetProgramName();
    // The program chunk: its size, and its bytes through data (owned by the plug-in).
    int32_t GetChunk(void** data, bool isPreset);
    void SetChunk(const void* data, int32_t size, bool isPreset);
    void BeginLoadProgram(int32_t uniqueId, int32_t version, int32_t numParams);

    // Values of the effect; 0 without one.
    int32_t numInputs() const;
    int32_t numOutputs() const;
    int32_t numParams() const;
    int32_t numPrograms() const;
    int32_t EffectOptions() const;
    int32_t InitialDelay() const;
    int32_t UniqueID() const;
    int32_t Version() const;
    int32_t PlugCategory() const { return plugCategory_; }
    int32_t PluginVstVersion() const { return pluginVstVersion_; }

    // Answers to the plug-in (audioMasterGetAutomationState and its neighbours); stay 0, but for the
    // process level while the audio path renders unpaced (kVstProcessLevelOffline): the plug-in may
    // then take its time over a block. Asked from the audio thread.
    uint8_t AutomationState = 0;
    std::atomic<uint8_t> CurrentProcessLevel{0};
    uint8_t ReplaceOrAccumulate = 0;

    // The real-time path may process the slot.
    std::atomic<bool> ProcessEnabled{false};
    // The plug-in named itself the engine (can-do "Mervalunda").
    std::atomic<bool> IsEngine{false};
    // Look for the engine's own entry points first (the synthesizer slot).
    bool PreferEngineEntry = false;
    // Editor window values from a project; -1 = not given.
    int32_t WindowLeft = -1, WindowTop = -1, WindowVisible = -1;

    // Reactions to the plug-in's calls (any thread).
    std::function<void(int32_t index, float value)> OnAudioMasterAutomate;
    std::function<void()> OnAudioMasterIdle;
    std::function<void()> OnAudioMasterNeedIdle;
    // The window that holds the editor takes a new client size; false when there is none.
    std::function<bool(int32_t width, int32_t height)> OnSizeWindow;

private:
    void createEffect(vst::PluginEntryProc entry);

public:
    // The render path's call into the plug-in under way (effProcessEvents, processReplacing, ...;
    // null: none), for naming the slot and the call that hung. A static text: no allocation.
    std::atomic<const char*> RenderCall{nullptr};
    bool InRenderCall() const { return RenderCall.load() != nullptr; }
    // Marks a call of the render path for as long as it lasts.
    class RenderCallMark {
    public:
        RenderCallMark(TVstPlugin& plugin, const char* call) : plugin_(plugin) {
            plugin.RenderCall.store(call);
        }
        ~RenderCallMark() { plugin_.RenderCall.store(nullptr); }
        RenderCallMark(const RenderCallMark&) = delete;
        RenderCallMark& operator=(const RenderCallMark&) = delete;

    private:
        TVstPlugin& plugin_;
    };
    // The dispatcher opcode of the call under way (-1: none), for naming a call that does not
    // return.
    std::atomic<int32_t> DispatchUnderWay{-1};
    // A plug-in that did not return: the slot forgets it without calling it again, and its library
    // stays mapped (a thread may still run its code).
    void Abandon();
    // Abandoned: a thread may still be inside one of this object's calls, so it is never freed.
    bool Abandoned() const { return abandoned_.load(); }

    // A thread the host may give up while it is inside a plug-in names its flag here (null: none).
    // Once the flag is set, the thread stops for good where a plug-in call returns to the host (or
    // calls back into it): it touches nothing the host uses again.
    static void SetThreadGiveUpFlag(const std::atomic<bool>* flag);
    static void StopIfGivenUp();

private:
    void openPlugin();
    void closePlugin();
    std::string textOf(int32_t opcode);
    void switchedOff(const std::function<void()>& change);

    TVstHost* owner_;
    int32_t slot_;
    std::atomic<bool> abandoned_{false};
    // The libraries and effects of abandoned plug-ins: never closed or freed (a thread may run in
    // them), but kept reachable.
    std::vector<std::unique_ptr<os::Library>> givenUpLibraries_;
    std::vector<vst::AEffect*> givenUpEffects_;
    os::Library library_;
    std::string fileName_;
    std::string entryName_;
    std::atomic<vst::AEffect*> effect_{nullptr};
    bool loaded_ = false;
    bool active_ = false;
    bool editVisible_ = false;
    bool canBypass_ = false;
    int32_t currentProgram_ = 0;
    int32_t plugCategory_ = 0;
    int32_t pluginVstVersion_ = 0;
};

} // namespace dv
