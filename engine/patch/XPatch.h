#pragma once
// XPatch: the record of one timbral part. Every sound parameter the patch files store, the
// part's contours, generators and part wavetables, its links and its part settings.
//
// The record is a plain standard-layout struct, allocated zeroed and 16-byte aligned; an
// all-zero record is a valid, empty one (null texts and lists, no blocks). Four-lane arrays are
// 16-byte aligned, so the lane of a float at byte offset o inside a lane array is
// ((o & 15) >> 2) + 1. Code that addresses fields by position takes the positions from the
// fields (offsetof), never from fixed numbers.
//
// SoundParameters, the range from the start up to and including Category, holds no pointers:
// it is what a patch initialisation clears and what the user's init patch copies, and it is
// laid out the same in 32- and 64-bit builds.
#include <atomic>
#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#include "engine/patch/XDspSlots.h"
#include "engine/patch/XEngineRates.h"
#include "engine/patch/XPartRender.h"
#include "engine/patch/XPartVoicing.h"
#include "engine/patch/XPatchDerived.h"
#include "engine/patch/XSampleSlots.h"
#include "engine/patch/XWaveTable.h"

namespace mv {

struct XSynthGlobals;
struct XVoice;
class XWaveMemory;
struct XSample;
class XDelay;
class XReverb;

inline constexpr int kLanes = 4;
inline constexpr int kStages = 11;       // stage 10 is engine-only
inline constexpr int kTuningNotes = 137; // notes 0..136
inline constexpr int kContourCount = 100;
inline constexpr int kGeneratorCount = 4;
inline constexpr int kPartWavetableCount = 4;
inline constexpr int32_t kPartWavetableFirstId = 512; // the wave ids of the part wavetables
inline constexpr int kWaveRefCount = 128;
inline constexpr int kEditModRows = 16;
inline constexpr int kControlEventCapacity = 1024;
inline constexpr int kFxModDestCount = 217;
inline constexpr int kMaxPartVoices = 128;

// An owned text inside a zero-allocated record: null means empty.
struct XOwnedText {
    char* Chars;

