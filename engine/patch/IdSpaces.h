#pragma once
// The id spaces through which patches name audio-rate inputs (SignalSourceId), modulation
// sources (ModSourceId) and destinations (ModDestId, SyncModDestId, FXModDestId), and the
// resolution of an id into the float it names.
//
// The tables hold positions, never addresses: a cell lies in the voice record, in the part
// record, in the automation values of the part's own engine or is the unity cell. So the tables
// can be shared by every engine of a process while each engine resolves into its own records.
// Every id resolves: ids without a field read the fallback cell (zeros) or write a dummy.
#include <cstdint>
#include <string>

#include "engine/patch/XPatch.h"

namespace mv {

inline constexpr int32_t kConstantId = 0xFFFF; // reads 1.0 in both source spaces
inline constexpr int32_t kSignalIdLast = 640;
inline constexpr int32_t kModSourceIdLast = 640;
inline constexpr int32_t kModSourceUnity = 512;
inline constexpr int32_t kSignalUnity = 640;
inline constexpr int32_t kExtraAFirst = 7000;
inline constexpr int32_t kExtraACount = 128;
inline constexpr int32_t kExtraBFirst = 8000;
inline constexpr int32_t kExtraBCount = 512;
inline constexpr int32_t kModDestIdLast = 1799;
inline constexpr int32_t kFxInModDest = 1499; // ModDestId 1499 + k is FXModDestId k
inline constexpr int32_t kSyncModDestIdLast = 116;
inline constexpr int32_t kDirectModTargets = 27;
inline constexpr int32_t kAutoModFirst = 313; // ModSourceId of the first automation value
inline constexpr int32_t kAutoModCount = 128;
// Voice blocks a bound source reading which changes how the voice renders: the LFO groups (worked
// out only while read) and the generators' and kernel's states (left unrendered in lanes a note
// does not sound only while no control-rate source reads them).
inline constexpr int kWatchedBlocks = 3;
// The blocks an audio-rate input marks: the stages that read those inputs never run beside the
// run that leaves lanes unrendered, so their default bindings to the generators' outputs do not
// count.
inline constexpr int32_t kWatchedBySignals = 0b011;

// The four floats (1, 0, 0, 0) that constant sources read, and four zeros for every source id
// without a field. Both are only ever read.
const float* UnityCell();
const float* FallbackCell();

// Where the voice engine keeps each voice-relative cell: byte positions inside its voice
// record, 0 for none. The voice engine fills this once from its record's fields.
struct XVoiceLayout {
    int32_t Signal[129];    // SignalSourceId 1..128 (47..50 are the part's input cells)
    int32_t ModSource[513]; // ModSourceId 1..512 (automation values and 512 are not voice cells)
    int32_t ExtraA[kExtraACount];
    int32_t ExtraB[kExtraBCount];
    int32_t Dest[1500];    // ModDestId 1..1499
    int32_t SyncDest[117]; // SyncModDestId 1..116
    int32_t DirectMod[kDirectModTargets + 1];
    int32_t Pressure;  // the voice's own poly-pressure cell
    int32_t DummyDest; // the cell destinations without a field write into
    // Lane arrays of the current phase increments that sync masters name.
    int32_t OscIncrement;
    int32_t SuperOscIncrement;
    int32_t AuxOscIncrement;
    int32_t AuxSuperOscIncrement;
    int32_t OpIncrement[2]; // operators 1..4 and 5..8
    // A source resolved into watched block k (bytes First..End - 1) sets bit k of the voice's
    // mark word at ReadMarks (0: no word, nothing is marked).
    struct XWatchedBlock {
        int32_t First, End;
    } Watched[kWatchedBlocks];
    int32_t ReadMarks;
};

enum class XCellBase : uint8_t { None, Voice, Part, AutoMod, Unity };

struct XIdCell {
    XCellBase Base;
    int32_t Offset; // bytes in the voice or part record; index of the automation value
};

class ParameterOffsetTables {
public:
    // Fills every table from the voice layout and the fields of the part record.
    void Build(const XVoiceLayout& voice);

    // Sources are read; destinations are written.
    const float* ResolveSignalSource(XVoice* voice, XPatch& patch, int32_t id) const;
    const float* ResolveModSource(XVoice* voice, XPatch& patch, int32_t id) const;
    // Id 0 reads the unity cell (a shape source of 1.0), any other id as ResolveModSource.
    const float* ResolveOptionalModSource(XVoice* voice, XPatch& patch, int32_t id) const;
    float* ResolveModDest(XVoice* voice, XPatch& patch, int32_t id) const;
    float* ResolveSyncModDest(XVoice* voice, int32_t id) const;
    // The position inside the voice record of direct-modulation target 1..27, else 0.
    int32_t DirectModTargetOffset(int32_t target) const;
    // Marks the watched block that holds cell, if any, as read by the voice (of the blocks in
    // `blocks`, bit k for block k).
    void NoteVoiceRead(XVoice* voice, const void* cell, int32_t blocks = ~0) const;
    // The current phase increment of the oscillator a SyncMaster value names.
    const float* SyncMasterAddress(XVoice* voice, const XPatch& patch, int32_t master) const;

    const XIdCell& SignalCell(int32_t id) const { return signal_[id]; }       // 1..640
    const XIdCell& ModSourceCell(int32_t id) const { return modSource_[id]; } // 1..640
    const XIdCell& ModDestCell(int32_t id) const { return dest_[id]; }        // 1..1799
    const XVoiceLayout& Voice() const { return voice_; }

private:
    const float* ResolveSource(const XIdCell* table, int32_t last, int32_t specialShift, XVoice* voice,
                               XPatch& patch, int32_t id) const;

    XVoiceLayout voice_{};
    XIdCell signal_[kSignalIdLast + 1]{};
    XIdCell modSource_[kModSourceIdLast + 1]{};
    XIdCell dest_[kModDestIdLast + 1]{};
};

// The process-wide tables, built once (by the first engine) from the voice engine's layout.
const ParameterOffsetTables& BuildParameterOffsetTables(const XVoiceLayout& voice);

// Part-level resolution (no voice).
float* ResolveFXModDest(XPatch& patch, int32_t id);
// The FX modulation matrix's sources: touch pad, part controllers, automation values.
const float* ResolvePartModSource(XPatch& patch, int32_t id);
// The multi mode's ModSource and SideChain selectors: controller n (1..259) or automation.
const float* ResolvePartController(XPatch& patch, int32_t id);
// The byte position of FX destination k (1..217) in the part record, 0 for other ids.
int32_t FXModDestOffset(int32_t id);

// The constant stored with each SyncMod lane for its source id.
float SyncModSourceBias(int32_t id);

// Names as the editor lists them; empty for ids that name nothing.
std::string SignalSourceName(int32_t id);
std::string ModSourceName(int32_t id);
std::string ModDestName(int32_t id);
std::string SyncModDestName(int32_t id);
std::string FXModDestName(int32_t id);

} // namespace mv
