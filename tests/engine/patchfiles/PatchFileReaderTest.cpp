// The patch file reader: keyed reads, whole patches and fragments, the reading rules, older key
// names, the hand-over to the part and the preparation, and files it refuses.
#include <gtest/gtest.h>

#include <cstdlib>
#include <cstring>
#include <filesystem>

#include "engine/patch/PatchLoadHooks.h"
#include "tests/engine/patchfiles/PatchFileTestSupport.h"

namespace mv::test {
namespace {

class PatchFileReader : public ::testing::Test {
protected:
    bool Load(const std::string& fixture, int mode = kNormalMode, const XPatchFileContext& context = {}) {
        return LoadPatchFile(&part, *p, Fixture(fixture), mode, true, context);
    }

    PatchTestScope scope;
    FakePart part;
    PatchPtr p = MakePartPatch();
    const XPatch& d = DefaultsPatch();
};

TEST_F(PatchFileReader, KeyedReadsLeaveTheTargetWhenTheKeyIsMissing) {
    TReadPatchFile r =
        TReadPatchFile::FromText("[Osc.1]\r\nOscSemitone=abc\r\nEnvTime.0=0.5\r\nEnvTime=0.25\r\n");
    r.SetSection("osc.1");
    float f = 9.0f;
    EXPECT_TRUE(r.ReadFloat("OscSemitone", f));
    EXPECT_EQ(f, 0.0f); // present but no number
    f = 9.0f;
    EXPECT_FALSE(r.ReadFloat("OscDetune", f));
    EXPECT_EQ(f, 9.0f);
    EXPECT_TRUE(r.ReadFloat("EnvTime", f, 0));
    EXPECT_EQ(f, 0.5f);
    EXPECT_TRUE(r.ReadFloat("envtime", f, -1));
    EXPECT_EQ(f, 0.25f);
    int32_t i = 7;
    EXPECT_FALSE(r.ReadInt("EnvTime", i, 1));
    EXPECT_EQ(i, 7);
}

TEST_F(PatchFileReader, SectionAndKeyNamesIgnoreLetterCase) {
    EXPECT_TRUE(Load("lowercase.zq"));
    EXPECT_EQ(p->OscSemitone[0], 7.0f);
    EXPECT_EQ(p->OscWaveform[0], 12);
    EXPECT_EQ(p->Volume, 0.5f);
    EXPECT_EQ(p->FilterCutoff[1], 1000.0f);
    EXPECT_EQ(p->FilterModAmount[0], d.FilterModAmount[0]); // [EnvMod.1] only in the interim layouts
    EXPECT_EQ(p->PatchFileName.View(), Fixture("lowercase.zq"));
}

TEST_F(PatchFileReader, OlderKeyNamesFillTheCurrentFieldsAndTheCurrentNamesWin) {
    ASSERT_TRUE(Load("legacy.zq"));
    EXPECT_EQ(p->DriverLevel[0], 0.5f);
    EXPECT_EQ(p->AmplifierPan[0], 0.25f);
    EXPECT_EQ(p->AmplifierLevel[0], 0.75f);
    EXPECT_EQ(p->FilterMix[0], 0.3f);
    EXPECT_EQ(p->PostFilterInput[0], 5);
    EXPECT_EQ(p->DriverLevel[1], 0.9f);
    EXPECT_EQ(p->ShaperCurve[1], 14);
    EXPECT_EQ(p->CombMix[0], 0.4f);
    EXPECT_EQ(p->CombMix[1], 0.6f);
    EXPECT_EQ(p->CompressorAmount[0], 0.3f); // the field of "CompressorRatio"
    EXPECT_EQ(p->CompressorAmount[1], 0.8f); // the current name wins over the older one
    EXPECT_EQ(p->AuxFilterType, 2);
    EXPECT_EQ(p->AmplifierDirectMod, 1);
    EXPECT_EQ(p->CombModAmount[0], 0.7f);
    EXPECT_EQ(p->CombModAmount[1], 0.1f);
    // The comb base is stored under Name.2; the plain name is read too.
    EXPECT_EQ(p->ReverbCombBase, 6.5f);
    EXPECT_EQ(p->ReverbAllPassBase, 4.5f);
}

TEST_F(PatchFileReader, AFragmentMergesIntoTheCurrentValues) {
    p->OscSemitone[0] = 5.0f;
    p->Category = 3;
    SetText(p->Author, "Me");
    SetText(p->PatchFileName, "/old.zq");
    SetText(p->EditModDest[2], "Osc.Semitone");
    p->EditModTarget[2] = 4;
    p->Contours.Bits[1] = 4;
    p->CombDelay[0] = p->CombDelay[1] = p->CombDelay[3] = 0.5f;
    const int32_t steps = p->EnvStep[3][0];

    EXPECT_FALSE(Load("fragment_lfo.zq"));
    EXPECT_EQ(p->LfoRate[0], 2.5f);
    EXPECT_EQ(p->OscSemitone[0], 5.0f);
    EXPECT_EQ(p->Category, 0);
    EXPECT_EQ(p->Author.View(), "Ostrobelkin");
    EXPECT_EQ(p->PatchFileName.View(), "/old.zq");
    EXPECT_TRUE(p->EditModDest[2].Empty());
    EXPECT_EQ(p->EditModTarget[2], 4);
    EXPECT_EQ(p->Contours.Bits[1], 4);
    EXPECT_EQ(p->CombDelay[0], 0.5f);
    EXPECT_EQ(p->CombDelay[1], 0.0f);
    EXPECT_EQ(p->CombDelay[3], 0.0f);
    EXPECT_EQ(p->EnvStep[3][0], steps); // back to file form and scaled again
}

TEST_F(PatchFileReader, TheDefaultsModeReadsEveryFileAsAWholePatch) {
    p->OscSemitone[0] = 5.0f;
    EXPECT_TRUE(Load("fragment_lfo.zq", kDefaultsMode));
    EXPECT_EQ(p->LfoRate[0], 2.5f);
    EXPECT_EQ(p->OscSemitone[0], d.OscSemitone[0]);
    EXPECT_EQ(p->EnvStep[3][0], d.EnvStep[3][0]); // no preparation: steps stay in file form
}

TEST_F(PatchFileReader, AWholePatchStartsFromTheUserInitPatch) {
    XPatch* user = NewPatchRecord();
    InitPatch(nullptr, *user, true);
    user->OscDetune[2] = 0.25f;
    user->OscSemitone[0] = 9.0f;
    UserInitScope scope(user);
    p->OscDetune[2] = 0.75f;
    EXPECT_TRUE(Load("voice_and_osc.zq"));
    EXPECT_EQ(p->OscDetune[2], 0.25f);
    EXPECT_EQ(p->OscSemitone[0], 2.0f);
    EXPECT_EQ(p->Volume, 0.5f);
}

TEST_F(PatchFileReader, ReadingRules) {
    FakeNames names({"Extended", "Osc.Semitone", "Filter.Cutoff"});
    XPatchFileContext context;
    context.Names = &names;
    p->PatchEQ = 0;
    ASSERT_TRUE(Load("rules.zq", kNormalMode, context));
    EXPECT_EQ(p->Category, 4);
    EXPECT_EQ(p->Author.View(), "Someone");
    EXPECT_EQ(p->OscOvertone[0], 1023.0f);
    EXPECT_EQ(p->OscSemitone[0], 0.0f);
    EXPECT_EQ(p->OscTrueFM[0], 1);
    EXPECT_EQ(p->AuxOscOvertone[0], 1023);
    EXPECT_EQ(p->SuperOscType[0], 1);
    EXPECT_EQ(p->SuperOscShape[0], 4);
    EXPECT_EQ(p->SuperOscType[1], 1);
    EXPECT_EQ(p->SuperOscShape[1], 9);
    EXPECT_EQ(p->SampleOscLoopStart[0], -0.5f);
    EXPECT_EQ(p->SampleOscFile[0].View(), Fixture("kick.wav"));
    EXPECT_EQ(p->SampleOscFile[1].View(), Fixture("drums\\snare.wav"));
    EXPECT_EQ(p->Polyphony, 0);
    EXPECT_EQ(p->FXBalance1[0], 0.3f);
    EXPECT_EQ(p->FXBalance1[1], 0.3f);
    for (float x : p->FX2CrossFade) EXPECT_EQ(x, 0.4f);
    EXPECT_EQ(p->FilterModeFlags[0], 1);
    EXPECT_EQ(p->FilterModeFlags[1], 1);
    EXPECT_EQ(p->DelayInterpolate[0], 0.5f);
    EXPECT_EQ(p->DelayInterpolate[1], 0.5f);
    EXPECT_EQ(p->PhaserShape[2], 30);
    EXPECT_EQ(p->PhaserShape[3], 30);
    EXPECT_EQ(p->EditModTarget[2], 0);  // a name the registry does not hold
    EXPECT_EQ(p->EditModTarget2[2], 3); // names match without regard to case
    EXPECT_EQ(p->EditModDest[2].View(), "No.Such.Parameter");
    EXPECT_EQ(p->EqualizerGain[0], 0.0f); // the equalizer is off
    EXPECT_EQ(part.arpClocks, std::vector<int32_t>{5});
    EXPECT_EQ(part.stepLengths, std::vector<int32_t>{12});
    EXPECT_EQ(part.polyphonies, std::vector<int32_t>{0});

    const float* c = p->Contours.Data[3]->Points;
    EXPECT_EQ(p->Contours.Bits[3], 3);
    EXPECT_EQ(c[0], 0.25f);
    EXPECT_EQ(c[5], -0.5f); // the first of two entries counts
    EXPECT_EQ(c[1] + c[2] + c[3] + c[4] + c[6] + c[7], 0.0f);
    EXPECT_EQ(c[8], 0.25f); // the guard point
    EXPECT_EQ(p->PartWavetables.Count[1], 3);
    EXPECT_EQ(p->PartWavetables.WaveRefs[1][3], -2);
    EXPECT_EQ(p->PartWavetables.WaveRefs[1][127], 0);
    EXPECT_EQ(p->PartWavetables.Rebuild[1], 1);
    EXPECT_EQ(p->PartWavetables.Rebuild[0], 0);
    EXPECT_EQ(p->GeneratorBits[1], 7);
    EXPECT_EQ(p->GeneratorBits[0], 11);
    EXPECT_EQ(p->GeneratorHarmonics[1][7], 0.5f);
    EXPECT_EQ(p->GeneratorHarmonics[1][8], d.GeneratorHarmonics[1][8]); // no number: kept
    EXPECT_EQ(p->ControllerResponse[0][2], 0.5f);
    EXPECT_EQ(p->TouchPad[2], 0.75f);
    EXPECT_EQ(p->TouchPad[0], 0.5f);
    EXPECT_EQ(p->Center, 62);
    ASSERT_NE(p->TuningLines, nullptr);
    EXPECT_EQ(*p->TuningLines, (XStringList{"Center=62", "Octave=-3", "64=330"}));
    EXPECT_NEAR(p->TuningTable[64], 330.0f, 0.01f);
    EXPECT_EQ(*p->RandomizerList, XStringList{"Osc.Semitone=-12/12"});
    EXPECT_EQ(*p->SectionList, XStringList{"Osc=0"});
}

// Key zones are whole numbers that files hold as floats: the nearest one, halves to even.
TEST_F(PatchFileReader, FloatWrittenZonesRoundToTheNearestWholeNumber) {
    ASSERT_TRUE(Load("float_zones.zq"));
    EXPECT_EQ(p->NoteLow[0], 60);
    EXPECT_EQ(p->NoteHigh[0], 60);
    EXPECT_EQ(p->VelocityLow[0], 7);
    EXPECT_EQ(p->VelocityHigh[0], 100);
    EXPECT_EQ(p->NoteLow[1], 58);
    EXPECT_EQ(p->NoteHigh[1], 0); // -0.6 rounds to -1, held to the zone's 0..127
    EXPECT_EQ(p->VelocityLow[1], 127);
    EXPECT_EQ(p->VelocityHigh[1], 0);
}

// "01" names no point, entry or harmonic: only "1" does, whichever line comes first.
TEST_F(PatchFileReader, KeysWithALeadingZeroAreNoIndexes) {
    ASSERT_TRUE(Load("leading_zeros.zq"));
    const float* c = p->Contours.Data[5]->Points;
    EXPECT_EQ(p->Contours.Bits[5], 2);
    EXPECT_EQ(c[1], 0.25f);
    EXPECT_EQ(c[3], 0.0f);
    EXPECT_EQ(p->PartWavetables.WaveRefs[2][2], 9);
    EXPECT_EQ(p->GeneratorHarmonics[2][7], 0.125f);
    EXPECT_EQ(p->GeneratorHarmonics[2][10], d.GeneratorHarmonics[2][10]);
}

TEST_F(PatchFileReader, TheEqualizerIsReadWhileItIsOn) {
    p->PatchEQ = 1;
    ASSERT_TRUE(Load("rules.zq"));
    EXPECT_EQ(p->EqualizerGain[0], 3.0f);
}

TEST_F(PatchFileReader, AMonoPatchKeepsItsPolyphony) {
    ReadText("[Voice]\r\nMonoMode=1\r\nPolyphony=8\r\n", *p, &part);
    EXPECT_EQ(p->Polyphony, 8);
    ReadText("[Voice]\r\nMonoMode=-1\r\nPolyphony=8\r\n", *p, &part);
    EXPECT_EQ(p->Polyphony, 0);
}

TEST_F(PatchFileReader, TheRandomizerIsTakenOnlyWhenAskedFor) {
    *p->RandomizerList = {"Old=1"};
    TReadPatchFile r = TReadPatchFile::FromText("[Voice]\r\nVolume=1\r\n[Randomizer]\r\nNew=2\r\n");
    ReadPatch(r, &part, *p, "/x.zq", kNormalMode, false);
    EXPECT_EQ(*p->RandomizerList, XStringList{"Old=1"});
    ReadPatch(r, &part, *p, "/x.zq", kNormalMode, true);
    EXPECT_EQ(*p->RandomizerList, XStringList{"New=2"});
}

// Records the order of the preparation calls.
std::vector<std::string>* calls = nullptr;

TEST_F(PatchFileReader, ThePreparationRunsInItsOrderAfterANormalRead) {
    std::vector<std::string> seen;
    calls = &seen;
    XPatchServices services{};
    services.PreparePatch = [](XPatch&) { calls->push_back("prepare"); };
    InstallPatchServices(services);
    const XPatchLoadHooks before = PatchLoadHooks();
    XPatchLoadHooks hooks{};
    hooks.OptimizePatch = [](XPatch&) { calls->push_back("optimize"); };
    hooks.LoadSampleOsc = [](XPatch&, int slot) { calls->push_back("sample" + std::to_string(slot)); };
    hooks.PrepareSampleRates = [](XPatch&) { calls->push_back("rates"); };
    hooks.PrepareRateScaling = [](XPatch&) { calls->push_back("scaling"); };
    hooks.CreatePatchEffects = [](XPatch&, bool recreate) { calls->push_back(recreate ? "effects" : "?"); };
    InstallPatchLoadHooks(hooks);

    ReadText("[Engine]\r\nOptimize=1\r\n", *p, &part);
    EXPECT_EQ(seen, (std::vector<std::string>{"optimize", "prepare", "sample1", "sample2", "sample3",
                                              "sample4", "rates", "scaling", "effects"}));
    EXPECT_EQ(part.polyphonies.size(), 1u);
    seen.clear();
    XPatchFileContext noOptimizer;
    noOptimizer.Optimizer = 0;
    ReadText("[Engine]\r\nOptimize=1\r\n", *p, &part, kNormalMode, noOptimizer);
    EXPECT_EQ(seen.front(), "prepare");
    seen.clear();
    ReadText("[Engine]\r\nOptimize=1\r\n", *p, nullptr, kDefaultsMode);
    EXPECT_TRUE(seen.empty());
    InstallPatchLoadHooks(before);
    calls = nullptr;
}

class PatchFileRefusal : public PatchFileReader {
protected:
    void ExpectRefused(const std::string& file, const std::string& reason) {
        std::vector<std::byte> before(reinterpret_cast<const std::byte*>(p.get()),
                                      reinterpret_cast<const std::byte*>(p.get()) + kSoundParametersSize);
        try {
            LoadPatchFile(&part, *p, file, kNormalMode, true);
            ADD_FAILURE() << file << " was loaded";
        } catch (const EPatchFileError& e) {
            EXPECT_NE(std::string(e.what()).find(file), std::string::npos) << e.what();
            EXPECT_NE(std::string(e.what()).find(reason), std::string::npos) << e.what();
        }
        EXPECT_EQ(std::memcmp(before.data(), p.get(), before.size()), 0) << "the patch changed";
        EXPECT_TRUE(part.polyphonies.empty());
    }
    mvtest::TempDir dir;
};

TEST_F(PatchFileRefusal, AMissingFile) {
    ExpectRefused(dir.path("none.zq"), "does not exist");
}

// A name that is there but no file says what it is; nothing here opens it, so a FIFO without a
// writer is refused at once (the test would wait here for good otherwise).
TEST_F(PatchFileRefusal, FoldersAndDevicesAreNamedAsSuch) {
    const std::string folder = dir.path("folder.zq");
    std::filesystem::create_directories(folder);
    ExpectRefused(folder, folder + ": is a folder");
#if !defined(_WIN32)
    const std::string fifo = dir.path("fifo.zq");
    ASSERT_EQ(std::system(("mkfifo '" + fifo + "'").c_str()), 0);
    ExpectRefused(fifo, fifo + ": is not a regular file");
    ExpectRefused("/dev/zero", "/dev/zero: is not a regular file");
#endif
}

TEST_F(PatchFileRefusal, ABinaryFileNamesTheLine) {
    ExpectRefused(dir.write("binary.zq", std::string("[Osc.1]\r\nOscSemitone=1\r\nRIFF\x01\x02", 30)),
                  "line 3");
}

TEST_F(PatchFileRefusal, TextWithoutPatchSections) {
    ExpectRefused(dir.write("notes.zq", "shopping list\r\nmilk\r\n"), "line 1");
    ExpectRefused(dir.write("empty.zq", ""), "no patch settings");
    ExpectRefused(dir.write("other.ini", "[Editor]\r\nWidth=3\r\n"), "no patch settings");
    // Numbered sections with a leading zero are none of the patch's.
    for (const char* name : {"Osc.01", "Wavetable01", "Generator.01", "EnvMod.01"})
        ExpectRefused(dir.write("zero.zq", "[" + std::string(name) + "]\r\nOscSemitone=1\r\n"),
                      "no patch settings");
}

// Over the size limit the message says so; within it, a file that breaks a limit of the text
// says which and where. 60 MB of blank lines is an empty file, not minutes of work.
TEST_F(PatchFileRefusal, LargeFilesSayWhatIsWrong) {
    std::string text = "[Osc.1]\r\n";
    while (text.size() < (size_t(100) << 20)) text += "OscSemitone=1\r\n";
    ExpectRefused(dir.write("huge.zq", text), "the file is too large (a patch file holds at most 64 MB)");
    text.resize(size_t(60) << 20);
    ExpectRefused(dir.write("long.zq", text), "line 65538: section [Osc.1] holds more than 65536 lines");
    ExpectRefused(dir.write("blank.zq", std::string(size_t(60) << 20, '\n') + "[Editor]\r\nWidth=3\r\n"),
                  "no patch settings");
    ExpectRefused(dir.write("wide.zq", "[Osc.1]\r\nOscName=" + std::string(70000, 'x') + "\r\n"),
                  "line 2: longer than 65536 bytes");
}

TEST_F(PatchFileRefusal, AStrayLineInAPatchIsIgnored) {
    const std::string file = dir.write("stray.zq", "[Osc.1]\r\nnonsense\r\nOscSemitone=4\r\n");
    EXPECT_FALSE(LoadPatchFile(&part, *p, file, kNormalMode, true));
    EXPECT_EQ(p->OscSemitone[0], 4.0f);
}

class UserInitPatchLoad : public PatchFileReader {
protected:
    void TearDown() override { SetUserInitPatch(nullptr); }
    mvtest::TempDir dir;
};

TEST_F(UserInitPatchLoad, NoFileNoUserInitPatch) {
    EXPECT_FALSE(LoadUserInitPatch(nullptr, dir.path() + "/"));
    EXPECT_EQ(UserInitPatch(), nullptr);
}

TEST_F(UserInitPatchLoad, TheFileBesideTheLibraryBecomesTheStartOfEveryPatch) {
    dir.write("IniMervalunda.zq",
              "[Osc.1]\r\nOscSemitone=3\r\n[Env.1]\r\nEnvStep.2=4\r\n[Tuning]\r\n60=300\r\n");
    ASSERT_TRUE(LoadUserInitPatch(nullptr, dir.path() + "/"));
    const XPatch* user = UserInitPatch();
    ASSERT_NE(user, nullptr);
    EXPECT_EQ(user->OscSemitone[0], 3.0f);
    EXPECT_EQ(user->EnvStep[2][0], 4); // file form
    ASSERT_NE(user->TuningLines, nullptr);
    EXPECT_EQ(user->TuningTable[60], d.TuningTable[60]); // the lines are kept, not applied
    ReadText("[Voice]\r\nVolume=0.5\r\n", *p, &part);
    EXPECT_EQ(p->OscSemitone[0], 3.0f);
    EXPECT_EQ(p->EnvStep[2][0], 64);
    // A garbage file leaves the loaded one in place.
    dir.write("IniMervalunda.zq", std::string("\x01\x02", 2));
    EXPECT_THROW(LoadUserInitPatch(nullptr, dir.path() + "/"), EPatchFileError);
    EXPECT_EQ(UserInitPatch(), user);
}

} // namespace
} // namespace mv::test
