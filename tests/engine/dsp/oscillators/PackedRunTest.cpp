// The oscillators' packed run forms (one voice a lane) against each voice's own run form: lane l of
// every packed step is lane 0 of voice l's own step, and each voice's first-lane states end where
// its own run leaves them, bit for bit up to the sign of an exact zero; the voices' later lanes are
// left as they were. The voices differ in key, velocity, detune, pulse width and wave position, and
// tick between the runs so that their tables change and crossfade.
#include <gtest/gtest.h>

#include <cstring>
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "engine/dsp/voice/DspRoutines.h"
#include "engine/dsp/voice/VoiceEngine.h"
#include "tests/engine/dsp/oscillators/OscTestSupport.h"

namespace mv::test {
namespace {

constexpr int32_t kManyFrames = 48; // a wave of 300 frames
// The voices keep their states between rounds, so a covered case compares 4 * 37 = 148 steps of
// each voice in the pack.
constexpr int kSteps = 37;
constexpr int kRounds = 4;

// A voice field of four lanes: its name, where it lies, and whether its lanes are floats.
struct Field {
    std::string Name;
    // Gives an address inside the voice passed in. The test also turns it into an offset, to find
    // the same field in a saved byte copy.
    std::function<void*(XVoice&)> At;
    bool Float;
};

// The states compared after each round, for one oscillator at a time. For the voices in the pack a
// state is checked only if it is listed here, so one that a render form starts to write has to be
// added.
std::vector<Field> StateFields(bool aux) {
    std::vector<Field> f;
    // The accessors return pointers of different element types; the wrapper reduces them to void*,
    // and isFloat keeps what Same needs to know about the type.
    auto add = [&](std::string name, auto at, bool isFloat) {
        f.push_back({std::move(name), [at](XVoice& v) -> void* { return at(v); }, isFloat});
    };
    if (aux) {
        add(
            "AuxOscPhase", [](XVoice& v) { return v.AuxOscPhase; }, false);
        add(
            "AuxOsc.SyncPhase", [](XVoice& v) { return v.AuxOsc.SyncPhase; }, false);
        add(
            "AuxOsc.FeedbackA", [](XVoice& v) { return v.AuxOsc.FeedbackA; }, true);
        add(
            "AuxOsc.FeedbackB", [](XVoice& v) { return v.AuxOsc.FeedbackB; }, true);
        add(
            "AuxOsc.SawState", [](XVoice& v) { return v.AuxOsc.SawState; }, true);
        add(
            "AuxOsc.DcState", [](XVoice& v) { return v.AuxOsc.DcState; }, true);
        add(
            "AuxOsc.Signal", [](XVoice& v) { return v.AuxOsc.Signal.Lanes; }, true);
        return f;
    }
    add(
        "OscPhase", [](XVoice& v) { return v.OscPhase; }, false);
    add(
        "Osc.SyncPhase", [](XVoice& v) { return v.Osc.SyncPhase; }, false);
    add(
        "Osc.Sequence", [](XVoice& v) { return v.Osc.Sequence; }, true);
    add(
        "Osc.WaveState", [](XVoice& v) { return v.Osc.WaveState; }, true);
    add(
        "Osc.Output", [](XVoice& v) { return v.Osc.Output; }, true);
    add(
        "Osc.CrossfadePosition", [](XVoice& v) { return v.Osc.CrossfadePosition; }, true);
    add(
        "Osc.PulseState", [](XVoice& v) { return v.Osc.PulseState; }, true);
    add(
        "Osc.RampState", [](XVoice& v) { return v.Osc.RampState; }, true);
    add(
        "Osc.TrianglePrevious", [](XVoice& v) { return v.Osc.TrianglePrevious; }, true);
    add(
        "Osc.TriangleGain", [](XVoice& v) { return v.Osc.TriangleGain; }, true);
    add(
        "Bind.OscLatchedBase", [](XVoice& v) { return v.Bind.OscLatchedBase; }, false);
    // Each sub-voice has its own four lanes. k is captured by value because the accessors outlive
    // the loop.
    for (int k = 0; k < kSuperVoices; ++k) {
        add(
            "SuperPhase " + std::to_string(k), [k](XVoice& v) { return v.SuperPhase[k]; }, false);
        add(
            "SuperSyncPhase " + std::to_string(k), [k](XVoice& v) { return v.SuperSyncPhase[k]; }, false);
    }
    return f;
}

// Equal bits, or two float zeros of either sign.
bool Same(const void* a, const void* b, bool isFloat) {
    uint32_t x, y;
    std::memcpy(&x, a, 4);
    std::memcpy(&y, b, 4);
    // Or-ing the two words and dropping the sign bit leaves 0 only if both are zeros: 0x80000000
    // and 0 pass as floats but differ as integers. Comparing bits also lets two identical NaNs
    // count as equal, which a float comparison would not.
    return x == y || (isFloat && ((x | y) & 0x7FFFFFFFu) == 0);
}

struct Case {
    const char* What;
    std::function<void(XPatch&)> Set;
    bool Aux;     // the aux oscillator's form, else the main oscillator's
    int Voices;   // 1..4
    // When false, the packed form has to return false and leave the voices untouched.
    bool Covered; // the packed form takes the voices
};

// Four voices on one prepared patch, with their raw pointers in the array form the packed run
// takes. Call Start once before anything else, as the voices do not exist until then; after that
// each round runs Tick, Save, the packed form, Restore and the voices' own forms.
class PackedRig {
public:
    PackedRig() {
        InstallOscillators();
        InstallKernelOrigin(SharedTables().Origin());
        XPatch& p = part_.p();
        // Ground settings shared by the cases. A case's Set runs later, in Start, and may override
        // them.
        for (int l = 0; l < 4; ++l) {
            p.OscWaveform[l] = p.AuxOscWaveform[l] = kManyFrames;
            p.OscWavePos[l] = 0.3f;
            p.OscLevel[l] = 0.4f;
            p.AuxOscLevel[l] = 0.3f;
            p.AuxOscMorph[l] = 0.6f;
            p.OscDrift[l] = p.AuxOscDrift[l] = 0.0f;
        }
    }
    XPatch& p() { return part_.p(); }

