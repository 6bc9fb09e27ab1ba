// The VST 2 host component: loading, the host callback's answers and the slot state blob.
#include "host/audio/HostCallback.h"
#include "host/audio/SlotPreset.h"
#include "host/audio/TVstHost.h"
#include "host/audio/VstHostError.h"
#include "tests/host/audio/HostTestKit.h"
#include "tests/support/BuiltPaths.h"
#include "tests/support/PrivateFolders.h"
#include "tests/support/TempDir.h"

#include <gtest/gtest.h>

#include <bit>
#include <cstring>

namespace {

using namespace dvtest;

// The initializer runs before main, so gtest knows the environment before the first test starts.
// gtest owns the object and deletes it; the pointer here must not be freed.
const auto* const hostFolders = ::testing::AddGlobalTestEnvironment(new mvtest::PrivateFolders);

// Calls the host callback directly, as a plug-in would. Arguments left out arrive as zero or null,
// which some tests below use on purpose to pass no buffer.
intptr_t call(vst::AEffect* e, int32_t opcode, int32_t index = 0, intptr_t value = 0, void* ptr = nullptr,
              float opt = 0.0f) {
    return dv::AudioMasterCallback(e, opcode, index, value, ptr, opt);
}

TEST(TVstPlugin, LoadsOnlyVst2EffectsAndReportsWhatFails) {
    resetControl();
    dv::TVstHost host;
    dv::TVstPlugin& slot = host.VstPlugins(1);
    // The same failing load is done twice, because EXPECT_THROW checks the type but drops the
    // exception, and the text needs a catch of its own.
    EXPECT_THROW(slot.LoadPluginDll("/nonexistent/x.so"), dv::VstHostError);
    try {
        slot.LoadPluginDll("/nonexistent/x.so");
    } catch (const dv::VstHostError& e) {
        EXPECT_STREQ(e.what(), "File /nonexistent/x.so does not exist");
    }
    try {
        // A genuine shared library without a plug-in entry, so the failure comes from a later step
        // than the missing file above. The path must exist on the test machine, or the message
        // would be the missing-file one.
        slot.LoadPluginDll("/lib/x86_64-linux-gnu/libm.so.6");
        ADD_FAILURE() << "no entry point";
    } catch (const dv::VstHostError& e) {
        EXPECT_STREQ(e.what(), "DLL entry point not found");
    }
    EXPECT_FALSE(slot.Loaded());
    // A file the loader refuses, or one without a VST 2 record: the error says which file and why.
    mvtest::TempDir dir;
    // The literal is split because E is a hex digit and would be taken into the \x escape. The
    // length 20 is 1 + 18 characters plus the literal's own terminating zero.
    const std::string junk = dir.write("junk.so", std::string("\x7F"
                                                              "ELF but not really",
                                                              20));
    try {
        slot.LoadPluginDll(junk);
        ADD_FAILURE() << "a file the loader refuses";
    } catch (const dv::VstHostError& e) {
        const std::string text = e.what();
        // rfind with position 0 can match just at the start, so this is a prefix test. The reason
        // after the prefix is the system loader's and varies, hence the check for mere length.
        EXPECT_EQ(text.rfind("Plugin loading error!\n" + junk + ": ", 0), 0u) << text;
        EXPECT_GT(text.size(), std::string("Plugin loading error!\n" + junk + ": ").size()) << "the reason";
    }
    EXPECT_FALSE(slot.Loaded());
    EXPECT_TRUE(slot.DLLFileName().empty());
    // The entry point is found and runs this time; the record it returns is what gets refused.
    control().badMagic = true;
    try {
        slot.LoadPluginDll(mvtest::FromProgram(DV_TEST_PLUGIN));
        ADD_FAILURE() << "a record without the VST 2 magic";
    } catch (const dv::VstHostError& e) {
        EXPECT_EQ(std::string(e.what()), "Plugin loading error!\n" +
                                             std::string(mvtest::FromProgram(DV_TEST_PLUGIN)) +
                                             ": no VST 2 plug-in");
    }
    EXPECT_FALSE(slot.Loaded()) << "a record without the VST 2 magic is never called";
    // The next load uses the same library and has to succeed, so the flag is cleared first.
    control().badMagic = false;
    slot.SetDLLFileName("/nonexistent/y.so"); // a missing file: nothing
    EXPECT_FALSE(slot.Loaded());
    // Setting the name also loads the file. Unlike LoadPluginDll, it stayed silent about the
    // missing file above, so success is checked through Loaded().
    slot.SetDLLFileName(mvtest::FromProgram(DV_TEST_PLUGIN));
    ASSERT_TRUE(slot.Loaded());
    EXPECT_EQ(slot.EntryName(), "VSTPluginMain");
    // The effect's two reserved fields lead back to its slot and its host, which is what a
    // callback that is handed nothing but the effect needs.
    EXPECT_EQ(reinterpret_cast<dv::TVstPlugin*>(slot.Effect()->resvd1), &slot);
    EXPECT_EQ(reinterpret_cast<dv::TVstHost*>(slot.Effect()->resvd2), &host);
    host.SetBlockSize(300);
    slot.SetActive(true);
    TestPluginLog& log = logOf(slot);
    EXPECT_EQ(log.blockSize.load(), 300);
    host.SetBlockSize(400); // reaches an open plug-in at once, switched off around it
    EXPECT_EQ(log.blockSize.load(), 400);
    // No change while switched on, together with resumed being true at the end, shows the order:
    // switched off, size set, switched on again.
    EXPECT_EQ(log.liveChanges.load(), 0);
    EXPECT_TRUE(log.resumed.load());
    slot.UnloadPluginDll();
    EXPECT_EQ(slot.Effect(), nullptr);
    EXPECT_TRUE(slot.DLLFileName().empty());
}

TEST(TVstPlugin, EngineSlotPrefersTheProductEntry) {
    dv::TVstHost host;
    // The flag must be set before the load, since the entry is chosen during it. Both slots load
    // the same library, so the differing entry names come from this flag alone.
    host.VstPlugins(0).PreferEngineEntry = true;
    host.VstPlugins(0).LoadPluginDll(mvtest::FromProgram(MV_ENGINE_LIBRARY));
    host.VstPlugins(1).LoadPluginDll(mvtest::FromProgram(MV_ENGINE_LIBRARY));
    EXPECT_EQ(host.VstPlugins(0).EntryName(), "Mervalunda");
    EXPECT_EQ(host.VstPlugins(1).EntryName(), "main");
    EXPECT_FALSE(host.VstPlugins(0).IsEngine.load()) << "the engine asks only a host that is its own";
}

// The engine's questions while its entry runs (no effect linked yet) find the slot under load.
TEST(HostCallback, QuestionsDuringTheEntryFindTheSlot) {
    // The entry reads this flag while it builds the instance, so it has to be set before the load.
    resetControl().askEngineQuestions = true;
    dv::TVstHost host;
    host.VstPlugins(0).LoadPluginDll(mvtest::FromProgram(DV_TEST_PLUGIN));
    ASSERT_TRUE(host.VstPlugins(0).Loaded());
    // The entry stored the answers in the instance's log, as the questions were over before
    // LoadPluginDll returned.
    TestPluginLog& log = logOf(host.VstPlugins(0));
    EXPECT_EQ(log.engineAnswer, 1);
    EXPECT_TRUE(host.VstPlugins(0).IsEngine.load());
    EXPECT_EQ(log.partNames, reinterpret_cast<intptr_t>(host.PartNames()));
    // SetTimeRefusesBadValues loads the same plug-in without resetting the control record, so the
    // flag must not be left behind.
    resetControl();
}

TEST(HostCallback, AnswersTable) {
    resetControl();
    dv::TVstHost host;
    // The values set here differ from the fallbacks checked further down (2100 against 2300, 125
    // against 120, 512 against 2048), so an answer that missed the host would be noticed.
    host.VstVersion = 2100;
    host.InstanceNumber = 2;
    host.AppWindowHandle = 0x1234;
    host.SetTempo(125.0);
    host.VstTimeInfo.SetSampleRate(96000.0);
    host.SetBlockSize(512);
    host.VstPlugins(0).LoadPluginDll(mvtest::FromProgram(DV_TEST_PLUGIN));
    vst::AEffect* e = host.VstPlugins(0).Effect();
    ASSERT_NE(e, nullptr);

    struct Case {
        int32_t opcode;
        intptr_t value;
        intptr_t expected;
    };
    // The tempo is answered in ten-thousandths of a beat per minute: 125.0 gives 1250000. The rows
    // with bare opcode numbers, a negative one among them, expect 0.
    for (const Case c :
         {Case{vst::audioMasterVersion, 0, 2100}, Case{vst::audioMasterTempoAt, 0, 1250000},
          Case{vst::audioMasterGetSampleRate, 0, 96000}, Case{vst::audioMasterGetBlockSize, 0, 512},
          Case{vst::audioMasterGetVendorVersion, 0, 101}, Case{vst::audioMasterGetLanguage, 0, 1},
          Case{vst::audioMasterGetParameterQuantization, -1, 0}, Case{dv::kHostInstanceOpcode, 0, 2},
          Case{54, 0, 0}, Case{1000, 0, 0}, Case{-5, 0, 0}})
        EXPECT_EQ(call(e, c.opcode, 0, c.value), c.expected) << "opcode " << c.opcode;
    // The answer is the address of the host's own table, not a copy, so it is compared as a
    // pointer.
    EXPECT_EQ(call(e, dv::kHostPartNamesOpcode), reinterpret_cast<intptr_t>(host.PartNames()));
    host.SetProjectFolder("/projects/live/");
    EXPECT_STREQ(reinterpret_cast<const char*>(call(e, dv::kHostProjectFolderOpcode)), "/projects/live/");

    // Without slot and host: the fallbacks.
    vst::AEffect stranger{};
    // Value initialization leaves the reserved fields null, so this effect leads to no slot or
    // host. The fallback tempo 1200000 stands for 120 beats per minute, and the time request gets
    // a null record.
    stranger.magic = vst::kEffectMagic;
    for (const Case c : {Case{vst::audioMasterVersion, 0, 2300}, Case{vst::audioMasterTempoAt, 0, 1200000},
                         Case{vst::audioMasterGetSampleRate, 0, 44100},
                         Case{vst::audioMasterGetBlockSize, 0, 2048}, Case{vst::audioMasterGetTime, 0, 0}})
        EXPECT_EQ(call(&stranger, c.opcode), c.expected) << "opcode " << c.opcode;

    // Can-do: the standard set by bits, the own texts exactly.
    struct CanDo {
        const char* text;
        intptr_t expected;
    };
    // "Dolvane" is answered with the window handle set above instead of a yes; the lower-case
    // spelling gives 0, so the match minds case.
    for (const CanDo c : {CanDo{"sendVstEvents", 1}, CanDo{"supplyIdle", 1}, CanDo{"supportShell", 0},
                          CanDo{"startStopProcess", 1}, CanDo{"Dolvane", 0x1234}, CanDo{"dolvane", 0},
                          CanDo{"Performance", 0}, CanDo{"unknown", 0}, CanDo{"", 0}}) {
        // The callback takes a void pointer, to which a const text does not convert, so each text
        // is copied into a writable array.
        char text[64];
        std::strcpy(text, c.text);
        EXPECT_EQ(call(e, vst::audioMasterCanDo, 0, 0, text), c.expected) << c.text;
    }
    // With no text passed the answer is 0; the null pointer must not be read.
    EXPECT_EQ(call(e, vst::audioMasterCanDo), 0);

    // Texts are copied with a terminator, inside the 64 bytes a plug-in passes.
    host.VendorString = std::string(100, 'V');
    char buffer[80];
    // The filler has no terminator, so strlen depends on the one the host writes. Of the 100
    // characters 63 fit, the zero goes to byte 63, and byte 64 must still hold the filler.
    std::memset(buffer, '#', sizeof buffer);
    EXPECT_EQ(call(e, vst::audioMasterGetVendorString, 0, 0, buffer), 1);
    EXPECT_EQ(std::strlen(buffer), 63u);
    EXPECT_EQ(buffer[64], '#');
    EXPECT_EQ(call(e, vst::audioMasterGetProductString), 0);

    // The time record, and the speed factor 88 bytes behind it.
    auto* record = reinterpret_cast<uint8_t*>(call(e, vst::audioMasterGetTime));
    ASSERT_NE(record, nullptr);
    // The scale is changed after the address was fetched and is then read through that address, so
    // the record has to stay in place and be updated there.
    host.VstTimeInfo.SetTempoScale(1.5);
    double scale = 0.0;
    std::memcpy(&scale, record + 88, sizeof scale);
    EXPECT_EQ(scale, 1.5);
}

// audioMasterSetTime: a null record, a tempo or rate of zero and an unknown frame rate are refused;
// nothing of it can make the per-frame update fail.
TEST(HostCallback, SetTimeRefusesBadValues) {
    dv::TVstHost host;
    host.VstPlugins(0).LoadPluginDll(mvtest::FromProgram(DV_TEST_PLUGIN));
    vst::AEffect* e = host.VstPlugins(0).Effect();
    EXPECT_EQ(call(e, vst::audioMasterSetTime, 0, vst::kVstTempoValid | vst::kVstSmpteValid, nullptr), 0);
    vst::VstTimeInfo t{};
    t.tempo = 0.0;
    t.smpteFrameRate = 99;
    t.timeSigNumerator = 0;
    t.timeSigDenominator = 4;
    // The return value is not looked at; what counts is that neither tempo nor rate became
    // unusable. The flags mark all three bad fields as valid, so each one is really offered.
    call(e, vst::audioMasterSetTime, 0, vst::kVstTempoValid | vst::kVstSmpteValid | vst::kVstTimeSigValid,
         &t);
    call(e, vst::audioMasterSetOutputSampleRate, 0, 0, nullptr, -1.0f);
    EXPECT_GT(host.Tempo(), 0.0);
    EXPECT_GT(host.VstTimeInfo.SampleRate(), 0.0);
    host.VstTimeInfo.UpdateVstTimeInfo(512);
    const vst::VstTimeInfo* r = host.VstTimeInfo.Record();
    // ppqPos depends on position, rate and tempo, so a zero rate that had slipped through would
    // show as infinity or NaN.
    EXPECT_TRUE(std::isfinite(r->ppqPos));
    EXPECT_GT(r->timeSigNumerator, 0);
    t.tempo = 90.0;
    t.smpteFrameRate = 13;
    // The time signature flag is left out because t still holds the numerator 0 from the refused
    // call.
    call(e, vst::audioMasterSetTime, 0, vst::kVstTempoValid | vst::kVstSmpteValid, &t);
    EXPECT_EQ(host.Tempo(), 90.0);
    // An update by 0 samples brings the new frame rate into the record without moving the
    // position. r is still the pointer fetched earlier.
    host.VstTimeInfo.UpdateVstTimeInfo(0);
    EXPECT_EQ(r->smpteFrameRate, 13);
}

// samplePos counts the samples the plug-ins process: with a doubled rate ppqPos stays right.
TEST(TVstTimeInformation, PositionFollowsProcessedSamples) {
    dv::TVstTimeInformation t;
    t.SetTempo(120.0);
    t.SetSampleRate(96000.0);
    t.UpdateVstTimeInfo(96000);
    // A step of 0 refreshes the record, which then shows the position reached by the call before.
    t.UpdateVstTimeInfo(0);
    EXPECT_DOUBLE_EQ(t.Record()->samplePos, 96000.0);
    EXPECT_DOUBLE_EQ(t.Record()->ppqPos, 2.0); // one second at 120 beats per minute
    EXPECT_DOUBLE_EQ(t.Record()->barStartPos, 0.0);
    t.UpdateVstTimeInfo(96000 * 2);
    t.UpdateVstTimeInfo(0);
    // 96000 + 192000 samples are 3 s, or 6 quarters at 120 beats per minute; with 4 quarters to a
    // bar the current bar began at 4.
    EXPECT_DOUBLE_EQ(t.Record()->barStartPos, 4.0);
    EXPECT_EQ(t.Record()->flags & vst::kVstClockValid, vst::kVstClockValid);
}

// Most significant byte first, whatever the machine's order: 60 becomes 00 00 00 3C.
std::vector<uint8_t> bigEndian(uint32_t v) {
    return {uint8_t(v >> 24), uint8_t(v >> 16), uint8_t(v >> 8), uint8_t(v)};
}

TEST(SlotPreset, ParameterFormRoundTripAndChecks) {
    resetControl();
    dv::TVstHost host;
    dv::TVstPlugin& slot = host.VstPlugins(1);
    slot.LoadPluginDll(mvtest::FromProgram(DV_TEST_PLUGIN));
    slot.SetActive(true);
    slot.SetProgramName(std::string(30, 'n'));
    // 0.25, 0.5 and 0.75 are exact in binary, so the stored bytes can be compared exactly.
    for (int i = 0; i < 3; ++i) slot.SetParameter(i, 0.25f * (i + 1));
    const std::vector<uint8_t> blob = dv::SavePreset(slot);
    // A header of 56 bytes and 3 values of 4 bytes make 68. The size field holds 60, as it leaves
    // out itself and the four bytes before it.
    ASSERT_EQ(blob.size(), 56u + 12);
    EXPECT_EQ(std::memcmp(blob.data(), "ZQZQ", 4), 0);
    EXPECT_EQ(std::vector<uint8_t>(blob.begin() + 4, blob.begin() + 8), bigEndian(60));
    EXPECT_EQ(std::memcmp(blob.data() + 8, "fxfx", 4), 0);
    EXPECT_EQ(std::vector<uint8_t>(blob.begin() + 24, blob.begin() + 28), bigEndian(3));
    EXPECT_EQ(std::string(reinterpret_cast<const char*>(blob.data() + 28)), std::string(26, 'n'))
        << "a name of 30 characters is stored as its first 26";
    // Values start at byte 56, so byte 60 is parameter 1, which was set to 0.5.
    EXPECT_EQ(std::vector<uint8_t>(blob.begin() + 60, blob.begin() + 64),
              bigEndian(std::bit_cast<uint32_t>(0.5f)));

    // Cleared first, so that a value found afterwards can only come from the blob.
    for (int i = 0; i < 3; ++i) slot.SetParameter(i, 0.0f);
    dv::LoadPreset(slot, blob);
    EXPECT_FLOAT_EQ(slot.GetParameter(2), 0.75f);

    // A blob naming more values than the plug-in has, and one cut short: only what fits is set.
    std::vector<uint8_t> longer = blob;
    // Byte 27 is the lowest byte of the big-endian count, so 3 becomes 10. With the last 4 bytes
    // cut off, values 0 and 1 remain and parameter 2 keeps its 0.
    longer[27] = 10;
    for (int i = 0; i < 3; ++i) slot.SetParameter(i, 0.0f);
    dv::LoadPreset(slot, std::vector<uint8_t>(longer.begin(), longer.end() - 4));
    EXPECT_FLOAT_EQ(slot.GetParameter(1), 0.5f);
    EXPECT_FLOAT_EQ(slot.GetParameter(2), 0.0f);

    // Another plug-in's blob (the IDs differ in the last byte): refused, nothing set.
    std::vector<uint8_t> foreign = blob;
    foreign[19] ^= 1;
    // The blob holds 0.25 here, so a load that set values before checking the ID would show.
    slot.SetParameter(0, 0.0f);
    try {
        dv::LoadPreset(slot, foreign);
        ADD_FAILURE();
    } catch (const dv::VstHostError& e) {
        EXPECT_STREQ(e.what(), "Invalid Preset file!");
    }
    EXPECT_FLOAT_EQ(slot.GetParameter(0), 0.0f);
}

TEST(SlotPreset, ChunkFormAndItsChecks) {
    // The form is the plug-in's choice: with this flag the same SavePreset call writes a chunk
    // instead of single values.
    resetControl().chunks = true;
    dv::TVstHost host;
    dv::TVstPlugin& slot = host.VstPlugins(0);
    slot.LoadPluginDll(mvtest::FromProgram(DV_TEST_PLUGIN));
    slot.SetActive(true);
    const std::vector<uint8_t> blob = dv::SavePreset(slot);
    ASSERT_EQ(blob.size(), 60u + 9);
    EXPECT_EQ(std::memcmp(blob.data() + 8, "FXFX", 4), 0);
    EXPECT_EQ(std::vector<uint8_t>(blob.begin() + 56, blob.begin() + 60), bigEndian(9));
    // The size field holds 57, four less than the 61 bytes that follow it; the parameter form
    // counts all of them.
    EXPECT_EQ(std::vector<uint8_t>(blob.begin() + 4, blob.begin() + 8), bigEndian(57));

    std::vector<uint8_t> other = blob;
    // The new data is also 9 bytes long, so the chunk length and the size field still fit.
    std::memcpy(other.data() + 60, "OTHERDATA", 9);
    other[8] = 'F', other[9] = 'X'; // an upper-case X is the chunk form too
    dv::LoadPreset(slot, other);
    EXPECT_EQ(std::memcmp(logOf(slot).chunk, "OTHERDATA", 9), 0);

    // The chunk length still says 9 but 8 bytes remain. A chunk cannot be used in part, so this
    // throws, where the parameter form sets what fits.
    std::vector<uint8_t> cut(blob.begin(), blob.end() - 1);
    EXPECT_THROW(dv::LoadPreset(slot, cut), dv::VstHostError);
    std::vector<uint8_t> foreign = blob;
    // Byte 16 is the first byte of the ID; the parameter test changes the last one, so both ends
    // of the comparison are covered.
    foreign[16] ^= 0x40;
    try {
        dv::LoadPreset(slot, foreign);
        ADD_FAILURE();
    } catch (const dv::VstHostError& e) {
        EXPECT_STREQ(e.what(), "Invalid Preset file!");
    }
    // An empty slot saves an empty blob and ignores a load, even of a valid blob, instead of
    // throwing.
    dv::TVstPlugin& empty = host.VstPlugins(2);
    EXPECT_TRUE(dv::SavePreset(empty).empty());
    EXPECT_NO_THROW(dv::LoadPreset(empty, blob));
    resetControl();
}

} // namespace
