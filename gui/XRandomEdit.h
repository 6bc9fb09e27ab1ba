#pragma once
// XRandomEdit: one end of a randomizer row on a form's companion page. It keeps its value only as
// text (empty: the row's default), takes the typed-number grammar without the note form and
// clamps a committed value into its bounds, rewriting the text. Ctrl+Enter or Ctrl+Tab (or the
// external controller's shift) puts back the row's default for this end.
#include "gui/IToolkitEngine.h"
#include "gui/TParamKind.h"
#include "platform/ui/Edit.h"

namespace ui {
class Form;
}

namespace mv {

class IToolkitForm;

class XRandomEdit : public ui::Edit {
public:
    explicit XRandomEdit(ui::Control* parent);
    XRandomEdit(ui::Control* parent, int left, int top);

    bool HexMode = false;
    bool IsMax = false;
    TParamKind EntryMode = TParamKind::SingleSingle;
    double DefaultMin = 0.0, DefaultMax = 0.0;
    double LowerBound = 0.0, UpperBound = 0.0;
    IToolkitForm* OwnerForm = nullptr;
    ui::Form* FocusForm = nullptr;

    // The text as a value (an empty text reads 0); unless unclamped, a value beyond the bounds
    // becomes the bound and the text shows it. Raises EConvertError.
    float ParseValue(bool unclamped);
    // A value in this field's display form.
    std::string DisplayText(double value, bool single) const;
    // Commits the text; a text that is no number empties the field and raises.
    void DoExit();

    void dblClick() override;
    void keyDown(int& key, ui::ShiftState shift) override;
    void keyPress(char32_t& character) override;
    void keyUp(int& key, ui::ShiftState shift) override;
    void paste() override;
    void exit() override;
    bool wantsKey(int key, ui::ShiftState shift) const override;
};

// The Randomizer list entry of a row (name=minimum/maximum): storing the two trimmed texts
// (false, and the entry deleted, when both are empty); loading splits the entry at its first "/"
// (without one, the whole text is the maximum).
bool StoreRandomRow(XNameValueList* list, const std::string& name, const XRandomEdit& minimum,
                    const XRandomEdit& maximum, std::string& lo, std::string& hi);
void LoadRandomRow(const XNameValueList& list, const std::string& name, XRandomEdit& minimum,
                   XRandomEdit& maximum);

} // namespace mv