    // The patch has to be complete before it is prepared, and prepared before the voices are made
    // on it, since the notes start through what the preparation left in the patch.
    void Start(const std::function<void(XPatch&)>& set) {
        set(p());
        PreparePatch(p());
        PrepareSampleRates(p());
        PrepareRateScaling(p());
        const int notes[] = {40, 47, 55, 62};
        for (int i = 0; i < 4; ++i) {
            voices_[i] = std::make_unique<TestVoice>(p());
            // Velocities 60, 80, 100 and 120, so that no two voices agree in key or level and a
            // mixed-up lane cannot pass unseen.
            VoiceNoteOn(voices_[i]->v(), notes[i], 60 + 20 * i);
            pointers_[i] = &voices_[i]->v();
        }
    }

    // Round r's modulation of voice i (each its own detune, pulse width and wave position, the
    // position moving from round to round), then the oscillators' control slots.
    void Tick(int r) {
        for (int i = 0; i < 4; ++i) {
            XVoice& v = *pointers_[i];
            // Voice 2 in round 3 gets 0.1 + 0.33 = 0.43, hence a pulse-width modulation of -0.129
            // and a crossfade modulation of 0.215. Voice 0 in round 0 gets 0 throughout and runs
            // unmodulated.
            const float x = 0.05f * float(i) + 0.11f * float(r);
            // Only lane 0 is modulated, here and below, as it is the one lane of a voice that the
            // packed run renders.
            v.DetuneRatio[0] = 1.0f + 0.004f * float(i);
            v.Osc.WavePosMod[0] = x;
            v.Osc.PWMod[0] = v.AuxOsc.PWMod[0] = -0.3f * x;
            v.Osc.XFadeMod[0] = 0.5f * x;
            v.Osc.SkewMod[0] = v.AuxOsc.SkewMod[0] = 0.01f * float(i);
            // The pitch has to be in place before the control slots run, as in OscRig::Control.
            F4(v.Pitch).Store(v.PitchOffset);
            p().DspSlots.OscControl(&v, &p(), nullptr);
            p().DspSlots.AuxOscControl(&v, &p(), nullptr);
        }
    }

