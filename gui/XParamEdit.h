#pragma once
// The light bindings. XParamEdit: a caption over a free value field whose meaning lies in its
// callbacks (OnRead fills the field, OnChange takes its text; texts OnRead puts in cause no
// change). XParamInteger and XParamSingle: control-less bindings that hold one value and pass it
// on through their callbacks; they set no modified flags.
#include "gui/XEdit.h"
#include "gui/XLabel.h"
#include "gui/XOwned.h"
#include "gui/XParam.h"

#include <functional>
#include <string>

namespace mv {

class XParamEdit : public XParam {
public:
    XParamEdit(ui::Control* parent, const std::string& name, int left, int top,
               const std::string& caption = {});
    ~XParamEdit() override;

    XOwned<XEdit> Edit;
    XOwned<XLabel> Label;
    std::function<void(XParamEdit&)> OnRead, OnChange;

    void Read();
    void Changed();
    bool Reading() const { return reading_; }

    uint8_t GetMarks() const override { return 0; }
    void AddMark(int) override {}
    void RemoveMark(int) override {}
    int32_t GetTop() const override { return Label ? Label->top() : 0; }
    bool GetVisible() const override { return Edit && Edit->visible(); }
    void SetVisible(bool visible, bool randomPage) override;
    void Repaint() override;

private:
    void editChanged();
    bool reading_ = false;
};

// What XParamInteger and XParamSingle answer through the view interface: constants.
template <class T>
class XParamValue : public XParam {
public:
    T Value{};
    std::function<void(XParamValue&)> OnRead, OnChange;

    void Read() {
        if (OnRead) OnRead(*this);
    }
    void Changed() {
        if (OnChange) OnChange(*this);
    }
    void SetValue(T v) {
        Value = v;
        Changed();
    }

    bool GetOpen() const override { return true; }
    void SetOpen(bool) override {}
    uint8_t GetMarks() const override { return 0; }
    void AddMark(int) override {}
    void RemoveMark(int) override {}
    bool GetHidden() const override { return false; }
    void SetHidden(bool) override {}
    void SetHint(const std::string&) override {}
    int32_t GetSection() const override { return 0; }
    void SetSection(int32_t) override {}
    int32_t GetTop() const override { return 0; }
    bool GetVisible() const override { return false; }
    void SetVisible(bool, bool) override {}
    void Repaint() override {}
};

using XParamInteger = XParamValue<int32_t>;
using XParamSingle = XParamValue<float>;

} // namespace mv
