#pragma once
// TEnvelopeForm ("Envelope Editor"): draws one lane of one envelope of the shown part, its start
// level and stages 0..9, and edits it with the mouse (EditAt of the envelope model), held keys
// ("0".."9", "S", "Z") and a curve list on the right button. Times, rates, levels and the start
// are written cell by cell while the part sounds; a curve goes through the opener's hook, which
// rebinds it.
#include <functional>
#include <memory>
#include <span>
#include <string>

#include "engine/auxeditors/AuxPartAccess.h"
#include "engine/auxeditors/EnvelopeModel.h"
#include "gui/TInterfaceForm.h"

namespace mv {

class XButton;
class XLabel;
class XListBox;
class XParamCombo;
class XScrollBox;

class TEnvelopeForm : public TInterfaceForm {
public:
    using CurveTableFn = std::function<std::span<const float>(int32_t code)>;

    // curveItems: the items of the editor's envelope curve selector (names with codes).
    TEnvelopeForm(ui::Application* app, XInterface* editor, IToolkitEngine* synthesizer, IAuxPartAccess& part,
                  const std::string& curveItems);
    ~TEnvelopeForm() override;

    // Set by the opener before BuildHeader.
    EnvelopeCells Cells;
    std::string CaptionText;
    CurveTableFn CurveTable;
    // A stage's curve changed (stage 0..9, lane 1..4): the opener rebinds it.
    std::function<void(int32_t stage, int32_t lane)> CurveChanged;

    EnvelopeView View;
    EnvelopeEdit Edit;
    bool Dragging = false;
    int32_t Segment = -1; // the stage whose curve the list edits
    bool Built = false;

    void BuildHeader();
    void ResizeDisplay(bool repaint);
    bool CurvesShown() const;
    // The display's mouse and the form's keys (also what the tests drive).
    void DisplayMouseDown(const ui::MouseEvent& e);
    void DisplayMouseMove(const ui::MouseEvent& e);
    void DisplayMouseUp(const ui::MouseEvent& e);
    void PaintDisplay(ui::Canvas& canvas);
    void ChooseCurve(int index);

    ui::Control* Display() const { return display_; }
    XListBox* CurveList() const { return curveList_; }
    XLabel* Status() const { return status_; }
    XParamCombo* DurationSelector() const { return duration_.get(); }
    XParamCombo* GridSelector() const { return grid_.get(); }
    XParamCombo* RangeSelector() const { return range_.get(); }
    XParamCombo* StageSelector() const { return stage_.get(); }
    XButton* CurvesButton() const { return curves_; }

    void keyDown(int& key, ui::ShiftState shift) override;
    void keyUp(int& key, ui::ShiftState shift) override;
    void resized() override;
    void LoadSettings() override;
    void SaveSettings() override;

    // The Curves button's state for the next window of the process (GUI thread only).
    static bool& CurvesDefault();

private:
    IAuxPartAccess& part_;
    ui::Panel* header_ = nullptr;
    XScrollBox* box_ = nullptr;
    ui::Control* display_ = nullptr;
    XListBox* curveList_ = nullptr;
    XLabel* status_ = nullptr;
    XButton* curves_ = nullptr;
    XButton* close_ = nullptr;
    std::unique_ptr<XParamCombo> duration_, stage_, range_, grid_;
    bool drawing_ = false; // the paint guard of this window
};

} // namespace mv