    XVoice* const* Voices() { return pointers_; }
    XVoice& Voice(int i) { return *pointers_[i]; }

    // The voices' bytes, to put back in place (their bindings point into themselves).
    std::vector<unsigned char> Save() {
        std::vector<unsigned char> b(4 * sizeof(XVoice));
        for (int i = 0; i < 4; ++i)
            std::memcpy(&b[i * sizeof(XVoice)], static_cast<void*>(pointers_[i]), sizeof(XVoice));
        return b;
    }
    // Takes only bytes that Save read from this rig since its last Start, as the voices must still
    // lie at the same addresses.
    void Restore(const std::vector<unsigned char>& b) {
        for (int i = 0; i < 4; ++i)
            std::memcpy(static_cast<void*>(pointers_[i]), &b[i * sizeof(XVoice)], sizeof(XVoice));
    }

    // The voices go before part_, whose patch they were made on. The order of the members gives
    // the same result, so keep voices_ declared after part_.
    ~PackedRig() {
        for (auto& v : voices_) v.reset();
    }

private:
    PrepareScope scope_;
    TestPart part_;
    std::unique_ptr<TestVoice> voices_[4];
    XVoice* pointers_[4] = {};
};

void MainMode(XPatch& p, int32_t mode) {
    p.OscMode = mode;
}
// Sets the main and the aux fields alike, so one helper serves the cases of both oscillators.
void TwoReads(XPatch& p) {
    for (int l = 0; l < 4; ++l) {
        p.OscWaveSigma2[l] = p.AuxOscSawSigma2[l] = 0.25f;
        p.OscSkew[l] = p.AuxOscSkew[l] = 0.1f;
        p.OscPW[l] = p.AuxOscPW[l] = 0.3f;
    }
}
void PulseRamp(XPatch& p) {
    for (int l = 0; l < 4; ++l) {
        p.OscPulseLevel[l] = 0.5f;
        p.OscPulseShape[l] = 0.4f;
        p.OscRampLevel[l] = -0.3f;
    }
}
// The bracket members blend the next frame in.
void Blend(XPatch& p) {
    for (float& x : p.OscCrosswave) x = 0.6f;
}
void Synced(XPatch& p) {
    for (int l = 0; l < 4; ++l) p.OscSync[l] = p.AuxOscSync[l] = 1.7f;
}
// crossFirst is the cross of lane 0 and crossSecond that of lane 1. The cases expect the packed
// form to take the first and to decline the second, which brings another lane of the same voice
// into the lane it renders.
auto Saws(int32_t saws, float crossFirst = 0.0f, float crossSecond = 0.0f) {
    return [=](XPatch& p) {
        p.OscMode = 33;
        for (int32_t& n : p.SuperOscSaws) n = saws;
        p.SuperOscCross[0] = crossFirst;
        p.SuperOscCross[1] = crossSecond;
    };
}
template <class... F>
auto All(F... f) {
    // The setters run from left to right and a later one wins. All(Saws(3), wave(32)) depends on
    // this: Saws sets mode 33 and wave then replaces it with 32, keeping the three saws.
    return [=](XPatch& p) { (f(p), ...); };
}

// Both forms start from the same bytes in each round: the packed one runs first and its result is
// saved, then the voices are put back and run one by one. What the live voices hold during the
// comparison is therefore the reference, and afterPacked is what is being tested.
TEST(PackedRun, EachLaneGetsWhatItsVoiceOwnRunGivesItsFirstLane) {
    const auto wave = [](int32_t mode) { return [mode](XPatch& p) { MainMode(p, mode); }; };
    const auto auxMode = [](int32_t mode) {
        return [mode](XPatch& p) {
            // The main oscillator stays on a plain wave mode while the aux form is under test.
            p.OscMode = 1;
            p.AuxOscMode = mode;
        };
    };
    // Cases of two or three voices also check that the voices beyond the count keep every byte.
    const Case cases[] = {
        {"wave", wave(1), false, 4, true},
        {"wave, pulse-width read", All(wave(1), TwoReads), false, 4, true},
        {"wave, synced", All(wave(1), Synced), false, 4, true},
        {"crossfading wave", wave(2), false, 4, true},
        {"crossfading wave, pulse-width read, three voices", All(wave(2), TwoReads), false, 3, true},
        {"crossfading wave, synced", All(wave(2), Synced), false, 4, true},
        {"pulse-width wave", wave(17), false, 4, true},
        {"crossfading pulse-width wave, two voices", wave(16), false, 2, true},
        {"crossfading pulse-width wave, synced", All(wave(16), Synced), false, 4, true},
        {"one saw", Saws(1), false, 4, true},
        {"seven saws", Saws(7), false, 4, true},
        {"seven saws, three voices", Saws(7), false, 3, true},
        {"seven saws, pulse-width read", All(Saws(7), TwoReads), false, 4, true},
        {"seven saws, synced", All(Saws(7), Synced), false, 4, true},
        {"seven saws crossing from the first lane", Saws(7, 0.6f), false, 4, true},
        {"wave with pulse and ramp", All(wave(3), PulseRamp), false, 4, true},
        {"crossfading wave with pulse and ramp, synced", All(wave(4), PulseRamp, Synced), false, 4, true},
        {"bracket wave", All(wave(5), Blend), false, 4, true},
        {"crossfading bracket wave, pulse-width read, three voices", All(wave(6), Blend, TwoReads), false, 3,
         true},
        {"bracket wave with pulse and ramp, synced", All(wave(7), Blend, PulseRamp, Synced), false, 4, true},
        {"crossfading bracket wave with pulse and ramp", All(wave(8), Blend, PulseRamp), false, 4, true},
        {"crossfading bracket pulse-width wave, two voices", All(wave(18), Blend), false, 2, true},
        {"bracket pulse-width wave, synced", All(wave(19), Blend, Synced), false, 4, true},
        {"sine wave", wave(10), false, 4, true},
        {"star sine wave, synced", All(wave(12), Synced), false, 4, true},
        {"star wave, pulse-width read", All(wave(13), TwoReads), false, 4, true},
        {"star wave with pulse and ramp", All(wave(14), PulseRamp), false, 4, true},
        {"star pulse-width wave, synced, three voices", All(wave(20), Synced), false, 3, true},
        {"triangle", wave(15), false, 4, true},
        {"triangle, synced, three voices", All(wave(15), Synced), false, 3, true},
        {"saw/wave", auxMode(2), true, 4, true},
        {"saw/wave, pulse-width read", All(auxMode(2), TwoReads), true, 4, true},
        {"saw/wave, synced, three voices", All(auxMode(2), Synced), true, 3, true},
        // What the forms leave to each voice's own run.
        {"seven saws crossing into the first lane", Saws(7, 0.0f, 0.4f), false, 4, false},
        {"saws with pulse and ramp", All(Saws(3), wave(32)), false, 4, false},
        {"saw/wave with pulse and ramp", auxMode(3), true, 4, false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.What);
        PackedRig rig;
        rig.Start(c.Set);
        // The run forms are looked up by the single-step routine that the preparation put in the
        // slot, so this has to come after Start.
        const XVoiceRoutine render = c.Aux ? rig.p().DspSlots.AuxOscRender : rig.p().DspSlots.OscRender;
        const XGeneratorRun own = GeneratorRunFor(render);
        const XGeneratorPackedRun packed = GeneratorPackedRunFor(render);
        ASSERT_NE(own, nullptr);
        ASSERT_NE(packed, nullptr);
        EXPECT_EQ(DroppedRoutineInstalls(), 0) << "a run form's table is full";
        const std::vector<Field> fields = StateFields(c.Aux);
        double peak = 0.0;
        for (int r = 0; r < kRounds; ++r) {
            // The tick comes before the snapshot, so both forms render from the same freshly
            // controlled state.
            rig.Tick(r);
            const std::vector<unsigned char> before = rig.Save();
            alignas(16) float lanes[kSteps][4];
            const bool took = packed(rig.Voices(), c.Voices, &rig.p(), lanes, kSteps);
            EXPECT_EQ(took, c.Covered);
            const std::vector<unsigned char> afterPacked = rig.Save();
            rig.Restore(before);
            // A declined pack is compared over the whole of all four voices, not just the listed
            // fields. The round ends here, without running the voices' own forms.
            if (!took) {
                // Nothing rendered, nothing moved.
                EXPECT_EQ(std::memcmp(afterPacked.data(), before.data(), before.size()), 0);
                continue;
            }
            for (int i = 0; i < c.Voices; ++i) {
                SCOPED_TRACE("voice " + std::to_string(i) + ", round " + std::to_string(r));
                XVoice& v = rig.Voice(i);
                alignas(16) float alone[kSteps][4];
                // The own form renders all four lanes of the voice; only lane 0 of each step has a
                // counterpart in the pack.
                own(&v, &rig.p(), alone, kSteps);
                int first = kSteps;
                // Scanning backward leaves the earliest difference in first: with steps 5 and 9
                // differing it ends at 5. If none differs it stays at kSteps.
                for (int s = kSteps - 1; s >= 0; --s) {
                    if (!Same(&lanes[s][i], &alone[s][0], true)) first = s;
                    peak = std::max(peak, double(std::fabs(alone[s][0])));
                }
                // The remainder keeps the index inside the arrays even when first is kSteps, as 37
                // % 37 is 0.
                EXPECT_EQ(first, kSteps) << "step " << first << ": " << lanes[first % kSteps][i]
                                         << " against " << alone[first % kSteps][0];
                const auto* packedVoice =
                    reinterpret_cast<const unsigned char*>(&afterPacked[i * sizeof(XVoice)]);
                const auto* beforeVoice = reinterpret_cast<const unsigned char*>(&before[i * sizeof(XVoice)]);
                // The saved copies are plain bytes, so a field is located by its distance from the
                // start of the live voice.
                const auto offset = [&](const Field& f) {
                    return size_t(static_cast<unsigned char*>(f.At(v)) -
                                  reinterpret_cast<unsigned char*>(&v));
                };
                for (const Field& f : fields) {
                    const auto* own4 = static_cast<const unsigned char*>(f.At(v));
                    const unsigned char* packed4 = packedVoice + offset(f);
                    EXPECT_TRUE(Same(packed4, own4, f.Float)) << f.Name << ", first lane";
                    // Bytes 4 to 15 are lanes 1 to 3. They are held against the state before the
                    // run and not against the own run, which renders those lanes too and may move
                    // them.
                    EXPECT_EQ(std::memcmp(packed4 + 4, beforeVoice + offset(f) + 4, 12), 0)
                        << f.Name << ": the later lanes moved";
                }
            }
            // The voices past the pack were left alone.
            for (int i = c.Voices; i < 4; ++i)
                EXPECT_EQ(std::memcmp(&afterPacked[i * sizeof(XVoice)], &before[i * sizeof(XVoice)],
                                      sizeof(XVoice)),
                          0)
                    << "voice " << i;
            // The next round goes on from the voices' own runs.
            for (int i = c.Voices; i < 4; ++i) own(&rig.Voice(i), &rig.p(), lanes, kSteps);
        }
        // Two silent runs would agree bit for bit and prove nothing. Declined cases are exempt
        // because they never reach the loop that measures the peak, which stays at 0.
        if (c.Covered) {
            EXPECT_GT(peak, 1e-3) << "the voices are silent: nothing compared";
        }
    }
}

} // namespace
} // namespace mv::test
