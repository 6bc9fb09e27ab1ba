#pragma once
// A table set in an engine pool handed to the patch preparation, and part records prepared
// against it, for the tests of the preparation, the voice binding and the effect chain.
#include <gtest/gtest.h>

#include <cmath>
#include <cstring>
#include <memory>
#include <utility>

#include "common/CommonUnit.h"
#include "engine/dsp/effects/XChorus.h"
#include "engine/dsp/effects/XDelay.h"
#include "engine/dsp/effects/XEffects.h"
#include "engine/dsp/effects/XPhaser.h"
#include "engine/dsp/effects/XReverb.h"
#include "engine/dsp/memory/XGlobalMemory.h"
#include "engine/dsp/memory/XPoolWaveMemory.h"
#include "engine/dsp/prepare/PatchPrepare.h"
#include "engine/dsp/prepare/PrepareContext.h"
#include "engine/dsp/tables/XDspTables.h"
#include "engine/dsp/voice/DspRoutines.h"
#include "engine/dsp/voice/PartVoicing.h"
#include "engine/dsp/voice/VoiceEngine.h"
#include "engine/dsp/voice/XVoice.h"
#include "engine/patch/PatchInit.h"
#include "engine/patch/PatchServices.h"
#include "engine/patch/XWaveMemory.h"
#include "tests/engine/dsp/tables/DspTestUtil.h"
#include "tests/support/KeptEngineInstalls.h"

namespace mv::test {

// One table set for the whole test program (it takes a moment to build), in a pool like a 64-bit
// engine's, so every gather base is an offset from the pool's origin.
inline XDspTables& SharedTables() {
    static XGlobalMemory* pool = new XGlobalMemory(ProcessAddressSpace(), 256 * XGlobalMemory::kMiB);
    static XPoolWaveMemory* memory = new XPoolWaveMemory(*pool);
    static XDspTables* tables = [] {
        XDspTableSettings settings;
        settings.MaxWindow = 63; // enough levels for the tests, quick to build
        return new XDspTables(*memory, settings, DataPath("module/"));
    }();
    return *tables;
}

inline uint32_t SequenceRandom(uint32_t range) {
    static uint32_t n = 2463534242u;
    n ^= n << 13;
    n ^= n >> 17;
    n ^= n << 5;
    return range ? n % range : 0;
}

// Installs the preparation with the shared table set on empty routines and services; puts back
// what the process had after.
struct PrepareScope {
    explicit PrepareScope(bool tables = true) {
        InitNoteFrequencies();
        SetPatchRandom(SequenceRandom);
        ResetRoutines();
        ResetVoiceModules();
        InstallPatchServices({});
        InstallPatchLoadHooks({});
        SetPreparationTables(tables ? &SharedTables() : nullptr);
        InstallPatchPreparation();
        InstallEffects();
    }

private:
    mvtest::KeptPreparation kept_;
};

// A part record of its own engine cells and rates, initialised like a part's.
struct TestPart {
    struct Deleter {
        void operator()(XPatch* p) const { DeletePatchRecord(p); }
    };
    std::unique_ptr<XPatch, Deleter> record{NewPatchRecord()};
    XEngineRates rates{48000.0f, 24000.0f, 44100.0f, 44100.0f, 0};
    alignas(16) float zero[4] = {};
    alignas(16) float tempo[4] = {0.5f, 0.5f, 0.5f, 0.5f}; // 120 BPM
    float autoMod[128] = {};

    explicit TestPart(float sampleRate = 48000.0f, int partNumber = 1) {
        rates.SampleRate = sampleRate;
        rates.FrequencyLimit = sampleRate < 48000.0f ? 22050.0f : 24000.0f;
        record->PartIndex = partNumber - 1;
        SetupPatchRecord(*record, nullptr, XEngineCells{zero, autoMod, nullptr, &rates, tempo});
        InitPartPatch(XPartRouting{-1, 0}, *record, true);
        InitPartVoicing(*record, partNumber);
    }
    XPatch& operator*() { return *record; }
    XPatch* operator->() { return record.get(); }
    XPatch& p() { return *record; }
};

// A voice bound to a part (its lane buffers released with it).
struct TestVoice {
    std::unique_ptr<XVoice> voice = std::make_unique<XVoice>();
    explicit TestVoice(XPatch& owner) { InitVoice(*voice, &owner); }
    ~TestVoice() { ReleaseVoiceLaneBuffers(*voice); }
    XVoice& v() { return *voice; }
};

inline bool AllFinite(const float* values, size_t count) {
    for (size_t i = 0; i < count; ++i)
        if (!std::isfinite(values[i])) return false;
    return true;
}

} // namespace mv::test
