// Older patch files: the version gates and id renumbering, the reverb changes, and the two
// interim layouts with their id tables, each through hand-written files of that version.
#include <gtest/gtest.h>

#include <climits>

#include "engine/patchfiles/PatchUpgrades.h"
#include "tests/engine/patchfiles/PatchFileTestSupport.h"

namespace mv::test {
namespace {

// Checks how ids, values and layouts of older patch files are brought to the current form. The
// first tests call the conversions directly: RenumberId with the gates XVersionGates::Of derives
// from a version text, SortableBuild, and the two legacy id tables. The PatchUpgradeFiles tests
// then send fixture files through LoadPatchFile and compare the resulting record, which shows that
// the reader applies those conversions to the right fields. Several of them load file after file
// into the same record, so a check after a later load depends on that load replacing the earlier
// value.
TEST(PatchUpgrades, RenumberingByVersion) {
    const struct {
        const char* version;
        XRenumber kind;
        int32_t in, out;
    } cases[] = {
        {"2.0.5", XRenumber::OscWaveform, 200, 1084},
        {"1.5.0", XRenumber::OscWaveform, 60, 1024},
        {"2.0.7", XRenumber::OscWaveform, 35, 46},
        {"2.0.7", XRenumber::OscWaveform, 1023, 1023},
        {"1.5.0", XRenumber::OscWaveform, 168, 1246}, // 80 and 36 on the start value, then 78, then 884
        {"1.0.0", XRenumber::ModDest, 329, 329},
        {"1.0.0", XRenumber::ModDest, 330, 65535},
        {"4.8.H", XRenumber::ModDest, 1800, 65535},
        {"1.0.0", XRenumber::ModSource, 130, 65535},
        {"1.0.0", XRenumber::ModSource, 100, 100},
        {"2.0.0", XRenumber::ModSource, 65535, 65535},
        {"2.0.0", XRenumber::SignalSource, 65535, 65613},
        {"1.0.0", XRenumber::SignalSource, 33, 41},
        {"4.8.H", XRenumber::SignalSource, 700, 65535},
        {"4.8.H", XRenumber::SignalSource, 7000, 7000},
        {"1.0.0", XRenumber::EnvCurve, 30, 2751},
        {"1.0.0", XRenumber::EnvCurve, 21, 21},
        {"2.0.0", XRenumber::EnvCurve, 860, 2277},
        {"2.0.6", XRenumber::EnvCurve, 745, 2048},
        {"1.0.0", XRenumber::LfoShape, 25, 27},
        {"1.0.0", XRenumber::LfoShape, 742, 2751},
        {"2.0.6", XRenumber::LfoShape, 744, 2048},
        {"1.0.0", XRenumber::ShaperCurve, 23, 24},
        {"2.0.0", XRenumber::ShaperCurve, 744, 2048},
        {"2.0.6", XRenumber::ModCurve, 760, 2048},
        {"1.0.0", XRenumber::FXModDest, 23, 25},
        {"1.0.0", XRenumber::FxShape, 25, 27},
        {"2.0.0", XRenumber::AuxWaveform, 834, 2276},
        {"2.0.6", XRenumber::AuxWaveform, 720, 2048},
        {"10.0", XRenumber::SignalSource, 60, 138}, // texts compare by characters: "10.0" < "2.0.0"
        {"1.0.0", XRenumber::ModSource, INT32_MAX, INT32_MIN + 391}, // a file may hold any value: it wraps
    };
    // Shifts add up over the versions a file has missed: a waveform 200 from 2.0.5 gains 884 and
    // becomes 1084, while 60 from 1.5.0 gains 80 and 884 and becomes 1024. The INT32_MAX row gains
    // 392, which wraps to INT32_MIN + 391.
    for (const auto& c : cases)
        EXPECT_EQ(RenumberId(c.kind, c.in, XVersionGates::Of(c.version)), c.out) << c.version << " " << c.in;
    // ModDest and SignalSource are not in this list because the table above shows both turning
    // some ids into 65535 even at 4.8.H.
    const XVersionGates current = XVersionGates::Of("4.8.H");
    for (int32_t id : {0, 35, 200, 639, 1023, 1799, 2751, 65535})
        for (XRenumber k :
             {XRenumber::OscWaveform, XRenumber::AuxWaveform, XRenumber::ModCurve, XRenumber::EnvCurve,
              XRenumber::LfoShape, XRenumber::ShaperCurve, XRenumber::FxShape, XRenumber::FXModDest})
            EXPECT_EQ(RenumberId(k, id, current), id);
}

// Putting the year first lets builds be compared as plain text: as written, "16.09.2015" would
// sort after "01.02.2021". A build without a number gets /0, so both forms have the same shape.
TEST(PatchUpgrades, SortableBuildPadsAndReorders) {
    EXPECT_EQ(SortableBuild("16.08.2021/1"), "2021.08.16/1");
    EXPECT_EQ(SortableBuild("01.02.2015"), "2015.02.01/0");
    EXPECT_EQ(SortableBuild("00.00.0000/0"), "0000.00.00/0");
}

// The two tables treat ids past their end differently: source 64 is passed through, while
// destination 81 becomes 65535. Zero and negative ids are unchanged in both.
TEST(PatchUpgrades, LegacyIdTables) {
    const std::pair<int32_t, int32_t> sources[] = {{1, 1},   {5, 9},    {28, 36},       {30, 39},
                                                   {31, 52}, {50, 316}, {63, 512},      {64, 64},
                                                   {0, 0},   {-3, -3},  {65535, 65535}, {70000, 65535}};
    for (auto [in, out] : sources) EXPECT_EQ(LegacyModSource(in), out) << in;
    const std::pair<int32_t, int32_t> dests[] = {{1, 17},    {9, 471},    {13, 45},  {40, 112}, {44, 160},
                                                 {48, 168},  {54, 412},   {72, 438}, {74, 330}, {78, 584},
                                                 {80, 1217}, {81, 65535}, {0, 0},    {-1, -1}};
    for (auto [in, out] : dests) EXPECT_EQ(LegacyModDest(in, false), out) << in;
    // The flag selects the variant for the super oscillator layout: 54 gives 822 here and in
    // TheSuperOscillatorLayout, but 412 without the flag.
    EXPECT_EQ(LegacyModDest(54, true), 822);
    EXPECT_EQ(LegacyModDest(57, true), 415);
}

class PatchUpgradeFiles : public ::testing::Test {
protected:
    // Fixtures are looked up below MV_TEST_DATA or, when that is not set, below tests/data
    // relative to the working folder.
    void Load(const std::string& fixture) { LoadPatchFile(&part, *p, Fixture(fixture), kNormalMode, true); }

