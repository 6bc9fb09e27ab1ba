#pragma once
// TContoursForm: the modal window in which the contours of the shown part are drawn (point and
// spectral view) or the amplitudes of one of its generators. Everything it shows and changes lives
// in its ContourEditor; the window lays out the header, paints the display, turns mouse, keys and
// menu choices into the model's commands and runs the dialogs.
#include <memory>
#include <string>
#include <vector>

#include "engine/auxeditors/ContourEditor.h"
#include "gui/TInterfaceForm.h"
#include "platform/ui/PopupMenu.h"

namespace ui {
class Edit;
class Label;
class Panel;
class PaintBox;
class ScrollBox;
} // namespace ui

namespace mv {

class AuxEditSession;
class XButton;
class XCombo;

// Grid lines every step elements on a display of W + 1 pixels for n elements; 0 (no grid) when
// a step would be narrower than a pixel.
int32_t ContourGridPixels(int32_t step, int32_t W, int32_t n, bool lines);

class TContoursForm : public TInterfaceForm {
public:
    TContoursForm(ui::Application* app, XInterface* editor, IToolkitEngine* engine, AuxEditSession& session,
                  XPatch& patch, int generator);
    ~TContoursForm() override;

    ContourEditor Model;

    // The header row, the calculator when it was open last time, the display.
    void BuildHeader();
    // The pop-up menu of the display, filled once.
    ui::PopupMenu ContourMenu;
    ui::MenuItem* CalculatorItem = nullptr;
    ui::MenuItem* CopyContourItem = nullptr;
    ui::MenuItem* PasteContourItem = nullptr;
    ui::MenuItem* PasteContoursItem = nullptr;

    ui::Panel* Header = nullptr;
    ui::ScrollBox* ContourBox = nullptr;
    ui::PaintBox* Display = nullptr;
    ui::Label* StatusLabel = nullptr;
    XCombo* SelectorCombo = nullptr; // Contour or Generator
    XButton* SpectralButton = nullptr;
    XCombo* SizeCombo = nullptr;
    XCombo* BandlimitCombo = nullptr;
    XCombo* MinWindowCombo = nullptr;
    XCombo* MaxWindowCombo = nullptr;
    XCombo* ReductionCombo = nullptr;
    XButton* NormalizeButton = nullptr;
    XCombo* RangeCombo = nullptr;
    XCombo* GridCombo = nullptr;
    XCombo* DrawCombo = nullptr;
    XButton* UpdateButton = nullptr;
    XButton* CloseButton = nullptr;
    ui::Panel* CalculatorPanel = nullptr;
    ui::Edit* ExpressionEdit = nullptr;
    XButton* CalcButton = nullptr;
    XButton* UncalcButton = nullptr;

    // The calculator panel shown or hidden (the choice is kept for the next window).
    void ShowCalculator(bool show);
    void CalcClick();
    void UncalcClick();
    // Reads every header control again from the model and repaints.
    void RefreshHeader();
    // The display laid out for the shown view (at least one pixel column per element).
    void LayoutDisplay();
    void PaintDisplay(ui::Canvas& canvas);

    // The menu commands that ask something first.
    void NormalizeContoursClick();
    void PasteContourClick(bool many);
    void LoadContourClick();
    void SaveContourClick();
    void ImportWaveClick(bool synthetize);
    void ImportWavesClick(bool synthetize);
    void WaveSourceClick(int32_t tag, int32_t wave);

    void LoadSettings() override;
    void SaveSettings() override;
    void keyDown(int& key, ui::ShiftState shift) override;
    void keyUp(int& key, ui::ShiftState shift) override;
    bool closeQuery() override;

    // The process-wide choice of the calculator.
    static bool CalculatorShown;

private:
    void buildMenu();
    void addSources(ui::MenuItem& parent, const std::vector<WaveSourceItem>& items);
    XCombo* addCombo(int& left, const std::string& items, int width = 0);
    XButton* addButton(int& left, const std::string& caption, int width = 0);
    void mouse(const ui::MouseEvent& e, int phase);
    void showError(const std::string& text);

    AuxEditSession& session_;
    bool built_ = false;
    bool painting_ = false;
};

} // namespace mv
