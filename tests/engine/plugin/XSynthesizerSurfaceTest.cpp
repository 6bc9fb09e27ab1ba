/*
 * Talks to the engine mostly the way a host does, through the dispatcher and the function pointers
 * of its AEffect record, and checks the texts, pins, speaker layouts and automation values it gets
 * back. What is answered depends on the mode chosen by the settings, so each test makes its own
 * engine. Further cases cover the change notice to the host and the embedding program, and start
 * the engine with the setup calls in different orders before a block is processed.
 */
#include "tests/support/SynthesizerTestSupport.h"

#include <gtest/gtest.h>

#include <array>
#include <cmath>
#include <cstring>
#include <limits>
#include <vector>

namespace {

using mvtest::SynthesizerTest;

constexpr const char* kDawThreading = "[Engine]\nDAWThreading=1\n";

class SurfaceTest : public SynthesizerTest {
protected:
    // The buffer is filled with '#' and not with zeros, so the engine has to write the terminating
    // zero itself. An index out of range must still give an empty text; an untouched buffer would
    // show up as a row of '#'.
    std::string hostText(mv::XSynthesizer& s, int32_t opcode, int32_t index = 0) {
        std::array<char, 256> buffer;
        buffer.fill('#');
        dispatch(s, opcode, index, 0, buffer.data());
        return std::string(buffer.data());
    }
};

// Parameter n from 1 on belongs to group (n - 1) / 16 + 1 and place (n - 1) % 16 + 1. For 17 that
// is group 2, place 1: "AutoMod2-01". The label keeps the plain number.
TEST_F(SurfaceTest, ParameterNamesLabelsAndDisplays) {
    auto s = make("");
    const struct {
        int32_t index;
        const char* name;
        const char* label;
    } cases[] = {{0, "Mervalunda", ""},
                 {1, "AutoMod1-01", "#1"},
                 {16, "AutoMod1-16", "#16"},
                 {17, "AutoMod2-01", "#17"},
                 {128, "AutoMod8-16", "#128"},
                 {129, "", ""},
                 {-1, "", ""}};
    for (const auto& c : cases) {
        EXPECT_EQ(hostText(*s, vst::effGetParamName, c.index), c.name) << c.index;
        EXPECT_EQ(hostText(*s, vst::effGetParamLabel, c.index), c.label) << c.index;
    }
    vst::AEffect* e = s->getAeffect();
    e->setParameter(e, 5, 0.5f);
    e->setParameter(e, 6, 0.1f);
    EXPECT_EQ(e->getParameter(e, 5), 0.5f);
    EXPECT_EQ(hostText(*s, vst::effGetParamDisplay, 5), "0.5");
    EXPECT_EQ(hostText(*s, vst::effGetParamDisplay, 6), "0.100000001490116"); // the single's value, 15 digits
    EXPECT_EQ(hostText(*s, vst::effGetParamDisplay, 7), "0");
    EXPECT_EQ(hostText(*s, vst::effGetParamDisplay, 0), "");
    // Parameter 0 has no slot, so parameter n is stored at index n - 1.
    EXPECT_EQ(s->Globals()->AutoMod[4], 0.5f);
}

TEST_F(SurfaceTest, ParameterZeroAndEditorParametersWithoutEditor) {
    auto s = make("");
    vst::AEffect* e = s->getAeffect();
    // Writing parameter 0 is accepted without effect; it reads 0 afterwards.
    e->setParameter(e, 0, 0.7f);
    EXPECT_EQ(e->getParameter(e, 0), 0.0f);
    // Out of the declared range, and registry entries before the editor exists: nothing happens.
    e->setParameter(e, 129, 0.7f);
    EXPECT_EQ(e->getParameter(e, 129), 0.0f);
    e->setParameter(e, -3, 0.7f);
    e->setParameter(e, 100000, 0.7f);
    // None of the calls above may have reached a neighbouring slot.
    for (float v : s->Globals()->AutoMod) EXPECT_EQ(v, 0.0f);
    // Parameter 0 keeps no value, so a host must not record automation for it.
    EXPECT_EQ(e->dispatcher(e, vst::effCanBeAutomated, 0, 0, nullptr, 0.0f), 0);
    EXPECT_EQ(e->dispatcher(e, vst::effCanBeAutomated, 1, 0, nullptr, 0.0f), 1);
    EXPECT_EQ(e->dispatcher(e, vst::effCanBeAutomated, 128, 0, nullptr, 0.0f), 1);
}

// Automation values are held to 0..1; a NaN leaves the value as it was.
TEST_F(SurfaceTest, AutomationValuesAreHeldToTheUnitRange) {
    auto s = make("");
    vst::AEffect* e = s->getAeffect();
    const float inf = std::numeric_limits<float>::infinity();
    // The cases run in order on one parameter, and the NaN case relies on the 0.5 set just before
    // it. Infinities are held to the limits like other large values.
    const struct {
        float set, reads;
    } cases[] = {{0.25f, 0.25f}, {2.0f, 1.0f},          {-1.0f, 0.0f}, {1e30f, 1.0f},
                 {0.75f, 0.75f}, {inf, 1.0f},           {0.5f, 0.5f},  {-inf, 0.0f},
                 {0.5f, 0.5f},   {std::nanf(""), 0.5f}, {-0.0f, 0.0f}};
    for (const auto& c : cases) {
        e->setParameter(e, 9, c.set);
        EXPECT_EQ(e->getParameter(e, 9), c.reads) << c.set;
        EXPECT_EQ(s->Globals()->AutoMod[8], c.reads) << c.set;
    }
    // An equality test cannot tell -0 from 0, but the text can: the last case has to be stored as
    // plain zero, or the display would carry a sign.
    EXPECT_EQ(hostText(*s, vst::effGetParamDisplay, 9), "0");
}

TEST_F(SurfaceTest, ProgramNameProductAndVendor) {
    auto s = make("");
    // The single-engine mode reports this name too; no multi setting was given here.
    EXPECT_EQ(hostText(*s, vst::effGetProgramName), "Multi Mode");
    EXPECT_EQ(hostText(*s, vst::effGetProductString), "Mervalunda");
    EXPECT_EQ(hostText(*s, vst::effGetVendorString), "Ostrobelkin");
    EXPECT_EQ(dispatch(*s, vst::effGetVendorVersion), 480);
    EXPECT_EQ(dispatch(*s, vst::effGetPlugCategory), vst::kPlugCategSynth);
    // A char array is used because the dispatcher takes a pointer to non-const data.
    char question[] = "receiveVstMidiEvent";
    EXPECT_EQ(dispatch(*s, vst::effCanDo, 0, 0, question), 1);
}

TEST_F(SurfaceTest, PinsOfTheMultiMode) {
    auto s = make(kDawThreading);
    vst::VstPinProperties p;
    for (int32_t i = 0; i < 4; ++i) {
        ASSERT_EQ(dispatch(*s, vst::effGetInputProperties, i, 0, &p), 1);
        EXPECT_EQ(std::string(p.label), "Mervalunda " + std::to_string(i + 1));
        EXPECT_EQ(std::string(p.shortLabel), "MV " + std::to_string(i + 1));
        // In the pin flags 1 means active, 2 stereo and 4 that the arrangement type is valid.
        // Inputs are mono, 1 + 4 = 5; outputs add the stereo bit and give 7.
        EXPECT_EQ(p.flags, 5);
        EXPECT_EQ(p.arrangementType, 0);
    }
    const char* pairs[10] = {"Main", "Main", "1+2", "1+2", "3+4", "3+4", "5+6", "5+6", "7+8", "7+8"};
    for (int32_t i = 0; i < 10; ++i) {
        ASSERT_EQ(dispatch(*s, vst::effGetOutputProperties, i, 0, &p), 1);
        EXPECT_EQ(std::string(p.label), std::string("Mervalunda ") + pairs[i]);
        EXPECT_EQ(std::string(p.shortLabel), std::string("MV ") + pairs[i]);
        EXPECT_EQ(p.flags, 7);
        EXPECT_EQ(p.arrangementType, 1);
    }
    // These are the first indices behind the 10 outputs and the 4 inputs.
    EXPECT_EQ(dispatch(*s, vst::effGetOutputProperties, 10, 0, &p), 0);
    EXPECT_EQ(dispatch(*s, vst::effGetInputProperties, 4, 0, &p), 0);
    EXPECT_EQ(dispatch(*s, vst::effGetOutputProperties, 0), 0); // no record given
}

TEST_F(SurfaceTest, SpeakerArrangementsOfTheMultiMode) {
    auto s = make(kDawThreading);
    vst::VstSpeakerArrangement* input = nullptr;
    vst::VstSpeakerArrangement* output = nullptr;
    // The host passes the addresses of two pointers, the input one as an integer in the value
    // argument. The engine points them at records of its own, so the test allocates nothing.
    ASSERT_EQ(dispatch(*s, vst::effGetSpeakerArrangement, 0, reinterpret_cast<intptr_t>(&input), &output), 1);
    ASSERT_NE(input, nullptr);
    ASSERT_NE(output, nullptr);
    EXPECT_EQ(input->type, vst::kSpeakerArrMono);
    EXPECT_EQ(input->numChannels, 4);
    for (int i = 0; i < 4; ++i) EXPECT_EQ(input->speakers[i].type, vst::kSpeakerM);
    EXPECT_EQ(output->type, vst::kSpeakerArrStereo);
    EXPECT_EQ(output->numChannels, 10);
    // The plain record has room for 8 speakers, so ten have to be read through the wider type.
    auto* all = reinterpret_cast<vst::SpeakerArrangementOf<10>*>(output);
    for (int i = 0; i < 10; ++i)
        EXPECT_EQ(all->speakers[i].type, i % 2 ? vst::kSpeakerR : vst::kSpeakerL) << i;
}

// Both ways to have no arrangement are tried: the single-engine mode by default, and the multi
// mode with the setting off. A refused question must leave the host's output pointer as it was.
TEST_F(SurfaceTest, WithoutSpeakerArrangementThePinQuestionsGetTheBaseAnswers) {
    for (const char* settings : {"", "[Engine]\nDAWThreading=1\nSpeakerArrangement=0\n"}) {
        auto s = make(settings);
        vst::VstPinProperties p;
        EXPECT_EQ(dispatch(*s, vst::effGetInputProperties, 0, 0, &p), 0) << settings;
        EXPECT_EQ(dispatch(*s, vst::effGetOutputProperties, 0, 0, &p), 0) << settings;
        vst::VstSpeakerArrangement* input = nullptr;
        vst::VstSpeakerArrangement* output = nullptr;
        EXPECT_EQ(dispatch(*s, vst::effGetSpeakerArrangement, 0, reinterpret_cast<intptr_t>(&input), &output),
                  0);
        EXPECT_EQ(output, nullptr);
    }
}

TEST_F(SurfaceTest, UnderTheOwnHostThePinQuestionsGetTheBaseAnswers) {
    // The own host brings the multi mode, yet the arrangement stays off even though the setting
    // asks for it.
    host.dolvaneAnswer = 7;
    auto s = make("[Engine]\nSpeakerArrangement=1\n");
    vst::VstPinProperties p;
    EXPECT_EQ(dispatch(*s, vst::effGetOutputProperties, 0, 0, &p), 0);
}

// The address of this counter doubles as the user value, so the callback can check that it gets
// back what was registered.
int modifyCalls = 0;
mv::XSynthesizer* reentered = nullptr;
void countModify(void* user) {
    EXPECT_EQ(user, &modifyCalls);
    ++modifyCalls;
    if (reentered) reentered->SetModified(); // a notice from inside must not loop
}

// The callback calls SetModified again from inside. The guard has to swallow that inner call, or
// the two would call each other without end. The host hears of the change as parameter 0 automated
// to 0, which alters no sound value because parameter 0 keeps none.
TEST_F(SurfaceTest, SetModifiedNotifiesHostAndEmbeddingProgramOnce) {
    auto s = make("");
    modifyCalls = 0;
    reentered = s.get();
    s->ModifyProc = &countModify;
    s->ModifyUser = &modifyCalls;
    s->SetModified();
    reentered = nullptr;
    EXPECT_EQ(modifyCalls, 1);
    ASSERT_EQ(host.automated.size(), 1u);
    EXPECT_EQ(host.automated[0].first, 0);
    EXPECT_EQ(host.automated[0].second, 0.0f);
    // The guard must be released afterwards; the second call below would otherwise go unheard.
    EXPECT_FALSE(s->ModifyGuard);
    s->SetModified();
    EXPECT_EQ(modifyCalls, 2);
}

// The performance mode silences both receivers, the embedding program's callback and the host's
// automation notice.
TEST_F(SurfaceTest, SetModifiedInPerformanceModeTellsNobody) {
    auto s = make(std::string(kDawThreading) + "[Editor]\nPerformance=1\n");
    modifyCalls = 0;
    s->ModifyProc = &countModify;
    s->ModifyUser = &modifyCalls;
    s->SetModified();
    EXPECT_EQ(modifyCalls, 0);
    EXPECT_TRUE(host.automated.empty());
}

// Hosts differ in the order of their setup calls, and some switch the engine on before naming a
// rate or block size. Each order runs on a fresh engine and must end in the same state: opened,
// running at 48000 with blocks of 256, with no deferred work left.
TEST_F(SurfaceTest, EveryCallOrderOfTheHostWorks) {
    const std::vector<std::vector<int32_t>> orders = {
        {vst::effOpen, vst::effSetSampleRate, vst::effSetBlockSize, vst::effMainsChanged},
        {vst::effSetSampleRate, vst::effSetBlockSize, vst::effOpen, vst::effMainsChanged},
        {vst::effSetBlockSize, vst::effMainsChanged, vst::effSetSampleRate, vst::effOpen},
        {vst::effMainsChanged, vst::effOpen, vst::effSetSampleRate, vst::effSetBlockSize},
    };
    for (const auto& order : orders) {
        auto s = make(kDawThreading);
        for (int32_t op : order)
            dispatch(*s, op, 0,
                     op == vst::effMainsChanged   ? 1
                     : op == vst::effSetBlockSize ? 256
                                                  : 0,
                     nullptr, op == vst::effSetSampleRate ? 48000.0f : 0.0f);
        EXPECT_EQ(s->getSampleRate(), 48000.0f);
        EXPECT_EQ(s->getBlockSize(), 256);
        EXPECT_TRUE(s->Opened);
        EXPECT_EQ(s->SuspendCounter.load(), 0);
        EXPECT_EQ(s->DeferredFlags, 0);
        // The buffers start at 1, so the silence checked below must have been written by the
        // engine. Ten outputs are needed in the multi mode, and the missing inputs must be
        // accepted.
        std::vector<std::vector<float>> buffers(10, std::vector<float>(256, 1.0f));
        std::vector<float*> outputs;
        for (auto& b : buffers) outputs.push_back(b.data());
        vst::AEffect* e = s->getAeffect();
        e->processReplacing(e, nullptr, outputs.data(), 256);
        for (auto& b : buffers)
            for (float x : b) ASSERT_EQ(x, 0.0f);
    }
}

} // namespace
