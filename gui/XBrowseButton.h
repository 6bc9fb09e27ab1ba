#pragma once
// XBrowseButton: a plain button that can stand in the form's view groups and the controller's knob
// rows: it keeps marks on the button and answers the view interface with constants otherwise.
#include "gui/XButton.h"
#include "gui/XControlView.h"

namespace mv {

class XBrowseButton : public XButton, public XControlView<XBrowseButton> {
public:
    using XButton::XButton;

    bool GetOpen() const override { return false; }
    void SetOpen(bool) override {}
    bool GetHidden() const override { return false; }
    void SetHidden(bool) override {}
    void SetHint(const std::string&) override {}
    int32_t GetSection() const override { return 0; }
    void SetSection(int32_t) override {}
    void SetVisible(bool v, bool) override { setVisible(v); }

protected:
    IParamView* ParamView() override { return this; }
};

} // namespace mv
