#pragma once
// The rows the Osc/Main and Osc/Aux pages give their oscillators alike, written once with the
// twin's prefix A (nothing or Aux) on the fields and on the hooks that differ between the twins.
// The including page supplies F, H and the row builders.

// The pitch row under the waveform.
#define MV_OSC_TWIN_SEMITONE_ROW(A)                                                                          \
    Rounded("Semitone", F(A##OscSemitone))                                                                   \
        .Range(-48, 48)                                                                                      \
        .Limits(-120, 120)                                                                                   \
        .Strong()                                                                                            \
        .Main()                                                                                              \
        .OnChange(H::A##OscPitchChanged)

// The run from Detune to DriftShape: pitch, phase, pulse width, sync, range, drift and the
// super oscillator's settings in their alternate and extra views.
#define MV_OSC_TWIN_ROWS(A)                                                                                  \
    Slider("Detune", F(A##OscDetune)).Range(-1, 1).Tapered(10).Sym().Main().OnChange(H::A##OscPitchChanged), \
        Combo("SyncMaster", F(A##OscSyncMaster), XOptionList::SyncMaster, kShared | kTilde)                  \
            .AltOnly()                                                                                       \
            .OnChange(H::A##SyncMasterChanged),                                                              \
        Slider("SuperFilter", F(A##SuperOscFilter))                                                          \
            .Range(0, 2)                                                                                     \
            .Limits(0, 128)                                                                                  \
            .Def(1)                                                                                          \
            .Extra()                                                                                         \
            .OnChange(H::SuperFilterChanged),                                                                \
        Slider("FixedFreq", F(A##OscFixedFreq))                                                              \
            .Range(0, 12543.854)                                                                             \
            .Limits(-24000, 24000)                                                                           \
            .Tapered(10, 30)                                                                                 \
            .Fmt(kHz)                                                                                        \
            .Main()                                                                                          \
            .OnChange(H::A##FixedFreqChanged),                                                               \
        Integer("SuperSaws", F(A##SuperOscSaws))                                                             \
            .Range(1, 16)                                                                                    \
            .Limits(0, 16)                                                                                   \
            .Def(1)                                                                                          \
            .Alt()                                                                                           \
            .OnChange(H::A##SuperOscChanged),                                                                \
        Slider("StartPhase", F(A##OscStartPhase))                                                            \
            .Range(-0.0000001, 1)                                                                            \
            .Main()                                                                                          \
            .OnValueHook(H::ClampStartPhase),                                                                \
        Slider("SuperTune", F(A##SuperOscTune)).Range(0, 1).Limits(-8, 8).Def(0.8).Alt(),                    \
        Slider("PulseWidth", F(A##OscPW)).Range(-1, 1).Strong().Main(),                                      \
        Slider("SuperLevel", F(A##SuperOscLevel))                                                            \
            .Range(0, 1)                                                                                     \
            .Limits(-8, 8)                                                                                   \
            .Def(0.5)                                                                                        \
            .Alt()                                                                                           \
            .OnChange(H::A##SuperOscChanged),                                                                \
        Slider("SyncOsc", F(A##OscSync)).Range(0, 1).Limits(0, 8).Def(1).Strong().Main(),                    \
        Combo("SuperType", F(A##SuperOscType), XOptionList::SuperType, kShared)                              \
            .Def(259)                                                                                        \
            .Alt()                                                                                           \
            .OnChange(H::A##SuperShapeChanged),                                                              \
        Slider("OscRange", F(A##OscRange))                                                                   \
            .Range(0, 12543.854)                                                                             \
            .Limits(-8, 24000)                                                                               \
            .Def(12543.854)                                                                                  \
            .Tapered(1, 30)                                                                                  \
            .Fmt(kHz)                                                                                        \
            .Main()                                                                                          \
            .OnChange(H::A##OscRangeChanged),                                                                \
        Combo("SuperShape", F(A##SuperOscShape), XOptionList::SuperShape, kShared)                           \
            .Alt()                                                                                           \
            .OnChange(H::A##SuperShapeChanged),                                                              \
        Slider("Drift", F(A##OscDrift)).Range(0, 0.1).Limits(0, 1).Def(0.001).Main(),                        \
        Slider("SuperCross", F(A##SuperOscCross)).Range(0, 1).Limits(-8, 8).AltOnly(),                       \
        Combo("SuperSpread", F(A##SuperOscSpread), XOptionList::SuperShape, kShared)                         \
            .Extra()                                                                                         \
            .OnChange(H::A##SuperShapeChanged),                                                              \
        Slider("Tracking", F(A##OscTracking))                                                                \
            .Range(-1, 1)                                                                                    \
            .Limits(-2, 2)                                                                                   \
            .Main()                                                                                          \
            .OnChange(H::A##OscPitchChanged),                                                                \
        Slider("Skew", F(A##OscSkew)).Range(0, 1).Limits(-8, 8).AltOnly(),                                   \
        Slider("ThermShape", F(A##OscThermalShape)).Range(0, 1).Def(1).Extra(),                              \
        Rounded("Center", F(A##OscCenter)).Range(0, 127).Def(60).Main().OnChange(H::A##OscCenterChanged),    \
        Slider("Ratio", F(A##OscRatio))                                                                      \
            .Range(0, 8)                                                                                     \
            .Limits(0, 32)                                                                                   \
            .Def(1)                                                                                          \
            .Tapered(6)                                                                                      \
            .AltOnly()                                                                                       \
            .OnChange(H::A##OscCenterChanged),                                                               \
        Slider("DriftShape", F(A##OscDriftShape)).Range(0, 1).Def(0.99999).Tapered(25).Extra()
