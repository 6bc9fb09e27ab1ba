#pragma once
// The part's reverb: two stereo reverbs in one four-lane vector (reverb 1 on the main pair, reverb
// 2 on the aux pair). Each is a chain of up to 16 early lines, a bank of up to 16 modulated comb
// lines (mixed four by four through an orthogonal matrix in the matrix variant), the Timeverb tank
// and a chain of up to 16 Schroeder all-pass lines, framed by input and output filters, cross-feed,
// stereo width, pan, dry and output levels.
//
// The Timeverb tank is an eight-line feedback delay network driven by reverb 1: two tanks of four
// lines, each followed by four all-pass diffusors, mixed by an eight-point Walsh-Hadamard transform
// and fed back through a three-band decay filter per line (decay times below and above a crossover,
// extra damping towards a damping frequency).
#include <cstdint>
#include <memory>

#include "engine/dsp/effects/XEffectLines.h"
#include "engine/patch/XDspSlots.h"

namespace mv {

struct XPatch;
class XEffectBlock;

inline constexpr int kReverbLines = 16;

// An early or a comb line: each lane its own buffer and length (a prime number of samples).
struct alignas(16) ReverbLine {
    float LengthScale[4]; // n - 2
    float DampState[4], InterpState[4], DCState[4];
    float* Buffer[4];
    alignas(16) int32_t Length[4];
    alignas(16) int32_t Write[4];
};

struct alignas(16) AllPassLine {
    float DCState[4];
    float* Buffer[4];
    alignas(16) int32_t Length[4];
    alignas(16) int32_t Write[4];
};

// The random walk of one comb line's read position and damping.
struct alignas(16) ReverbModulator {
    uint32_t JitterSeed[4], TargetSeed[4];
    int32_t Countdown[4];
    float Held[4], Smoothed[4];
    int32_t TargetSteps; // samples whose two steps of TargetSeed are still to be taken
};

// One tank of the Timeverb: four delay lines, four diffusors, four decay filters.
struct alignas(16) TimeverbTank {
    float DiffusorGain[4];
    float MidGain[4], LowBoost[4], CrossoverCoef[4], DampCoef[4], LowState[4], DampState[4];
    float* Delay[4];
    float* Diffusor[4];
    alignas(16) int32_t DelayLength[4];
    alignas(16) int32_t DelayPos[4];
    alignas(16) int32_t DiffusorLength[4];
    alignas(16) int32_t DiffusorPos[4];
};

struct alignas(16) ReverbState {
    float AllPassGain[4], CombSize[4], CombFeedback[4];
    float InLowCoef[4], OutLowCoef[4], InLowState[4], OutLowState[4];
    float InHighCoef[4], OutHighCoef[4], InHighState[4], OutHighState[4];
    float Gain[4], Dry[4], WetDirect[4], WetCross[4], PanGain[4], InputCross[4], InputDirect[4];
    float RoomCurve[4], DampBase[4], RoomLength[4], InputLevel[4], InputMix[4], LateInput[4];
    float Routing[4], OutputMix[4];
    float EarlyDelay[4], EarlyDamp[4], EarlySize[4], EarlyFeedback[4], EarlyLevel[4], EarlyLate[4],
        EarlyThru[4];
    float EarlyOut[4], InputLate[4];
    // The modulators' settings, held: depth, hold times (s), smoothing 0..1, interpolation 0..1.
    float Mod[4], Rate[4], Random[4], Smooth[4], Interpolate[4];
    // The Timeverb's lane gains with their modulation.
    float TvWet[4], TvThru[4], TvWetInput[4], TvDryInput[4], TvPass[4], TvOutput[4];
    float MixSlots[kReverbLines][4];
    float EffectRate;
    int32_t EarlyCount, CombCount, AllPassCount;
    ReverbLine Early[kReverbLines];
    ReverbLine Comb[kReverbLines];
    AllPassLine AllPass[kReverbLines];
    ReverbModulator Modulators[kReverbLines];
    TimeverbTank Tank[2];
    int32_t QuietRun;     // samples in a row whose early, comb and all-pass lines wrote only zeros
    int32_t TankQuietRun; // the same for the Timeverb's lines
    // Samples run since BuildNetwork took the lines (at most kReverbRunCap): every early, comb and
    // all-pass line wrote its lanes from 0 on and the copy of position 0 after their ends.
    int32_t Advanced;
};

inline constexpr int32_t kReverbRunCap = 1 << 30;

class XReverb {
public:
    static XReverb* Create(XPatch* patch); // throws std::bad_alloc or "Global memory full"
    // What Create makes, made on this object: the lines it holds are kept where long enough.
    void Rebuild(); // throws as Create
    ~XReverb();
    XReverb(const XReverb&) = delete;
    XReverb& operator=(const XReverb&) = delete;

