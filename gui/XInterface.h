#pragma once
// XInterface: the engine's VST 2 editor object. It answers the editor calls of the protocol
// (getRect, open, close, idle, key events), owns the editor window and keeps the ParamRegistry,
// through which host automation (VST 2 parameters 129 + index) and the embedding interface (the
// index itself) reach every named control.
//
// The window is made at the first open, on the thread that opens it (the GUI thread): the window
// layer's application of that thread is used, or, in a host that has none of ours, one on the
// display that the editors of the thread share and that goes with the last of them (without a
// display the editor does not open).
//
// Threads: the window calls and every setter belong on the GUI thread. Hosts read names, values
// and texts from any thread: those reads go through the registry's published snapshot and the
// bindings' atomically published values.
#include "gui/ParamRegistry.h"
#include "gui/TParamProperties.h"

#include "platform/vst2/AEffEditor.h"
#include "platform/vst2/VstTypes.h"

#include <atomic>
#include <cstdint>
#include <functional>
#include <memory>
#include <string>
#include <vector>

namespace ui {
class Application;
}

namespace vst {
class AudioEffectX;
}

namespace mv {

class TInterfaceForm;

class XInterface : public vst::AEffEditor {
public:
    // Makes the editor window on the GUI thread's application.
    using FormFactory =
        std::function<std::unique_ptr<TInterfaceForm>(ui::Application& app, XInterface& editor)>;

    // Sets itself as the effect's editor (the effect owns it from then on).
    XInterface(vst::AudioEffectX* effect, FormFactory factory);
    ~XInterface() override;

    vst::AudioEffectX* Effect;
    std::string HostWindowClass;
    vst::ERect Rect{};
    uint8_t Built = 0;
    uint8_t Embedded = 0;
    std::atomic<uint8_t> Extended{0};
    ParamRegistry Registry;
    std::vector<ParamEntry> PendingAltParams, PendingExtraParams;
    bool PerformanceMode = false; // the engine's Performance mode: keys are not the editor's
    // The part the editor shows (1-based), which the embedding interface's PartEdit chooses.
    int32_t ShownPart = 1;

    TInterfaceForm* Form() const { return form_.get(); }
    // Makes the window now when a window-layer application runs on this thread (tests, embedding).
    TInterfaceForm* EnsureForm();

    // Sets the editor rectangle from a width and height in pixels (each kept within 16 bits).
    void SetSize(int32_t width, int32_t height);

    // VST 2 editor calls.
    bool getRect(vst::ERect** rect) override;
    bool open(void* parent) override;
    void close() override;
    void idle() override;
    virtual void update() {}
    bool onKeyDown(int32_t character, int32_t virtualKey, float modifiers) override;
    bool onKeyUp(int32_t character, int32_t virtualKey, float modifiers) override;

    // After the pages were built and the registry filled.
    virtual void Build();
    // The sound editor queues these into the shown part's control event queue; nothing here.
    virtual void QueueCommand(int32_t code);
    virtual void QueueParameter(int32_t code, const uint32_t& value);
    // The audio thread before a block: what the queue holds reaches the patch for this block
    // (nothing here). blockStart: the time counter at the block's start, 0 for a block that was not
    // timed.
    virtual void ApplyQueued(int64_t /*blockStart*/) {}
    // A part the renderer silenced waits to be cleared (any thread): true when the editor's own
    // control thread does it, serialised with its edits; false leaves it to the caller.
    virtual bool TakeSilencedPartReset() { return false; }
    // The engine lock of a thread other than the audio thread (a chunk, a rate): no drain of the
    // editor's runs until the matching release (nothing here).
    virtual void HoldDrain() {}
    virtual void ReleaseDrain() {}
    void SetCaption();
    void ShowAt(int32_t x, int32_t y);
    void Hide();

    // Parameters by registry index (any thread for the getters).
    float GetParameter(int32_t index) const;
    void SetParameter(int32_t index, float value);
    // code: the index, plus 0x1000000 for a raw float or 0x2000000 for a raw int32 in value.
    void SetParameterEx(int32_t code, const uint32_t& value);
    std::string GetParameterDisplay(int32_t index) const;
    std::string GetParameterLabel(int32_t index) const;
    std::string GetParameterName(int32_t index) const;
    std::string GetParamList() const;
    int32_t GetParamIndex(const std::string& name) const;
    ParamBinding FindParam(const std::string& name) const;
    const TParamProperties* GetParamPropsByIndex(int32_t index);
    const TParamProperties* GetParamPropsByName(const std::string& name);
    int32_t GetIntegerParamByIndex(int32_t index) const;
    int32_t GetIntegerParamByName(const std::string& name) const;
    float GetFloatParamByIndex(int32_t index) const;
    float GetFloatParamByName(const std::string& name) const;
    void SetIntegerParamByIndex(int32_t index, int32_t value);
    void SetIntegerParamByName(const std::string& name, int32_t value);
    void SetFloatParamByIndex(int32_t index, float value);
    void SetFloatParamByName(const std::string& name, float value);
    void QueIntegerParamByIndex(int32_t index, int32_t value);
    void QueIntegerParamByName(const std::string& name, int32_t value);
    void QueFloatParamByIndex(int32_t index, float value);
    void QueFloatParamByName(const std::string& name, float value);
    // Audio thread: hands a control surface's message (four MIDI bytes) to the window's event
    // ring; false before the window exists or when the ring is full.
    bool PostControllerMessage(const uint8_t bytes[4]);
    // Pumping the host's own messages is not ours to do: answers true.
    bool PumpHostMessages() { return true; }

    static constexpr int32_t kRawFloat = 0x1000000;
    static constexpr int32_t kRawInteger = 0x2000000;

protected:
    enum class CellWrite : uint8_t { Normalised, RawFloat, RawInteger, Code };
    // A parameter without its control: the editor writes the shown part's record (nothing here).
    virtual void WriteCell(const ParamCell&, CellWrite, uint32_t) {}
    // The shown value of a parameter without its control; false when there is none.
    virtual bool ReadCell(const ParamCell&, float&) const { return false; }
    // SetParameterEx through the controls, or with controls false through the cells (the drain
    // while the window is not showing: its controls belong to the GUI thread).
    void ApplyParameterEx(int32_t code, uint32_t value, bool controls);

    // The window a subclass's factory is building (Form() is still null then), for Build.
    TInterfaceForm* FormBeingMade = nullptr;
    // GUI thread, the window closed: the window and its controls go, and the next open builds
    // them again. The registry must hold no control by then (the subclass put its cells back).
    void ReleaseForm();
    // The entry's binding, or an empty one when out of range (any thread). Its controls live only
    // while a reader of the list does: the getters of other threads hold one (ReleaseForm waits).
    ParamBinding bindingAt(int32_t index) const;
    static ParamBinding bindingIn(const ParamTable& list, int32_t index);
    bool openWindow(void* parent);

private:
    void setRaw(const ParamBinding& b, bool integer, uint32_t bits);
    FormFactory factory_;
    // The editors' shared application when the host runs none of ours (see XInterface.cpp).
    std::shared_ptr<ui::Application> sharedApp_;
    std::unique_ptr<TInterfaceForm> form_;
    // The window as the audio thread sees it: set once it is built, cleared before it goes.
    std::atomic<TInterfaceForm*> postTarget_{nullptr};
    // The audio thread's posts under way: a window that goes waits for them.
    std::atomic<int32_t> posting_{0};
};

} // namespace mv
