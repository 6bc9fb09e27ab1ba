#pragma once
// TMultiEditorForm ("Multi/Parts"): the parts of the multi mode side by side, each with its
// label, its patch name and its settings (channel, polyphony, key and velocity zone, transpose,
// level). A click on a name loads a patch into the part (F12 held: its touch pad); in Performance
// mode the names switch the parts' play states instead. An engine with fewer parts shows those.
#include <array>
#include <memory>
#include <vector>

#include "engine/auxeditors/MultiEditorModel.h"
#include "engine/gui/TInterfaceForm.h"

namespace mv {

class XParamCombo;
class XParamSlider;
class XScrollBox;
class XSection;

class TMultiEditorForm : public TInterfaceForm {
public:
    static constexpr int32_t kMaxShownParts = 8;

    TMultiEditorForm(ui::Application* app, IToolkitEngine* synthesizer, IMultiEditorParts& parts);
    ~TMultiEditorForm() override;

    int32_t ShownParts = 0;
    std::array<XSection*, kMaxShownParts + 1> NameHeaders{};
    std::array<XSection*, kMaxShownParts + 1> LabelHeaders{};

    void RefreshPartNames(int32_t part = -1);
    void RefreshControls();
    void PartNameClick(int32_t part, ui::ShiftState shift);
    void TogglePartState(int32_t part, ui::ShiftState shift, bool rightButton);
    XParamCombo* ChannelSelector(int32_t part) const { return channels_[size_t(part)].get(); }
    XParamCombo* PolyphonySelector(int32_t part) const { return polyphony_[size_t(part)].get(); }
    // The part's sliders in order: NoteLow, NoteHigh, VelocityLow, VelocityHigh, Transpose, Level.
    XParamSlider* Slider(int32_t part, int32_t index) const;

private:
    void buildPart(int32_t part, int x, int y);

    IMultiEditorParts& parts_;
    XScrollBox* box_ = nullptr;
    std::array<std::unique_ptr<XParamCombo>, kMaxShownParts + 1> channels_, polyphony_;
    std::array<std::array<XParamSlider*, 6>, kMaxShownParts + 1> sliders_{};
};

} // namespace mv
