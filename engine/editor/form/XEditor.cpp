#include "engine/editor/form/XEditor.h"

#include "common/Numbers.h"
#include "common/RelaxedCells.h"
#include "engine/core/XMulti.h"
#include "engine/core/XSynthCore.h"
#include "engine/editor/form/EditorPageParams.h"
#include "engine/editor/form/EditorParameterMessage.h"
#include "engine/editor/form/EditorPartLock.h"
#include "engine/editor/form/TEditorForm.h"
#include "engine/editor/form/XPageButton.h"
#include "engine/patch/ControlEventQueue.h"
#include "engine/patch/XPatch.h"
#include "engine/patchfiles/XPatchText.h"
#include "gui/EditorSettings.h"
#include "gui/IToolkitEngine.h"
#include "gui/ValueText.h"
#include "gui/XCombo.h"
#include "gui/XParamCombo.h"
#include "gui/XParamSlider.h"
#include "gui/XSection.h"
#include "gui/XSlider.h"

#include "platform/os/Thread.h"
#include "platform/os/Time.h"
#include "platform/ui/Application.h"

#if defined(__GLIBC__)
#include <malloc.h>
#endif

#include <algorithm>
#include <atomic>
#include <bit>
#include <chrono>
#include <cmath>
#include <memory>
#include <thread>
#include <utility>

