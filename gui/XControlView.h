#pragma once
// The view interface of a control that is its own view (a button binding, a section header, a
// browse button), written once. Self is the control class (CRTP): it derives from ui::Control and
// from one of these, and writes only what differs: fold state and visibility, and with
// XControlView alone also the hidden flag, section and hint.
#include "gui/IParamView.h"
#include "gui/XParam.h"

#include <cstdint>
#include <string>

namespace mv {

// Marks are Self's Marks byte and repaint the control on a change; row position and visibility
// are the control's own.
template <class Self>
class XControlView : public IParamView {
public:
    uint8_t GetMarks() const override { return self().Marks; }
    void AddMark(int bit) override { setMarks(uint8_t(self().Marks | (1u << bit))); }
    void RemoveMark(int bit) override { setMarks(uint8_t(self().Marks & ~(1u << bit))); }
    int32_t GetTop() const override { return self().top(); }
    bool GetVisible() const override { return self().visible(); }
    void Repaint() override { self().invalidate(); }

protected:
    Self& self() { return static_cast<Self&>(*this); }
    const Self& self() const { return static_cast<const Self&>(*this); }

private:
    void setMarks(uint8_t marks) {
        self().Marks = marks;
        self().invalidate();
    }
};

// Also the hidden flag and the section number on Self's Hidden and Section fields, and the hint
// on the control.
template <class Self>
class XFieldControlView : public XControlView<Self> {
public:
    bool GetHidden() const override { return this->self().Hidden; }
    void SetHidden(bool hidden) override { this->self().Hidden = hidden; }
    void SetHint(const std::string& text) override { SetControlHints(text, {&this->self()}); }
    int32_t GetSection() const override { return this->self().Section; }
    void SetSection(int32_t section) override { this->self().Section = section; }
};

} // namespace mv
