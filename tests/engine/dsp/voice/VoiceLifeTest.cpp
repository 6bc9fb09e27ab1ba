// The voice's starts and release: module order, transposition, zones, AltSign, velocity and
// pitch values, declick differences, the sustain path and the lock byte.
#include <cmath>
#include <cstring>
#include <thread>

#include "engine/patch/TuningTables.h"

#include "VoiceTestSupport.h"

namespace mvtest {
namespace {

// Named arrays and not literals, because a string literal cannot be a template argument. Their
// contents are the words the expected lists are compared with.
constexpr char kOsc[] = "OscNoteOn", kAuxOsc[] = "AuxOscNoteOn", kOp[] = "OpNoteOn", kComb[] = "CombNoteOn",
               kFilter[] = "FilterNoteOn", kModMatrix[] = "ModMatrixNoteOn", kNoteMod[] = "NoteModNoteOn",
               kEnv[] = "EnvNoteOn", kEnvDeclick[] = "EnvNoteOnDeclick", kLfo[] = "LfoNoteOn",
               kLag[] = "LagNoteOn", kLagMono[] = "LagNoteOnTrueMono", kOscStart[] = "OscStart",
               kAuxOscStart[] = "AuxOscStart", kOpEnv[] = "OpEnvNoteOn",
               kOpEnvDeclick[] = "OpEnvNoteOnDeclick", kSample[] = "SampleOscNoteOn",
               kReset[] = "FilterResetNoteOn", kResetDeclick[] = "FilterResetNoteOnDeclick",
               kEnvOff[] = "EnvNoteOff", kLfoOff[] = "LfoNoteOff", kOpOff[] = "OpNoteOff",
               kOffMod[] = "OffModNoteOff", kSeed[] = "SeedVoice", kBind[] = "BindVoiceModulation";

// Puts a recording routine in place of each module that a start or a release may call. Most sit in
// the table returned by VoiceModules(), but the two oscillator start routines belong to the patch,
// so a test must pass the patch of its own rig.
void TraceAllModules(mv::XPatch& p) {
    mv::VoiceModuleRoutines& m = mv::VoiceModules();
    m.OscNoteOn = Traced<kOsc>;
    m.AuxOscNoteOn = Traced<kAuxOsc>;
    m.OpNoteOn = Traced<kOp>;
    m.CombNoteOn = Traced<kComb>;
    m.FilterNoteOn = Traced<kFilter>;
    m.ModMatrixNoteOn = Traced<kModMatrix>;
    m.NoteModNoteOn = Traced<kNoteMod>;
    m.EnvNoteOn = Traced<kEnv>;
    m.EnvNoteOnDeclick = Traced<kEnvDeclick>;
    m.LfoNoteOn = Traced<kLfo>;
    m.LagNoteOn = Traced<kLag>;
    m.LagNoteOnTrueMono = Traced<kLagMono>;
    m.OpEnvNoteOn = Traced<kOpEnv>;
    m.OpEnvNoteOnDeclick = Traced<kOpEnvDeclick>;
    m.SampleOscNoteOn = Traced<kSample>;
    m.FilterResetNoteOn = Traced<kReset>;
    m.FilterResetNoteOnDeclick = Traced<kResetDeclick>;
    m.EnvNoteOff = Traced<kEnvOff>;
    m.LfoNoteOff = Traced<kLfoOff>;
    m.OpNoteOff = Traced<kOpOff>;
    m.OffModNoteOff = Traced<kOffMod>;
    p.DspSlots.OscStart = Traced<kOscStart>;
    p.DspSlots.AuxOscStart = Traced<kAuxOscStart>;
}

using Names = std::vector<std::string>;

// The three starts share one order. The declicked start swaps only the envelope, operator envelope
// and filter reset routines for their declick forms. The true mono start leaves out the modulation
// matrix, envelopes, LFO, oscillator starts, sample oscillator and filter reset, so a legato note
// goes on sounding, and it uses its own lag routine. The trace accumulates, so it is cleared
// between the calls.
TEST(VoiceLife, StartsAndReleaseRunTheModulesInOrder) {
    VoiceRig rig;
    TraceAllModules(rig.patch());
    mv::VoiceNoteOn(rig.voice(), 60, 100);
    EXPECT_EQ(Trace(), (Names{kOsc, kAuxOsc, kOp, kComb, kFilter, kModMatrix, kNoteMod, kEnv, kLfo, kLag,
                              kOscStart, kAuxOscStart, kOpEnv, kSample, kReset}));
    Trace().clear();
    mv::VoiceNoteOnDeclick(rig.voice(), 60, 100);
    EXPECT_EQ(Trace(), (Names{kOsc, kAuxOsc, kOp, kComb, kFilter, kModMatrix, kNoteMod, kEnvDeclick, kLfo,
                              kLag, kOscStart, kAuxOscStart, kOpEnvDeclick, kSample, kResetDeclick}));
    Trace().clear();
    mv::VoiceNoteOnTrueMono(rig.voice(), 60, 100);
    EXPECT_EQ(Trace(), (Names{kOsc, kAuxOsc, kOp, kComb, kFilter, kNoteMod, kLagMono}));
    Trace().clear();
    mv::VoiceNoteOff(rig.voice(), 64);
    EXPECT_EQ(Trace(), (Names{kEnvOff, kLfoOff, kOpOff, kOffMod}));
    EXPECT_FLOAT_EQ(rig.voice().ReleaseVelocity, 64.0f / 127.0f);
}

TEST(VoiceLife, TranspositionIsClampedToTheNoteRange) {
    struct Case {
        int note, transpose, partTranspose, expected;
    };
    // The sum of note and both transpositions is clamped: 120 + 12 = 132 becomes 127, 5 - 12 = -7
    // becomes 0, and 60 + 2 + 3 = 65 stays.
    for (const Case c : {Case{120, 12, 0, 127}, Case{5, -12, 0, 0}, Case{60, 2, 3, 65}}) {
        VoiceRig rig;
        rig.patch().Transpose = c.transpose;
        rig.patch().PartTranspose = c.partTranspose;
        mv::XVoice& v = rig.voice();
        mv::VoiceNoteOn(v, c.note, 100);
        for (float x : v.NoteVector) EXPECT_EQ(x, float(c.expected)) << c.note << " " << c.transpose;
        // RawNote keeps the key as played, while tuning and polyphonic pressure follow the
        // clamped, transposed note. Mixing the two would read the pressure of another key.
        EXPECT_EQ(v.RawNote, c.note);
        EXPECT_EQ(v.TuningFrequency[2], rig.patch().TuningTable[c.expected]);
        EXPECT_EQ(v.PolyPressureSource, &rig.patch().ControllerValues[258 + c.expected]);
    }
}

TEST(VoiceLife, LanesOutsideTheirZonesAreMasked) {
    VoiceRig rig;
    mv::XPatch& p = rig.patch();
    p.NoteHigh[1] = 50;     // lane 2 stops below the note
    p.VelocityLow[2] = 110; // lane 3 wants harder keys
    mv::VoiceNoteOn(rig.voice(), 60, 100);
    // The mask is -1 where the lane sounds, all bits set, so it can be applied with a bitwise and;
    // ZoneGate holds the same state as 1.0 or 0.0.
    const int32_t mask[4] = {-1, 0, 0, -1};
    for (int l = 0; l < 4; ++l) {
        EXPECT_EQ(rig.voice().ZoneMask[l], mask[l]) << l;
        EXPECT_EQ(rig.voice().ZoneGate[l], mask[l] ? 1.0f : 0.0f) << l;
    }
}

TEST(VoiceLife, AltSignAlternatesThePartsSign) {
    struct Case {
        int altSign;
        float sign[4];
        bool negative[4]; // output-sign mask set
    };
    // Sign and the output mask are separate outcomes. With 2 the mask is set for two notes and
    // clear for two, while Sign is negative only on the first. With -1 Sign alternates just as
    // with 1, but the mask must stay clear.
    const Case cases[] = {
        {1, {-1, 1, -1, 1}, {true, false, true, false}},
        {2, {-1, 1, 1, 1}, {true, true, false, false}},     // groups of two share a polarity
        {-1, {-1, 1, -1, 1}, {false, false, false, false}}, // the lane mask keeps the output
        {0, {1, 1, 1, 1}, {false, false, false, false}},
    };
    for (const Case& c : cases) {
        VoiceRig rig;
        rig.patch().AltSign = c.altSign;
        mv::XVoice& v = rig.voice();
        // Starts from a set mask, so the cases that expect a positive output prove that a start
        // clears it and does not merely leave it alone.
        for (int32_t& m : v.OutputSignMask) m = int32_t(0x80000000u); // from an older note
        float value = rig.patch().Voicing.AltFlip;
        for (int n = 0; n < 4; ++n) {
            mv::VoiceNoteOn(v, 60, 100);
            EXPECT_EQ(v.Sign, c.sign[n]) << "AltSign " << c.altSign << " note " << n;
            EXPECT_EQ(v.OutputSignMask[3] != 0, c.negative[n]) << "AltSign " << c.altSign << " note " << n;
            // AltValue changes its sign at each start whatever AltSign is, even with 0, beginning
            // from the patch's AltFlip. The rig is new for each case, so the alternation starts
            // afresh.
            EXPECT_EQ(v.AltValue, -value);
            value = v.AltValue;
        }
    }
}

TEST(VoiceLife, VelocityKeyAndPitchValues) {
    VoiceRig rig;
    mv::XPatch& p = rig.patch();
    // Static, because VoiceTables() is handed a bare pointer to it, and a local array would end
    // with this test.
    static uint8_t curves[21 * 128];
    for (int r = 0; r < 21; ++r)
        for (int x = 0; x < 128; ++x) curves[r * 128 + x] = uint8_t(r == 2 ? x / 2 : x);
    mv::VoiceTables().VelocityCurve = curves;
    // An offset in bytes and not a row number: 256 is the start of row 2, the only row that
    // halves, so velocity 100 becomes 50.
    p.VelocityCurve = 256;
    p.VelocityScale = 2.0f;
    p.VolumeVelocity = 0.5f;
    p.FilterVelocity[1] = 3.0f;
    p.Voicing.LanePitchFactor[1] = 3.0f;
    mv::XVoice& v = rig.voice();
    v.UnisonDetune = 12.0f;
    v.VoiceDetune1 = 12.0f;
    v.VoiceDetune2 = -12.0f;
    mv::VoiceNoteOn(v, 64, 100);
    EXPECT_EQ(v.CurvedVelocity, 50);
    // 50 / 127 * 2 is about 0.787. The filter and volume terms below are this factor times their
    // own amounts, so for lane 1 the filter gets 3 * 0.787, about 2.36.
    const float factor = 50.0f / 127.0f * 2.0f;
    EXPECT_FLOAT_EQ(v.VelocityFactor[3], factor);
    EXPECT_FLOAT_EQ(v.FilterVelocity[1], 3.0f * factor);
    EXPECT_FLOAT_EQ(v.VelocityVolume, 0.5f * factor);
    EXPECT_FLOAT_EQ(v.KeyFollow, 0.5f);
    // Note 64 is the centre of the key tracking, where KeyTrack is 0 while KeyFollow is at 0.5.
    EXPECT_FLOAT_EQ(v.KeyTrack, 0.0f);
    EXPECT_FLOAT_EQ(v.PitchFollow, p.TuningTable[64] / 12543.854f);
    // UnisonDetune and VoiceDetune1 add up to 24 semitones, a ratio of 4. Lane 1 multiplies that
    // by its pitch factor 3 and gives 12. DetuneRatio2 follows VoiceDetune2 alone: -12 semitones
    // give 0.5, where adding the unison detune would have given 1.
    EXPECT_NEAR(v.DetuneRatio[0], 4.0f, 1e-3f); // two octaves
    EXPECT_NEAR(v.PitchFactorRatio[1], 12.0f, 4e-3f);
    EXPECT_NEAR(v.DetuneRatio2[2], 0.5f, 1e-4f);
    EXPECT_FLOAT_EQ(mv::PitchLookupRatio(mv::DefaultPitchLookup(), 1000.0f),
                    mv::PitchLookupRatio(mv::DefaultPitchLookup(), 22.0f))
        << "pitches beyond the table read its end";
}

TEST(VoiceLife, TheFirstEnginesVelocityCurvesServeTheProcess) {
    VoiceRig rig;
    uint8_t first[21 * 128], second[21 * 128];
    for (int i = 0; i < 21 * 128; ++i) {
        // Makes the curve fall, so the first table is told apart from the second, which is 1
        // throughout, and from the plain value: entry 27 must read 127 - 27 = 100.
        first[i] = uint8_t(127 - (i & 127));
        second[i] = 1;
    }
    mv::InstallVelocityCurves(first);
    mv::InstallVelocityCurves(second);
    // Wiping the source shows that the bytes were copied on installation; a kept pointer would now
    // read 0.
    std::memset(first, 0, sizeof first); // the engine that built them is gone
    EXPECT_EQ(mv::VelocityCurveByte(0, 27), 100);
    // 2560 is 20 * 128, the start of the last of the 21 rows and so the largest offset accepted.
    EXPECT_EQ(mv::VelocityCurveByte(2560, 0), 127);
    EXPECT_EQ(mv::VelocityCurveByte(2561, 5), 5) << "an offset beyond the last row reads the value itself";
    EXPECT_EQ(mv::VelocityCurveByte(-128, 5), 5);
}

TEST(VoiceLife, DeclickAndTrueMonoKeepWhatAPlainStartClears) {
    VoiceRig rig;
    mv::XPatch& p = rig.patch();
    p.ControlRate = 4;
    mv::XVoice& v = rig.voice();
    // Sets values that a start might clear or recompute. It has to run before each start, since
    // the start before it has already changed them.
    auto dirty = [&] {
        v.VoiceDeclick = 1.0f;
        v.SmoothedLevel = 0.7f;
        v.ControlCountdown = 3;
        v.DetuneRatio2[0] = 9.0f;
    };
    dirty();
    mv::VoiceNoteOn(v, 60, 100);
    EXPECT_EQ(v.VoiceDeclick, 0.0f);
    EXPECT_EQ(v.SmoothedLevel, 0.0f);
    EXPECT_EQ(v.ControlCountdown, 1) << "the first frame runs the control stages";
    EXPECT_EQ(v.DeclickMask[0], 0);

    dirty();
    mv::VoiceNoteOnDeclick(v, 60, 100);
    EXPECT_EQ(v.VoiceDeclick, 1.0f);
    EXPECT_EQ(v.SmoothedLevel, 0.7f);
    // The declicked start keeps the level and the declick value but still sets the countdown to 1,
    // so the new note's control stages are not delayed.
    EXPECT_EQ(v.ControlCountdown, 1);
    EXPECT_EQ(v.DeclickMask[2], -1);

    dirty();
    mv::VoiceNoteOnTrueMono(v, 62, 100);
    // A true mono start leaves the running countdown and the second detune ratio as they were;
    // only the note moves on, to 62.
    EXPECT_EQ(v.ControlCountdown, 3);
    EXPECT_EQ(v.DetuneRatio2[0], 9.0f);
    EXPECT_EQ(v.SmoothedLevel, 0.7f);
    EXPECT_EQ(v.NoteVector[0], 62.0f);

    p.ControlRate = 0;
    mv::VoiceNoteOn(v, 60, 100);
    // With a control rate of 0 there is no countdown to arm, so it becomes 0 and not 1.
    EXPECT_EQ(v.ControlCountdown, 0);
}

TEST(VoiceLife, ASustainedReleaseWaitsAndKeepsItsVelocity) {
    VoiceRig rig;
    TraceAllModules(rig.patch());
    mv::XVoice& v = rig.voice();
    mv::VoiceNoteOn(v, 60, 100);
    Trace().clear();
    rig.patch().Voicing.Sustain = 1;
    // With the pedal held, the release is only marked as pending: no module runs, and the 90 is
    // not stored as the release velocity.
    mv::VoiceNoteOff(v, 90);
    EXPECT_TRUE(Trace().empty());
    EXPECT_EQ(v.ReleasePending, 1);
    EXPECT_EQ(v.ReleaseVelocity, 0.0f);
    rig.patch().Voicing.Sustain = 0;
    // Once the pedal is up, a second call carries out the release and clears the mark, so the
    // release modules run once for the two calls.
    mv::VoiceNoteOff(v, 0);
    EXPECT_EQ(TraceCount(kEnvOff), 1);
    EXPECT_EQ(v.ReleasePending, 0);
    EXPECT_EQ(v.ReleaseVelocity, 0.0f) << "the pending release keeps the value it had";
}

// At namespace scope because a module is a plain function pointer, which leaves the routine no
// capture to report through.
uint8_t lockSeen = 0;
void RecordLock(mv::XVoice* v, mv::XPatch*, mv::XSynthGlobals*) {
    lockSeen = v->Lock.load();
}

TEST(VoiceLife, EachSideHoldsTheLockWithItsValue) {
    VoiceRig rig;
    mv::XVoice& v = rig.voice();
    // Recording from inside a module shows the lock as it is held during the start; after the call
    // it would already be free again.
    mv::VoiceModules().EnvNoteOn = RecordLock;
    mv::VoiceNoteOn(v, 60, 100);
    EXPECT_EQ(lockSeen, mv::VoiceLockNoteOn);
    mv::VoiceModules().EnvNoteOff = RecordLock;
    mv::VoiceNoteOff(v, 0);
    EXPECT_EQ(lockSeen, mv::VoiceLockNoteOff);
    EXPECT_EQ(v.Lock.load(), mv::VoiceLockFree);

    // Two threads counting under the lock lose no step.
    int counter = 0;
    auto work = [&](mv::XVoiceLock by) {
        for (int i = 0; i < 20000; ++i) {
            mv::VoiceLockGuard lock(v, by);
            // The counter is an ordinary int, and its read and write are separate steps, so
            // without mutual exclusion some increments could be lost. The guard is taken anew in
            // each round to make the two threads contend.
            counter = counter + 1;
        }
    };
    std::thread a(work, mv::VoiceLockRender);
    std::thread b(work, mv::VoiceLockNoteOn);
    // Both threads must be joined before the counter is read without the lock.
    a.join();
    b.join();
    EXPECT_EQ(counter, 40000);
}

TEST(VoiceLife, BindingClearsTheVoiceButKeepsItsBuffers) {
    VoiceRig rig;
    mv::VoiceModules().SeedVoice = Traced<kSeed>;
    mv::VoiceModules().BindVoiceModulation = Traced<kBind>;
    mv::XPatch& p = rig.patch();
    // InitVoice is expected to give each lane a buffer of this length, 64 floats, with CombMode at
    // 1.
    for (float& x : p.Voicing.CombBufferLength) x = 64.0f;
    p.CombMode = 1;
    mv::XVoice& v = rig.voice();
    mv::VoiceNoteOn(v, 60, 100);
    // Makes the field differ from its empty value, so the later check shows that it was really
    // reset.
    v.HeldNote = 12;
    float* buffer = nullptr;
    mv::InitVoice(v, &p);
    buffer = v.LaneBuffer[3];
    ASSERT_NE(buffer, nullptr);
    EXPECT_EQ(v.LaneBufferFloats[3], 64);
    mv::VoiceNoteOn(v, 60, 100);
    mv::InitVoice(v, &p);
    // The second binding must reuse the first one's allocation. Clearing the whole record without
    // saving this pointer would lose the buffer.
    EXPECT_EQ(v.LaneBuffer[3], buffer);
    EXPECT_TRUE(mv::VoiceIsFree(v));
    EXPECT_EQ(v.HeldNote, mv::kNoHeldNote);
    EXPECT_EQ(v.NoteVector[0], 0.0f);
    EXPECT_EQ(v.Owner, &p);
    EXPECT_EQ(*v.VolumeSource, 1.0f) << "an unbound voice plays at full level";
    // Each of the two bindings seeds the voice first and binds its modulation second.
    EXPECT_EQ(Trace(), (Names{kSeed, kBind, kSeed, kBind}));
}

} // namespace
} // namespace mvtest
