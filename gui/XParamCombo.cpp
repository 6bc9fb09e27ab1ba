/*
 * Keeps one int32 code, the list that shows it and the word in the record in step. A change enters
 * through SetValue() or SetIndex(), which let OnChange adjust the code, publish it and end in
 * WriteToData(); loading runs the other way through ReadFromData(), which itself stores nothing.
 * After a write the linked bindings reread their own fields, so they follow without writing in
 * turn. publish() copies the state into atomics, from which the Published getters answer. The undo
 * lists are filled by PushHistory(), which has to run before the value changes.
 */
#include "gui/XParamCombo.h"

#include "common/CommonUnit.h"
#include "common/Numbers.h"
#include "common/RelaxedCells.h"
#include "gui/EditorSettings.h"
#include "gui/NameValueList.h"
#include "gui/XListBox.h"

#include <algorithm>
#include <climits>
#include <cstdint>

namespace mv {
namespace {

constexpr ui::Color kUnknownColor = 0x0000FF; // red

} // namespace

XParamCombo::XParamCombo(ui::Control* parent, const std::string& name, int left, int top,
                         std::string_view itemText, bool withoutCaption, const std::string& caption,
                         XParamCombo** sharedList, bool hideTilde) {
    const XEditorSettings& s = EditorSettings();
    Name = name;
    int comboTop = top + 2;
    if (!withoutCaption) {
        auto* label = new XLabel(parent, left, top);
        label->Caption = caption.empty() ? name : caption;
        label->setBounds(left, top, s.ControlWidth, label->height() + 1);
        Label = label;
        AttachLabel(label);
        comboTop = top + label->height();
    }
    // The binding found here is dereferenced, so a group's first binding must still exist while
    // further ones are built.
    XParamCombo* first = sharedList ? *sharedList : nullptr;
    auto* combo = new XCombo(parent, left, comboTop, first != nullptr);
    Combo = combo;
    combo->Owner = this;
    combo->HideTilde = hideTilde;
    if (first && first->Combo) {
        combo->Items = first->Combo->Items;
        combo->ListBox = first->Combo->ListBox;
    } else {
        if (sharedList) *sharedList = this;
        combo->Items = SharedComboItems(itemText, hideTilde, s.ComboSort);
    }
    hookMouse(*combo);
    if (combo->Items.empty()) {
        combo->ItemIndex = -1;
        combo->Text.clear();
    } else {
        combo->ItemIndex = 0;
        combo->Text = combo->Items.front().Caption;
    }
    // Set directly instead of through publish(): the field shows the first caption even if that
    // item's value isn't 0, and publish() would then report an empty field.
    publishedIndex_.store(combo->ItemIndex, std::memory_order_relaxed);
    publishedShown_.store(combo->ItemIndex, std::memory_order_relaxed);
    BlockWidth = combo->width();
    // Matches the offsets above. With a combo 20 high and a label 15 high the block is 20 + 1 + 14
    // = 35; without a caption it is 20 + 1 + 1 = 22, which covers the 2 pixels left above the
    // combo.
    BlockHeight = combo->height() + 1 + (withoutCaption ? 1 : Label->height() - 1);
}

std::unique_ptr<XParamCombo> XParamCombo::CreateForData(void* data) {
    // The default constructor is private, so std::make_unique could not call it.
    std::unique_ptr<XParamCombo> b(new XParamCombo());
    b->Data = data;
    return b;
}

XParamCombo::~XParamCombo() {
    // Leaving the links first keeps another binding's write from rereading this one during
    // teardown. The owners are cleared before the controls are released, so that these no longer
    // point back here.
    Links.Leave(*this);
    if (Combo) Combo->Owner = nullptr;
    if (Label) Label->Owner = nullptr;
    Combo.reset();
    Label.reset();
}

void XParamCombo::hookMouse(ui::Control& control) {
    control.onDblClick = [this] {
        if (!NoReset) Undo();
    };
    control.onMouseDown = [this](const ui::MouseEvent& e) { ResetMouseDown(e); };
}

void XParamCombo::AttachLabel(XLabel* label) {
    // The constructor has already stored its own label, so only a label from elsewhere is taken
    // over here.
    if (Label.get() != label) Label = label;
    label->Owner = this;
    hookMouse(*label);
}

void XParamCombo::AttachControl(ui::Control* control) {
    Attached = control;
}

XParamCombo& XParamCombo::BoldLabel() {
    if (Label) {
        Label->font.bold = true;
        Label->invalidate();
    }
    return *this;
}

// Must follow each change of Value or ItemIndex. The three relaxed stores are independent, so
// another thread may briefly see a new value beside an old index.
void XParamCombo::publish() {
    publishedValue_.store(Value, std::memory_order_relaxed);
    const int32_t i = Combo ? Combo->ItemIndex : -1;
    publishedIndex_.store(i, std::memory_order_relaxed);
    // A value no item carries shows an empty field, whatever item the list holds selected.
    const bool shown = i >= 0 && size_t(i) < Combo->Items.size() && Combo->Items[size_t(i)].Value == Value;
    publishedShown_.store(shown ? i : -1, std::memory_order_relaxed);
}

std::string XParamCombo::PublishedText() const {
    const int32_t i = publishedShown_.load(std::memory_order_relaxed);
    XCombo* c = Combo.get();
    // The index is checked against the items again because it was published earlier, separately
    // from the list.
    if (!c || i < 0 || i >= int32_t(c->Items.size())) return {};
    return c->Items[size_t(i)].Caption;
}

// Shows value in the combo; with colour, a value no item carries turns it red.
void XParamCombo::show(int32_t value, bool colour) {
    XCombo* c = Combo.get();
    if (!c) return;
    if (c->IndexOfValue(value) >= 0) {
        c->setColor(EditorSettings().WindowColor);
        c->SelectValue(value);
    } else {
        // With AllowUnknown the colour stays as it was. Value isn't touched here, so after
        // SetValue() an unknown code is still stored, although the item of 0 is selected.
        if (colour && !AllowUnknown) c->setColor(kUnknownColor);
        c->SelectValue(0);
    }
    c->invalidate();
}

// With a negative Offset the value is 0; with an offset but no Data the old Value stays.
// StoredScale must not be 0.
void XParamCombo::ReadFromData() {
    if (Offset < 0)
        Value = 0;
    else if (Data) {
        const int32_t stored = LoadCell<int32_t>(Data, Offset);
        // A hostile word must not overflow: the shown code is held to int32 (and no item has it).
        Value = FoldLo <= FoldHi && stored < 0
                    ? int32_t(std::min<int64_t>(int64_t(FoldBase) - stored, INT32_MAX))
                    : int32_t(std::clamp<int64_t>((int64_t(stored) - StoredBias) / StoredScale, INT32_MIN,
                                                  INT32_MAX));
    }
    // Runs before the lookup, so a code the hook puts into Value is the one checked, shown and
    // published.
    if (OnRead) OnRead(*this);
    if (XCombo* c = Combo.get()) {
        if (c->IndexOfValue(Value) >= 0) {
            c->setColor(EditorSettings().WindowColor);
        } else {
            if (!AllowUnknown) c->setColor(kUnknownColor);
            // Only the binding falls back to 0; the word in the record stays until the next write.
            // A binding without a combo skips this block and keeps the unknown code.
            Value = 0;
        }
        c->SelectValue(Value);
    }
    publish();
}

void XParamCombo::WriteToData() {
    // Lives to the end of the function, so the hook and the rereading of the links fall inside it
    // too.
    const XControlWriteScope scope(Synthesizer);
    if (Bound())
        StoreCell<int32_t>(Data, Offset,
                           Value >= FoldLo && Value <= FoldHi ? FoldBase - Value
                                                              : Value * StoredScale + StoredBias);
    if (OnWrite) OnWrite(*this);
    for (XParamCombo* other : Links.Others(*this)) other->ReadFromData();
}

void XParamCombo::SetValue(int32_t v) {
    NotifyModified();
    // The hook gets v by reference and may replace it. Value still holds the old code at this
    // point, so the hook can compare the two.
    if (OnChange) OnChange(*this, v);
    Value = v;
    show(v, true);
    publish();
    WriteToData();
}

void XParamCombo::SetIndex(int i) {
    XCombo* c = Combo.get();
    if (!c || i < 0 || i >= int(c->Items.size())) return;
    // Selecting by index keeps the chosen row even where two items carry the same value, which a
    // lookup by value could not tell apart.
    c->ItemIndex = i;
    c->Text = c->Items[size_t(i)].Caption;
    int32_t v = c->Items[size_t(i)].Value;
    NotifyModified();
    if (OnChange) OnChange(*this, v);
    Value = v;
    publish();
    WriteToData();
    c->invalidate();
}

void XParamCombo::PushHistory() {
    std::vector<int32_t>& list = UndoLists.List(UndoIndex);
    // A value equal to the last entry isn't added again, so repeated calls before one change cost
    // a single undo step.
    if (list.empty() || list.back() != Value) list.push_back(Value);
}

void XParamCombo::Undo() {
    std::vector<int32_t>& list = UndoLists.List(UndoIndex);
    if (list.empty()) return;
    // Copied before pop_back() destroys the entry. SetValue() records no history, so an undo adds
    // no new entry.
    const int32_t v = list.back();
    list.pop_back();
    SetValue(v);
}

void XParamCombo::ResetMouseDown(const ui::MouseEvent& e) {
    if (NoReset || e.button != ui::MouseButton::Right) return;
    if (e.shift & ui::shift::Ctrl) {
        Undo();
        return;
    }
    // At Default already, the click neither adds an entry nor writes. Otherwise, with Value 5 and
    // Default 0, 5 is recorded first and a later Undo() brings it back.
    if (Value != Default) {
        PushHistory();
        SetValue(Default);
    }
}

// Picks a random item between the two bounds of the row, which are item indexes counted from 0,
// not item values. With onlyStore it ends after StoreRandomRow().
void XParamCombo::ApplyRandomRange(bool onlyStore) {
    if (!RandomMin || !RandomMax) return;
    std::string lo, hi;
    if (!StoreRandomRow(RandomizerList(), Name, *RandomMin, *RandomMax, lo, hi) || onlyStore || !Synthesizer)
        return;
    const int32_t count = ItemCount();
    // An empty bound counts as index 1 and unreadable text as the item count, which is one past
    // the last index.
    auto read = [&](const std::string& t) {
        if (t.empty()) return int32_t(1);
        int32_t v = 0;
        return TryParseInt(t, v) ? v : count;
    };
    int32_t a = read(lo), b = read(hi);
    if (a > b) std::swap(a, b);
    // In 64 bits, since bounds at both ends of int32 would overflow the difference. For bounds 3
    // and 1, swapped to 1..3, the span is 3 and a draw of 0.5 gives 1 + 1 = index 2. The min()
    // keeps a draw of 1.0 at index 3.
    const int64_t span = int64_t(b) - int64_t(a) + 1;
    const int64_t index =
        int64_t(a) + std::min(span - 1, int64_t(double(Synthesizer->Random()) * double(span)));
    // An index outside the items changes nothing. Without a combo the count is 0, so Combo isn't
    // dereferenced.
    if (index >= 0 && index < count) SetValue(Combo->Items[size_t(index)].Value);
}

void XParamCombo::LoadRandomRange() {
    XNameValueList* list = RandomizerList();
    if (EditorSettings().Randomizer && RandomMin && RandomMax && list)
        LoadRandomRow(*list, Name, *RandomMin, *RandomMax);
}

const TParamProperties& XParamCombo::GetProperties() {
    static const TParamProperties kNone{};
    XCombo* c = Combo.get();
    if (!c) return kNone;
    TParamProperties& p = c->Properties;
    // Kind 0 marks properties not yet filled. The text lives in the combo because the struct keeps
    // a raw pointer to its characters: changing PropertiesText later could leave that pointer
    // dangling. An empty list gives a last index of -1.
    if (p.PropertiesKind == 0) {
        const int32_t last = int32_t(c->Items.size()) - 1;
        c->PropertiesText.clear();
        for (const XComboItem& item : c->Items) c->PropertiesText += item.Caption + "\r\n";
        p = TParamProperties{2,
                             0.0f,
                             float(last),
                             0.0f,
                             float(last),
                             0,
                             last,
                             0,
                             last,
                             c->PropertiesText.c_str(),
                             &c->PropertiesText};
    }
    return p;
}

void XParamCombo::MarksChanged() {
    if (Label) Label->setColor(MarkedColor(Marks));
    if (Combo) {
        Combo->Marked = Marks;
        Combo->invalidate();
    }
}

void XParamCombo::SetHint(const std::string& text) {
    SetControlHints(text, {Combo.get(), Label.get()});
}

int32_t XParamCombo::GetTop() const {
    // Without a label this is the combo's own top, 2 pixels below the top passed to the
    // constructor.
    if (Label) return Label->top();
    return Combo ? Combo->top() : 0;
}

void XParamCombo::SetVisible(bool v, bool randomPage) {
    // The random page switches only the randomizer row and the attached control; the combo and its
    // label keep their state.
    if (randomPage) {
        for (ui::Control* c :
             {static_cast<ui::Control*>(RandomMin.get()), static_cast<ui::Control*>(RandomMax.get()),
              static_cast<ui::Control*>(RandomCaption.get()), Attached.get()})
            if (c) c->setVisible(v);
        return;
    }
    if (Combo) Combo->setVisible(v);
    if (Label) Label->setVisible(v);
}

void XParamCombo::Repaint() {
    if (Combo) Combo->invalidate();
    if (Label) Label->invalidate();
}

} // namespace mv
