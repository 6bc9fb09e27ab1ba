#pragma once
// Helpers of the plug-in tests: a scratch folder and a host callback whose answers a test sets.
#include "platform/vst2/AEffect.h"
#include "platform/vst2/VstTypes.h"
#include "tests/support/TempDir.h"

#include <cstdint>
#include <filesystem>
#include <fstream>
#include <gtest/gtest.h>
#include <random>
#include <stdexcept>
#include <string>
#include <vector>

namespace mvtest {

inline std::string readAll(const std::string& path) {
    std::ifstream in(path, std::ios::binary);
    return std::string(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
}

// A host whose answers a test chooses. Only one is current at a time.
struct FakeHost {
    intptr_t versionAnswer = 2400;
    intptr_t dolvaneAnswer = 0;
    intptr_t performanceAnswer = 0;
    void* timeInfo = nullptr;
    intptr_t partNames = 0;
    const char* projectFolder = nullptr;
    intptr_t processLevel = 0; // the answer to audioMasterGetCurrentProcessLevel (offline: a bounce)
    std::string throwOn;       // a can-do question that makes the host throw

    std::vector<int32_t> opcodes;
    std::vector<std::string> questions;
    std::vector<std::pair<int32_t, float>> automated;
    std::vector<std::pair<int32_t, int32_t>> sizes; // the editor sizes asked for

    FakeHost() { current() = this; }
    ~FakeHost() {
        if (current() == this) current() = nullptr;
    }
    static FakeHost*& current() {
        static FakeHost* host = nullptr;
        return host;
    }
    static intptr_t VST_CALL callback(vst::AEffect*, int32_t opcode, int32_t index, intptr_t value, void* ptr,
                                      float opt) {
        FakeHost* h = current();
        if (h == nullptr) return 0;
        h->opcodes.push_back(opcode);
        switch (opcode) {
        case vst::audioMasterVersion:
            return h->versionAnswer;
        case vst::audioMasterCanDo: {
            std::string q = static_cast<const char*>(ptr);
            h->questions.push_back(q);
            if (!h->throwOn.empty() && q == h->throwOn) throw std::runtime_error("host failed on " + q);
            if (q == "Dolvane") return h->dolvaneAnswer;
            if (q == "Performance") return h->performanceAnswer;
            return 0;
        }
        case vst::audioMasterGetTime:
            return reinterpret_cast<intptr_t>(h->timeInfo);
        case vst::audioMasterGetCurrentProcessLevel:
            return h->processLevel;
        case 50:
            return h->partNames;
        case 53:
            return reinterpret_cast<intptr_t>(h->projectFolder);
        case vst::audioMasterAutomate:
            h->automated.emplace_back(index, opt);
            return 1;
        case vst::audioMasterSizeWindow:
            h->sizes.emplace_back(index, int32_t(value));
            return 1;
        default:
            return 0;
        }
    }
    bool asked(int32_t opcode) const {
        for (int32_t o : opcodes)
            if (o == opcode) return true;
        return false;
    }
};

// The own host's time-info record: the standard record followed by its speed factor.
struct OwnHostTimeInfo {
    vst::VstTimeInfo info{};
    double speed = 1.0;
};
static_assert(sizeof(vst::VstTimeInfo) == 88);

} // namespace mvtest
