#pragma once
// The engine's side of the toolkit link: what the bindings of its editor windows ask of the engine
// (modified flags, a record's part index, lists and randomizer strength, the rate conversions).
// The editor object makes one for its engine and hands it to every binding it builds.
#include "gui/IToolkitEngine.h"

#include <cstdint>

namespace mv {

class XSynthCore;

class XToolkitEngineLink final : public IToolkitEngine {
public:
    explicit XToolkitEngineLink(XSynthCore& synthesizer);

    void SetModified() override;
    bool NotificationInProgress() const override;
    // The part handle is the part object (XMulti).
    void SetPartModified(XPartHandle part) override;
    // Records are part records (XPatch).
    int32_t PartIndex(const void* record) const override;
    XNameValueList* RandomizerList(void* record) override;
    XNameValueList* SectionList(void* record) override;
    float Randomizator(const void* record) const override;
    float RateFromOversampleBase(const void* record, float value) const override;
    float RateFromRealSampleBase(float value) const override;
    float SavedFloat(float stored) const override;
    std::string SettingsFilePath() const override;
    std::string ProductKeyName() const override;
    void SetModalDialog(bool on) override;
    float Random() override;
    // The editor's drains and what its drain thread readies aside wait (XInterface::HoldDrain).
    void BeginControlWrite() override;
    void EndControlWrite() override;

private:
    XSynthCore& synthesizer_;
    uint32_t random_;
};

} // namespace mv
