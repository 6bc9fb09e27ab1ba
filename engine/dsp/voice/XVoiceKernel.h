#pragma once
// The voice kernel's blocks of the voice record: the ring modulator, the morph bank, the aux and
// main filters, the comb, the vocoder, the driver, shaper, compressor and amplifier, and the
// audio-rate modulation signals the kernel computes once per step.
//
// Every group is four lanes (lane n is module instance n). "Mod" fields are modulation inputs:
// the matrices write them through the destination ids, the kernel and the filter control add them
// to the patch key of the same name (the key's effective value) and never write them. Signals the
// id tables name are XSignal: the four lanes followed by a copy of lane 1.
#include <cstdint>

namespace mv {

struct alignas(16) XSignal {
    float Lanes[4];
    float Lane1;
};

inline constexpr int kMorphBankCount = 8;

struct alignas(16) XRingModBlock {
    alignas(16) float Level1Mod[4];
    alignas(16) float Level2Mod[4];
    alignas(16) float Extra1[4]; // "RingMod1Extra1" ..
    alignas(16) float Extra2[4];
    XSignal Output; // "RingMod1" ..
};

// The morph filter bank: up to eight biquads per lane, coefficients interpolated per control tick
// between two designs.
struct alignas(16) XMorphBankBlock {
    alignas(16) float Position[4]; // "Morph1Bank" ..: the global position input per lane
    XSignal Output;                // "Morph1Bank" ..: the bank's result
    // Per bank (index bank - 1), four lanes each.
    alignas(16) float BankPosition[kMorphBankCount][4]; // "Morph1Filter1" ..
    alignas(16) float InputMod[kMorphBankCount][4];
    alignas(16) float ChainMod[kMorphBankCount][4];
    alignas(16) float OutputMod[kMorphBankCount][4];
    alignas(16) float W1[kMorphBankCount][4]; // previous input
    alignas(16) float W2[kMorphBankCount][4]; // the input before it
    alignas(16) float Stored[kMorphBankCount][4];
    alignas(16) float Y1c[kMorphBankCount][4]; // the limited output of the previous step
    alignas(16) float B0[kMorphBankCount][4];
    alignas(16) float B1[kMorphBankCount][4];
    alignas(16) float B2[kMorphBankCount][4];
    alignas(16) float A1[kMorphBankCount][4];
    alignas(16) float A2[kMorphBankCount][4];
    // The negated limiter of the control tick: the editor stores the patch's cell while notes
    // sound, so the control stage copies it once per tick for the steps to read plainly.
    alignas(16) float NegLimit[4];
};

// Key tracking of a filter: the ratio the cutoff follows and the tracking value k with its two
// halves (the "~FilterA1Track", "~FilterA1TrackLow", "~FilterA1TrackHigh" sources).
struct alignas(16) XFilterTracking {
    alignas(16) float Ratio[4];
    alignas(16) float Value[4];
    alignas(16) float Low[4];
    alignas(16) float High[4];
};

// Filter A: two cascadable sections of the kernel's model.
struct alignas(16) XAuxFilterBlock {
    alignas(16) float Step[4]; // g of this step
    alignas(16) float Base[4]; // g from the control stage ("FilterA1Base" ..)
    alignas(16) float Reso[4];
    // Reso times each section's resonance key (the keys the editor stores while notes sound),
    // taken once per control tick.
    alignas(16) float Reso12[4];
    alignas(16) float Reso24[4];
    alignas(16) float Band12[4]; // section states s1, s2 and model X's output y
    alignas(16) float Low12[4];
    alignas(16) float Out12[4];
    alignas(16) float Band24[4];
    alignas(16) float Low24[4];
    alignas(16) float Out24[4];
    XFilterTracking Track;
    alignas(16) float CutoffMod[4];
    alignas(16) float ResoMod[4];
    alignas(16) float GainMod[4];
    alignas(16) float Level12Mod[4];
    alignas(16) float Level24Mod[4];
    alignas(16) float FMLevelMod[4];
    alignas(16) float Feedback12Mod[4];
    alignas(16) float Feedback24Mod[4];
    alignas(16) float RoutingMod[4];
    alignas(16) float DistanceMod[4];
    alignas(16) float SideLevelMod[4];
    alignas(16) float ChainMod[4];
    alignas(16) float MixMod[4];
    alignas(16) float FMExtra[4];
    // The nine mix inputs: Low, High, Band, then the 12 dB and the 24 dB ones.
    alignas(16) float MixKeyMod[9][4];
    // The section mixes the control stage sums: lo12, hi12, bp12, lo24, hi24, bp24.
    alignas(16) float Mix[6][4];
    XSignal Output; // "FilterA1" ..
};

// Filter B: the ladder in every lane and the diode ladder in lanes 1 and 2.
struct alignas(16) XMainFilterBlock {
    alignas(16) float Step[4];
    alignas(16) float Base[4];       // "FilterB1Base" ..
    alignas(16) float LadderGain[4]; // k = 40/9 x the resonance
    // The ladder's divisions for g = LadderTermsStep, taken at the control tick: 1/(1+g),
    // g/(1+g) and 1/(1 + k G^4). A step whose g differs (filter FM, a matrix writing Base at
    // audio rate) takes its own.
    alignas(16) float LadderTermsStep[4];
    alignas(16) float LadderG1[4];
    alignas(16) float LadderG[4];
    alignas(16) float LadderY4Gain[4];
    alignas(16) float S1[4];
    alignas(16) float S2[4];
    alignas(16) float S3[4];
    alignas(16) float S4[4];
    alignas(16) float Q[4]; // the resonance path's state
    // The normalisation's sign mask of the control tick (the editor stores the patch's cell
    // while notes sound).
    alignas(16) int32_t NormalizeMask[4];
    XFilterTracking Track;
    alignas(16) float CutoffMod[4];
    alignas(16) float ResoMod[4];
    alignas(16) float GainMod[4];
    alignas(16) float QompensateMod[4];
    alignas(16) float LevelMod[4];
    alignas(16) float AuxInputMod[4]; // "FilterB1InputA1" ..
    alignas(16) float FMLevelMod[4];
    alignas(16) float FeedbackMod[4];
    alignas(16) float NormalizeMod[4];
    alignas(16) float SideLevelMod[4];
    alignas(16) float PoleMod[5][4];
    alignas(16) float ChainMod[4];
    alignas(16) float MixMod[4];
    alignas(16) float FMExtra[4];
    XSignal Output; // "FilterB1" ..
    // The diode ladder, lanes 1 and 2 in double precision.
    alignas(16) double W[2];
    alignas(16) double Z1[2];
    alignas(16) double Z2[2];
    alignas(16) double Z3[2];
    alignas(16) double Z4[2];
    alignas(16) float DiodeBase[4];
    alignas(16) float DiodeOutputGain[4];
    alignas(16) float DiodeGain[4]; // kd = 13 x the resonance
    alignas(16) float DiodeQ[4];
    alignas(16) float RoutingMod[4]; // "DiodeB1Routing", "DiodeB2Routing" (lanes 1, 2)
    alignas(16) float DistanceMod[4];
    alignas(16) float CrossMod[4];
};

// The comb of each lane: key tracking, its modulation inputs, the delay the control stage sets,
// the damping and interpolation states and the write position in the lane's delay line (the
// lines themselves are the voice's lane buffers). Comb1Mix .. and the two filters' comb inputs
// are the kernel's to read.
struct alignas(16) XCombBlock {
    XFilterTracking Track;                 // "~Comb1Track", "~Comb1TrackLow", "~Comb1TrackHigh" ..
    alignas(16) float FrequencyMod[4];     // "Comb1Frequency" ..
    alignas(16) float FeedbackMod[4];      // "Comb1Feedback" ..
    alignas(16) float FMLevelMod[4];       // "Comb1FMLevel" ..
    alignas(16) float GainMod[4];          // "Comb1Gain" ..
    alignas(16) float SideLevelMod[4];     // "Comb1SideLevel" ..
    alignas(16) float DampMod[4];          // "Comb1Damp" ..
    alignas(16) float LevelMod[4];         // "Comb1Level" ..
    alignas(16) float Delay[4];            // in samples ("Comb1Base" ..)
    alignas(16) float Damp[4];             // the damping low-pass state
    alignas(16) float FeedbackGain[4];     // effective CombFeedback of the control tick
    alignas(16) float Interp[4];           // the interpolator's output yi
    alignas(16) float MixMod[4];           // "Comb1Mix" ..
    alignas(16) float AuxFilterCombMod[4]; // "FilterA1Comb1" ..
    alignas(16) float FilterCombMod[4];    // "FilterB1Comb1" ..
    alignas(16) float AuxFilterMod[4];     // "Comb1FilterA1" ..: the comb's input from filter A
    alignas(16) float FilterMod[4];        // "Comb1FilterB1" ..: the comb's input from filter B
    alignas(16) float ChainMod[4];         // "Comb1Chain" ..
    XSignal Output;                        // "Comb1" ..
    alignas(16) float FMExtra[4];          // "Comb1FMExtra" ..
    alignas(16) int32_t WritePos[4];       // byte offset into each lane's line
};

// The channel vocoder: lanes 3 and 4 modulate lanes 1 and 2. Slot s of every array holds band 2s
// of channels 1 and 2, then band 2s + 1 of both; the two channels share the band's coefficients.
inline constexpr int kVocoderBandSlots = 16;
struct alignas(16) XVocoderBlock {
    // The coefficients of this control tick, morphed between the band and the morph layout:
    // modulator b0, b1, b2, a1, a2, then the carrier's.
    alignas(16) float Coeff[10][kVocoderBandSlots][4];
    alignas(16) float Follower[4]; // the envelope followers' coefficient
    // States: modulator i1, i2, o1, o2, the envelope, then the carrier's i1, i2, o1, o2.
    alignas(16) float State[9][kVocoderBandSlots][4];
};

// Driver, shaper, compressor, amplifier and the audio-rate modulation signals.
struct alignas(16) XAmplifierBlock {
    alignas(16) float DriverLevelMod[4];
    alignas(16) float ShaperLevelMod[4];
    alignas(16) float ThresholdMod[4]; // "Comp1Threshold" ..
    alignas(16) float RatioMod[4];     // "Comp1Ratio" ..: the compressor amount
    alignas(16) float ThruMod[4];
    XSignal Output; // "Amplifier1" ..
    alignas(16) float LevelMod[4];
    alignas(16) float PanMod[4];
    alignas(16) float DriveMod[4];   // "Amplifier1Drive" ..: the overdrive
    alignas(16) float DistortMod[4]; // "Amplifier1Distort" ..
    alignas(16) float PreFilterMixMod[4];
    alignas(16) float PostFilterInputMixMod[4];
    alignas(16) float LanePan[4]; // the control stage's pan per lane
    alignas(16) float Dc[4];
    // Envelope-modulation taps: the envelopes point each lane at its current stage's source.
    XSignal EnvMod;
    XSignal AuxEnvMod;
    const float* EnvModTap[4];
    const float* AuxEnvModTap[4];
    XSignal SyncMod;
    XSignal TransMod;
    alignas(16) float TransModCoeff[4]; // the smoothing of TransMod, taken once per control tick
    XSignal Averager;
    alignas(16) float AveragerInput[4]; // the previous step's input
    XSignal AuxAverager;
    alignas(16) float AuxAveragerInput[4];
};

// The amplifier's level, pan and bus weights as a control tick leaves them (XVoice::HeldTerms):
// the lane gate, the level, the pan compensation, each side's pan gain and the two buses'
// weights. Applied in the order the step computes them, so a held step gives the same samples.
struct alignas(16) XBusTerms {
    alignas(16) int32_t Gate[4];
    alignas(16) float Level[4];
    alignas(16) float PanComp[4];
    alignas(16) float Left[4];
    alignas(16) float Right[4];
    alignas(16) float Bus12[4];
    alignas(16) float Bus34[4];
};

// The kernel's control-rate terms as a control tick leaves them (XVoice::HeldTerms): each key's
// effective value, or what the step derives from it, computed as the step computes it.
struct alignas(16) XKernelTerms {
    // The mixer stage: the shaping pole and its gain restore, the DC coefficient, the drive.
    alignas(16) float MixerShape[4];
    alignas(16) float MixerRestore[4];
    alignas(16) float MixerDc[4];
    alignas(16) float MixerDistortion[4];
    alignas(16) float MixerOverdrive[4];
    // The driver and the inputs and outputs of the filters.
    alignas(16) float DriverLevel[4];
    alignas(16) float FilterGain[4];
    alignas(16) float AuxFilterMix[4];
    alignas(16) float FilterMix[4];
    alignas(16) float CombMix[4];
    // Filter B.
    alignas(16) float FilterChain[4];
    alignas(16) float FilterComb[4];
    alignas(16) float Normalize[4];
    alignas(16) float Qompensate[4];
    alignas(16) float Feedback[4];
    alignas(16) float Poles[5][4];
    alignas(16) float FilterCross[4];
    alignas(16) float FilterLevel[4];
    // The amplifier's inputs and drive.
    alignas(16) float PreFilterMix[4];
    alignas(16) float AmpDistortion[4];
    alignas(16) float AmpOverdrive[4];
};

// The filter drift generator of the control stage: its two smoothing states and the drift each
// lane's cutoff takes ("Filter1Drift" ..). The generator's random state is seeded at binding.
struct alignas(16) XFilterDrift {
    alignas(16) float Thermal[4];
    alignas(16) float Drift[4];
    alignas(16) float Value[4];
};

} // namespace mv
