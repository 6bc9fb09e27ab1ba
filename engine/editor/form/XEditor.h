#pragma once
// XEditor: the engine's editor object with the sound editor's window. It sizes the editor for the
// page set, builds the pages at the first open, brings the window up to date on every later open,
// keeps the shown part's control event queue fed with the deferred parameter sets and, once a
// second, shows the engines' load in the "Modules" header.
#include "engine/editor/form/EditorHookTable.h"
#include "gui/XInterface.h"

#include <atomic>
#include <condition_variable>
#include <cstdint>
#include <memory>
#include <mutex>
#include <string>
#include <thread>

namespace mv {

class IToolkitEngine;
class TEditorForm;
class XSynthCore;
struct PageParams;
struct ParamPagePlan;
struct XPatch;
struct XParameterMessage;

class XEditor : public XInterface {
public:
    XEditor(XSynthCore& synth, IToolkitEngine& link, const XEditorHooks& hooks);

    XSynthCore& Synth;
    const XEditorHooks& Hooks; // the hooks library's table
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
    // Where each page's build binds its names (null without the page tables' registry).
    const ParamPagePlan* PagePlan() const;
    // The page tables' registry this instance shares with the others of its inputs (null in the
    // Performance mode).
    const PageParams* SharedParams() const { return pageParams_.get(); }

    bool open(void* parent) override;
    void close() override;
    void idle() override;
    void update() override;
    void Build() override;
    void QueueCommand(int32_t code) override;
    void QueueParameter(int32_t code, const uint32_t& value) override;

    // Applies what the shown part's control event queue holds, oldest first: through the controls
    // (the GUI thread while the window shows) or through the cells (the engine's drain thread
    // otherwise). One drain at a time; a call while another runs returns 0 at once. The count
    // applied.
    int32_t DrainQueue(bool controls);
    // The audio thread before a block (in real time while the window does not show; offline
    // whether it shows or not): the queue's cells are written for this block, and the hooks' work
    // that fits the renderer (HooksFitRenderer) runs here with the part's engine claimed, never
    // under the part's lock, so the part plays on whatever another thread does. Offline
    // (XSynthCore::RenderMayWait, asked only when something is queued) the rest runs here too (waiting for a
    // drain another thread runs and for the part's lock); in real time nothing waits: a drain that runs keeps
    // the entries for the next block, and the rest (effect lines, modes, rebinding) goes to the drain thread.
    void ApplyQueued(int64_t blockStart) override;
    // The silenced parts are cleared by the thread that drains: the window's, else the drain
    // thread, never beside an edit of theirs.
    bool TakeSilencedPartReset() override;
    // A chunk or a rate rebuilds the parts the drains write and prepare: they wait for it, and it
    // for a drain that runs. The thread that drains may take it again (a drain's engine lock).
    void HoldDrain() override;
    void ReleaseDrain() override;
    // HoldDrain when it takes no wait (no drain runs, nothing readies aside); else false at once.
    bool tryHoldDrain();
    // A parameter message's value for its registered name (the GUI thread, or one thread
    // without a window): through the controls or the cells, held to what the control takes.
    void ApplyParameterMessage(const XParameterMessage& message, bool controls);
    // Whether the window shows: the GUI thread drains then, else the drain thread.
    bool WindowShowing() const { return showing_.load(); }
    // Wakes the drain thread: the shown part's queue may hold entries (any thread).
    void WakeDrain();
    // No drain runs and no hooks' work waits: what was applied has been prepared too (any thread;
    // with an empty queue, a state that stays until something is queued).
    bool DrainIdle() const;
    // The drain thread's retry period (a host block at common sizes) while a renderer keeps it from
    // preparing the part.
    static constexpr int kDrainPeriodMs = 4;
    ~XEditor() override;

    // The editor object of an engine: the sound editor's.
    static XInterface* Make(XSynthCore& synth, IToolkitEngine& link, const XEditorHooks& hooks);

protected:
    void WriteCell(const ParamCell& cell, CellWrite how, uint32_t bits) override;
    bool ReadCell(const ParamCell& cell, float& shown) const override;

private:
    void registerHeadless();
    // The closed window's memory back: see XEditor.cpp.
    void releaseWindow();
    void restoreView(TEditorForm& form);
    void adoptCells();
    void setShowing(bool showing);
    void drainLoop();
    // A host's audio thread began a block in the last 50 ms.
    bool audioRendering() const;
    // ... in the last second: the hooks' work that fits its blocks waits for the next one.
    bool hostActive() const;
    // The queue drains through the cells: no window shows, or a host renders.
    bool cellRoute() const;
    XPatch* queuePatch() const;
    void bringUpToDate();
    void meterLoad(TEditorForm& form);
    void queue(int32_t code, const uint32_t* value);
    enum class Drain : uint8_t { Controls, Cells, Offline, Realtime };
    // DrainQueue by mode; -1 when another drain runs.
    int32_t drain(Drain mode);
    // The hooks' work for the cells written (the part locked); false when the lock gave up.
    bool runPendingHooks(XPatch& p);
    // The hooks' work that fits the renderer, on the thread about to render (its engine claimed);
    // false when another renderer or a lock holds the engine (the work stays pending).
    bool prepareOnRenderer(XPatch& p);
    // Stores a cell's value as the control would; false when the value is refused.
    bool storeCell(XPatch& p, const ParamCell& cell, CellWrite how, uint32_t bits);

    IToolkitEngine& link_;
    // The registry's entries as the page tables give them, their cells and the build's plan: the
    // process's one copy for this instance's inputs.
    std::shared_ptr<const PageParams> pageParams_;
    std::atomic<bool> showing_{false};
    std::atomic<uint64_t> drainOwner_{0};         // the thread whose drain runs (0: none)
    int32_t drainDepth_ = 0;                      // the owner's holds (its thread only)
    bool cellWritten_ = false;                    // by the drain that runs
    XHookSet pendingHooks_;                       // of the cells written, their work not yet run
    std::atomic<bool> pendingUnfit_{false};       // some of it does not fit the renderer
    std::atomic<bool> readying_{false};           // the drain thread readies aside, the drain let go
    std::atomic<bool> readyFailed_{false};        // what it readied did not fit: the lock's route next
    std::atomic<int32_t> holdsWaiting_{0};        // HoldDrain callers waiting
    std::atomic<bool> holdBack_{false};           // one of them waited out a readying step: no next
    std::atomic<bool> silencedReset_{false};      // a part the renderer silenced waits to be cleared
    bool cellsChanged_ = false;                   // since the window last read its controls
    std::atomic<bool> cellsUnderControls_{false}; // an offline block wrote cells the shown window binds
    std::atomic<bool> stopDrain_{false};
    std::atomic<int64_t> lastBlock_{0}; // when the audio thread last began a timed block (counter ticks)
    std::thread drainThread_;
    // What a window built again shows: the part and the page button of the window that went.
    int32_t keptPart_ = 1;
    int32_t keptPageButton_ = -1;
};

} // namespace mv
