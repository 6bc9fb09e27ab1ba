#pragma once
// One part record and a few voices bound to it, with module routines and routine slots that
// record their calls in order; the process's modules, routines and services come back after.
#include <gtest/gtest.h>

#include <cstring>
#include <memory>
#include <string>
#include <vector>

#include "common/CommonUnit.h"
#include "engine/dsp/voice/PartVoicing.h"
#include "engine/dsp/voice/VoiceEngine.h"
#include "engine/dsp/voice/XVoice.h"
#include "engine/patch/PatchInit.h"
#include "engine/patch/PatchServices.h"
#include "tests/support/KeptEngineInstalls.h"

namespace mvtest {

// The names of the routines called, in order (tests only; allocation is fine here).
inline std::vector<std::string>& Trace() {
    static std::vector<std::string> trace;
    return trace;
}

// A routine that records its name; one instantiation per name.
template <const char* Name>
void Traced(mv::XVoice*, mv::XPatch*, mv::XSynthGlobals*) {
    Trace().push_back(Name);
}

inline int TraceCount(const std::string& name) {
    int n = 0;
    for (const std::string& s : Trace()) n += s == name;
    return n;
}

class VoiceRig {
public:
    explicit VoiceRig(int voices = 2) {
        mv::InitNoteFrequencies();
        mv::InstallPatchServices({});
        mv::ResetVoiceModules();
        Trace().clear();
        patch_ = mv::NewPatchRecord();
        mv::SetupPatchRecord(*patch_, nullptr, mv::XEngineCells{nullptr, nullptr, nullptr, nullptr, nullptr});
        mv::InitPartPatch(mv::XPartRouting{-1, 0}, *patch_, true);
        mv::InitPartVoicing(*patch_, 1);
        for (int i = 0; i < voices; ++i) {
            voices_.push_back(std::make_unique<mv::XVoice>());
            mv::InitVoice(*voices_.back(), patch_);
        }
    }
    ~VoiceRig() {
        for (auto& v : voices_) mv::ReleaseVoiceLaneBuffers(*v);
        mv::DeletePatchRecord(patch_);
    }
    mv::XPatch& patch() { return *patch_; }
    // A note-on whose amplifier envelope, had it run, would hold the key.
    // The voice plan is built from the routines the test installed by then.
    void start(int note, int velocity = 100, int i = 0) {
        mv::BuildVoicePlan(*patch_);
        mv::VoiceNoteOn(voice(i), note, velocity);
        mv::SetVoiceState(voice(i), 0);
    }
    mv::XVoice& voice(int i = 0) { return *voices_[size_t(i)]; }

private:
    KeptVoiceInstalls kept_; // first: put back after the record and voices are gone
    mv::XPatch* patch_;
    std::vector<std::unique_ptr<mv::XVoice>> voices_;
};

} // namespace mvtest
