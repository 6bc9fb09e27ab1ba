// The VST 2 binary interface: the effect record, the entry points, opcode numbers, flags and text sizes.
// Written from the published layout; shared by the plug-in side and the host side.
#pragma once

#include <cstddef>
#include <cstdint>

#if defined(_WIN32) && !defined(_WIN64)
// 32-bit Windows has several calling conventions, and host and plug-in must agree on one or the
// stack is corrupted. Elsewhere the platform's default is used.
#define VST_CALL __cdecl
#else
#define VST_CALL
#endif

namespace vst {

// Declared ahead because the function types below take an AEffect pointer while the record itself
// holds members of those types.
struct AEffect;

using HostCallback = intptr_t(VST_CALL*)(AEffect* effect, int32_t opcode, int32_t index, intptr_t value,
                                         void* ptr, float opt);
using DispatcherProc = intptr_t(VST_CALL*)(AEffect* effect, int32_t opcode, int32_t index, intptr_t value,
                                           void* ptr, float opt);
using ProcessProc = void(VST_CALL*)(AEffect* effect, float** inputs, float** outputs, int32_t sampleFrames);
using ProcessDoubleProc = void(VST_CALL*)(AEffect* effect, double** inputs, double** outputs,
                                          int32_t sampleFrames);
using SetParameterProc = void(VST_CALL*)(AEffect* effect, int32_t index, float value);
using GetParameterProc = float(VST_CALL*)(AEffect* effect, int32_t index);
// The plug-in's entry (exported as "VSTPluginMain" and, by older hosts' habit, "main").
using PluginEntryProc = AEffect*(VST_CALL*)(HostCallback host);

// Packs four characters with the first in the highest byte. Each goes through uint8_t so that a
// negative char cannot spread its sign over the other bytes, and the shifts are done unsigned.
constexpr int32_t fourCC(char a, char b, char c, char d) {
    return static_cast<int32_t>((static_cast<uint32_t>(static_cast<uint8_t>(a)) << 24) |
                                (static_cast<uint32_t>(static_cast<uint8_t>(b)) << 16) |
                                (static_cast<uint32_t>(static_cast<uint8_t>(c)) << 8) |
                                static_cast<uint32_t>(static_cast<uint8_t>(d)));
}

// 'V', 's', 't', 'P' are 0x56, 0x73, 0x74 and 0x50, giving 0x56737450.
constexpr int32_t kEffectMagic = fourCC('V', 's', 't', 'P');
// Version 2.4, written as a four-digit number.
constexpr int32_t kVstVersion = 2400;

// Shared in memory between separately built host and plug-in, so the order, types and padding of
// the fields are a contract: nothing may be inserted, removed or reordered. The functions are
// plain pointers that receive the record as their first argument.
struct AEffect {
    int32_t magic;
    DispatcherProc dispatcher;
    ProcessProc process; // accumulating process of version 1; unused by current hosts
    SetParameterProc setParameter;
    GetParameterProc getParameter;
    int32_t numPrograms;
    int32_t numParams;
    int32_t numInputs;
    int32_t numOutputs;
    // A combination of EffectFlags bits.
    int32_t flags;
    intptr_t resvd1; // the host's own field
    intptr_t resvd2;
    // The plug-in's latency in sample frames, which a host uses to line up its output with other
    // tracks.
    int32_t initialDelay;
    int32_t realQualities;
    int32_t offQualities;
    float ioRatio;
    // The callbacks are plain functions, so this pointer is their way from the record back to the
    // plug-in's own instance.
    void* object; // the plug-in's object
    void* user;
    int32_t uniqueID;
    int32_t version;
    // Overwrites the output buffers, whereas process adds to what they already hold.
    ProcessProc processReplacing;
    // Meant to be called only when effFlagsCanDoubleReplacing is set.
    ProcessDoubleProc processDoubleReplacing;
    // Reserved bytes that count towards the fixed size checked below.
    char future[56];
};

#if UINTPTR_MAX == 0xFFFFFFFFFFFFFFFFu
// With 8-byte pointers, four bytes of padding follow magic and four more follow flags: 136 bytes
// up to and including processDoubleReplacing, plus the 56 reserved ones, make 192.
static_assert(sizeof(AEffect) == 192, "AEffect layout");
#else
// With 4-byte pointers there is no padding: 88 bytes of fields plus 56 make 144.
static_assert(sizeof(AEffect) == 144, "AEffect layout");
#endif
// The size checks would not notice fields that merely changed places; this one pins the order of
// these two.
static_assert(offsetof(AEffect, processReplacing) > offsetof(AEffect, version));

// AEffect::flags
enum EffectFlags : int32_t {
    // Each flag is a single bit, so they combine with |; the gaps between them belong to the
    // interface and are not free for other uses.
    effFlagsHasEditor = 1 << 0,
    effFlagsCanReplacing = 1 << 4,
    // The plug-in saves its state as an opaque block through effGetChunk and effSetChunk, instead
    // of the host storing parameter values one by one.
    effFlagsProgramChunks = 1 << 5,
    effFlagsIsSynth = 1 << 8,
    effFlagsNoSoundInStop = 1 << 9,
    effFlagsCanDoubleReplacing = 1 << 12,
};

// Host -> plug-in dispatcher opcodes.
enum EffectOpcode : int32_t {
    // The numbers cross the binary boundary and must not change. What index, value, ptr and opt
    // carry depends on the opcode.
    effOpen = 0,
    effClose = 1,
    effSetProgram = 2,
    effGetProgram = 3,
    effSetProgramName = 4,
    effGetProgramName = 5,
    effGetParamLabel = 6,
    effGetParamDisplay = 7,
    effGetParamName = 8,
    effGetVu = 9,
    // The rate arrives in opt, while effSetBlockSize passes its size in value.
    effSetSampleRate = 10,
    effSetBlockSize = 11,
    // A value of 1 switches processing on and 0 switches it off.
    effMainsChanged = 12,
    // ptr is an ERect**: the plug-in stores a pointer to its own rectangle there, so the rectangle
    // has to outlive the call.
    effEditGetRect = 13,
    effEditOpen = 14,
    effEditClose = 15,
    effEditDraw = 16,
    effEditMouse = 17,
    effEditKey = 18,
    effEditIdle = 19,
    effEditTop = 20,
    effEditSleep = 21,
    effIdentify = 22,
    // The plug-in puts the address of its data into ptr and returns the size in bytes, so it has
    // to keep that memory alive after returning.
    effGetChunk = 23,
    effSetChunk = 24,
    effProcessEvents = 25,
    effCanBeAutomated = 26,
    effString2Parameter = 27,
    effGetNumProgramCategories = 28,
    effGetProgramNameIndexed = 29,
    effCopyProgram = 30,
    effConnectInput = 31,
    effConnectOutput = 32,
    effGetInputProperties = 33,
    effGetOutputProperties = 34,
    effGetPlugCategory = 35,
    effGetCurrentPosition = 36,
    effGetDestinationBuffer = 37,
    effOfflineNotify = 38,
    effOfflinePrepare = 39,
    effOfflineRun = 40,
    effProcessVarIo = 41,
    effSetSpeakerArrangement = 42,
    effSetBlockSizeAndSampleRate = 43,
    effSetBypass = 44,
    effGetEffectName = 45,
    effGetErrorText = 46,
    effGetVendorString = 47,
    effGetProductString = 48,
    effGetVendorVersion = 49,
    effVendorSpecific = 50,
    // ptr names a feature as text; 1 means yes, -1 no and 0 unknown.
    effCanDo = 51,
    effGetTailSize = 52,
    effIdle = 53,
    effGetIcon = 54,
    effSetViewPosition = 55,
    effGetParameterProperties = 56,
    effKeysRequired = 57,
    effGetVstVersion = 58,
    effEditKeyDown = 59,
    effEditKeyUp = 60,
    effSetEditKnobMode = 61,
    effGetMidiProgramName = 62,
    effGetCurrentMidiProgram = 63,
    effGetMidiProgramCategory = 64,
    effHasMidiProgramsChanged = 65,
    effGetMidiKeyName = 66,
    effBeginSetProgram = 67,
    effEndSetProgram = 68,
    effGetSpeakerArrangement = 69,
    effShellGetNextPlugin = 70,
    effStartProcess = 71,
    effStopProcess = 72,
    effSetTotalSampleToProcess = 73,
    effSetPanLaw = 74,
    effBeginLoadBank = 75,
    effBeginLoadProgram = 76,
    effSetProcessPrecision = 77,
    effGetNumMidiInputChannels = 78,
    effGetNumMidiOutputChannels = 79,
};

// Plug-in -> host callback opcodes.
enum HostOpcode : int32_t {
    // index is the parameter and opt its new value.
    audioMasterAutomate = 0,
    audioMasterVersion = 1,
    audioMasterCurrentId = 2,
    audioMasterIdle = 3,
    audioMasterPinConnected = 4,
    // The number 5 is left out on purpose of the numbering: each later opcode keeps its explicit
    // value.
    audioMasterWantMidi = 6,
    audioMasterGetTime = 7,
    audioMasterProcessEvents = 8,
    audioMasterSetTime = 9,
    audioMasterTempoAt = 10,
    audioMasterGetNumAutomatableParameters = 11,
    audioMasterGetParameterQuantization = 12,
    audioMasterIOChanged = 13,
    audioMasterNeedIdle = 14,
    // The width goes in index and the height in value.
    audioMasterSizeWindow = 15,
    audioMasterGetSampleRate = 16,
    audioMasterGetBlockSize = 17,
    audioMasterGetInputLatency = 18,
    audioMasterGetOutputLatency = 19,
    audioMasterGetPreviousPlug = 20,
    audioMasterGetNextPlug = 21,
    audioMasterWillReplaceOrAccumulate = 22,
    audioMasterGetCurrentProcessLevel = 23,
    audioMasterGetAutomationState = 24,
    audioMasterOfflineStart = 25,
    audioMasterOfflineRead = 26,
    audioMasterOfflineWrite = 27,
    audioMasterOfflineGetCurrentPass = 28,
    audioMasterOfflineGetCurrentMetaPass = 29,
    audioMasterSetOutputSampleRate = 30,
    audioMasterGetOutputSpeakerArrangement = 31,
    audioMasterGetVendorString = 32,
    audioMasterGetProductString = 33,
    audioMasterGetVendorVersion = 34,
    audioMasterVendorSpecific = 35,
    audioMasterSetIcon = 36,
    audioMasterCanDo = 37,
    audioMasterGetLanguage = 38,
    audioMasterOpenWindow = 39,
    audioMasterCloseWindow = 40,
    audioMasterGetDirectory = 41,
    audioMasterUpdateDisplay = 42,
    // Paired with audioMasterEndEdit around a user's gesture, so the host can record the changes
    // in between as one edit.
    audioMasterBeginEdit = 43,
    audioMasterEndEdit = 44,
    audioMasterOpenFileSelector = 45,
    audioMasterCloseFileSelector = 46,
    audioMasterEditFile = 47,
    audioMasterGetChunkFile = 48,
    audioMasterGetInputSpeakerArrangement = 49,
};

// Answers to effGetPlugCategory.
enum PlugCategory : int32_t {
    kPlugCategUnknown = 0,
    kPlugCategEffect = 1,
    kPlugCategSynth = 2,
    kPlugCategAnalysis = 3,
    kPlugCategMastering = 4,
    kPlugCategSpacializer = 5,
    kPlugCategRoomFx = 6,
    kPlugSurroundFx = 7,
    kPlugCategRestoration = 8,
    kPlugCategOfflineProcess = 9,
    kPlugCategShell = 10,
    kPlugCategGenerator = 11,
};

// Answers to audioMasterGetCurrentProcessLevel.
enum ProcessLevel : int32_t {
    kVstProcessLevelUnknown = 0,
    kVstProcessLevelUser = 1,
    kVstProcessLevelRealtime = 2,
    kVstProcessLevelPrefetch = 3,
    kVstProcessLevelOffline = 4,
};

// Buffer sizes (including the terminating zero) that the interface names for the texts it passes.
enum TextSize : int32_t {
    // The terminating zero is counted, so 24 leaves room for 23 characters.
    kVstMaxProgNameLen = 24,
    kVstMaxParamStrLen = 8,
    kVstMaxVendorStrLen = 64,
    kVstMaxProductStrLen = 64,
    kVstMaxEffectNameLen = 32,
    kVstMaxNameLen = 64,
    kVstMaxLabelLen = 64,
    kVstMaxShortLabelLen = 8,
    kVstMaxCategLabelLen = 24,
    kVstMaxFileNameLen = 100,
};

// The parameter texts' nominal 8 bytes hold no useful name; hosts in practice give at least 32,
// so that is what our plug-ins write and what our hosts must provide at the least.
constexpr size_t kParamTextCapacity = 32;

} // namespace vst
