// The embedding interface's part exports: a part's patch file name, load, save and
// initialisation, its sample slots and wavetables, and which part the editor shows. Parts are
// 1-based; a part outside the engine's parts, or a slot outside 1..4, is ignored. All but PartFile
// and PartSave need the editor object, as the editor's own commands would.
//
// Threads: the embedding program's GUI thread. A failure is shown (or given to the error sink)
// and never thrown into the calling program, which need not be C++; it and every refusal are a
// line of the engine log.
#include "engine/EmbeddingHandle.h"
#include "engine/core/XPlugin.h"
#include "engine/plugin/ToolkitServices.h"
#include "engine/plugin/XSynthesizer.h"

#include "gui/XInterface.h"

#include <cstdint>
#include <exception>
#include <string>

namespace {

using mv::EngineOf;
using mv::TextOf;

// A refused call is one line of the engine log: a program may show its user nothing.
void refuse(const char* function, const std::string& reason) {
    mv::AppendToLog(std::string(function) + ": " + reason + "; nothing was done\r\n");
}

template <class Operation>
void guarded(Operation&& operation) {
    try {
        operation();
    } catch (const std::exception& e) {
        mv::ShowAndLogError(e.what());
    } catch (...) {
        mv::ShowAndLogError("Unknown exception");
    }
}

// The engine a part function works on, or null: a null handle does nothing, as documented; a
// stale handle, a missing editor object (when needed) or a part outside the engine's parts is
// refused with its line.
mv::XSynthesizer* partEngine(void* handle, const char* function, int32_t part, bool needsEditor) {
    if (handle == nullptr) return nullptr;
    mv::XSynthesizer* synth = EngineOf(handle);
    if (synth == nullptr) {
        refuse(function, "the handle is not a live engine");
        return nullptr;
    }
    if (needsEditor && synth->Interface == nullptr) {
        refuse(function, "the engine has no editor object");
        return nullptr;
    }
    if (part < 1 || part > synth->PartCount) {
        refuse(function,
               "part " + std::to_string(part) + " is not one of 1.." + std::to_string(synth->PartCount));
        return nullptr;
    }
    return synth;
}

} // namespace

extern "C" {

MV_EXPORT void PartEdit(void* handle, int32_t part) {
    mv::XSynthesizer* synth = partEngine(handle, "PartEdit", part, true);
    if (synth == nullptr) return;
    guarded([&] {
        synth->Interface->ShownPart = part;
        synth->Interface->update();
    });
}

MV_EXPORT void PartFile(void* handle, int32_t part, const char* fileName) {
    if (mv::XSynthesizer* synth = partEngine(handle, "PartFile", part, false))
        guarded([&] { synth->SetPartFileName(part, TextOf(fileName)); });
}

MV_EXPORT void PartInit(void* handle, int32_t part) {
    if (mv::XSynthesizer* synth = partEngine(handle, "PartInit", part, true))
        guarded([&] { synth->InitPart(part); });
}

MV_EXPORT void PartLoad(void* handle, int32_t part, const char* fileName) {
    if (mv::XSynthesizer* synth = partEngine(handle, "PartLoad", part, true))
        guarded([&] { synth->LoadPart(part, TextOf(fileName)); });
}

MV_EXPORT void PartSave(void* handle, int32_t part, const char* fileName) {
    if (mv::XSynthesizer* synth = partEngine(handle, "PartSave", part, false))
        guarded([&] { synth->SavePart(part, TextOf(fileName)); });
}

MV_EXPORT void PartSample(void* handle, int32_t part, int32_t slot, const char* fileName) {
    mv::XSynthesizer* synth = partEngine(handle, "PartSample", part, true);
    if (synth == nullptr) return;
    if (slot < 1 || slot > 4) {
        refuse("PartSample", "slot " + std::to_string(slot) + " is not one of 1..4");
        return;
    }
    guarded([&] { synth->SetPartSample(part, slot, TextOf(fileName)); });
}

MV_EXPORT void PartUpdate(void* handle, int32_t part, int32_t what, int32_t flag) {
    mv::XSynthesizer* synth = partEngine(handle, "PartUpdate", part, true);
    if (synth == nullptr) return;
    if (what != 1) {
        refuse("PartUpdate", "what " + std::to_string(what) + " is not 1 (the part's wavetables)");
        return;
    }
    guarded([&] { synth->UpdatePart(part, what, flag != 0); });
}

} // extern "C"
