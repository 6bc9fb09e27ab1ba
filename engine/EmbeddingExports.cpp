// The embedding interface's exports for programs that run the engine without VST 2: creating and
// freeing an engine with its modified marks, its editor window and the editor's parameter
// registry. Audio, MIDI and state are in EmbeddingAudioExports.cpp, the parts in
// EmbeddingPartExports.cpp. Built into the shared library only.
#include "engine/EmbeddingHandle.h"
#include "engine/plugin/MervalundaUnit.h"
#include "engine/plugin/ToolkitServices.h"
#include "engine/plugin/XSynthesizer.h"

#include "gui/TParamProperties.h"
#include "gui/XInterface.h"

#include <array>
#include <atomic>
#include <bit>
#include <cstdint>
#include <new>
#include <string>

namespace mv {
namespace {

// Far more engines than a process can hold at once; a slot is free when null.
std::array<std::atomic<void*>, 4096> liveHandles{};
// The mark only grows: removing a handle empties its slot but leaves the mark, so every search
// runs up to the highest slot ever opened, not over all 4096.
std::atomic<size_t> liveHigh{0}; // slots below this may be taken

} // namespace

// Free slots below the mark are reused first; only when none is left does the mark go up by one.
// With a mark of 3 and slots 0 to 2 taken, it becomes 4 and the handle goes into slot 3. No lock
// is held, so each claim is a compare-exchange that succeeds only on a slot that is still null.
bool AddLiveHandle(void* handle) {
    for (;;) {
        const size_t high = liveHigh.load(std::memory_order_acquire);
        for (size_t i = 0; i < high; ++i) {
            void* expected = nullptr;
            if (liveHandles[i].compare_exchange_strong(expected, handle, std::memory_order_acq_rel))
                return true;
        }
        // The mark stands at the end of the table and the scan above found no free slot.
        if (high == liveHandles.size()) return false;
        size_t expected = high;
        // When another thread raised the mark first, the exchange fails and the loop scans again
        // with the new mark.
        if (liveHigh.compare_exchange_strong(expected, high + 1, std::memory_order_acq_rel)) {
            void* free = nullptr;
            // Once the mark is up, another thread's scan may already have taken this slot; losing
            // it sends the loop round again.
            if (liveHandles[high].compare_exchange_strong(free, handle, std::memory_order_acq_rel))
                return true;
        }
    }
}

// The exchange lets one caller win for each entry: of two threads removing the same handle, one
// gets true and the other false. The export that gets true is the one that frees the engine.
bool RemoveLiveHandle(void* handle) {
    const size_t high = liveHigh.load(std::memory_order_acquire);
    for (size_t i = 0; i < high; ++i) {
        void* expected = handle;
        if (liveHandles[i].compare_exchange_strong(expected, nullptr, std::memory_order_acq_rel)) return true;
    }
    return false;
}

// Must not be asked about null, which would match any empty slot; EngineOf tests for null before
// it calls this.
bool IsLiveHandle(void* handle) {
    const size_t high = liveHigh.load(std::memory_order_acquire);
    for (size_t i = 0; i < high; ++i)
        if (liveHandles[i].load(std::memory_order_acquire) == handle) return true;
    return false;
}

} // namespace mv

namespace {

using mv::EditorOf;
using mv::EngineOf;
using mv::TextOf;

// The engine goes the way a VST 2 host lets it go.
void freeEngine(mv::XSynthesizer* synth) {
    // Leaves the live set alone. A caller either has not added the engine yet or has removed it
    // first, so that no lookup can find a handle whose engine is closing.
    vst::AEffect* effect = synth->getAeffect();
    effect->dispatcher(effect, vst::effClose, 0, 0, nullptr, 0.0f);
}

} // namespace

