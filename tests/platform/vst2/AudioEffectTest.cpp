/*
 * Drives a small plug-in through its C-style effect record, as a host would, and checks what comes
 * back. The fixture builds a fresh plug-in for each test, sends opcodes through the record's
 * dispatcher, and closes it with the close opcode, which deletes the object. Calls to the host and
 * reported exceptions land in file-level lists that the tests read afterwards. The plug-in
 * misbehaves on purpose for chosen inputs: over-long texts and exceptions at certain parameter
 * indexes or block sizes.
 */
#include "platform/vst2/AEffEditor.h"
#include "platform/vst2/AudioEffectX.h"

#include <gtest/gtest.h>

#include <array>
#include <cstring>
#include <stdexcept>
#include <string>
#include <vector>

namespace {

struct HostCall {
    int32_t opcode;
    int32_t index;
    intptr_t value;
    float opt;
};

// At file level because the host callback is a plain function pointer and has no context to carry
// a list; SetUp empties it before each test.
std::vector<HostCall> hostCalls;

// Answers 2400 to the version question and 0 to everything else; the effect and pointer arguments
// are not recorded.
intptr_t VST_CALL recordingHost(vst::AEffect*, int32_t opcode, int32_t index, intptr_t value, void*,
                                float opt) {
    hostCalls.push_back({opcode, index, value, opt});
    return opcode == vst::audioMasterVersion ? 2400 : 0;
}

struct Caught {
    std::string text;
    std::string message;
    // Tells a thrown non-exception value (null error) from an exception whose message is empty,
    // since both leave message empty.
    bool hadObject = false;
};
std::vector<Caught> caught;

void catchHook(const std::exception* error, const std::string& text) {
    caught.push_back({text, error ? error->what() : "", error != nullptr});
}

// Lives outside the plug-in so that it can still be read once the object has been deleted.
bool destroyed = false;

class Probe : public vst::AudioEffectX {
public:
    explicit Probe(vst::HostCallback host) : AudioEffectX(host) {
        declare(2, 5);
        setNumInputs(0);
        setNumOutputs(2);
        setUniqueID(vst::fourCC('T', 'e', 's', 't'));
        canProcessReplacing(true);
        isSynth(true);
    }
    ~Probe() override { destroyed = true; }

    std::string getParameterName(int32_t index) override {
        // Index 3 throws a std::exception and index 4 a bare int, so both forms of report to the
        // hook are exercised; other indexes return 100 characters, more than a parameter text may
        // hold.
        if (index == 3) throw std::runtime_error("bad name");
        if (index == 4) throw 42;
        return std::string(100, 'n');
    }
    void processReplacing(float**, float** outputs, int32_t frames) override {
        // A sample is written before the throw, so the output is already partly filled when a
        // block of 7 frames fails.
        outputs[0][0] = 1.0f;
        if (frames == 7) throw std::logic_error("render");
    }
    bool getVendorString(std::string& text) override {
        text = std::string(200, 'v');
        return true;
    }
    void setParameter(int32_t index, float value) override {
        lastIndex = index;
        lastValue = value;
    }

    void processFailed(const std::exception* error) noexcept override {
        failure = error ? error->what() : "?";
    }

    int32_t lastIndex = -1;
    float lastValue = 0.0f;
    std::string failure;
};

class AudioEffectTest : public ::testing::Test {
protected:
    void SetUp() override {
        hostCalls.clear();
        caught.clear();
        destroyed = false;
        // The lists, the flag and the hook are set before the plug-in is constructed, so that
        // nothing from an earlier test mixes with what construction causes.
        vst::setDispatchExceptionHook(&catchHook);
        probe = new Probe(&recordingHost);
        effect = probe->getAeffect();
    }
    void TearDown() override {
        // The close opcode deletes the plug-in and with it the record, so a test that has already
        // closed it must not dispatch again here. The hook is removed last, so it still covers the
        // close.
        if (!destroyed) effect->dispatcher(effect, vst::effClose, 0, 0, nullptr, 0.0f);
        vst::setDispatchExceptionHook(nullptr);
    }
    intptr_t dispatch(int32_t opcode, int32_t index = 0, intptr_t value = 0, void* ptr = nullptr,
                      float opt = 0) {
        return effect->dispatcher(effect, opcode, index, value, ptr, opt);
    }

