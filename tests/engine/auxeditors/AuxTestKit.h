#pragma once
// A part record and a recording stand-in for the sound editor, for the auxiliary editors' models.
#include <memory>
#include <string>

#include "common/CommonUnit.h"
#include "engine/auxeditors/AuxPartAccess.h"
#include "engine/patch/PatchInit.h"

namespace mvtest {

struct PatchDeleter {
    void operator()(mv::XPatch* p) const { mv::DeletePatchRecord(p); }
};
using PatchPtr = std::unique_ptr<mv::XPatch, PatchDeleter>;

inline PatchPtr NewPart() {
    mv::InitNoteFrequencies();
    PatchPtr p{mv::NewPatchRecord()};
    mv::SetupPatchRecord(*p, nullptr, {});
    mv::InitPartPatch({-1, 0}, *p, true);
    return p;
}

struct RecordingPart : mv::IAuxPartAccess {
    int Modified = 0, Retuned = 0;
    bool Performance = false;
    void MarkModified() override { ++Modified; }
    void TuningChanged() override { ++Retuned; }
    bool PerformanceMode() const override { return Performance; }
    std::string PartLabel() const override { return "MV-1"; }
};

} // namespace mvtest
