#pragma once
// XSection: the header of a foldable group of controls. An Alt + mouse-down folds it (through the
// form's SectionClick, while the process-wide switch SectionAltClick is on); a plain click runs the
// header's own click handler; a right click clicks on release; a double click gives two clicks.
// Through the view interface it reports itself always open (its own Open field is the fold state).
#include "gui/IToolkitEngine.h"
#include "gui/XControlView.h"
#include "gui/XLabel.h"
#include "gui/XReleaseClick.h"

#include <functional>

namespace mv {

// Off at start; the sound editor switches it on.
extern bool SectionAltClick;

class XSection : public XLabel, public XFieldControlView<XSection> {
public:
    explicit XSection(ui::Control* parent);
    XSection(ui::Control* parent, int left, int top);

    bool Open = true;
    uint8_t Marks = 0;
    bool Hidden = false;
    bool Silent = false;
    bool SkipPartModified = false;
    XPartHandle Patch = nullptr;
    void* Data = nullptr;
    int32_t Section = 0;
    int32_t Top = 0;
    std::string Name;
    XSection* Twin = nullptr; // the twin on the random page
    std::function<void(XSection& sender, bool toggle)> OnAltClick;

    // While a click runs: whether the right button released it.
    bool RightClicked() const { return release_.RightRelease; }
    void Click();
    // During the click: it came from the right button (which clicks on its release).
    bool RightButtonClick() const { return release_.RightRelease; }

    void paint(ui::Canvas& canvas) override;
    void mouseDown(const ui::MouseEvent& e) override;
    void mouseUp(const ui::MouseEvent& e) override;
    void click() override;
    void dblClick() override;
    void Wheel(ui::ShiftState, int) override {}

    // IParamView: the rest is XFieldControlView's.
    bool GetOpen() const override { return true; }
    void SetOpen(bool) override {}
    void SetVisible(bool visible, bool randomPage) override;

private:
    XReleaseClick release_;
    bool altClicked_ = false, forcedClick_ = false;
};

} // namespace mv