    // The line network from the network keys (counts held to 0..16, lengths to 0..1 s); the lines
    // start from silence. The lines held are kept where long enough (the editor's rebuild), also
    // those of lines a smaller count leaves out, for a later build; FreeNetwork gives back all.
    void BuildNetwork();
    void FreeNetwork();
    // BuildNetwork in two steps, so the part plays on while the lines are taken. StageNetwork
    // takes cleared lines for the network the keys ask for now, aside (a control thread; no
    // renderer reads them); InstallStagedNetwork puts that network in place of the one in use, as
    // BuildNetwork leaves it (the part's renderer: nothing taken, freed or waited for), true when
    // the keys still ask for it; ReleaseSpentNetwork gives back the lines it put aside (a control
    // thread, afterwards), true when there were any.
    void StageNetwork();
    bool NetworkStaged() const { return staged_ != nullptr; }
    // The staged network is the one the keys ask for now (Current), or at least takes nothing more
    // once installed (Fits).
    bool StagedCurrent() const;
    bool StagedFits() const;
    void DropStaged();
    bool InstallStagedNetwork();
    bool HasSpentNetwork() const { return spent_; }
    bool ReleaseSpentNetwork();
    // BuildNetwork takes and clears no lines: the reverb was never switched on.
    bool NetworkTakesNothing() const;
    // The settings without modulation, held as the control tick holds them.
    void UpdateParams();

    // The Timeverb: lines for the part's effect rate, then lengths, diffusor gains and bands.
    void AllocTimeverb();
    void FreeTimeverb();
    void UpdateTimeverb();
    void SetTimeverbFeedback(float g); // held to -0.99..0.99
    // Zeroes every line and signal state, settings and modulators kept; takes and frees nothing.
    void ClearSignal();
    // True when the network and the Timeverb hold their lines for the part's effect rate, or the
    // reverb is off (its wet levels 0: it takes its lines when switched on).
    bool LinesFit() const;
    bool Wanted() const; // the patch switches the reverb on
    // The lines of a reverb switched on since its build: network, Timeverb and their settings.
    void TakeLines();
    // The effect rate the network's lines were last sized for (0 before the first build).
    float BuiltRate() const { return builtRate_; }

    void* NetworkBlock() const;
    ReverbState& State() const;
    XPatch* Patch() const { return patch_; }

private:
    explicit XReverb(XPatch* patch);
    void SeedModulators();
    void SetTimeverbBands();
    void ClearNetwork(); // no lines in the state; the lines stay held
    // The state's lines from the sets held, for lengths at rate.
    void placeNetwork(const int32_t (&lengths)[3][kReverbLines][4], const int32_t (&counts)[3], float rate);
    struct StagedNetwork {
        int32_t Lengths[3][kReverbLines][4];
        int32_t Counts[3];
        float Rate;
        uint64_t Key; // of the keys it was built from
        bool Lines;   // with its lines (a reverb switched on once)
    };
    XPatch* patch_;
    XEffectBlock* block_;
    std::unique_ptr<XEffectLines[]> early_, comb_, allPass_; // one set of four lanes per line
    // Per kind (early, comb, all-pass), line and lane: the length in use when the lines were last
    // cleared, 0 where nothing is known clear.
    int32_t cleared_[3][kReverbLines][4] = {};
    XEffectLines timeverb_; // per tank: four delay lines, then four diffusors
    float builtRate_ = 0.0f;
    bool networkLines_ = false; // the network was built with its lines
    // The sets staged for the renderer, or those it replaced (spent_).
    std::unique_ptr<XEffectLines[]> asideEarly_, asideComb_, asideAllPass_;
    std::unique_ptr<StagedNetwork> staging_;
    const StagedNetwork* staged_ = nullptr;
    bool spent_ = false;
};

void ReverbProcess(void* state, XPatch* patch);
void ReverbProcessMatrix(void* state, XPatch* patch);
void ReverbRun(void* state, XPatch* patch, float (*x)[4], int32_t frames);
void ReverbRunMatrix(void* state, XPatch* patch, float (*x)[4], int32_t frames);
void ReverbControl(void* state, XPatch* patch);
XFxQuiet ReverbQuiet(void* state, XPatch* patch);
// One sample of the Timeverb on the comb bank's output; adds to InputMix and returns the signal
// for the all-pass chain.
struct F4;
F4 TimeverbProcess(F4 x, ReverbState& s, XPatch& p);

} // namespace mv
