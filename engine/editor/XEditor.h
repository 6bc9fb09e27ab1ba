#pragma once
// XEditor: the engine's editor object with the sound editor's window. It sizes the editor for the
// page set, builds the pages at the first open, brings the window up to date on every later open,
// keeps the shown part's control event queue fed with the deferred parameter sets and, once a
// second, shows the engines' load in the "Modules" header.
#include "engine/gui/XInterface.h"

#include <atomic>
#include <cstdint>
#include <string>

namespace mv {

class IToolkitEngine;
class TEditorForm;
class XSynthesizer;

class XEditor : public XInterface {
public:
    XEditor(XSynthesizer& synth, IToolkitEngine& link);

    XSynthesizer& Synth;
    uint8_t OpenedOnce = 0;
    uint8_t IdleSkip = 10;
    int64_t LastMeterTime = 0;
    // The load meter's last reading: "Modules / Threads [ .. ]" and its colour (the section colour,
    // yellow above 80 %, red above 95 %); the Osc/Main page's "Modules" header shows them.
    std::string LoadText;
    uint32_t LoadColor = 0;
    // The part the window shows, for the queue calls of other threads (the window sets it).
    std::atomic<int32_t> QueuePart{1};

    TEditorForm* EditorForm() const;

    bool open(void* parent) override;
    void idle() override;
    void update() override;
    void Build() override;
    void QueueCommand(int32_t code) override;
    void QueueParameter(int32_t code, const uint32_t& value) override;

    // The editor object of an engine: the sound editor's.
    static XInterface* Make(XSynthesizer& synth, IToolkitEngine& link);

private:
    void bringUpToDate();
    void meterLoad(TEditorForm& form);
    void queue(int32_t code, const uint32_t* value);
};

} // namespace mv