extern "C" {

// ---- Life cycle -----------------------------------------------------------------------------------

MV_EXPORT void* CreateEmbedded(const char* name) {
    // A null or empty name falls back to the product name.
    const std::string instance = name && *name ? std::string(name) : std::string(mv::kProductName);
    // With a null host callback the factory hands back the engine object itself instead of an
    // effect record, which is why the result is cast to XSynthesizer.
    auto* synth = static_cast<mv::XSynthesizer*>(
        mv::CreatePluginInstance(instance, nullptr, mv::EmbeddedSplashFactory, true));
    if (synth == nullptr) return nullptr;
    // The mode can be read only from a finished engine, so it is built first and closed again
    // here. It has not joined the live set yet, so there is nothing to remove.
    if (synth->Values.PerformanceMode) {
        freeEngine(synth);
        mv::ShowAndLogError("Embedded Performance Mode is not supported!");
        return nullptr;
    }
    // A program that embeds the engine renders at its own pace: no worker frame is dropped.
    synth->RendersOffline = true;
    // From here on the lookups accept the engine, and a later failure has to remove it again
    // before freeing it.
    if (!mv::AddLiveHandle(synth)) {
        freeEngine(synth);
        mv::AppendToLog("CreateEmbedded: too many engines in this process\r\n");
        return nullptr;
    }
    // An engine may have no editor object; the editor and parameter exports then do nothing or
    // return their fallback value.
    if (synth->Interface) synth->Interface->Embedded = 1;
    std::string outputs = std::to_string(synth->EmbeddedOutputs) + " outputs";
    if (synth->EmbeddedOutputs != synth->OutputChannels()) {
        // The ten are rendered aside and mixed; the audio thread finds the room made.
        try {
            // One run of kEmbeddedMixFrames per channel, laid end to end: ten channels take 10 *
            // 4096 = 40960 floats, and channel 2 starts at 8192. processMixed relies on this
            // layout and on the room being there, since the audio thread allocates nothing.
            synth->EmbeddedMix.assign(size_t(synth->OutputChannels()) * mv::kEmbeddedMixFrames, 0.0f);
            // Reached only when the room was made; a failed assign jumps to the handler.
            synth->PairsMixed = true;
        } catch (const std::bad_alloc&) {
            // Out of the live set before the engine goes, the same order as in FreeEmbedded.
            mv::RemoveLiveHandle(synth);
            freeEngine(synth);
            mv::AppendToLog("CreateEmbedded: no memory for the mixed outputs\r\n");
            return nullptr;
        }
        // The log line then reads, for ten channels, "2 outputs (the 10 mixed to one pair)".
        outputs += " (the " + std::to_string(synth->OutputChannels()) + " mixed to one pair)";
    }
    mv::AppendToLog("CreateEmbedded: " + instance + ": " + std::to_string(synth->PartCount) + " parts, " +
                    outputs + "\r\n");
    return synth;
}

// Unlike DestroyEmbedded, this leaves the modified marks as they are before closing.
MV_EXPORT void FreeEmbedded(void* handle) {
    // The null test has to come first: RemoveLiveHandle would match null with an empty slot,
    // answer true, and a null engine would be closed.
    if (handle && mv::RemoveLiveHandle(handle)) freeEngine(static_cast<mv::XSynthesizer*>(handle));
}

MV_EXPORT void Demodify(void* handle, int32_t first, int32_t last) {
    if (mv::XSynthesizer* synth = EngineOf(handle)) synth->Demodify(first, last);
}

// Freed without the question about modified patches. Taken out of the live set first, so a
// second call with the same handle finds nothing to free.
MV_EXPORT void DestroyEmbedded(void* handle) {
    if (handle == nullptr) return;
    // Has to run while the handle is still live: Demodify looks it up through EngineOf, and after
    // the removal below it would be ignored and the marks would stay.
    Demodify(handle, 0, 0);
    if (mv::RemoveLiveHandle(handle)) freeEngine(static_cast<mv::XSynthesizer*>(handle));
}

// Both values are stored as given, null included, and replace the previous pair.
MV_EXPORT void SetModifyProc(void* handle, void* user, mv::ModifyCallback proc) {
    mv::XSynthesizer* synth = EngineOf(handle);
    if (synth == nullptr) return;
    synth->ModifyUser = user;
    synth->ModifyProc = proc;
}

// ---- Editor window --------------------------------------------------------------------------------

MV_EXPORT void CreateEditor(void* handle) {
    // Asks only for the form; no parent is passed and the editor is not opened here.
    if (mv::XInterface* editor = EditorOf(handle)) editor->EnsureForm();
}

MV_EXPORT void OpenEmbedded(void* handle, void* parent) {
    if (mv::XInterface* editor = EditorOf(handle)) {
        // Set before open, so that opening already runs with the mark in place. EditorOpen leaves
        // the mark as it finds it.
        editor->Embedded = 1;
        editor->open(parent);
    }
}

MV_EXPORT void RefreshEmbedded(void* handle) {
    if (mv::XInterface* editor = EditorOf(handle)) editor->update();
}

MV_EXPORT void EditorGetRect(void* handle, vst::ERect** rect) {
    // The caller's pointer is cleared before the handle is looked up, so a stale handle or a
    // missing editor leaves null there and not an old value.
    if (rect == nullptr) return;
    *rect = nullptr;
    if (mv::XInterface* editor = EditorOf(handle)) editor->getRect(rect);
}

MV_EXPORT void EditorSetRect(void* handle, const vst::ERect* rect) {
    mv::XInterface* editor = EditorOf(handle);
    // The rectangle is copied into the editor, so the caller's record is not needed afterwards.
    // Nothing is redrawn or moved by this call itself.
    if (editor && rect) editor->Rect = *rect;
}

MV_EXPORT void EditorOpen(void* handle, void* parent) {
    if (mv::XInterface* editor = EditorOf(handle)) editor->open(parent);
}

MV_EXPORT void EditorClose(void* handle) {
    if (mv::XInterface* editor = EditorOf(handle)) editor->close();
}

MV_EXPORT void EditorIdle(void* handle) {
    if (mv::XInterface* editor = EditorOf(handle)) editor->idle();
}

MV_EXPORT void EditorShow(void* handle, int32_t left, int32_t top) {
    if (mv::XInterface* editor = EditorOf(handle)) editor->ShowAt(left, top);
}

MV_EXPORT void EditorHide(void* handle) {
    if (mv::XInterface* editor = EditorOf(handle)) editor->Hide();
}

// ---- Parameters -----------------------------------------------------------------------------------

MV_EXPORT const char* GetParamList(void* handle) {
    // The parameter registry belongs to the editor object, so an engine without one has no list to
    // give.
    mv::XInterface* editor = EditorOf(handle);
    if (editor == nullptr) return nullptr;
    // The text stays the handle's until the next call or until the engine goes.
    std::string& list = EngineOf(handle)->EmbeddedParamList;
    // Each engine keeps its own string, so asking one engine for its list does not disturb the
    // text handed out for another. The engine lookup above needs no null test because EditorOf has
    // just found the same engine.
    list = editor->GetParamList();
    return list.c_str();
}

MV_EXPORT int32_t GetParamIndex(void* handle, const char* name) {
    mv::XInterface* editor = EditorOf(handle);
    // A null name is looked up as an empty one; -1 is the answer without an editor, since 0 could
    // be taken for an index.
    return editor ? editor->GetParamIndex(TextOf(name)) : -1;
}

MV_EXPORT const mv::TParamProperties* GetParamPropsByIndex(void* handle, int32_t index) {
    mv::XInterface* editor = EditorOf(handle);
    return editor ? editor->GetParamPropsByIndex(index) : nullptr;
}

MV_EXPORT const mv::TParamProperties* GetParamPropsByName(void* handle, const char* name) {
    mv::XInterface* editor = EditorOf(handle);
    return editor ? editor->GetParamPropsByName(TextOf(name)) : nullptr;
}

// Without an editor the getters answer 0, which may also be a real value, so the result alone does
// not tell the two apart.
MV_EXPORT int32_t GetIntegerParamByIndex(void* handle, int32_t index) {
    mv::XInterface* editor = EditorOf(handle);
    return editor ? editor->GetIntegerParamByIndex(index) : 0;
}

MV_EXPORT int32_t GetIntegerParamByName(void* handle, const char* name) {
    mv::XInterface* editor = EditorOf(handle);
    return editor ? editor->GetIntegerParamByName(TextOf(name)) : 0;
}

MV_EXPORT float GetFloatParamByIndex(void* handle, int32_t index) {
    mv::XInterface* editor = EditorOf(handle);
    return editor ? editor->GetFloatParamByIndex(index) : 0.0f;
}

MV_EXPORT float GetFloatParamByName(void* handle, const char* name) {
    mv::XInterface* editor = EditorOf(handle);
    return editor ? editor->GetFloatParamByName(TextOf(name)) : 0.0f;
}

// The setters report nothing back: without an editor the value is simply dropped.
MV_EXPORT void SetIntegerParamByIndex(void* handle, int32_t index, int32_t value) {
    if (mv::XInterface* editor = EditorOf(handle)) editor->SetIntegerParamByIndex(index, value);
}

// The forms by name build a string from the text on every call, which may allocate; the forms by
// index do not.
MV_EXPORT void SetIntegerParamByName(void* handle, const char* name, int32_t value) {
    if (mv::XInterface* editor = EditorOf(handle)) editor->SetIntegerParamByName(TextOf(name), value);
}

MV_EXPORT void SetFloatParamByIndex(void* handle, int32_t index, float value) {
    if (mv::XInterface* editor = EditorOf(handle)) editor->SetFloatParamByIndex(index, value);
}

MV_EXPORT void SetFloatParamByName(void* handle, const char* name, float value) {
    if (mv::XInterface* editor = EditorOf(handle)) editor->SetFloatParamByName(TextOf(name), value);
}

// The Que exports hand the value to the editor's own Que methods instead of its Set methods, with
// the same silent drop when there is no editor.
MV_EXPORT void QueIntegerParamByIndex(void* handle, int32_t index, int32_t value) {
    if (mv::XInterface* editor = EditorOf(handle)) editor->QueIntegerParamByIndex(index, value);
}

MV_EXPORT void QueIntegerParamByName(void* handle, const char* name, int32_t value) {
    if (mv::XInterface* editor = EditorOf(handle)) editor->QueIntegerParamByName(TextOf(name), value);
}

MV_EXPORT void QueFloatParamByIndex(void* handle, int32_t index, float value) {
    if (mv::XInterface* editor = EditorOf(handle)) editor->QueFloatParamByIndex(index, value);
}

MV_EXPORT void QueFloatParamByName(void* handle, const char* name, float value) {
    if (mv::XInterface* editor = EditorOf(handle)) editor->QueFloatParamByName(TextOf(name), value);
}

} // extern "C"
