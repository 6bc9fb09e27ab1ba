#pragma once
// A stand-in for the sound editor: runs every edit at once and counts what the editors asked for.
#include <functional>
#include <string>
#include <vector>

#include "engine/auxeditors/AuxEditSession.h"
#include "engine/patch/XPatch.h"

namespace mvtest {

class AuxSessionStub : public mv::AuxEditSession {
public:
    explicit AuxSessionStub(mv::XPatch* patch) : patch(patch) {}
    int32_t ShownPartNumber() const override { return patch ? 1 : 0; }
    mv::XMulti* ShownPart() const override { return nullptr; }
    mv::XPatch* ShownPatch() const override { return patch; }
    std::string PartLabel() const override { return "A1"; }
    bool ApplyEdit(bool refresh, const std::function<void()>& edit, int32_t first, int32_t last) override {
        if (!patch) return false;
        ++edits;
        if (edit) edit();
        if (refresh) refreshed.push_back({first, last});
        return true;
    }
    void RefreshPages(int32_t first, int32_t last) override { refreshed.push_back({first, last}); }
    void SetModified() override { ++modified; }
    bool OpenWindow(std::string_view name) override {
        opened.emplace_back(name);
        return true;
    }
    void RebuildGenerator(int32_t g, bool) override { rebuilt.push_back(g); }
    void RebuildCurrentWavetables() override { ++wavetableRebuilds; }
    int32_t MaxWindowSetting() const override { return maxWindow; }
    int32_t CurrentGenerator() const override { return generator; }
    mv::XDspTables* WaveTables() const override { return nullptr; }
    std::string ModuleFolder() const override { return {}; }

    mv::XPatch* patch;
    int32_t maxWindow = 1023;
    int32_t generator = 1;
    int edits = 0;
    int modified = 0;
    int wavetableRebuilds = 0;
    std::vector<std::pair<int32_t, int32_t>> refreshed;
    std::vector<std::string> opened;
    std::vector<int32_t> rebuilt;
};

} // namespace mvtest