    std::string_view View() const { return Chars ? std::string_view(Chars) : std::string_view(); }
    bool Empty() const { return !Chars || !*Chars; }
};
void SetText(XOwnedText& text, std::string_view value);
void ClearText(XOwnedText& text);

using XStringList = std::vector<std::string>;

// Cells of the engine record that a part reads or points at. The engine hands them to the part
// at set-up so that the patch model needs no knowledge of the engine record's layout, and so
// that every engine's parts resolve into that engine's own cells.
struct XEngineCells {
    const float* ZeroVector;   // four zero floats
    float* AutoMod;            // the 128 automation values
    float* PartOutput;         // this part's four-float output cell
    const XEngineRates* Rates; // null: the defaults (44.1 kHz)
    // The tempo vector: whole notes per second in four lanes, written by the audio thread at
    // every block (read it atomically). Null: 125 BPM.
    const float* Tempo = nullptr;
    // The engine's sample cache; null for a record of no engine (no sample plays).
    XSampleCache* Samples = nullptr;
};

// The effect modulation cells, addressed by effect destination id (cell 0 is the dummy that
// ids without a cell write into).
struct XFxModCells {
    float FXModDummy;
#define MV_FX_CELL(id, field, name) float field;
#include "engine/patch/XFxModCells.inc"
#undef MV_FX_CELL
};

// Contours: 100 drawn single-cycle shapes per part.
struct XContours {
    int32_t Bits[kContourCount];      // log2 of the point count, 1..13
    int32_t MinWindow[kContourCount]; // lowest band-limit level
    int32_t MaxWindow[kContourCount]; // highest band-limit level
    int32_t Bandlimit[kContourCount]; // 0: the wave is the raw points
    int32_t Built[kContourCount];     // the wave matches the points
    XWaveTable Waves[kContourCount];
    PXTable Data[kContourCount];        // 16-byte aligned points
    void* Blocks[kContourCount];        // the allocations behind Data
    XOwnedText Waveform[kContourCount]; // the expressions the points and the spectrum came from
    XOwnedText Harmonics[kContourCount];
};

// The part's four wavetables, assembled from other waves or a sample.
struct XPartWavetables {
    int32_t Count[kPartWavetableCount];
    int32_t Bits[kPartWavetableCount];
    int32_t Size[kPartWavetableCount]; // 2^Bits
    int32_t MinWindow[kPartWavetableCount];
    int32_t MaxWindow[kPartWavetableCount];
    int32_t Bandlimit[kPartWavetableCount];
    int32_t Normalize[kPartWavetableCount];
    int32_t Synthetize[kPartWavetableCount];
    int32_t Source[kPartWavetableCount];
    int32_t WaveRefs[kPartWavetableCount][kWaveRefCount];
    XWaveTable Waves[kPartWavetableCount];
    int32_t Rebuild[kPartWavetableCount];
    XOwnedText Expression[kPartWavetableCount];
    XOwnedText SampleFile[kPartWavetableCount];
};

// What a control thread builds for the part's next preparation while the part plays: generator,
// contour and part wavetable waves and the comb's lines (PreparedAside.h). The renderer swaps them
// in before the block that prepares; what they replace waits in the same slot until that thread
// frees it. The editor's drain keeps the builder and the renderer apart.
enum XAsideState : int32_t { kAsideEmpty = 0, kAsideReady = 1, kAsideReplaced = 2 };
struct XAsideWave {
    XWaveTable Wave;
    uint64_t Key; // what it was built from, hashed
    int32_t State;
    void* PointBlock; // a contour's new point block (its Data with PointData)
    float* PointData;
};
struct XAsideLine {
    float* Line;
    void* Block;
    int32_t Floats;
    int32_t State;
};
struct XPreparedAside {
    XAsideWave Generators[kGeneratorCount];
    XAsideWave Contours[kContourCount];
    XAsideWave Wavetables[kPartWavetableCount];
    XAsideLine Comb[kMaxPartVoices][kLanes];
};

#define MV_T_F float
#define MV_T_I int32_t
#define MV_T_D int32_t
#define MV_LANE(K, n) alignas(16) MV_T_##K n[kLanes];
#define MV_STAGES(K, n) alignas(16) MV_T_##K n[kStages][kLanes];
#define MV_ROWS(K, n, r) alignas(16) MV_T_##K n[r][kLanes];
#define MV_BANK(K, n, key) alignas(16) MV_T_##K n[8][kLanes];
#define MV_OPS(K, n, n2) alignas(16) MV_T_##K n[2][kLanes];
#define MV_OPSTAGES(K, n) alignas(16) MV_T_##K n[2][kStages][kLanes];
#define MV_PAIR(K, n) alignas(16) MV_T_##K n[4];
#define MV_PAIRLR(K, n) alignas(16) MV_T_##K n[4];
#define MV_SINGLE(K, n) MV_T_##K n;
#define MV_VALUES(K, n, c) alignas((c) % 4 == 0 ? 16 : 4) MV_T_##K n[c];
#define MV_EQUAL(K, n, c) alignas(16) MV_T_##K n[c];
#define MV_TABLE(K, n, c) alignas(16) MV_T_##K n[c];
#define MV_TABLE2(K, n, a, b) alignas(16) MV_T_##K n[a][b];
#define MV_LOCAL(K, n, c) alignas(16) MV_T_##K n[c];
#define MV_LOCALLANE(K, n) alignas(16) MV_T_##K n[kLanes];

struct alignas(16) XPatch {
    // ---- SoundParameters ----------------------------------------------------------------
#include "engine/patch/XPatchSound.inc"
    // ---- end of SoundParameters (Category is its last field) ----------------------------

    // Sound state that holds addresses: reset by the initialisation, never copied or stored.
    XDspSlots DspSlots;
    XVoicePlan VoicePlan; // what of DspSlots the voices call
    XPatchDerived Derived;
    const float* StepValues; // the current step's four values, or the engine's zero vector
    // The pitch lookup the voices read: DefaultPitchLookup or one of the part's own two blocks.
    // A retune builds into the block not in use and then publishes it, so a reader never sees
    // a half-built table and no block is freed before the record is finalised.
    float* PitchLookup;
    float* OwnPitchLookup[2];
    void* OwnPitchLookupBlocks[2];
    XOwnedText SampleOscFile[kLanes];
    XSampleSlots SampleSlots;
    XOwnedText EditModDest[kEditModRows]; // names of the editor parameters the rows drive
    XOwnedText EditModDest2[kEditModRows];
    int32_t EditTargetsResolved;

    // ControlEventQueue: what host threads, the embedding interface and the part's MIDI
    // handlers queue for the editor; several producers, one drain (ControlEventQueue.h). A zeroed
    // record holds an empty queue.
    uint32_t ControlEventTail;    // producers claim here
    uint32_t ControlEventHead;    // the drain reads here
    uint32_t ControlEventDropped; // entries a full queue refused
    uint32_t ControlEventLaps[kControlEventCapacity];
    int32_t ControlEventCodes[kControlEventCapacity];
    int32_t ControlEventValues[kControlEventCapacity]; // integers or float bits

    XFxModCells FxMod;

