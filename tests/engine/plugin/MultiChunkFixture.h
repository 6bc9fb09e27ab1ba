#pragma once
// What the multi chunk's test files share: chunks as bytes and a word written into them, and the
// engine fixture that takes and gives chunks through the plug-in's effGetChunk/effSetChunk, records
// the errors shown and answers the file dialogs, with patch files written for it.
#include <gtest/gtest.h>

#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

#include "engine/core/EngineServices.h"
#include "engine/core/PartPatchFiles.h"
#include "engine/core/XDialogService.h"
#include "engine/patch/PatchInit.h"
#include "engine/patchfiles/PatchFiles.h"
#include "tests/support/EngineTestKit.h"
#include "tests/support/TempDir.h"

namespace chunktest {

using Bytes = std::vector<uint8_t>;

inline void put32(Bytes& b, size_t at, uint32_t v) {
    for (int k = 0; k < 4; ++k) b[at + size_t(k)] = uint8_t(v >> (8 * k));
}

inline constexpr const char* kMulti = "[Engine]\nDAWThreading=1\n";

inline Bytes TakeChunk(mvtest::EngineKit& kit) {
    void* data = nullptr;
    const intptr_t size = kit.dispatch(vst::effGetChunk, 0, 0, &data);
    if (size <= 0 || !data) return {};
    return Bytes(static_cast<uint8_t*>(data), static_cast<uint8_t*>(data) + size);
}

inline void GiveChunk(mvtest::EngineKit& kit, Bytes bytes, intptr_t answer = 1) {
    EXPECT_EQ(kit.dispatch(vst::effSetChunk, 0, intptr_t(bytes.size()), bytes.data()), answer);
}

inline std::vector<std::string> shownErrors;
inline void RecordError(const std::string& text) {
    shownErrors.push_back(text);
}

// Answers the file dialogs with a chosen file (or cancels) and records the questions.
class ScriptedDialogs final : public mv::XDialogService {
public:
    ScriptedDialogs() : previous_(mv::SetDialogService(this)) {}
    ~ScriptedDialogs() override { mv::SetDialogService(previous_); }
    bool OpenFile(mv::XFileDialog& d) override {
        titles.push_back(d.Title);
        if (openAnswer.empty()) return false;
        d.FileName = openAnswer;
        return true;
    }
    bool SaveFile(mv::XFileDialog& d) override {
        titles.push_back(d.Title);
        return false;
    }
    bool Confirm(const std::string& question) override {
        titles.push_back(question);
        return confirmAnswer;
    }
    std::string openAnswer;
    bool confirmAnswer = false;
    std::vector<std::string> titles;

private:
    mv::XDialogService* previous_;
};

class ChunkedEngine : public ::testing::Test {
protected:
    void SetUp() override {
        shownErrors.clear();
        previousSink_ = mv::SetErrorSink(&RecordError);
    }
    void TearDown() override { mv::SetErrorSink(previousSink_); }

    // A patch file with a recognisable value, written by the patch-file writer.
    std::string patchFile(const std::string& name, float volume) {
        mv::XPatch* p = mv::NewPatchRecord();
        mv::InitPatch(nullptr, *p, true);
        p->Volume = volume;
        const std::string path = dir.path(name);
        mv::SavePatchFile(*p, path, true);
        mv::DeletePatchRecord(p);
        return path;
    }
    static void loadInto(mvtest::EngineKit& kit, int n, const std::string& path) {
        std::string error;
        ASSERT_TRUE(mv::LoadPartPatchFile(*kit.synth, n, path, true, error)) << error;
    }

    mvtest::TempDir dir;
    ScriptedDialogs dialogs;
    mv::ErrorSink previousSink_ = nullptr; // the library's own
};

} // namespace chunktest
