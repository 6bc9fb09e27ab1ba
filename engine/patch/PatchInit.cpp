/*
 * Takes patch records through their life: setup, reset to start values, scaling of envelope steps,
 * and release. A reset is layered: InitPartPatch calls InitPatchFromUser, which calls InitPatch
 * for the built-in values and then lays the user's start patch over them. The user's patch and the
 * defaults patch are shared by the whole process under one mutex and are freed when the last
 * holder lets go. Work on samples, effects and preparation goes through installed services and is
 * skipped where none is installed.
 */
#include "engine/patch/PatchInit.h"

#include <cstring>
#include <mutex>
#include <random>
#include <vector>

#include "engine/patch/ContourStore.h"
#include "engine/patch/IdSpaces.h"
#include "engine/patch/PatchDefaults.h"
#include "engine/patch/PatchServices.h"
#include "engine/patch/TuningTables.h"
#include "engine/patch/XWaveMemory.h"

namespace mv {
namespace {

constexpr std::string_view kDefaultAuthor = "Ostrobelkin";
// A flag bit above the 13 bits that hold the value itself: 5 is stored scaled as 0x2005 and comes
// back as 5.
constexpr int32_t kQuantizeScaled = 0x2000;
constexpr int32_t kQuantizeMask = 0x1FFF;

std::mutex randomMutex;
XPatchRandom patchRandom = nullptr;

uint32_t DefaultRandom(uint32_t range) {
    static std::mt19937 engine{std::random_device{}()};
    // The generator's state changes with each draw, so threads must take turns. A range of 0 gives
    // 0 instead of a division by zero.
    std::lock_guard lock(randomMutex);
    return range ? uint32_t(engine() % range) : 0;
}

// An installed source takes the place of the default one and is called without randomMutex, so any
// locking is its own task.
uint32_t DrawRandom(uint32_t range) {
    return patchRandom ? patchRandom(range) : DefaultRandom(range);
}

// Nulls the caller's pointer too, so a second call does no harm and later null tests hold.
void DeleteList(XStringList*& list) {
    delete list;
    list = nullptr;
}

void ReleaseLane(XPatch& p, int lane) {
    ClearText(p.SampleOscFile[lane]);
    ClearText(p.PartWavetables.Expression[lane]);
    ClearText(p.PartWavetables.SampleFile[lane]);
    if (auto release = Installed(PatchServices().ReleaseSample, PatchServiceNotes().ReleaseSample))
        release(p, lane);
    FreeWaveTableData(p.PartWavetables.Waves[lane]);
}

void ClearEditModNames(XPatch& p) {
    for (int r = 0; r < kEditModRows; ++r) {
        ClearText(p.EditModDest[r]);
        ClearText(p.EditModDest2[r]);
    }
    // With the names gone, targets resolved from them no longer count.
    p.EditTargetsResolved = 0;
}

// Scaled steps are sixteen times the plain ones: 2 becomes 32 and comes back as 2. The left shift
// runs on unsigned values, so a negative step is shifted without undefined behaviour.
void ScaleSteps(int32_t (&steps)[kStages][kLanes], bool up) {
    for (auto& stage : steps)
        for (int32_t& s : stage) s = up ? int32_t(uint32_t(s) << 4) : s >> 4;
}

void ScaleQuantize(int32_t (&q)[kLanes], bool up) {
    for (int32_t& x : q) x = up ? (x | kQuantizeScaled) : (x & kQuantizeMask);
}

// Setting the quantize flag twice changes nothing, but the steps shift each time: 1 becomes 16,
// then 256. Calls up and down must therefore alternate.
void ScaleAll(XPatch& p, bool up) {
    for (int g = 0; g < 2; ++g) {
        ScaleQuantize(p.OPEnvQuantize[g], up);
        ScaleSteps(p.OPEnvStep[g], up);
    }
    ScaleQuantize(p.EnvQuantize, up);
    ScaleQuantize(p.AuxEnvQuantize, up);
    ScaleQuantize(p.LagQuantize, up);
    ScaleSteps(p.EnvStep, up);
    ScaleSteps(p.AuxEnvStep, up);
}

// Guards the four variables below. While globalsRetained is above 0, a replaced user patch waits
// in retiredUserPatches, since an engine may still be copying from it.
std::mutex globalsMutex;
XPatch* userInitPatch = nullptr;
std::vector<XPatch*> retiredUserPatches;
XPatch* defaultsPatch = nullptr;
int globalsRetained = 0;

} // namespace

void SetPatchRandom(XPatchRandom random) {
    patchRandom = random;
}

XPatchRandom InstalledPatchRandom() {
    return patchRandom;
}

uint32_t DrawPatchRandom(uint32_t range) {
    return DrawRandom(range);
}

void SetupPatchRecord(XPatch& p, XSynthGlobals* globals, const XEngineCells& cells, XWaveMemory* memory) {
    p.Globals = globals;
    p.Cells = cells;
    p.Memory = memory;
    p.LastVoice = -1;
    p.LastVoiceCopy = -1;
    p.StagedLastVoice = -1;
    p.EditLock.store(1);
    if (!p.RandomizerList) p.RandomizerList = new XStringList;
    if (!p.SectionList) p.SectionList = new XStringList;
    // Built here, off the audio thread, whatever the part's own tuning: a voice's detunes read it
    // at its note's start.
    const float* defaultLookup = DefaultPitchLookup();
    // Set only where empty, so a repeated setup keeps a lookup the part already has.
    if (!p.PitchLookup) p.PitchLookup = const_cast<float*>(defaultLookup);
    p.StepValues = cells.ZeroVector ? cells.ZeroVector : FallbackCell();
    // The comb's noise generator, seeded per lane (a zero lane would stay zero).
    for (uint32_t& s : p.Voicing.CombNoise) s = DrawRandom(0xFFFFFFFFu) | 1u;
#define MV_FX_SIGNAL(first, count, link, cells) p.link = p.cells;
#define MV_FX_SIGNALS // the effects' signal cells, linked before any voice resolves its sources
#include "engine/patch/EffectFields.inc"
#undef MV_FX_SIGNAL
}

XWaveMemory& RecordMemory(const XPatch& p) {
    return p.Memory ? *p.Memory : ProcessHeapWaveMemory();
}

// Releases what the record owns but neither its contour buffers nor the record itself;
// DeletePatchRecord does that afterwards.
void FinalizePatch(XPatch& p) {
    ClearText(p.PatchFileName);
    ClearText(p.Author);
    if (auto release = Installed(PatchServices().ReleaseEffects, PatchServiceNotes().ReleaseEffects))
        release(p);
    DeleteList(p.RandomizerList);
    DeleteList(p.SectionList);
    DeleteList(p.TuningLines);
    for (int l = 0; l < kLanes; ++l) ReleaseLane(p, l);
    for (int g = 0; g < kGeneratorCount; ++g) {
        FreeWaveTableData(p.GeneratorWaves[g]);
        ClearText(p.GeneratorHarmonicsText[g]);
    }
    ClearEditModNames(p);
    for (int c = 0; c < kContourCount; ++c) {
        FreeWaveTableData(p.Contours.Waves[c]);
        ClearText(p.Contours.Waveform[c]);
        ClearText(p.Contours.Harmonics[c]);
    }
    FreePitchLookups(p);
}

// With a part, contours and lane waves are reset as well and the part's masks are used. Without
// one, the randomizer and section lists are deleted and not made again, and the masks become -1
// (all bits set) and 0.
void InitPatch(const XPartRouting* part, XPatch& p, bool resetRandomizer) {
    if (part) {
        ClearContours(p);
        for (int l = 0; l < kLanes; ++l) ReleaseLane(p, l);
        // A staged voice number is taken over once; -1 then marks that nothing is staged.
        if (p.StagedLastVoice >= 0) {
            p.LastVoice = p.StagedLastVoice;
            p.LastVoiceCopy = p.StagedLastVoice;
            p.StagedLastVoice = -1;
        }
        InitContours(p);
    } else {
        for (int l = 0; l < kLanes; ++l) ClearText(p.SampleOscFile[l]);
        DeleteList(p.RandomizerList);
        DeleteList(p.SectionList);
    }
    // A fresh patch has no tuning of its own.
    DeleteList(p.TuningLines);

    // SetSoundDefaults leaves out defaults of zero, so the range must be cleared first.
    std::memset(static_cast<void*>(&p), 0, kSoundParametersSize);
    SetSoundDefaults(p, part ? part->Main : -1, part ? part->Second : 0, DrawRandom);
    SetGeneratorAndWavetableDefaults(p);
    for (XOwnedText& t : p.GeneratorHarmonicsText) ClearText(t);
    p.DspSlots = DspSlotDefaults();
    p.StepValues = p.Cells.ZeroVector ? p.Cells.ZeroVector : FallbackCell();

    CopyNoteFrequencies(p.TuningTable);
    UseDefaultPitchLookup(p);

    ClearEditModNames(p);

    // Either list may be null here, as the branch without a part deletes both.
    if (resetRandomizer && p.RandomizerList) p.RandomizerList->clear();
    if (p.SectionList) p.SectionList->clear();
    SetText(p.Author, kDefaultAuthor);
}

void InitPatchFromUser(const XPartRouting* part, XPatch& p, bool resetRandomizer) {
    InitPatch(part, p, resetRandomizer);
    // If p is itself the user's patch there is nothing to copy, and memcpy must not get
    // overlapping ranges.
    if (const XPatch* u = UserInitPatch(); u && u != &p) {
        std::memcpy(static_cast<void*>(&p), static_cast<const void*>(u), kSoundParametersSize);
        // Texts are set one by one, so that each record owns its own copy.
        for (int l = 0; l < kLanes; ++l) SetText(p.SampleOscFile[l], u->SampleOscFile[l].View());
        for (int r = 0; r < kEditModRows; ++r) {
            SetText(p.EditModDest[r], u->EditModDest[r].View());
            SetText(p.EditModDest2[r], u->EditModDest2[r].View());
        }
        if (u->TuningLines && !u->TuningLines->empty()) {
            p.Center = u->Center;
            p.Octave = u->Octave;
            ApplyTuningLines(p, *u->TuningLines);
        }
    }
    // The copy above brought the user patch's masks along, so the part's own go in again.
    if (part) {
        for (int l = 0; l < kLanes; ++l) {
            p.MainMask[l] = part->Main;
            p.SecondMask[l] = part->Second;
        }
    }
}

void InitPartPatch(const XPartRouting& part, XPatch& p, bool resetRandomizer) {
    InitPatchFromUser(&part, p, resetRandomizer);
    p.PartNoteHigh = 127;
    p.PartVelHigh = 127;
    p.PartLevel = 1.0f;
    p.PartPan = 0.0f;
    for (int l = 0; l < kLanes; ++l) {
        p.LaneGain[l] = 1.0f;
        p.LaneValue[l] = 0.0f;
    }
    p.SideFilter = 0.25f;
    // Unrouted inputs point at zeros rather than null, so they can be read at any time.
    const float* zero = p.Cells.ZeroVector ? p.Cells.ZeroVector : FallbackCell();
    p.InputPointerA = zero;
    p.InputPointerB = zero;
    p.SideChainInput = zero;
    p.InputSelectorA = 0;
    p.InputSelectorB = 8;
    p.ExtLink = 0;
    p.AuxLink = 0;
    p.SideAmount = 0.0f;
    p.PartModAmount = 0.0f;
    p.ExtInputMix = 0.0f;
    p.PatchEQ = 0;
    p.RingWritePos = 0;
    p.RingReadPos = 0;
    for (int b = 0; b < 3; ++b) {
        p.EqualizerFrequency[b] = 0.0f;
        p.EqualizerWidth[b] = 0.0f;
        p.EqualizerGain[b] = 0.0f;
    }
}

void ScaleEnvelopeSteps(XPatch& p) {
    ScaleAll(p, true);
    if (auto prepare = Installed(PatchServices().PreparePatch, PatchServiceNotes().PreparePatch)) prepare(p);
}

// Only for scaled steps: a plain step of 1 would become 0.
void UnscaleEnvelopeSteps(XPatch& p) {
    ScaleAll(p, false);
}

void PreparePatchOnce(XPatch& p) {
    // Wave data in generator 0 is the sign of a prepared patch; without this test a second call
    // would scale the steps again.
    if (!p.GeneratorWaves[0].Data) ScaleEnvelopeSteps(p);
}

XPatch* NewPatchRecord() {
    return new XPatch();
}

void DeletePatchRecord(XPatch* p) {
    if (!p) return;
    FinalizePatch(*p);
    FreeContourBuffers(*p);
    delete p;
}

// The pointer is used after the lock is gone, which holds only while the caller's engine retains
// the globals.
XPatch* UserInitPatch() {
    std::lock_guard lock(globalsMutex);
    return userInitPatch;
}

std::string_view DefaultAuthor() {
    return kDefaultAuthor;
}

// Takes ownership of patch; null leaves no user patch. Setting the same record again does not
// retire it.
void SetUserInitPatch(XPatch* patch) {
    std::vector<XPatch*> old;
    {
        std::lock_guard lock(globalsMutex);
        if (userInitPatch && userInitPatch != patch) retiredUserPatches.push_back(userInitPatch);
        userInitPatch = patch;
        // Without an engine nobody can be copying from the records: free them now.
        if (globalsRetained == 0) old.swap(retiredUserPatches);
    }
    // Deleted after the lock is released, so the release services never run with globalsMutex
    // held.
    for (XPatch* r : old) DeletePatchRecord(r);
}

XPatch& DefaultsPatch() {
    std::lock_guard lock(globalsMutex);
    if (!defaultsPatch) {
        defaultsPatch = NewPatchRecord();
        // InitPatchFromUser would not do here: it locks globalsMutex through UserInitPatch, and
        // this thread already holds it.
        InitPatch(nullptr, *defaultsPatch, false);
    }
    return *defaultsPatch;
}

void RetainGlobalPatches() {
    std::lock_guard lock(globalsMutex);
    ++globalsRetained;
}

// Of two holders the first call only lowers the count from 2 to 1; the second reaches 0 and frees
// everything. The globals are nulled under the lock, so a later DefaultsPatch builds a new record.
void FreeGlobalPatches() {
    XPatch* user = nullptr;
    XPatch* defaults = nullptr;
    std::vector<XPatch*> retired;
    {
        std::lock_guard lock(globalsMutex);
        if (globalsRetained > 0) --globalsRetained;
        if (globalsRetained > 0) return;
        user = userInitPatch;
        defaults = defaultsPatch;
        userInitPatch = nullptr;
        defaultsPatch = nullptr;
        retired.swap(retiredUserPatches);
    }
    DeletePatchRecord(user);
    DeletePatchRecord(defaults);
    for (XPatch* r : retired) DeletePatchRecord(r);
}

} // namespace mv
