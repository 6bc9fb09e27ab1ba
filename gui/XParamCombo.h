#pragma once
// XParamCombo: a combo and its caption bound to an int32 field. The items come from one text in
// the item-list grammar (ComboItems.h). A value that no item carries turns the combo red (unless
// AllowUnknown) and shows the item of 0. Right click resets to Default (Ctrl + right click and a
// double click undo); one wheel notch moves one item (eight with Shift) and a burst of notches
// makes one undo entry.
#include "gui/XCombo.h"
#include "gui/XLabel.h"
#include "gui/XOwned.h"
#include "gui/XParam.h"
#include "gui/XRandomEdit.h"

#include <atomic>
#include <functional>
#include <memory>
#include <string>

namespace mv {

class XParamCombo : public XParam {
public:
    // sharedList: a variable that holds the first combo of a group that shares one drop-down list
    // (set to this binding when it is empty); null: a list of its own.
    XParamCombo(ui::Control* parent, const std::string& name, int left, int top, std::string_view itemText,
                bool withoutCaption = false, const std::string& caption = {},
                XParamCombo** sharedList = nullptr, bool hideTilde = false);
    // A binding without controls and without undo lists, over another record.
    static std::unique_ptr<XParamCombo> CreateForData(void* data);
    ~XParamCombo() override;

    TParamKind Kind = TParamKind::IntegerInteger;
    int32_t Value = 0;
    int32_t Default = 0;
    bool AllowUnknown = false;
    // The stored word of a shown code: code * StoredScale + StoredBias (an envelope step is kept
    // relative to its stage, in sixteenths).
    int32_t StoredScale = 1, StoredBias = 0;
    // Codes FoldLo..FoldHi are stored as FoldBase - code and a negative word w shows as
    // FoldBase - w (source ids keep controllers negative); none while FoldLo > FoldHi.
    int32_t FoldLo = 1, FoldHi = 0, FoldBase = 0;
    bool NoReset = false;
    int32_t ControllerExcluded = 0;
    XOwned<XCombo> Combo;
    XOwned<XLabel> Label;
    // The randomizer row on the form's random page (made by the layout builder), or none.
    XOwned<XRandomEdit> RandomMin, RandomMax;
    XOwned<XLabel> RandomCaption;
    XOwned<ui::Control> Attached;
    XUndoLists<int32_t> UndoLists;
    int32_t BlockWidth = 0, BlockHeight = 0;
    XLinkSet<XParamCombo> Links;
    std::function<void(XParamCombo&)> OnRead, OnWrite;
    std::function<void(XParamCombo&, int32_t& value)> OnChange;

    void ReadFromData();
    void WriteToData();
    void SetValue(int32_t value);
    // Selects item i and stores its value; an index outside the items is ignored.
    void SetIndex(int index);
    void PushHistory();
    void Undo();
    void ResetMouseDown(const ui::MouseEvent& e);
    void AttachLabel(XLabel* label);
    void AttachControl(ui::Control* control);
    XParamCombo& BoldLabel();
    void ApplyRandomRange(bool onlyStore);
    void LoadRandomRange();
    // Filled on the first request, then kept.
    const TParamProperties& GetProperties();

    // From any thread: the value last stored or read, the shown item's index and caption.
    int32_t PublishedValue() const { return publishedValue_.load(std::memory_order_relaxed); }
    int32_t PublishedIndex() const { return publishedIndex_.load(std::memory_order_relaxed); }
    std::string PublishedText() const;
    int32_t ItemCount() const { return Combo ? int32_t(Combo->Items.size()) : 0; }

    // IParamView.
    void SetHint(const std::string& text) override;
    int32_t GetTop() const override;
    bool GetVisible() const override { return Combo && Combo->visible(); }
    void SetVisible(bool visible, bool randomPage) override;
    void Repaint() override;

protected:
    void MarksChanged() override;

private:
    XParamCombo() = default;
    void show(int32_t value, bool colour);
    void publish();
    void hookMouse(ui::Control& control);
    std::atomic<int32_t> publishedValue_{0};
    std::atomic<int32_t> publishedIndex_{-1};
    std::atomic<int32_t> publishedShown_{-1}; // the item the field shows (-1: an empty field)
};

} // namespace mv