    // ---- PatchLinks -----------------------------------------------------------------------
    XSynthGlobals* Globals;
    XEngineCells Cells;
    // The memory the record's own blocks come from and go back to (contour points, contour and
    // generator waves, part wavetables): its engine's; null for a record of no engine.
    XWaveMemory* Memory;
#define MV_FX_OBJECTS_FRONT
#include "engine/patch/EffectFields.inc"
    XDelay* Delay;
#define MV_FX_OBJECTS
#include "engine/patch/EffectFields.inc"
    XReverb* Reverb;
    // The LFO sweep the delay and the reverb read; null: none.
    const XFxSweep* FxSweep;
#define MV_FX_LINKS
#include "engine/patch/EffectFields.inc"
#define MV_FX_LINKS_BACK
#include "engine/patch/EffectFields.inc"
    XStringList* RandomizerList;
    XStringList* SectionList;
    XStringList* TuningLines; // null when the part was never tuned
    int32_t PartIndex;        // 0-based

    // ---- PartSettings and EngineState ---------------------------------------------------
    int32_t LastVoice;       // index of the part's last voice, -1 when none
    int32_t LastVoiceCopy;   // -1 when none
    int32_t StagedLastVoice; // a voice count staged for the next initialisation, -1 when none
    int32_t MaxVoices;
    int32_t Undersample; // 0..3: the sample rate divided by 1..4
    std::atomic<int32_t> EditLock;
    int32_t RingWritePos;
    int32_t RingReadPos;
    void* RingBlocks[2]; // the engine's ring buffers (first part of an engine)
    XOwnedText PatchFileName;
    XOwnedText Author;
    int32_t BoundVoiceCount;
    XVoice* BoundVoices[kMaxPartVoices];
    // Multi-mode part settings
    int32_t PartNoteLow;
    int32_t PartNoteHigh;
    int32_t PartVelLow;
    int32_t PartVelHigh;
    int32_t PartTranspose;
    float PartLevel;
    float PartTune;
    float PartPan;         // the part's pan offset: every lane pans at AmplifierPan + PartPan
    int32_t PartSideChain; // part-level source ids
    int32_t PartModSource;
    int32_t InputSelectorA; // host input pair: 0, 8, 16, 24, above 24 none
    int32_t InputSelectorB;
    int32_t ExtLink;
    int32_t AuxLink;
    int32_t InputSourceA; // internal input sources 0..18
    int32_t InputSourceB;
    const float* InputPointerA;
    const float* InputPointerB;
    const float* SideChainInput; // the cell the side-chain setting selects
    float SideAmount;
    float PartModAmount;
    float SideFilter;
    float SideSmooth;
    float ExtInputMix;
    alignas(16) float LaneGain[kLanes];
    alignas(16) float LaneValue[kLanes];
    float EqualizerFrequency[3];
    float EqualizerWidth[3];
    float EqualizerGain[3];
    int32_t PatchEQ;
    // Render cells the voices read as sources
    alignas(16) float InputVector[kLanes]; // the part's input cells
    alignas(16) float Noise[kLanes];       // this frame's part noise per lane
    float VoiceScale[2];                   // about 1/n and n, n = sounding voices (at least 1)
    int32_t SoundingVoices;
    XPartRender Render;
    XPartVoicing Voicing;

    // ---- Generators, contours, part wavetables ------------------------------------------
    XWaveTable GeneratorWaves[kGeneratorCount];
    int32_t GeneratorBits[kGeneratorCount]; // log2 size of the synthesised wave: 8..11
    int32_t GeneratorNormalize[kGeneratorCount];
    XOwnedText GeneratorHarmonicsText[kGeneratorCount];
    int32_t EditedContour;
    XContours Contours;
    XPartWavetables PartWavetables;
    XPreparedAside Aside;
};

#undef MV_T_F
#undef MV_T_I
#undef MV_T_D
#undef MV_LANE
#undef MV_STAGES
#undef MV_ROWS
#undef MV_BANK
#undef MV_OPS
#undef MV_OPSTAGES
#undef MV_PAIR
#undef MV_PAIRLR
#undef MV_SINGLE
#undef MV_VALUES
#undef MV_EQUAL
#undef MV_TABLE
#undef MV_TABLE2
#undef MV_LOCAL
#undef MV_LOCALLANE

// The byte size of SoundParameters.
inline constexpr size_t kSoundParametersSize = offsetof(XPatch, Category) + sizeof(int32_t);

static_assert(std::is_standard_layout_v<XPatch>);
static_assert(alignof(XPatch) == 16);
static_assert(offsetof(XPatch, RenderScratch) == 0);
static_assert(kSoundParametersSize <= offsetof(XPatch, DspSlots));

// The lane (1..4) of a float at a byte position inside a lane array of the record.
constexpr int LaneOfOffset(size_t offset) {
    return int((offset & 15) >> 2) + 1;
}

// Fields of the record addressed by position: a float or int32 cell at a byte offset.
inline float* PatchFloatAt(XPatch& p, size_t offset) {
    return reinterpret_cast<float*>(reinterpret_cast<std::byte*>(&p) + offset);
}
inline int32_t* PatchIntAt(XPatch& p, size_t offset) {
    return reinterpret_cast<int32_t*>(reinterpret_cast<std::byte*>(&p) + offset);
}

} // namespace mv