namespace mv {

namespace {

constexpr int32_t kEditorColumns = 8;
constexpr int32_t kPerformanceColumns = 4;
// The body height at Scale 100: the wavetable pages' (their settings row under the 128 wave slots
// is the deepest of all pages), counted whether they are built or not, so the rectangle a host
// reads before the first open is the one the window gets. The multi editor of the Performance
// mode keeps less.
constexpr int32_t kBodyHeight = 601;
constexpr int32_t kPerformanceBodyHeight = 458;

int32_t bodyHeight(bool performance) {
    return ScaleMetric(performance ? kPerformanceBodyHeight : kBodyHeight);
}

int32_t editorHeight(bool performance) {
    return (performance ? ScaleHeight(19) : TEditorForm::ScaledPageBarHeight()) + bodyHeight(performance) + 3;
}

int32_t editorWidth(bool performance) {
    const int32_t columns = performance ? kPerformanceColumns : kEditorColumns;
    return columns * (EditorSettings().ControlWidth + 4) + 4 + (performance ? 4 : 0);
}

} // namespace

XEditor::XEditor(XSynthCore& synth, IToolkitEngine& link, const XEditorHooks& hooks)
    : XInterface(&synth,
                 [&synth, &link](ui::Application& app, XInterface& self) -> std::unique_ptr<TInterfaceForm> {
                     auto& editor = static_cast<XEditor&>(self);
                     auto form = std::make_unique<TEditorForm>(&app, editor, synth, &link);
                     TEditorForm* f = form.get();
                     editor.FormBeingMade = f;
                     editor.Build();
                     editor.FormBeingMade = nullptr;
                     return form;
                 }),
      Synth(synth), Hooks(hooks), link_(link) {
    PerformanceMode = synth.Values.PerformanceMode;
    SetSize(editorWidth(PerformanceMode), editorHeight(PerformanceMode));
    registerHeadless();
    drainThread_ = std::thread([this] { drainLoop(); });
}

XEditor::~XEditor() {
    stopDrain_.store(true);
    WakeDrain();
    if (drainThread_.joinable()) drainThread_.join();
}

// The registry from the page tables, before any window: the names and order the window's build
// gives, so a host's indexes stay what they were when the window comes. Every instance of the
// same inputs holds the process's one copy.
void XEditor::registerHeadless() {
    if (PerformanceMode) return; // the multi editor takes the window's place: no pages
    pageParams_ = SharedPageParams(CurrentPageParamsKey(double(Synth.Values.MaxWindow)));
    Registry.Share(SharedNames(pageParams_));
}

const ParamPagePlan* XEditor::PagePlan() const {
    return pageParams_ ? &pageParams_->Plan : nullptr;
}

// The window's controls take the entries over; the cells stay beside them for the drain thread.
void XEditor::adoptCells() {
    if (pageParams_) Registry.AdoptCells(pageParams_->Names->Entries());
}

XInterface* XEditor::Make(XSynthCore& synth, IToolkitEngine& link, const XEditorHooks& hooks) {
    return new XEditor(synth, link, hooks);
}

TEditorForm* XEditor::EditorForm() const {
    return static_cast<TEditorForm*>(FormBeingMade ? FormBeingMade : Form());
}

void XEditor::Build() {
    TEditorForm* f = EditorForm();
    if (Built || f == nullptr) return;
    f->SetShownPart(1);
    f->CurrentSelector = 1;
    // Hosts keep reading the table-made list until the window's is complete; a window that builds
    // its pages when they first show binds them to that list as it stands.
    const bool whole = Embedded || pageParams_ == nullptr || !f->CustomPage.empty();
    if (whole) Registry.BeginRebuild();
    f->LazyPages = !whole;
    f->BuildPages();
    if (whole) {
        adoptCells();
        Registry.EndRebuild();
    }
    const int32_t body = std::max(f->MaxY, bodyHeight(PerformanceMode));
    // Both sides from the metrics in force now, which carry the display's ppi.
    Rect.right = int16_t(std::min(32767, Rect.left + editorWidth(PerformanceMode)));
    Rect.bottom = int16_t(std::min(32767, Rect.top + f->PageBarHeight() + body + 3));
    XInterface::Build();
}

// Every open brings the window up to date: the shown part's patch on all pages, or with more than
// four parts a re-click of part selector 1 (whose offset -4 the toggle turns into 0: part 1).
void XEditor::bringUpToDate() {
    TEditorForm* f = EditorForm();
    if (f == nullptr || PerformanceMode) return;
    if (Synth.PartCount > 4) f->PartOffsets[1] = -4;
    if (Synth.SingleEngine())
        f->RefreshPages(true, f->CurrentPatch(), TEditorForm::kAllPages, TEditorForm::kAllPages);
    else
        f->SelectPage(Part1Page);
}

bool XEditor::open(void* parent) {
    if (EditorSettings().Detached) parent = nullptr;
    // The window's build reads and prepares the patch: no drain runs beside it.
    setShowing(true);
    HoldDrain();
    struct Release {
        XEditor& self;
        ~Release() { self.ReleaseDrain(); }
    } release{*this};
    const bool first = !OpenedOnce;
    OpenedOnce = 1;
    if (first && EditorSettings().Detached) {
        // A window of its own: sizeable, above the host's windows, at its stored place.
        if (TInterfaceForm* f = EnsureForm()) {
            f->ChildWindow = 0;
            f->setBorderStyle(ui::BorderStyle::Sizeable);
            f->setStayOnTop(true);
        }
    }
    TEditorForm* before = EditorForm();
    const bool result = XInterface::open(parent);
    TEditorForm* f = EditorForm();
    if (f == nullptr) {
        setShowing(false);
        return result;
    }
    const bool cellsChanged = std::exchange(cellsChanged_, false);
    if (first || before == nullptr) {
        bringUpToDate();
        if (first && !PerformanceMode && f->WelcomeLabel == nullptr) f->ShowWelcomeOverlay();
        if (!first) restoreView(*f);
    } else if (Synth.ChunkApplied || cellsChanged) {
        f->RefreshPages(false, f->CurrentPatch(), TEditorForm::kAllPages, TEditorForm::kAllPages);
    } else {
        // A light refresh: the patch name and the sliders' value texts.
        f->ShowPatchName();
        for (const auto& page : f->PageControls)
            for (const TInterfaceForm::ViewMember& m : page)
                if (auto* slider = dynamic_cast<XParamSlider*>(m.View)) slider->Repaint();
    }
    // The browser follows the shown patch's folder.
    if (!PerformanceMode) f->FillBrowser({}, false);
    f->Opened = 1;
    return result;
}

void XEditor::close() {
    // The window's close runs its deferred edits: the drain thread stays out until it has, so one
    // thread prepares the part at a time.
    XInterface::close();
    releaseWindow();
    setShowing(false);
}

// A closed window gives its memory back: its pages and controls go (the registry keeps every
// name at its index, bound to its cell, so hosts read and write the patch as before the first
// open) and the next open builds them again. A window kept open detached, one that shows a modal
// dialog or holds edits its part's lock deferred stays.
void XEditor::releaseWindow() {
    TEditorForm* f = EditorForm();
    if (f == nullptr || FormBeingMade != nullptr || PerformanceMode || EditorSettings().Detached) return;
    if (f->application().modalDepth() > 0 || f->PageClickRunning || f->BrowserBusy || f->DrainBusy) return;
    f->RunDeferredEdits();
    if (!f->DeferredEdits.empty()) return;
    keptPart_ = f->ShownPart;
    keptPageButton_ = -1;
    for (int32_t b = OscPage; b <= PatchPage; ++b)
        if (const XPageButton* button = f->PageButtons[size_t(b)]; button && button->Down)
            keptPageButton_ = b;
    Registry.DropControls();
    ReleaseForm();
    // Names and cells as the page tables gave them: the shared list again, else fresh blocks.
    if (pageParams_) Registry.ShareIfAlike(SharedNames(pageParams_));
    Registry.Compact();
#if defined(__GLIBC__)
    // glibc keeps the freed pages of its arenas: hand them back to the system.
    malloc_trim(0);
#endif
}

// A window built again shows the part and the page its predecessor showed.
void XEditor::restoreView(TEditorForm& f) {
    if (keptPart_ != f.ShownPart) f.SwitchPart(keptPart_);
    // A click on the button already down would switch the page's view instead.
    if (keptPageButton_ >= 0 && !f.PageButtons[size_t(keptPageButton_)]->Down) f.SelectPage(keptPageButton_);
}

// The window shows from here on: unless a host renders, the drain thread stops draining and a
// drain it runs ends first, so the controls and the cells never change from two threads. While a
// host renders, the queue drains through the cells as without the window, and the controls read
// the cells at the window's idle. The drain thread sets its flag
// before it reads this one, and this thread the other way round.
void XEditor::setShowing(bool showing) {
    showing_.store(showing);
    if (!showing) return WakeDrain(); // what the window left in the queue
    while (Synth.EditorDraining.load()) std::this_thread::yield();
}

// Sleeps until something is queued (an engine at rest wakes nobody); a prepare the renderer kept
// back, or a queue left longer than one drain takes, is tried again a period later.
void XEditor::drainLoop() {
    bool again = false;
    while (!stopDrain_.load()) {
        Synth.ControlEventsQueued.wait(again ? kDrainPeriodMs : -1);
        if (stopDrain_.load()) break;
        // While a host renders, its audio thread applies the queue before its next block: the
        // entries wait that long for it, and only the hooks' work it hands over runs at once.
        if (!Synth.EditorPreparePending.load() && audioRendering()) {
            std::this_thread::sleep_for(std::chrono::milliseconds(kDrainPeriodMs));
            if (stopDrain_.load()) break;
        }
        // Meanwhile the audio thread drains, and prepares before its block what fits there: this
        // thread prepares only what does not, so it never holds the part while the host renders
        // (a preparation it lost its processor in would silence the part).
        if (!audioRendering() || pendingUnfit_.load() || silencedReset_.load()) DrainQueue(false);
        const XPatch* p = queuePatch();
        again = cellRoute() && (silencedReset_.load() || (p && PendingControlEvents(*p) > 0));
        again = again || Synth.EditorPreparePending.load();
    }
}

bool XEditor::cellRoute() const {
    return !showing_.load() || hostActive();
}

bool XEditor::audioRendering() const {
    const int64_t last = lastBlock_.load(std::memory_order_relaxed);
    return last != 0 && os::counterNow() - last < os::counterFrequency() / 20;
}

bool XEditor::hostActive() const {
    const int64_t last = lastBlock_.load(std::memory_order_relaxed);
    return last != 0 && os::counterNow() - last < os::counterFrequency();
}

bool XEditor::DrainIdle() const {
    return !Synth.EditorDraining.load() && !Synth.EditorPreparePending.load();
}

void XEditor::WakeDrain() {
    Synth.ControlEventsQueued.set();
}

bool XEditor::TakeSilencedPartReset() {
    silencedReset_.store(true);
    if (cellRoute()) WakeDrain();
    return true;
}

void XEditor::HoldDrain() {
    const uint64_t self = os::currentThreadId();
    if (drainOwner_.load() == self) {
        ++drainDepth_;
        return;
    }
    // Never the audio thread's: a drain it runs turns away at once while this is held. Nor while
    // the drain thread readies aside what the part's renderer takes next: that step reads what a
    // holder's preparation rewrites (the part's waves, its voices' lines). A holder that waited
    // out one step holds the next back, so the wait is bounded by one step (and the work of the
    // step it waited for fits the renderer when it gets in).
    holdsWaiting_.fetch_add(1);
    for (bool sawReadying = false;;) {
        if (!Synth.EditorDraining.exchange(true)) {
            if (!readying_.load()) break;
            Synth.EditorDraining.store(false);
        }
        if (readying_.load())
            sawReadying = true;
        else if (sawReadying)
            holdBack_.store(true);
        std::this_thread::yield();
    }
    if (holdsWaiting_.fetch_sub(1) == 1) holdBack_.store(false);
    drainOwner_.store(self);
    drainDepth_ = 1;
}

bool XEditor::tryHoldDrain() {
    const uint64_t self = os::currentThreadId();
    if (drainOwner_.load() == self) {
        ++drainDepth_;
        return true;
    }
    if (readying_.load() || Synth.EditorDraining.exchange(true)) return false;
    if (readying_.load()) {
        Synth.EditorDraining.store(false);
        return false;
    }
    drainOwner_.store(self);
    drainDepth_ = 1;
    return true;
}

void XEditor::ReleaseDrain() {
    if (drainOwner_.load() != os::currentThreadId() || --drainDepth_ > 0) return;
    drainOwner_.store(0);
    Synth.EditorDraining.store(false);
    // What was queued meanwhile waits for the drain thread, which slept through the hold.
    if (cellRoute()) WakeDrain();
}

XPatch* XEditor::queuePatch() const {
    const int32_t part = QueuePart.load(std::memory_order_relaxed);
    if (part < 1 || part > Synth.PartCount || Synth.Parts[part - 1] == nullptr) return nullptr;
    return Synth.Parts[part - 1]->Patch;
}

namespace {

constexpr int32_t kFirstAutoModSource = 313;
constexpr int32_t kControllerCells = 387;

float sourceValue(const XPatch& p, int32_t s) {
    if (s >= 1 && s < kFirstAutoModSource && s <= kControllerCells)
        return std::atomic_ref<float>(const_cast<float&>(p.ControllerValues[s - 1]))
            .load(std::memory_order_relaxed);
    const int32_t a = s - kFirstAutoModSource;
    if (a >= 0 && a < 128 && p.Cells.AutoMod)
        return std::atomic_ref<float>(p.Cells.AutoMod[a]).load(std::memory_order_relaxed);
    return 0.0f;
}

} // namespace

int32_t XEditor::DrainQueue(bool controls) {
    return std::max(0, drain(controls ? Drain::Controls : Drain::Cells));
}

void XEditor::ApplyQueued(int64_t blockStart) {
    // The engine times a block in every few hundred microseconds at least: far more often than
    // audioRendering looks back, without a clock read of its own in every small block.
    if (blockStart != 0) lastBlock_.store(blockStart, std::memory_order_relaxed);
    const XPatch* p = queuePatch();
    // In this order: a drain takes its entries off the queue before it applies them and flags
    // their hooks' work before it ends, so one of the three shows work not yet done.
    if (p == nullptr ||
        (PendingControlEvents(*p) == 0 && !Synth.EditorDraining.load() && !Synth.EditorPreparePending.load()))
        return;
    const bool offline = Synth.RenderMayWait();
    if (!offline) {
        // The window showing or not: its controls read the cells at its next idle.
        drain(Drain::Realtime);
        return;
    }
    // Offline nothing is late: the block waits (bounded) for a drain another thread runs, which
    // may have taken this block's entries and not yet applied them; not for a lock's hold. The
    // window showing changes nothing here: a host that bounces without idling it hears each set
    // in its block, and the controls read the cells at the window's next idle.
    constexpr int kTries = 20000;
    for (int i = 0; i < kTries && drain(Drain::Offline) < 0 && Synth.SuspendCounter.load() == 0; ++i)
        std::this_thread::sleep_for(std::chrono::microseconds(50));
}

int32_t XEditor::drain(Drain mode) {
    // A drain thread that finds the window showing leaves the flag alone: held by it, even for a
    // moment, it would turn the window's own drain away.
    const bool windowDrains = mode == Drain::Cells || mode == Drain::Realtime;
    // While a host renders, the queue drains through the cells whether the window shows or not:
    // the window's controls take no entry and read the cells at their next idle.
    if (mode == Drain::Controls && hostActive()) return 0;
    if (windowDrains && !cellRoute()) return 0;
    if (Synth.EditorDraining.exchange(true)) return -1;
    drainOwner_.store(os::currentThreadId());
    drainDepth_ = 1;
    struct Release {
        XEditor& self;
        bool held = true;
        void now() {
            if (!std::exchange(held, false)) return;
            self.drainDepth_ = 0;
            self.drainOwner_.store(0);
            self.Synth.EditorDraining.store(false);
        }
        ~Release() { now(); }
    } release{*this};
    // While a control thread readies aside, only the audio thread's drain runs: it stores the cells
    // and leaves their hooks' work for later.
    if (readying_.load() && mode != Drain::Realtime) return -1;
    const bool controls = mode == Drain::Controls;
    // Without the window's thread nobody drains a showing window's queue.
    if (windowDrains && !cellRoute()) return 0;
    if ((controls || mode == Drain::Cells) && silencedReset_.exchange(false))
        for (int32_t n = 1; n <= Synth.PartCount; ++n)
            if (Synth.Parts[n - 1]) Synth.ResetSilencedPart(*Synth.Parts[n - 1]);
    XPatch* patch = queuePatch();
    if (patch == nullptr) return 0;
    XPatch& p = *patch;
    // What the renderer's last work replaced goes back here, off the audio thread: no renderer
    // prepares the part while the drain is held.
    if (mode == Drain::Cells || controls) Hooks.SpentAside(p, true);
    cellWritten_ = false;
    const int32_t taken = DrainControlEvents(p, [&](int32_t code, int32_t value) {
        if (code < 0) {
            ApplyParameterEx(-code - 1, uint32_t(value), controls);
            return;
        }
        // A modulation source k + 1 has a new value: the editor modulation rows it drives.
        const int32_t src = code + 1;
        const float v = sourceValue(p, src);
        const int32_t rows = std::clamp(LoadRelaxed(p.Derived.EditModRows), 0, kEditModRows);
        for (int32_t r = 0; r < rows; ++r) {
            if (p.EditModTarget[r] == 0 || p.EditModSource[r] != src) continue;
            const float x = v + p.EditModShift[r];
            ApplyParameterEx(p.EditModTarget[r] - 1,
                             std::bit_cast<uint32_t>(p.EditModAmount[r] * x + p.EditModOffset[r]), controls);
            if (p.EditModTarget2[r] != 0)
                ApplyParameterEx(p.EditModTarget2[r] - 1,
                                 std::bit_cast<uint32_t>(p.EditModAmount2[r] * x + p.EditModOffset2[r]),
                                 controls);
        }
    });
    if (controls) {
        // Names of pages the window has not built yet wrote their cells: their hooks' work now.
        if (pendingHooks_.any()) runPendingHooks(p);
        return taken;
    }
    if (cellWritten_) cellsChanged_ = true;
    if (cellWritten_ && showing_.load()) cellsUnderControls_.store(true);
    if (pendingHooks_.any() && !Hooks.DoWork(pendingHooks_)) pendingHooks_.reset();
    if (readying_.load()) {
        Synth.EditorPreparePending = pendingHooks_.any();
        return taken;
    }
    // Work that fits the renderer runs on the audio thread before its block, in place of the
    // part's lock: the part plays what it had until then, whatever other threads do.
    const bool fits = pendingHooks_.any() && Hooks.FitsRenderer(p, pendingHooks_);
    // A holder that waited out a step (a window's edit, a chunk) goes first: the work waits for
    // its release.
    if (!fits && pendingHooks_.any() && mode == Drain::Cells && hostActive() && holdBack_.load()) {
        Synth.EditorPreparePending = true;
        pendingUnfit_.store(true);
        return taken;
    }
    if (!fits && pendingHooks_.any() && mode == Drain::Cells && hostActive() &&
        !readyFailed_.exchange(false)) {
        // What keeps the work from the renderer (tables to build, an effect's lines to take) is
        // made ready here while the part plays, with the drain let go: the audio thread goes on
        // storing cells, and then takes the work before a block. The part never waits for this.
        const XHookSet hooks = pendingHooks_;
        readying_.store(true);
        Synth.EditorPreparePending = true;
        release.now();
        if (auto hold = Synth.PrepareHold.load()) hold(p.PartIndex + 1);
        // What does not fit even so takes the part's lock at the next drain.
        if (!Hooks.ReadyAside(p, hooks)) readyFailed_.store(true);
        readying_.store(false);
        WakeDrain();
        return taken;
    }
    if (fits) readyFailed_.store(false);
    if (fits && mode != Drain::Cells) prepareOnRenderer(p);
    Synth.EditorPreparePending = pendingHooks_.any();
    pendingUnfit_.store(pendingHooks_.any() && !fits);
    if (mode == Drain::Realtime) {
        // The rest may allocate and waits for the part: the drain thread's. What fits and found the
        // engine claimed or locked waits for the next block.
        if (pendingUnfit_.load()) WakeDrain();
        return taken;
    }
    // What fits the renderer waits for the next block while a host renders now and then: a host
    // thread that pauses between two blocks must not find the part held by this one.
    if (fits && hostActive()) return taken;
    if (Synth.EditorPreparePending.load()) runPendingHooks(p);
    return taken;
}

bool XEditor::prepareOnRenderer(XPatch& p) {
    const int32_t part = p.PartIndex + 1;
    if (!Synth.ClaimPartEngine(part)) return false;
    struct Release {
        XSynthCore& synth;
        int32_t part;
        ~Release() { synth.ReleasePartEngine(part); }
    } release{Synth, part};
    const XHookSet hooks = std::exchange(pendingHooks_, XHookSet{});
    pendingHooks_ = Hooks.ApplyWithoutWindow(p, Synth.Parts[p.PartIndex], hooks);
    // What it replaced is given back by the drain thread.
    if (Hooks.SpentAside(p, false)) WakeDrain();
    return true;
}

// The work the written cells' controls would have done through their hooks, as the window's
// drain does it: under the part's lock, with the sounding voices rebound. A renderer that stays
// busy keeps it for the next drain.
bool XEditor::runPendingHooks(XPatch& p) {
    if (!Hooks.DoWork(pendingHooks_)) {
        pendingHooks_.reset();
        Synth.EditorPreparePending = false;
        pendingUnfit_.store(false);
        return true;
    }
    const int32_t part = p.PartIndex + 1;
    if (!TryLockPartEngine(Synth, part, PartLockWait{})) return false;
    if (auto hold = Synth.PrepareHold.load()) hold(part);
    const XHookSet hooks = std::exchange(pendingHooks_, XHookSet{});
    Synth.EditorPreparePending = false;
    pendingUnfit_.store(false);
    const XHookSet left = Hooks.ApplyWithoutWindow(p, Synth.Parts[p.PartIndex], hooks);
    Synth.UnlockPartEngine(part);
    if (left.any()) {
        pendingHooks_ |= left;
        Synth.EditorPreparePending = true;
        WakeDrain();
    }
    return true;
}

void XEditor::ApplyParameterMessage(const XParameterMessage& m, bool controls) {
    // Direct voice addresses reach no field of ours; an empty name names nothing.
    if (!m.Valid || m.Direct || m.Name.empty()) return;
    const ParamTable entries = Registry.Entries();
    int32_t index = -1;
    for (size_t k = 0; k < entries.size(); ++k)
        if (entries[k].Name == m.Name) {
            index = int32_t(k);
            break;
        }
    if (index < 0) return;
    if (index == 0) {
        Extended.store(m.Integer != 0 ? 1 : 0);
        return;
    }
    const ParamBinding b = entries[size_t(index)].Binding;
    if (b.Combo && controls) {
        // The stored value is the item's code: a code the list does not hold changes nothing.
        if (b.Combo->Combo && b.Combo->Combo->IndexOfValue(m.Integer) >= 0) b.Combo->SetValue(m.Integer);
    } else if (b.Combo || (b.Cell && b.Cell->CellKind == ParamCell::Kind::Combo)) {
        if (b.Cell) WriteCell(*b.Cell, CellWrite::Code, std::bit_cast<uint32_t>(m.Integer));
    } else if (b.Button || (b.Cell && b.Cell->CellKind == ParamCell::Kind::Button)) {
        ApplyParameterEx(index | kRawInteger, m.Integer != 0 ? 1u : 0u, controls);
    } else {
        ApplyParameterEx(index | kRawFloat, std::bit_cast<uint32_t>(m.Float), controls);
    }
}

void XEditor::WriteCell(const ParamCell& c, CellWrite how, uint32_t bits) {
    XPatch* p = queuePatch();
    if (p == nullptr || c.Offset < 0) return;
    if (drainOwner_.load() == os::currentThreadId()) {
        // The drain's own flag: a direct set from another thread leaves it alone.
        if (storeCell(*p, c, how, bits)) {
            cellWritten_ = true;
            AddCellHooks(pendingHooks_, c.Hooks);
        }
        return;
    }
    // A direct set (the caller's thread, no window): stored while no drain runs, so no preparation
    // on another thread reads the cell as it changes; its hooks' work then takes the queue's route.
    HoldDrain();
    struct Release {
        XEditor& self;
        ~Release() { self.ReleaseDrain(); }
    } release{*this};
    if (!storeCell(*p, c, how, bits)) return;
    AddCellHooks(pendingHooks_, c.Hooks);
    if (pendingHooks_.any() && !Hooks.DoWork(pendingHooks_)) pendingHooks_.reset();
    // While a host renders and no window shows, the audio thread prepares what fits before its
    // next block; anything else runs now, as the control's change would.
    if (hostActive() && pendingHooks_.any() && Hooks.FitsRenderer(*p, pendingHooks_)) {
        Synth.EditorPreparePending = true;
        pendingUnfit_.store(false);
        return;
    }
    runPendingHooks(*p);
}

bool XEditor::storeCell(XPatch& patch, const ParamCell& c, CellWrite how, uint32_t bits) {
    XPatch* p = &patch;
    const float f = std::bit_cast<float>(bits);
    const auto n = std::bit_cast<int32_t>(bits);
    using K = ParamCell::Kind;
    const bool extended = Extended.load() != 0;
    switch (c.CellKind) {
    case K::Float:
    case K::Whole:
    case K::Integer: {
        double v;
        if (how == CellWrite::Normalised) {
            const double lo = extended ? c.LimitMin : c.Min, hi = extended ? c.LimitMax : c.Max;
            v = lo + double(f) * (hi - lo);
        } else if (how == CellWrite::RawInteger) {
            v = std::clamp(double(n), std::trunc(c.LimitMin),
                           std::max(std::trunc(c.LimitMin), std::trunc(c.LimitMax)));
        } else {
            if (std::isnan(f)) return false;
            v = std::clamp(double(f), c.LimitMin, std::max(c.LimitMin, c.LimitMax));
        }
        if (c.CellKind == K::Whole) v = RoundHalfEven(v); // as the rounded slider stores it
        if (c.CellKind == K::Integer) {
            const auto whole = int32_t(RoundHalfEven(v));
            const int32_t kept = c.KeepBits ? LoadCell<int32_t>(p, c.Offset) & c.KeepBits : 0;
            StoreCell<int32_t>(p, c.Offset,
                               ((whole * c.StoredScale + c.StoredBias) & ~c.KeepBits) | kept | c.OrBits);
        } else {
            // What its save writes reads back as what plays.
            const float stored =
                c.TextHeld ? PatchFloatAsText(float(v) / c.ValueScale) : float(v) / c.ValueScale;
            StoreCell<float>(p, c.Offset, stored);
            if (c.SecondOffset != 0)
                StoreCell<float>(p, c.SecondOffset, link_.RateFromOversampleBase(p, stored));
        }
        break;
    }
    case K::Combo: {
        if (c.Codes.empty()) return false;
        const auto last = int64_t(c.Codes.size()) - 1;
        // As the combo stores a code: folded (source ids keep controllers negative) or scaled.
        const auto word = [&c](int32_t code) {
            return code >= c.FoldLo && code <= c.FoldHi ? c.FoldBase - code
                                                        : code * c.StoredScale + c.StoredBias;
        };
        if (how == CellWrite::Code) {
            if (std::find(c.Codes.begin(), c.Codes.end(), n) == c.Codes.end()) return false;
            StoreCell<int32_t>(p, c.Offset, word(n));
            break;
        }
        int64_t i;
        if (how == CellWrite::Normalised)
            i = RoundHalfEven(double(f) * double(last));
        else if (how == CellWrite::RawInteger)
            i = n;
        else
            i = std::isfinite(f) ? int64_t(std::clamp(double(std::trunc(f)), -1e12, 1e12)) : 0;
        const int32_t code = c.Codes[size_t(std::clamp<int64_t>(i, 0, last))];
        StoreCell<int32_t>(p, c.Offset, word(code));
        break;
    }
    case K::Button: {
        const bool on = how == CellWrite::RawInteger ? n != 0 : RoundHalfEven(double(f)) != 0;
        StoreCell<int32_t>(p, c.Offset, on ? c.OnValue : c.OffValue);
        break;
    }
    }
    // After the store: a renderer that saw the count before it reads the cell anew.
    TouchVoices(p->Render);
    if (Synth.Parts[p->PartIndex]) link_.SetPartModified(Synth.Parts[p->PartIndex]);
    return true;
}

bool XEditor::ReadCell(const ParamCell& c, float& shown) const {
    const XPatch* p = queuePatch();
    if (p == nullptr) return false;
    // A control that shows the patch through its read hook shows the same without the control.
    if (c.ReadHook != 0 && Hooks.ShownByRead &&
        Hooks.ShownByRead(XHookId(c.ReadHook), *p, c.Offset, c.Lane, shown))
        return true;
    if (c.Offset < 0) return false;
    using K = ParamCell::Kind;
    switch (c.CellKind) {
    case K::Float:
    case K::Whole:
        shown = LoadCell<float>(p, c.Offset) * c.ValueScale;
        return true;
    case K::Integer:
        shown = float(((LoadCell<int32_t>(p, c.Offset) & ~c.KeepBits) - c.StoredBias) / c.StoredScale);
        return true;
    case K::Combo: {
        const int32_t w = LoadCell<int32_t>(p, c.Offset);
        shown = c.FoldLo <= c.FoldHi && w < 0 ? float(int64_t(c.FoldBase) - w)
                                              : float((int64_t(w) - c.StoredBias) / c.StoredScale);
        return true;
    }
    case K::Button: // down for every word but the off one, as the button reads it
        shown = LoadCell<int32_t>(p, c.Offset) != c.OffValue ? 1.0f : 0.0f;
        return true;
    }
    return false;
}

void XEditor::idle() {
    // Also without the ModMatrix timer, the queue drains while the window shows.
    if (showing_.load()) {
        if (TEditorForm* f = EditorForm()) f->RunDeferredEdits();
        DrainQueue(true);
        // A block (or the drain thread) wrote cells under the shown controls: they read them again,
        // while no drain writes them.
        // Not while the drain thread builds aside (a first table build can take seconds): the
        // window stays responsive and reads them at a later idle.
        if (cellsUnderControls_.exchange(false))
            if (TEditorForm* f = EditorForm(); f && Built && !PerformanceMode) {
                if (tryHoldDrain()) {
                    f->RefreshPages(false, f->CurrentPatch(), TEditorForm::kAllPages, TEditorForm::kAllPages);
                    ReleaseDrain();
                } else {
                    cellsUnderControls_.store(true);
                }
            }
    }
    XInterface::idle();
    TEditorForm* f = EditorForm();
    if (!Built || f == nullptr || PerformanceMode) return;
    if (!f->FocusedOnce) f->FocusedOnce = true;
    if (IdleSkip > 0) {
        --IdleSkip;
        return;
    }
    f->HideWelcomeOverlayWhenDue();
    if (Synth.SingleEngine() || f->RandomView || Synth.SuspendCounter.load() > 0) return;
    const int64_t now = os::counterNow();
    if (now - LastMeterTime < os::counterFrequency()) return;
    LastMeterTime = now;
    meterLoad(*f);
}

// Each renderer's share of real time since the last reading, per cent: the audio thread's own
// (unless workers render every engine) and each worker engine's. A part selector lights for its
// engine above 80 %; the colour, kept from entry to entry, turns yellow above 80 and red above 95.
void XEditor::meterLoad(TEditorForm& f) {
    constexpr uint32_t kRed = 0x0000FF, kYellow = 0x00FFFF;
    uint32_t colour = EditorSettings().SectionColor;
    std::string text;
    const double frequency = double(os::counterFrequency());
    const double rate = Synth.EngineSampleRate > 0.0f ? double(Synth.EngineSampleRate) : 44100.0;
    for (int32_t k = 0; k <= Synth.EngineCount; ++k) {
        if ((k == 0 && Synth.FirstWorkerEngine == 1) || (k == 1 && Synth.FirstWorkerEngine == 2)) continue;
        int64_t frames = 0, ticks = 0;
        if (k == 0) {
            frames = Synth.FramesRendered.exchange(0);
            ticks = Synth.RenderTicks.exchange(0);
        } else {
            frames = Synth.Engine(k).framesMeasured.exchange(0);
            ticks = Synth.Engine(k).busyTicks.exchange(0);
        }
        const double load = frames > 0 ? (double(ticks) * 100.0 / frequency) / (double(frames) / rate) : 0.0;
        if (!f.WavetableMode) {
            if (load > 95.0)
                colour = kRed;
            else if (load > 80.0)
                colour = kYellow;
            if (load > 80.0) {
                const int32_t j = k == 0 ? 1 : k;
                if (XPageButton* button = f.PageButtons[size_t(Part1Page + (j - 1) % 4)]) {
                    button->LitColor = colour;
                    button->Lit = true;
                    button->invalidate();
                }
            }
        }
        if (!text.empty()) text += " | ";
        text += FormatDouble("###0.0", load);
    }
    LoadText = "Modules / Threads [ " + text + " ]";
    LoadColor = colour;
    if (XSection* header = f.ModulesHeader) {
        header->Caption = " " + LoadText;
        header->setColor(colour);
        header->invalidate();
    }
}

void XEditor::update() {
    // Without a window the part PartEdit names is the one the cells and the queue edit.
    if (EditorForm() == nullptr && !PerformanceMode)
        QueuePart.store(std::clamp(ShownPart, 1, std::max(1, Synth.PartCount)), std::memory_order_relaxed);
    if (!Built) return;
    // The embedding interface's PartEdit names the part to show before it asks for the update.
    TEditorForm* f = EditorForm();
    if (f != nullptr && !PerformanceMode && ShownPart != f->ShownPart) {
        f->SwitchPart(ShownPart);
        return;
    }
    bringUpToDate();
}

// Any thread (the audio thread's MIDI side included): the part comes from QueuePart, and a full
// queue drops the entry and counts it.
void XEditor::queue(int32_t code, const uint32_t* value) {
    XPatch* p = queuePatch();
    if (p == nullptr) return;
    PushControlEvent(*p, code, value ? int32_t(*value) : 0);
    WakeDrain();
}

void XEditor::QueueCommand(int32_t code) {
    queue(code, nullptr);
}

void XEditor::QueueParameter(int32_t code, const uint32_t& value) {
    queue(code, &value);
}

} // namespace mv