    PatchTestScope scope;
    FakePart part;
    PatchPtr p = MakePartPatch();
};

// The expected ids are those of the RenumberingByVersion table, now reached through the version
// written in the file.
TEST_F(PatchUpgradeFiles, WaveformsMoveByVersion) {
    Load("upgrade_2.0.5.zq");
    EXPECT_EQ(p->OscWaveform[0], 1084);
    Load("upgrade_1.5.0.zq");
    EXPECT_EQ(p->OscWaveform[0], 1024);
    Load("upgrade_2.0.7.zq");
    EXPECT_EQ(p->OscWaveform[0], 46);
    EXPECT_EQ(p->OscWaveform[1], 1023);
}

TEST_F(PatchUpgradeFiles, ModulationIdsOfVersionOne) {
    Load("upgrade_1.0.0.zq");
    EXPECT_EQ(p->OscMode, 4); // the fixed modules of files before 1.2.0
    EXPECT_EQ(p->FilterModeFlags[0], 1);
    EXPECT_EQ(p->ModDest[0][0], 329);
    EXPECT_EQ(p->ModDest[0][1], 65535);
    EXPECT_EQ(p->ModSource[0][0], 65535);
    EXPECT_EQ(p->EnvCurve[0][0], 2751);
    EXPECT_EQ(p->EnvCurve[1][0], 21);
    Load("upgrade_2.0.0.zq");
    EXPECT_EQ(p->ModSource[0][0], 65535);
    // Signal sources do not keep 65535 as a fixed mark the way modulation sources do: at this
    // version it is shifted like any other id, 65535 + 78 = 65613.
    EXPECT_EQ(p->MixerInput1[0], 65613);
}

// The file has no control rate, so the start value comes from the user init patch. The upgrade
// must work on that value too, which turns 8 into 9.
TEST_F(PatchUpgradeFiles, AMissingControlRateIsRaisedFromItsStartValue) {
    XPatch* user = NewPatchRecord();
    InitPatch(nullptr, *user, true);
    user->ControlRate = 8;
    UserInitScope scope(user);
    Load("upgrade_1.9.0.zq");
    EXPECT_EQ(p->ControlRate, 9);
}

// These ids are ones that older versions do move: 200 becomes 1084 at 2.0.5, and at 1.0.0 source
// 130 becomes 65535 and curve 30 becomes 2751.
TEST_F(PatchUpgradeFiles, TheCurrentVersionChangesNoId) {
    Load("upgrade_4.8.H.zq");
    EXPECT_EQ(p->OscWaveform[0], 200);
    EXPECT_EQ(p->ModSource[0][0], 130);
    EXPECT_EQ(p->EnvCurve[0][0], 30);
}

TEST_F(PatchUpgradeFiles, ReverbFeedbackAndSmoothing) {
    Load("upgrade_2.0.6.zq");
    EXPECT_FLOAT_EQ(p->ReverbFeedback[0], 0.4f);
    EXPECT_FLOAT_EQ(p->ReverbFeedback[1], 0.4f);
    EXPECT_EQ(p->ReverbDiffuse[0], 1.0f);
    EXPECT_EQ(p->ReverbDiffuse[2], 1.0f);
    // Smoothing depends on the build date rather than the version. The cut lies between 2015.09.01
    // and 2015.09.16 in sortable form: the earlier build is set to 0.999, the later one keeps 0.5.
    Load("build_01.09.2015.zq");
    EXPECT_EQ(p->ReverbSmooth[0], 0.999f);
    EXPECT_EQ(p->ReverbSmooth[1], 0.999f);
    Load("build_16.09.2015.zq");
    EXPECT_EQ(p->ReverbSmooth[0], 0.5f);
    EXPECT_EQ(p->ReverbSmooth[1], 0.5f);
}

// Ids go through the legacy tables here: 316 is what LegacyModSource gives for 50, and 412 what
// LegacyModDest gives for 54 without the flag. The table stops after 16 rows, so ModSource[4][0],
// row 4 * 4 + 1 = 17, still holds a raw 50.
TEST_F(PatchUpgradeFiles, TheAuxOscillatorLayout) {
    Load("interim_aux.zq");
    EXPECT_EQ(p->OscMode, 9);
    EXPECT_EQ(p->AuxOscMode, 2);
    EXPECT_EQ(p->ControlRate, 8);
    EXPECT_EQ(p->ModSource[0][1], 316);
    EXPECT_EQ(p->ModDest[0][1], 21);
    EXPECT_EQ(p->ModDest[0][2], 412);
    EXPECT_EQ(p->ModDest[0][3], 65535);
    EXPECT_EQ(p->ModSource[0][3], 65535);
    EXPECT_EQ(p->ModSource[1][0], 64);
    EXPECT_EQ(p->ModSource[4][0], 50); // row 17: not translated
    EXPECT_EQ(p->FilterType[0], 14);
    EXPECT_EQ(p->FilterType[1], 9);
    EXPECT_EQ(p->SampleFilter, 32);
    EXPECT_EQ(p->MixerBalance[0], 0.3f);
    EXPECT_EQ(p->OscSemitone[0], 5.0f);
    EXPECT_EQ(p->OscLevel[0], 0.6f);
    EXPECT_EQ(p->EnvTime[8][0], 0.5f);
    EXPECT_EQ(p->EnvTime[4][0], 0.0f);
    EXPECT_EQ(p->EnvLevel[8][0], 0.7f);
    EXPECT_EQ(p->EnvCurve[8][0], 3);
    EXPECT_EQ(p->EnvCurve[4][0], 5);
    // Loaded steps are in engine form, 16 times the number in the file.
    EXPECT_EQ(p->EnvStep[8][0], 2 * 16);
    EXPECT_EQ(p->EnvStep[4][0], 1 * 16);
    EXPECT_EQ(p->FilterModAmount[0], 0.5f); // from [EnvMod.1]
    EXPECT_EQ(p->FilterDirectMod, 1);
    EXPECT_EQ(p->FilterMix[2], 1.0f);
    EXPECT_EQ(p->DelayLowPass[3], 1.0f);
    Load("interim_aux_samplefilter.zq");
    EXPECT_EQ(p->SampleFilter, 17);
}

// The two oscillator modes and Rotary tell this layout from the aux one, which gives OscMode 9 and
// AuxOscMode 2. The level 0.9 ends up in both AuxOscLevel and SuperOscLevel.
TEST_F(PatchUpgradeFiles, TheSuperOscillatorLayout) {
    Load("interim_super.zq");
    EXPECT_EQ(p->OscMode, 0);
    EXPECT_EQ(p->AuxOscMode, 33);
    EXPECT_EQ(p->Rotary, -1);
    EXPECT_EQ(p->AuxOscSemitone[0], 3.0f);
    EXPECT_EQ(p->AuxOscLevel[0], 0.9f);
    EXPECT_EQ(p->SuperOscLevel[0], 0.9f);
    EXPECT_EQ(p->MixerBalance[0], 0.2f);
    EXPECT_EQ(p->AuxSuperOscSaws[0], 5);
    EXPECT_EQ(p->AuxSuperOscType[0], 1);
    EXPECT_EQ(p->AuxSuperOscShape[0], 4);
    EXPECT_EQ(p->ModSource[0][1], 316);
    EXPECT_EQ(p->ModDest[0][1], 822);
    EXPECT_EQ(p->AuxOscDirectMod, 1);
}

// With both marks present the aux layout wins: OscMode is its 9 instead of 0, and Rotary stays at
// the default where the super layout would set -1.
TEST_F(PatchUpgradeFiles, BothMarksGiveTheAuxLayoutAndVersionOneTwoIsNoInterimFile) {
    Load("interim_both.zq");
    EXPECT_EQ(p->OscMode, 9);
    EXPECT_EQ(p->Rotary, DefaultsPatch().Rotary);
    // Read as an interim file, this would get OscMode 9 and FilterDirectMod 1; the defaults show
    // that the layout conversion was not applied.
    Load("not_interim_1.2.0.zq");
    EXPECT_EQ(p->FilterModAmount[0], 0.5f);
    EXPECT_EQ(p->OscMode, DefaultsPatch().OscMode);
    EXPECT_EQ(p->FilterDirectMod, DefaultsPatch().FilterDirectMod);
}

} // namespace
} // namespace mv::test
