// Records that cross the VST 2 interface besides the effect record: events, time info, editor
// rectangle, pin properties and speaker arrangements.
#pragma once

#include <cstddef>
#include <cstdint>

namespace vst {

enum EventType : int32_t {
    kVstMidiType = 1,
    kVstSysExType = 6,
};

// Common head of every event; the concrete record is chosen by type.
struct VstEvent {
    int32_t type;
    int32_t byteSize; // size of the record minus the first two fields
    int32_t deltaFrames;
    int32_t flags;
    char data[16];
};

enum MidiEventFlags : int32_t {
    kVstMidiEventIsRealtime = 1 << 0,
};

struct VstMidiEvent {
    int32_t type; // kVstMidiType
    int32_t byteSize;
    int32_t deltaFrames;
    int32_t flags;
    int32_t noteLength;
    int32_t noteOffset;
    char midiData[4]; // status, two data bytes, a zero byte
    char detune;
    char noteOffVelocity;
    char reserved1;
    char reserved2;
};

struct VstMidiSysexEvent {
    int32_t type; // kVstSysExType
    int32_t byteSize;
    int32_t deltaFrames;
    int32_t flags;
    int32_t dumpBytes;
    intptr_t resvd1;
    char* sysexDump;
    intptr_t resvd2;
};

// A block's events; the array really has numEvents entries.
struct VstEvents {
    int32_t numEvents;
    intptr_t reserved;
    VstEvent* events[2];
};

// Entry i of a block's events. The record declares two entries and really has numEvents, so the
// list is read through a plain pointer rather than the declared array.
inline VstEvent* eventAt(const VstEvents* events, int32_t i) {
    auto* list = reinterpret_cast<VstEvent* const*>(reinterpret_cast<const char*>(events) +
                                                    offsetof(VstEvents, events));
    return list[i];
}

static_assert(sizeof(VstEvent) == 32);
static_assert(sizeof(VstMidiEvent) == 32);

enum TimeInfoFlags : int32_t {
    kVstTransportChanged = 1,
    kVstTransportPlaying = 1 << 1,
    kVstTransportCycleActive = 1 << 2,
    kVstTransportRecording = 1 << 3,
    kVstAutomationWriting = 1 << 6,
    kVstAutomationReading = 1 << 7,
    kVstNanosValid = 1 << 8,
    kVstPpqPosValid = 1 << 9,
    kVstTempoValid = 1 << 10,
    kVstBarsValid = 1 << 11,
    kVstCyclePosValid = 1 << 12,
    kVstTimeSigValid = 1 << 13,
    kVstSmpteValid = 1 << 14,
    kVstClockValid = 1 << 15,
};

struct VstTimeInfo {
    double samplePos;
    double sampleRate;
    double nanoSeconds;
    double ppqPos;
    double tempo;
    double barStartPos;
    double cycleStartPos;
    double cycleEndPos;
    int32_t timeSigNumerator;
    int32_t timeSigDenominator;
    int32_t smpteOffset;
    int32_t smpteFrameRate;
    int32_t samplesToNextClock;
    int32_t flags;
};

static_assert(sizeof(VstTimeInfo) == 88);

struct ERect {
    int16_t top;
    int16_t left;
    int16_t bottom;
    int16_t right;
};

enum PinPropertiesFlags : int32_t {
    kVstPinIsActive = 1 << 0,
    kVstPinIsStereo = 1 << 1,
    kVstPinUseSpeaker = 1 << 2,
};

struct VstPinProperties {
    char label[64]; // kVstMaxLabelLen
    int32_t flags;
    int32_t arrangementType;
    char shortLabel[8]; // kVstMaxShortLabelLen
    char future[48];
};

static_assert(sizeof(VstPinProperties) == 128);

enum SpeakerArrangementType : int32_t {
    kSpeakerArrUserDefined = -2,
    kSpeakerArrEmpty = -1,
    kSpeakerArrMono = 0,
    kSpeakerArrStereo = 1,
    kSpeakerArrStereoSurround = 2,
    kSpeakerArrStereoCenter = 3,
    kSpeakerArrStereoSide = 4,
    kSpeakerArrStereoCLfe = 5,
    kSpeakerArr30Cine = 6,
    kSpeakerArr30Music = 7,
    kSpeakerArr31Cine = 8,
    kSpeakerArr31Music = 9,
    kSpeakerArr40Cine = 10,
    kSpeakerArr40Music = 11,
    kSpeakerArr41Cine = 12,
    kSpeakerArr41Music = 13,
    kSpeakerArr50 = 14,
    kSpeakerArr51 = 15,
};

enum SpeakerType : int32_t {
    kSpeakerUndefined = 0x7fffffff,
    kSpeakerM = 0,
    kSpeakerL = 1,
    kSpeakerR = 2,
    kSpeakerC = 3,
    kSpeakerLfe = 4,
    kSpeakerLs = 5,
    kSpeakerRs = 6,
};

struct VstSpeakerProperties {
    float azimuth;
    float elevation;
    float radius;
    float reserved;
    char name[64]; // kVstMaxNameLen
    int32_t type;
    char future[28];
};

static_assert(sizeof(VstSpeakerProperties) == 112);

// The interface declares room for 8 speakers; the record really has numChannels of them, so a
// plug-in with more channels keeps a longer record (SpeakerArrangementOf<N>) and hands out its address.
template <int N>
struct SpeakerArrangementOf {
    int32_t type;
    int32_t numChannels;
    VstSpeakerProperties speakers[N];
};

using VstSpeakerArrangement = SpeakerArrangementOf<8>;

static_assert(offsetof(VstSpeakerArrangement, speakers) == 8);

} // namespace vst
