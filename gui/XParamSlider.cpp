/*
 * Moves one number between a record field, a value field and a slider, converting between stored
 * word, shown value and thumb position. SetValue() rounds, runs OnChange, publishes and displays;
 * WriteToData() then stores, runs the write hooks and makes linked bindings reread. ReadFromData()
 * does the reverse conversion and, through two private flags, tells a running write that a hook
 * has read the field again. Ranges live in the controls and are copied into atomics by
 * PublishRange() for other threads. Undo, reset and randomizing all end in SetValueWrite().
 */
#include "gui/XParamSlider.h"

#include "common/CommonUnit.h"
#include "common/RelaxedCells.h"
#include "gui/EditorSettings.h"
#include "gui/NameValueList.h"
#include "gui/Taper.h"
#include "gui/ValueEntry.h"
#include "gui/ValueText.h"

#include <cmath>
#include <cstring>

namespace mv {

XParamSlider::XParamSlider(ui::Control* parent, const std::string& name, int left, int top, double minimum,
                           double maximum, double limitMinimum, double limitMaximum,
                           const std::string& caption) {
    const XEditorSettings& s = EditorSettings();
    Name = name;
    auto* label = new XLabel(parent, left, top);
    label->Caption = caption.empty() ? name : caption;
    label->setHeight(label->height() + 1);
    label->Owner = this;
    Label = label;
    auto* edit = new XEdit(parent, left + s.LabelWidth, top);
    edit->SliderOwner = this;
    Edit = edit;
    auto* slider = new XSlider(parent, left, top + edit->height() + 1);
    slider->Owner = this;
    Slider = slider;
    // Needs both controls to exist: the limits go to the value field and the slider, and the
    // slider alone holds the normal range.
    SetRange(minimum, maximum, limitMinimum, limitMaximum);
    label->setWidth(slider->width());
    edit->AttachCalculator();
    label->onDblClick = [this] { Undo(); };
    label->onMouseDown = [this](const ui::MouseEvent& e) { ResetMouseDown(e); };
    slider->onMouseDown = [this](const ui::MouseEvent& e) { ResetMouseDown(e); };
    BlockWidth = slider->width();
    BlockHeight = edit->height() + 1 + slider->height();
}

XParamSlider::~XParamSlider() {
    Links.Leave(*this);
    // The controls go first, and without reaching back into this binding (a focused value field
    // commits when it loses the focus).
    if (Edit) Edit->SliderOwner = nullptr;
    if (Slider) Slider->Owner = nullptr;
    if (Label) Label->Owner = nullptr;
    Edit.reset();
    Slider.reset();
    Label.reset();
}

// For a range of 0..1 with kNoLimit below and 2 above, the limit range becomes 0..2 and only
// AboveRange is set. Typed entry follows the limits, not the normal range.
void XParamSlider::SetRange(double minimum, double maximum, double limitMinimum, double limitMaximum) {
    if (limitMinimum == kNoLimit) limitMinimum = minimum;
    if (limitMaximum == kNoLimit) limitMaximum = maximum;
    if (Edit) {
        Edit->EntryMin = limitMinimum;
        Edit->EntryMax = limitMaximum;
    }
    if (XSlider* sl = Slider.get()) {
        sl->LimitMin = limitMinimum;
        sl->LimitMax = limitMaximum;
        sl->Min = minimum;
        sl->Max = maximum;
        if (limitMinimum < minimum) sl->Flags |= XSlider::BelowRange;
        if (limitMaximum > maximum) sl->Flags |= XSlider::AboveRange;
    }
    PublishRange();
}

// Hosts read the range on their own threads while a hook or a refresh sets it on the GUI thread.
void XParamSlider::PublishRange() {
    const XSlider* sl = Slider.get();
    // Four separate stores, so a reader may combine an old bound with a new one. Without a value
    // field the limits equal the normal range.
    const double lo = sl ? sl->Min : 0.0, hi = sl ? sl->Max : 0.0;
    rangeMin_.store(lo, std::memory_order_relaxed);
    rangeMax_.store(hi, std::memory_order_relaxed);
    limitMin_.store(Edit ? Edit->EntryMin : lo, std::memory_order_relaxed);
    limitMax_.store(Edit ? Edit->EntryMax : hi, std::memory_order_relaxed);
}

void XParamSlider::PublishedRange(bool limits, double& minimum, double& maximum) const {
    minimum = (limits ? limitMin_ : rangeMin_).load(std::memory_order_relaxed);
    maximum = (limits ? limitMax_ : rangeMax_).load(std::memory_order_relaxed);
}

float XParamSlider::ValueToPosition(bool limitRange, float value) const {
    const XSlider* sl = Slider.get();
    // Without a slider there is no range to map over, so the value passes through unchanged, as
    // the position does in PositionToValue().
    if (!sl) return value;
    return TaperValueToPosition(value, float(limitRange ? sl->LimitMin : sl->Min),
                                float(limitRange ? sl->LimitMax : sl->Max), Taper, Symmetric);
}

float XParamSlider::PositionToValue(bool limitRange, float position) const {
    const XSlider* sl = Slider.get();
    if (!sl) return position;
    return TaperPositionToValue(position, float(limitRange ? sl->LimitMin : sl->Min),
                                float(limitRange ? sl->LimitMax : sl->Max), Taper, Symmetric);
}

float XParamSlider::StepScale(bool limitRange, float value) const {
    const XSlider* sl = Slider.get();
    if (!sl) return 1.0f;
    return TaperStepScale(value, float(limitRange ? sl->LimitMin : sl->Min),
                          float(limitRange ? sl->LimitMax : sl->Max), Taper, ControllerTaper, Symmetric);
}

void XParamSlider::showInEdit(float value, int32_t resolution) {
    if (!Edit || NotificationInProgress()) return;
    // Rounds only the displayed number: with resolution 100, 0.126 is shown as 0.13 while Value
    // keeps 0.126. Resolution 0 means no rounding.
    if (resolution != 0) value = float(RoundHalfEven(double(value) * resolution) / resolution);
    Edit->ShowValue(value);
}

void XParamSlider::ReadFromData() {
    if (Offset < 0) {
        Value = 0.0f;
    } else if (Data) {
        if (Kind == TParamKind::IntegerInteger)
            Value = float(((LoadCell<int32_t>(Data, Offset) & ~KeepBits) - StoredBias) / StoredScale);
        else
            Value = LoadCell<float>(Data, Offset) * ValueScale;
    }
    // Taken before the mask and the hook, so it holds the converted value as read, even where
    // Value ends up different.
    RequestedValue = Value;
    if (Kind == TParamKind::IntegerInteger && BitMask != 0) Value = float(SafeTrunc(Value) & BitMask);
    if (OnRead) OnRead(*this);
    // Signals WriteToData() that a hook has reread the field while the write was running; outside
    // a write it stays false.
    rereadInWrite_ = writing_;
    publish();
    showInEdit(Value, 0);
    if (XSlider* sl = Slider.get()) {
        sl->Position = ValueToPosition(false, Value);
        sl->invalidate();
    }
}

void XParamSlider::WriteToData() {
    const XControlWriteScope scope(Synthesizer);
    // The value to leave in place at the end. It is declared before the guard, which refers to it
    // and so must be destroyed first.
    float kept = Value;
    // A change hook that stores another value and reads it back (a snap) keeps what it read.
    struct Restore {
        XParamSlider& b;
        const float& v;
        // Runs on each way out, also when a hook throws, so writing_ cannot stay set and mark
        // later reads as part of a write.
        ~Restore() {
            b.Value = v;
            b.writing_ = false;
        }
    } restore{*this, kept};
    writing_ = true;
    rereadInWrite_ = false;
    if (Bound()) {
        if (Kind == TParamKind::IntegerInteger) {
            // Fetched before the store replaces the word, since these bits belong to the record
            // and not to the shown value.
            const int32_t kept = KeepBits ? LoadCell<int32_t>(Data, Offset) & KeepBits : 0;
            StoreCell<int32_t>(Data, Offset,
                               ((SafeTrunc(Value) * StoredScale + StoredBias) & ~KeepBits) | kept | OrBits);
        } else {
            // ValueScale must not be 0. With a scale of 100, a shown 50 is stored as 0.5 and read
            // back as 50.
            const float stored =
                TextHeld && Synthesizer ? Synthesizer->SavedFloat(Value / ValueScale) : Value / ValueScale;
            StoreCell<float>(Data, Offset, stored);
            // Offset 0 means there is no second field. The rate is derived from the number
            // actually stored, after any text rounding, so the two fields agree; without a
            // synthesizer it is a plain copy.
            if (SecondOffset != 0) {
                float rate = stored;
                if (Synthesizer)
                    rate = RateMode == 1 ? Synthesizer->RateFromRealSampleBase(stored)
                                         : Synthesizer->RateFromOversampleBase(Data, stored);
                StoreCell<float>(Data, SecondOffset, rate);
            }
        }
    }
    if (OnWrite) OnWrite(*this);
    if (OnWrite2) OnWrite2(*this);
    // Suppose Value is 0.37. If a hook stores 0.4 and calls ReadFromData(), 0.4 is kept; if it
    // merely assigns Value, 0.37 comes back. This is settled before the linked bindings reread.
    if (rereadInWrite_) kept = Value;
    Value = kept;
    for (XParamSlider* other : Links.Others(*this)) other->ReadFromData();
}

void XParamSlider::SetValue(bool whole, bool notify, float value, int32_t resolution) {
    // Keeps the request before rounding and before OnChange. Halves then go to the even neighbour:
    // 2.5 becomes 2 and 3.5 becomes 4. SingleInteger values are rounded only when whole is set.
    RequestedValue = value;
    if (Kind == TParamKind::IntegerInteger || (Kind == TParamKind::SingleInteger && whole))
        value = float(RoundHalfEven(value));
    if (notify) NotifyModified();
    // Runs whether or not notify is set. The hook sees the rounded value and may replace it; its
    // result isn't rounded again.
    if (OnChange) OnChange(*this, value);
    Value = value;
    publish();
    showInEdit(value, resolution);
    if (XSlider* sl = Slider.get()) {
        sl->Position = ValueToPosition(false, value);
        sl->invalidate();
    }
}

void XParamSlider::SetValueWrite(bool whole, bool write, float value, int32_t resolution) {
    SetValue(whole, true, value, resolution);
    if (write) WriteToData();
}

void XParamSlider::PushHistory() {
    std::vector<float>& list = UndoLists.List(UndoIndex);
    // Compares bits instead of numbers: a NaN equals an identical NaN and isn't added over and
    // over, while 0.0 and -0.0 count as different entries.
    if (list.empty() || std::memcmp(&list.back(), &Value, sizeof(float)) != 0) list.push_back(Value);
}

void XParamSlider::Undo() {
    if (Slider) Slider->MakeSticky();
    std::vector<float>& list = UndoLists.List(UndoIndex);
    if (list.empty()) return;
    const float v = list.back();
    // With whole false, a fractional SingleInteger value returns as it was recorded.
    SetValueWrite(false, true, v, 0);
    list.pop_back();
    // SetValueWrite() has moved the thumb, so the anchor has to follow afterwards or it would
    // still mark the position before the undo.
    if (Slider) Slider->AnchorPosition = Slider->Position;
}

void XParamSlider::ResetMouseDown(const ui::MouseEvent& e) {
    XSlider* sl = Slider.get();
    if (e.button != ui::MouseButton::Right) {
        if (sl) {
            sl->MakeSticky();
            sl->invalidate();
        }
        return;
    }
    if (e.shift & ui::shift::Ctrl) {
        Undo();
        return;
    }
    const bool shift = e.shift & ui::shift::Shift, alt = e.shift & ui::shift::Alt;
    double lo = sl ? sl->Min : 0.0;
    const double hi = sl ? sl->Max : 0.0;
    // Default is in stored units, hence the scaling; the slider bounds used below are already in
    // shown units.
    float target = Default * ValueScale;
    if (shift || alt) {
        if (std::fabs(lo) <= 1e-6) lo = 0.0;
        // Both keys are tested first, since either test alone would also match. For a range of
        // -20..20, Shift gives -20, Alt 0 and both together 20. The normal range counts here, not
        // the limits.
        target = shift && alt ? float(hi) : shift ? float(lo) : float((lo + hi) * 0.5);
    }
    // Written as a negated equality so that a NaN counts as a change and is recorded too.
    if (!(target == Value)) PushHistory();
    SetValueWrite(false, true, target, 0);
    if (sl) sl->AnchorPosition = sl->Position;
}

float XParamSlider::readRandomBound(const std::string& text, XRandomEdit& edit, double fallback) const {
    if (text.empty()) return float(fallback);
    // The text is parsed under the bound field's own entry settings, so a hex row is read as hex.
    // Text that cannot be parsed falls back like an empty one.
    EntryGrammar g;
    g.HexMode = edit.HexMode;
    g.Mode = edit.EntryMode;
    try {
        return ParseEntryText(text, g);
    } catch (const EConvertError&) {
        return float(fallback);
    }
}

void XParamSlider::ApplyRandomRange(bool onlyStore) {
    if (!RandomMin || !RandomMax || !Slider) return;
    std::string loText, hiText;
    if (!StoreRandomRow(RandomizerList(), Name, *RandomMin, *RandomMax, loText, hiText) || onlyStore ||
        !Synthesizer)
        return;
    float lo = readRandomBound(loText, *RandomMin, Slider->Min);
    float hi = readRandomBound(hiText, *RandomMax, Slider->Max);
    if (lo > hi) std::swap(lo, hi);
    const double span = double(hi) - double(lo);
    const double a = Synthesizer->Randomizator(Data);
    const double r = Synthesizer->Random();
    // A strength of 0 or more draws upward from lo; a negative one moves up from the current
    // value, as subtracting the negative product adds. In a row 0..10 with Value 8, strength -0.5
    // and a draw of 0.8, v is about 12 and wraps to 2.
    double v = a >= 0 ? lo + r * (span + 1e-7) * a : Value - r * (span + 1e-7) * a;
    if (v < lo)
        v += span;
    else if (v > hi)
        v -= span;
    // One span of wrapping is not enough for strengths beyond 1 or a value outside the row.
    if (!(v >= lo)) v = lo;
    if (v > hi) v = hi;
    // Both whole-number kinds drop the fraction here, because SetValueWrite() with whole false
    // would leave a SingleInteger value fractional.
    if (Kind != TParamKind::SingleSingle) v = std::trunc(v);
    SetValueWrite(false, true, float(v), 0);
}

void XParamSlider::LoadRandomRange() {
    XNameValueList* list = RandomizerList();
    if (EditorSettings().Randomizer && RandomMin && RandomMax && list)
        LoadRandomRow(*list, Name, *RandomMin, *RandomMax);
}

XParamSlider& XParamSlider::BoldLabel() {
    if (Label) {
        Label->font.bold = true;
        Label->invalidate();
    }
    return *this;
}

const TParamProperties& XParamSlider::GetProperties() {
    static const TParamProperties kNone{};
    XSlider* sl = Slider.get();
    if (!sl) return kNone;
    TParamProperties& p = sl->Properties;
    // Filled once from the slider's current bounds, so SetRange() has to come before the first
    // request for its range to appear here.
    if (p.PropertiesKind == 0)
        p = TParamProperties{3,
                             float(sl->Min),
                             float(sl->Max),
                             float(sl->LimitMin),
                             float(sl->LimitMax),
                             SafeTrunc(sl->Min),
                             SafeTrunc(sl->Max),
                             SafeTrunc(sl->LimitMin),
                             SafeTrunc(sl->LimitMax),
                             nullptr,
                             nullptr};
    return p;
}

std::string XParamSlider::PublishedText() const {
    const XEdit* e = Edit.get();
    // Formats the published value instead of Value, so the text belongs to what PublishedValue()
    // reports.
    return e ? e->ValueText(PublishedValue()) : std::string();
}

void XParamSlider::MarksChanged() {
    if (Label) Label->setColor(MarkedColor(Marks));
    if (Edit) Edit->setColor(MarkedColor(Marks));
    if (Slider) {
        Slider->Marked = Marks;
        Slider->invalidate();
    }
}

void XParamSlider::SetHint(const std::string& text) {
    SetControlHints(text, {Slider.get(), Label.get()});
}

void XParamSlider::SetVisible(bool v, bool randomPage) {
    // The random page switches only the randomizer row; returning here leaves the main controls as
    // they are.
    if (randomPage) {
        for (ui::Control* c :
             {static_cast<ui::Control*>(RandomMin.get()), static_cast<ui::Control*>(RandomMax.get()),
              static_cast<ui::Control*>(RandomCaption.get())})
            if (c) c->setVisible(v);
        return;
    }
    for (ui::Control* c : {static_cast<ui::Control*>(Edit.get()), static_cast<ui::Control*>(Label.get()),
                           static_cast<ui::Control*>(Slider.get())})
        if (c) c->setVisible(v);
}

void XParamSlider::Repaint() {
    if (Edit) Edit->invalidate();
    if (Label) Label->invalidate();
    if (Slider) Slider->invalidate();
}

} // namespace mv
