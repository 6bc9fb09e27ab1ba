#pragma once
// XParamSlider: the editor's standard control for one continuous or stepped parameter: a caption,
// a value field and a slider bound to a float or int32 field. Values map to slider positions by a
// taper curve (Taper.h) over the normal range; the limit range (Alt) may reach beyond it, and
// values there show an overflow thumb. Right click resets (Default, Shift the minimum, Alt the
// middle, Shift + Alt the maximum); Ctrl + right click and a double click on the caption undo.
#include "gui/XEdit.h"
#include "gui/XLabel.h"
#include "gui/XOwned.h"
#include "gui/XParam.h"
#include "gui/XRandomEdit.h"
#include "gui/XSlider.h"

#include <atomic>
#include <functional>
#include <string>

namespace mv {

class XParamSlider : public XParam {
public:
    // A limit of 1e9 means the normal bound.
    static constexpr double kNoLimit = 1e9;

    XParamSlider(ui::Control* parent, const std::string& name, int left, int top, double minimum,
                 double maximum, double limitMinimum = kNoLimit, double limitMaximum = kNoLimit,
                 const std::string& caption = {});
    ~XParamSlider() override;

    TParamKind Kind = TParamKind::SingleSingle;
    float Value = 0.0f;
    float ValueScale = 1.0f;
    // A float stored as its patch file's text reads it back (IToolkitEngine::SavedFloat).
    bool TextHeld = false;
    float Default = 0.0f;
    int32_t BitMask = 0;
    int32_t OrBits = 0;
    // Integer fields whose stored word is not the shown value: stored = shown * StoredScale +
    // StoredBias, with the bits of KeepBits kept from the word already there (and left out of
    // the shown value). So a hook that runs after the write never sees a shown value stored.
    int32_t StoredScale = 1, StoredBias = 0, KeepBits = 0;
    uint8_t Taper = 0;
    uint8_t ControllerTaper = 0;
    bool Symmetric = false;
    int32_t SecondOffset = 0;
    uint8_t RateMode = 0;
    float RequestedValue = 0.0f;
    float DragStartValue = 0.0f;
    XOwned<XEdit> Edit;
    XOwned<XSlider> Slider;
    XOwned<XLabel> Label;
    // The randomizer row on the form's random page (made by the layout builder), or none.
    XOwned<XRandomEdit> RandomMin, RandomMax;
    XOwned<XLabel> RandomCaption;
    XUndoLists<float> UndoLists;
    int32_t BlockWidth = 0, BlockHeight = 0;
    XLinkSet<XParamSlider> Links;
    std::function<void(XParamSlider&)> OnRead, OnWrite, OnWrite2;
    std::function<void(XParamSlider&, float& value)> OnChange;

    void SetRange(double minimum, double maximum, double limitMinimum, double limitMaximum);
    void ReadFromData();
    void WriteToData();
    // Shows a value (rounded for whole kinds), with notify through the change path; does not write.
    void SetValue(bool whole, bool notify, float value, int32_t displayResolution);
    void SetValueWrite(bool whole, bool write, float value, int32_t displayResolution);
    void PushHistory();
    void Undo();
    void ResetMouseDown(const ui::MouseEvent& e);
    float PositionToValue(bool limitRange, float position) const;
    float ValueToPosition(bool limitRange, float value) const;
    float StepScale(bool limitRange, float value) const;
    void ApplyRandomRange(bool onlyStore);
    void LoadRandomRange();
    XParamSlider& BoldLabel();
    // Filled on the first request, then kept.
    const TParamProperties& GetProperties();

    // From any thread: the value last stored or read, and its text in the value field's form.
    float PublishedValue() const { return published_.load(std::memory_order_relaxed); }
    std::string PublishedText() const;
    // From any thread: the slider's range, or with limits the value field's (the limit range).
    void PublishedRange(bool limits, double& minimum, double& maximum) const;
    // GUI thread, after the controls' ranges were set other than through SetRange.
    void PublishRange();

    // IParamView.
    void SetHint(const std::string& text) override;
    int32_t GetTop() const override { return Label ? Label->top() : 0; }
    bool GetVisible() const override { return Slider && Slider->visible(); }
    void SetVisible(bool visible, bool randomPage) override;
    void Repaint() override;

protected:
    void MarksChanged() override;

private:
    void publish() { published_.store(Value, std::memory_order_relaxed); }
    void showInEdit(float value, int32_t resolution);
    float readRandomBound(const std::string& text, XRandomEdit& edit, double fallback) const;
    std::atomic<float> published_{0.0f};
    std::atomic<double> rangeMin_{0.0}, rangeMax_{0.0}, limitMin_{0.0}, limitMax_{0.0};
    bool writing_ = false, rereadInWrite_ = false;
};

} // namespace mv
