#pragma once
// The engine settings that fix the render core's shape while it is built, as values: the plug-in
// surface reads them from the settings file (engine/plugin/EngineSettingsFile.h), holds each to what
// works and logs what it held; a program that runs the core on its own hands them directly. The
// defaults are those of a missing settings file.
#include <cstdint>
#include <optional>
#include <string>

namespace mv {

struct CoreSettings {
    // [Engine]
    double RealSampleBase = 44100.0;
    double OversampleBase = 44100.0;
    bool ClearOutput = true;
    bool SpeakerArrangement = true;
    bool SkipHostProbe = false; // "BASIC": never ask whether the host is the own one
    bool DawThreading = false;  // the multi mode in a foreign host
    int32_t EmbeddedOutputs = 10;
    bool AudioThreadRendersEngine1 = true; // "Multithreading" = 1
    int32_t Queue = -1;                    // ring frames; negative: a multiple of the block size
    int32_t Latency = -1;                  // -1: the ring's length, 0: none
    int32_t Priority = 2;
    int32_t Cpu[4] = {}; // the worker engines' affinity masks
    int32_t PrecisionTimer = 1;
    int32_t MaxWindow = 1023;
    int32_t DefaultSave = 0;
    int32_t Optimizer = 1;
    float OutputGate = 5e-07f;
    bool LegacyQFM = false;
    int32_t BaseNote = 69;
    double BasePitch = 440.0;
    // The engine's pool in MiB in the single-engine mode ("DAWMemory") and in the multi mode
    // ("Memory"); 0: the build's default.
    int64_t SinglePoolMiB = 0;
    int64_t MultiPoolMiB = 0;
    // [Editor]: absent, the own host's answer decides.
    std::optional<bool> Performance;
    // [MIDI]
    bool ProgramChange = false;
    int32_t DeltaFrames = 1;
    int32_t MidiQueue = 2048;
    // [Boot]
    std::string BootMessage;
    int32_t BootTimer = 2560;
};

} // namespace mv
