#pragma once
// XBrowseButton: a plain button that can stand in the form's view groups and the controller's knob
// rows: it keeps marks on the button and answers the view interface with constants otherwise.
#include "engine/gui/IParamView.h"
#include "engine/gui/XButton.h"

namespace mv {

class XBrowseButton : public XButton, public IParamView {
public:
    using XButton::XButton;

    bool GetOpen() const override { return false; }
    void SetOpen(bool) override {}
    uint8_t GetMarks() const override { return Marks; }
    void AddMark(int bit) override {
        Marks = uint8_t(Marks | (1u << bit));
        invalidate();
    }
    void RemoveMark(int bit) override {
        Marks = uint8_t(Marks & ~(1u << bit));
        invalidate();
    }
    bool GetHidden() const override { return false; }
    void SetHidden(bool) override {}
    void SetHint(const std::string&) override {}
    int32_t GetSection() const override { return 0; }
    void SetSection(int32_t) override {}
    int32_t GetTop() const override { return top(); }
    bool GetVisible() const override { return visible(); }
    void SetVisible(bool v, bool) override { setVisible(v); }
    void Repaint() override { invalidate(); }

protected:
    IParamView* ParamView() override { return this; }
};

} // namespace mv