    Probe* probe = nullptr;
    vst::AEffect* effect = nullptr;
};

TEST_F(AudioEffectTest, RecordCarriesTheDeclarations) {
    EXPECT_EQ(effect->magic, vst::fourCC('V', 's', 't', 'P'));
    EXPECT_EQ(effect->numPrograms, 2);
    EXPECT_EQ(effect->numParams, 5);
    EXPECT_EQ(effect->numInputs, 0);
    EXPECT_EQ(effect->numOutputs, 2);
    // The first character takes the highest byte: 'T' 0x54, 'e' 0x65, 's' 0x73, 't' 0x74.
    EXPECT_EQ(effect->uniqueID, 0x54657374);
    EXPECT_EQ(effect->flags, vst::effFlagsCanReplacing | vst::effFlagsIsSynth);
    EXPECT_EQ(vst::AudioEffect::fromAeffect(effect), probe);
    // A zeroed record that no plug-in made must give null, not a bad pointer.
    vst::AEffect foreign{};
    EXPECT_EQ(vst::AudioEffect::fromAeffect(&foreign), nullptr);
    EXPECT_EQ(dispatch(vst::effGetVstVersion), 2400);
    EXPECT_EQ(dispatch(vst::effGetPlugCategory), vst::kPlugCategSynth);
}

TEST_F(AudioEffectTest, TextsStopAtTheInterfaceSizes) {
    std::array<char, 256> buffer;
    // The filler shows where writing stopped: a byte past the allowed size must still be '#'.
    buffer.fill('#');
    dispatch(vst::effGetParamName, 0, 0, buffer.data());
    EXPECT_EQ(std::strlen(buffer.data()), vst::kParamTextCapacity - 1);
    EXPECT_EQ(buffer[vst::kParamTextCapacity], '#');

    buffer.fill('#');
    EXPECT_EQ(dispatch(vst::effGetVendorString, 0, 0, buffer.data()), 1);
    // Of 200 characters 63 are kept, the terminator goes to index 63, and index 64 is untouched.
    EXPECT_EQ(std::strlen(buffer.data()), 63u);
    EXPECT_EQ(buffer[64], '#');

    // Without a product string the plug-in says so and leaves the buffer alone.
    buffer.fill('#');
    EXPECT_EQ(dispatch(vst::effGetProductString, 0, 0, buffer.data()), 0);
    EXPECT_EQ(buffer[0], '#');
    probe->setProductString("Probe");
    EXPECT_EQ(dispatch(vst::effGetProductString, 0, 0, buffer.data()), 1);
    EXPECT_STREQ(buffer.data(), "Probe");
}

TEST_F(AudioEffectTest, DispatcherExceptionsStayInsideAndAreReported) {
    std::array<char, 64> buffer{};
    EXPECT_EQ(dispatch(vst::effGetParamName, 3, 0, buffer.data()), 0);
    EXPECT_EQ(dispatch(vst::effGetParamName, 4, 0, buffer.data()), 0);
    ASSERT_EQ(caught.size(), 2u);
    EXPECT_EQ(caught[0].text, "OpCode=8, Index=3");
    EXPECT_EQ(caught[0].message, "bad name");
    EXPECT_TRUE(caught[0].hadObject);
    EXPECT_EQ(caught[1].text, "OpCode=8, Index=4");
    EXPECT_FALSE(caught[1].hadObject);
}

TEST_F(AudioEffectTest, ProcessExceptionSilencesTheOutputs) {
    // Seven frames is the size that makes the plug-in throw. The buffers start at 0.5, so zeros
    // afterwards prove that every sample was cleared, including the 1.0 written before the throw.
    std::vector<float> left(7, 0.5f), right(7, 0.5f);
    float* outputs[2] = {left.data(), right.data()};
    effect->processReplacing(effect, nullptr, outputs, 7);
    EXPECT_EQ(probe->failure, "render");
    for (int i = 0; i < 7; ++i) {
        EXPECT_EQ(left[i], 0.0f);
        EXPECT_EQ(right[i], 0.0f);
    }
}

TEST_F(AudioEffectTest, ExceptionClassNameIsReadable) {
    EXPECT_EQ(vst::exceptionClassName(std::runtime_error("x")), "std::runtime_error");
}

TEST_F(AudioEffectTest, CloseDeletesThePlugin) {
    // From here on probe and effect dangle; only the file-level flag may be read.
    EXPECT_EQ(dispatch(vst::effClose), 1);
    EXPECT_TRUE(destroyed);
}

TEST_F(AudioEffectTest, HostServicesReachTheCallback) {
    dispatch(vst::effMainsChanged, 0, 1);
    ASSERT_FALSE(hostCalls.empty());
    EXPECT_EQ(hostCalls.back().opcode, vst::audioMasterWantMidi);

    // The value goes to the plug-in's own setParameter and is then announced to the host as the
    // latest call. 0.25 is exact in a float, so comparing for equality is sound.
    probe->setParameterAutomated(2, 0.25f);
    EXPECT_EQ(probe->lastIndex, 2);
    EXPECT_EQ(hostCalls.back().opcode, vst::audioMasterAutomate);
    EXPECT_EQ(hostCalls.back().index, 2);
    EXPECT_EQ(hostCalls.back().opt, 0.25f);
    EXPECT_EQ(probe->getMasterVersion(), 2400);
}

TEST_F(AudioEffectTest, CanDoAndQuestionsWithoutBuffers) {
    char yes[] = "receiveVstMidiEvent";
    char unknown[] = "offline";
    EXPECT_EQ(dispatch(vst::effCanDo, 0, 0, yes), 1);
    EXPECT_EQ(dispatch(vst::effCanDo, 0, 0, unknown), 0);
    // These requests carry a null pointer; each must answer 0 without throwing, which the empty
    // list at the end confirms.
    EXPECT_EQ(dispatch(vst::effCanDo), 0);
    EXPECT_EQ(dispatch(vst::effGetSpeakerArrangement), 0);
    EXPECT_EQ(dispatch(vst::effGetChunk), 0);
    EXPECT_EQ(dispatch(vst::effEditGetRect), 0);
    EXPECT_EQ(dispatch(vst::effEditOpen), 0); // no editor
    EXPECT_TRUE(caught.empty());
}

TEST_F(AudioEffectTest, EditorOpcodesReachTheEditor) {
    struct Editor : vst::AEffEditor {
        using AEffEditor::AEffEditor;
        bool getRect(vst::ERect** r) override {
            *r = &rect;
            return true;
        }
        void idle() override { ++idles; }
        vst::ERect rect{0, 0, 300, 400};
        int idles = 0;
    };
    auto* editor = new Editor(probe);
    probe->setEditor(editor);
    EXPECT_TRUE(effect->flags & vst::effFlagsHasEditor);
    vst::ERect* rect = nullptr;
    EXPECT_EQ(dispatch(vst::effEditGetRect, 0, 0, &rect), 1);
    ASSERT_NE(rect, nullptr);
    EXPECT_EQ(rect->right, 400);
    // Its address merely serves as a window handle: the editor has to return the same pointer, and
    // nothing is drawn.
    int window = 0;
    EXPECT_EQ(dispatch(vst::effEditOpen, 0, 0, &window), 1);
    EXPECT_TRUE(editor->isOpen());
    EXPECT_EQ(editor->getSystemWindow(), &window);
    dispatch(vst::effEditIdle);
    EXPECT_EQ(editor->idles, 1);
    dispatch(vst::effEditClose);
    EXPECT_FALSE(editor->isOpen());
}

} // namespace
