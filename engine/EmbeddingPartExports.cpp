// The embedding interface's part exports: a part's patch file name, load, save and
// initialisation, its sample slots and wavetables, and which part the editor shows. Parts are
// 1-based; a part outside the engine's parts, or a slot outside 1..4, is ignored. All but PartFile
// and PartSave need the editor object, as the editor's own commands would.
//
// Threads: the embedding program's GUI thread. A failure is shown (or given to the error sink)
// and never thrown into the calling program, which need not be C++.
#include "engine/EmbeddingHandle.h"
#include "engine/core/ToolkitServices.h"
#include "engine/core/XSynthesizer.h"

#include "engine/gui/XInterface.h"

#include <cstdint>
#include <exception>

namespace {

using mv::EditorOf;
using mv::EngineOf;
using mv::TextOf;

template <class Operation>
void guarded(Operation&& operation) {
    try {
        operation();
    } catch (const std::exception& e) {
        mv::ShowError(e.what());
    } catch (...) {
        mv::ShowError("Unknown exception");
    }
}

// The engine when it has its editor object, else null.
mv::XSynthesizer* editedEngine(void* handle) {
    mv::XSynthesizer* synth = EngineOf(handle);
    return synth && synth->Interface ? synth : nullptr;
}

} // namespace

extern "C" {

MV_EXPORT void PartEdit(void* handle, int32_t part) {
    mv::XSynthesizer* synth = editedEngine(handle);
    if (synth == nullptr || part < 1 || part > synth->PartCount) return;
    guarded([&] {
        synth->Interface->ShownPart = part;
        synth->Interface->update();
    });
}

MV_EXPORT void PartFile(void* handle, int32_t part, const char* fileName) {
    if (mv::XSynthesizer* synth = EngineOf(handle))
        guarded([&] { synth->SetPartFileName(part, TextOf(fileName)); });
}

MV_EXPORT void PartInit(void* handle, int32_t part) {
    if (mv::XSynthesizer* synth = editedEngine(handle)) guarded([&] { synth->InitPart(part); });
}

MV_EXPORT void PartLoad(void* handle, int32_t part, const char* fileName) {
    if (mv::XSynthesizer* synth = editedEngine(handle))
        guarded([&] { synth->LoadPart(part, TextOf(fileName)); });
}

MV_EXPORT void PartSave(void* handle, int32_t part, const char* fileName) {
    if (mv::XSynthesizer* synth = EngineOf(handle)) guarded([&] { synth->SavePart(part, TextOf(fileName)); });
}

MV_EXPORT void PartSample(void* handle, int32_t part, int32_t slot, const char* fileName) {
    if (mv::XSynthesizer* synth = editedEngine(handle))
        guarded([&] { synth->SetPartSample(part, slot, TextOf(fileName)); });
}

MV_EXPORT void PartUpdate(void* handle, int32_t part, int32_t what, int32_t flag) {
    if (mv::XSynthesizer* synth = editedEngine(handle))
        guarded([&] { synth->UpdatePart(part, what, flag != 0); });
}

} // extern "C"
