#pragma once
// Helpers of the patch file tests: parts that record what the reader hands them, a small
// parameter registry, records set up like a running part's, and files in a private folder.
#include <gtest/gtest.h>

#include <algorithm>
#include <cctype>
#include <string>
#include <vector>

#include "engine/patchfiles/PatchFiles.h"
#include "engine/patchfiles/TReadPatchFile.h"
#include "tests/engine/patch/PatchTestSupport.h"
#include "tests/support/TempDir.h"

namespace mv::test {

class FakePart final : public XPatchPart {
public:
    const XPartRouting& Routing() const override { return routing; }
    void StageArpeggiator(const XPatch& p) override { arpClocks.push_back(p.ArpClock); }
    void StageStepSequencer(const XPatch& p) override { stepLengths.push_back(p.StepSeqLength); }
    void ApplyPolyphony(XPatch& p) override { polyphonies.push_back(p.Polyphony); }

    XPartRouting routing{-1, 0};
    std::vector<int32_t> arpClocks;
    std::vector<int32_t> stepLengths;
    std::vector<int32_t> polyphonies;
};

class FakeNames final : public XParamNames {
public:
    explicit FakeNames(std::vector<std::string> names) : names_(std::move(names)) {}
    int Count() const override { return int(names_.size()); }
    std::string_view NameAt(int i) const override {
        return i >= 0 && i < Count() ? std::string_view(names_[size_t(i)]) : std::string_view();
    }
    int IndexOf(std::string_view name) const override {
        for (size_t i = 0; i < names_.size(); ++i)
            if (std::equal(name.begin(), name.end(), names_[i].begin(), names_[i].end(),
                           [](char a, char b) { return std::tolower(a) == std::tolower(b); }))
                return int(i);
        return -1;
    }

private:
    std::vector<std::string> names_;
};

// A record as a running part holds it: set up, defaults, envelope steps in engine form.
inline PatchPtr MakePartPatch() {
    PatchPtr p = MakePatch();
    SetupPatchRecord(*p, nullptr, {});
    InitPartPatch({-1, 0}, *p, true);
    ScaleEnvelopeSteps(*p);
    return p;
}

// The sections and lines of a patch file text, for checks that do not care about the rest.
inline std::vector<std::string> Lines(const std::string& text) {
    std::vector<std::string> out;
    size_t start = 0;
    while (start < text.size()) {
        size_t end = text.find("\r\n", start);
        if (end == std::string::npos) end = text.size();
        out.push_back(text.substr(start, end - start));
        start = end + 2;
    }
    return out;
}

// The lines of one section ("[Name]" header excluded), empty when it is missing.
inline std::vector<std::string> SectionOf(const std::string& text, const std::string& name) {
    std::vector<std::string> out;
    bool in = false;
    for (const std::string& l : Lines(text)) {
        if (!l.empty() && l.front() == '[') {
            in = l == "[" + name + "]";
            continue;
        }
        if (in && !l.empty()) out.push_back(l);
    }
    return out;
}

inline std::string Fixture(const std::string& name) {
    const char* root = std::getenv("MV_TEST_DATA");
    return std::string(root ? root : "tests/data") + "/patchfiles/" + name;
}

// Reads a text into the record as LoadPatchFile would, without a file.
inline bool ReadText(const std::string& text, XPatch& p, XPatchPart* part, int mode = kNormalMode,
                     const XPatchFileContext& context = {},
                     const std::string& fileName = "/patches/test.zq") {
    TReadPatchFile r = TReadPatchFile::FromText(text);
    return ReadPatch(r, part, p, fileName, mode, true, context);
}

// Installs a user init patch for one test and removes it afterwards.
struct UserInitScope {
    explicit UserInitScope(XPatch* user) { SetUserInitPatch(user); }
    ~UserInitScope() { SetUserInitPatch(nullptr); }
};

} // namespace mv::test
