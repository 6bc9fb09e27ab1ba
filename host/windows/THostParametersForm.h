#pragma once
// "Dolvane Parameters": the toolkit's editor window with one "Level" slider per stereo output,
// bound straight to the real-time path's output levels. The toolkit reports edits to a
// synthesizer object; the host's (XHostSynthesizer) only marks the project modified.
#include "gui/IToolkitEngine.h"
#include "gui/TInterfaceForm.h"

#include <array>
#include <atomic>
#include <functional>
#include <string>

namespace mv {
class XScrollBox;
}

namespace dv {

class XHostSynthesizer final : public mv::IToolkitEngine {
public:
    explicit XHostSynthesizer(std::function<void()> modified) : modified_(std::move(modified)) {}
    std::string Text = "Dolvane";

    void SetModified() override {
        if (modified_) modified_();
    }
    bool NotificationInProgress() const override { return false; }
    void SetPartModified(mv::XPartHandle) override {}
    int32_t PartIndex(const void*) const override { return 0; }
    mv::XNameValueList* RandomizerList(void*) override { return nullptr; }
    mv::XNameValueList* SectionList(void*) override { return nullptr; }
    float Randomizator(const void*) const override { return 0.0f; }
    // The host has no engine sample-rate bases.
    float RateFromOversampleBase(const void*, float value) const override { return value; }
    float RateFromRealSampleBase(float value) const override { return value; }
    float Random() override { return 0.5f; }

private:
    std::function<void()> modified_;
};

class THostParametersForm final : public mv::TInterfaceForm {
public:
    static constexpr int kOutputs = 5;
    // levels: the five output gains; modified runs when a slider changes one.
    THostParametersForm(ui::Application* app, std::atomic<float>* levels, std::function<void()> modified);
    ~THostParametersForm() override;

    // The sliders show the levels as they are now (after a project load).
    void ReadLevels();
    mv::XParamSlider* LevelSlider(int k) const { return sliders_[static_cast<size_t>(k)]; }
    mv::XScrollBox* Page = nullptr;
    bool Built = false;

private:
    XHostSynthesizer synth_;
    std::atomic<float>* levels_;
    std::array<mv::XParamSlider*, kOutputs> sliders_{};
};

} // namespace dv
