#pragma once
// TMultiEditorForm ("Multi/Parts"): the parts of the multi mode side by side, each with its
// label, its patch name and its settings (channel, polyphony, key and velocity zone, transpose,
// pan, level). A click on a name loads a patch into the part (F12 held: its touch pad); in
// Performance mode the names switch the parts' play states instead, the window's content sits in
// the sound editor's window in place of its pages, and parameter messages from MIDI reach the
// parts' voices through it. An engine with fewer parts shows those.
//
// The external controller: row r of knobs takes column list r (the bindings of part r, then of
// part r + 4); buttons 40..55 click a part's name (Performance mode: move a row between its two
// parts), 56..59 switch the bank of rows.
#include <array>
#include <memory>
#include <vector>

#include "engine/auxeditors/MultiEditorModel.h"
#include "gui/TInterfaceForm.h"

namespace mv {

class XParamCombo;
class XParamSlider;
class XScrollBox;
class XSection;

class TMultiEditorForm : public TInterfaceForm {
public:
    static constexpr int32_t kMaxShownParts = 8;
    static constexpr int32_t kSliders = 7;

    TMultiEditorForm(ui::Application* app, IToolkitEngine* synthesizer, IMultiEditorParts& parts);
    ~TMultiEditorForm() override;

    int32_t ShownParts = 0;
    int32_t Columns = 4;        // columns with a column list (controller rows)
    int32_t VisibleColumns = 4; // columns in view
    int32_t MessagePart = 0;    // the part the last parameter message addressed
    std::array<XSection*, kMaxShownParts + 1> NameHeaders{};
    std::array<XSection*, kMaxShownParts + 1> LabelHeaders{};

    // Performance mode: the window's content goes into host (the sound editor's window), whose
    // page bar and pages hide. The content comes back before the window goes.
    void EmbedInto(TInterfaceForm& host);
    // The content back into this window, the host's page bar and pages shown again.
    void Unembed();
    TInterfaceForm* Host() const { return host_; }
    XScrollBox* Box() const { return box_; }

    void RefreshPartNames(int32_t part = -1);
    void RefreshControls();
    void PartNameClick(int32_t part, ui::ShiftState shift);
    void TogglePartState(int32_t part, ui::ShiftState shift, bool rightButton);
    XParamCombo* ChannelSelector(int32_t part) const { return channels_[size_t(part)].get(); }
    XParamCombo* PolyphonySelector(int32_t part) const { return polyphony_[size_t(part)].get(); }
    // The part's sliders in order: NoteLow, NoteHigh, VelocityLow, VelocityHigh, Transpose, Pan,
    // Level.
    XParamSlider* Slider(int32_t part, int32_t index) const;

    // Controller rows 1..VisibleColumns of page 0 from the column lists at the row offset; with
    // reset each row starts at its list's first control.
    void AssignKnobRows(bool reset);
    void ClearKnobRows();
    // The start a row's knobs were last moved to by a part button (Performance mode); the list
    // position is this start wrapped into the column list.
    int32_t RowStart(int32_t row) const;

    void ControllerMessage(const uint8_t bytes[4]) override;
    void DispatchGuiEvent(const TGuiEvent& event) override;
    // A parameter message for part (Performance mode): numeric addresses write the part's voices,
    // names go to the sound editor's registry.
    void ApplyParameterMessage(int32_t part, int32_t length, const uint8_t* payload);

private:
    void buildPart(int32_t part, int x, int y);
    void fileInColumn(int32_t part, IParamView* binding);
    void switchBank(int32_t offset);

    IMultiEditorParts& parts_;
    XScrollBox* box_ = nullptr;
    TInterfaceForm* host_ = nullptr;
    std::array<std::unique_ptr<XParamCombo>, kMaxShownParts + 1> channels_, polyphony_;
    std::array<std::array<XParamSlider*, kSliders>, kMaxShownParts + 1> sliders_{};
    std::array<int32_t, kControllerRows> rowStart_{};
};

} // namespace mv
