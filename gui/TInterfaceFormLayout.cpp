// The layout builder of TInterfaceForm: the Add operations and the randomizer companions.
#include "gui/TInterfaceForm.h"

#include "common/CommonUnit.h"
#include "gui/EditorSettings.h"
#include "gui/ValueText.h"
#include "gui/XButton.h"
#include "gui/XLabel.h"
#include "gui/XParamButton.h"
#include "gui/XParamCombo.h"
#include "gui/XParamEdit.h"
#include "gui/XParamSlider.h"
#include "gui/XRandomEdit.h"
#include "gui/XScrollBox.h"
#include "gui/XSection.h"

#include <cmath>
#include <cstdio>

namespace mv {

namespace {

// Builds pages from top to bottom, placing each new control at CursorX and CursorY and then moving
// the cursor below it. The builders for buttons, combos and sliders on the main page announce the
// control, bind it to a field as an offset from TemplateBase, register its name through
// BuildParamName and close the row with rowDone. If the randomizer is on and the page has a
// companion page, they also put a matching control or a pair of range edits at the same place
// there. The placeInVariant overloads then put finished controls into the groups of a view variant
// and hide them where it asks for that.
std::string latin1ToUtf8(const std::string& s) {
    std::string out;
    for (const char ch : s) {
        const auto c = static_cast<unsigned char>(ch);
        if (c < 0x80) {
            out += ch;
        } else {
            // A Latin-1 byte from 0x80 up is its own code point and takes two bytes in UTF-8. 0xE9
            // gives 0xC3 from its top two bits and 0xA9 from its low six.
            out += char(0xC0 | (c >> 6));
            out += char(0x80 | (c & 0x3F));
        }
    }
    return out;
}

// Formats a range end for the caption of a randomizer row. Decimal values are rounded to seven
// places first, so 0.30000000000000004 reads 0.3; hex values lose their fraction and carry the
// sign in front, so -16 reads -10.
std::string randomBoundText(double x, bool hex) {
    if (!hex) return GeneralText(std::round(x * 1e7) / 1e7);
    const int32_t v = SafeTrunc(x);
    char buf[16];
    // Negating in 64 bits keeps the smallest 32-bit value defined: it becomes 2147483648 and
    // prints as -80000000.
    std::snprintf(buf, sizeof buf, "%s%X", v < 0 ? "-" : "", unsigned(v < 0 ? -int64_t(v) : int64_t(v)));
    return buf;
}

// Gives the four-byte lane within a 16-byte block, counted from 1. Offset 24 lies 8 bytes into its
// block and gives lane 3; a negative offset gives 0.
int32_t laneOf(int32_t offset) {
    return offset < 0 ? 0 : ((offset & 15) >> 2) + 1;
}

} // namespace

// Null tells the callers to build no companion. That happens with the setting off, with
// RandomizerRows at zero, or when BuildParent is not a scroll box with a companion page.
ui::Control* TInterfaceForm::RandomCompanionPage() const {
    if (!EditorSettings().Randomizer || RandomizerRows == 0) return nullptr;
    auto* box = dynamic_cast<XScrollBox*>(BuildParent);
    return box ? box->CompanionPage : nullptr;
}

// TemplateBase must be the base that the field was taken from, because only the distance between
// the two is kept.
void TInterfaceForm::bindField(XBindingState& b, ParamField field) {
    b.Offset = field.OffsetFrom(TemplateBase);
    b.Lane = laneOf(b.Offset);
    b.Synthesizer = Synthesizer;
}

// The order matters: Top records the cursor after the move, so a row of height 24 begun at 100
// gets 124.
void TInterfaceForm::rowDone(XBindingState& b, int32_t height) {
    CursorY += height;
    b.Top = CursorY;
    raiseMaxY();
}

// Kind 1 is a heading only: it is shown but neither becomes the current section nor enters the
// registry. Kind 2 is the reverse, registered but hidden, disabled and not announced. Other kinds
// do both.
XSection* TInterfaceForm::AddSection(const std::string& caption, int kind) {
    auto* h = new XSection(BuildParent, CursorX, CursorY);
    const bool shown = kind != 2;
    h->setEnabled(shown);
    h->setVisible(shown);
    // The registry key has tabs turned into blanks and its ends trimmed, while the visible caption
    // keeps the text as given. "\tOsc" is registered as "Osc".
    std::string key = caption;
    for (char& c : key)
        if (c == '\t') c = ' ';
    key = Trim(key);
    if (!key.empty() && kind != 1) MakeCurrentSection(*h, CreationView);
    if (shown) {
        ControlAdded({h, h});
        // The handler holds a plain pointer to this form, so the section must not outlive it.
        h->OnAltClick = [this](XSection& s, bool toggle) { SectionClick(s, toggle); };
        h->Caption = " " + caption;
    }
    if (kind != 1) {
        std::string full;
        BuildParamName(CreationView, key, full, h, {});
    }
    if (shown)
        if (ui::Control* page = RandomCompanionPage()) {
            // The twin copies the bounds so that the headings of both pages line up. Twin is kept
            // so that placeInVariant can hide the two together.
            auto* twin = new XSection(page, h->left(), h->top());
            twin->setBounds(h->left(), h->top(), h->width(), h->height());
            twin->Caption = h->Caption;
            h->Twin = twin;
        }
    // This runs for hidden sections too, so they move the cursor by their height as well.
    CursorY += h->height();
    h->Top = CursorY;
    raiseMaxY();
    // Long builds keep the window painted; timers and input wait until the build is done.
    flush();
    return h;
}

XParamButton* TInterfaceForm::AddParamButton(ParamField field, const std::string& caption, int width,
                                             int height) {
    auto* b = new XParamButton(BuildParent, caption, CursorX, CursorY);
    LastButton = b;
    // Zero or a negative size keeps what the constructor chose.
    if (width > 0) b->setWidth(width);
    if (height > 0) b->setHeight(height);
    // The announcement comes before the binding and the full name are set, so whatever handles it
    // cannot rely on Offset or Name yet.
    ControlAdded({b, b});
    bindField(*b, field);
    std::string full;
    BuildParamName(CreationView, caption, full, nullptr, ParamBinding::Of(b));
    b->Name = full;
    if (ui::Control* page = RandomCompanionPage()) {
        auto* c = new XButton(page, b->left(), b->top());
        c->font = b->font;
        c->font.bold = false;
        c->setBounds(b->left(), b->top(), b->width(), b->height());
        c->Caption = b->Caption;
        b->Companion = c;
    }
    rowDone(*b, b->height());
    return b;
}

// A label has no field and no name in the registry, and it is not announced; it only takes up its
// height.
XLabel* TInterfaceForm::AddLabel(const std::string& caption) {
    auto* l = new XLabel(BuildParent, CursorX, CursorY);
    l->Caption = caption;
    CursorY += l->height();
    raiseMaxY();
    return l;
}

XLabel* TInterfaceForm::AddAnsiLabel(const std::string& caption) {
    return AddLabel(latin1ToUtf8(caption));
}

XParamCombo* TInterfaceForm::AddParamCombo(ParamField field, const std::string& name, std::string_view items,
                                           bool withoutCaption, const std::string& caption, int width,
                                           XParamCombo** sharedList, bool hideTilde) {
    auto& c = Own(std::make_unique<XParamCombo>(BuildParent, name, CursorX, CursorY, items, withoutCaption,
                                                caption, sharedList, hideTilde));
    LastCombo = &c;
    // The width must be set before AddRandomRow, which halves the combo's width to size its two
    // edits.
    if (width > 0) {
        c.BlockWidth = width;
        if (c.Combo) c.Combo->setWidth(width);
    }
    ControlAdded({&c, c.Combo.get()});
    bindField(c, field);
    std::string full;
    BuildParamName(CreationView, name, full, nullptr, ParamBinding::Of(&c));
    c.Name = full;
    // The randomizer picks item indexes, so five items give 0 to 4. An empty list gives 0 to 0
    // instead of ending at -1.
    const double last = double(std::max(0, c.ItemCount() - 1));
    AddRandomRow(c.RandomMin, c.RandomMax, c.RandomCaption, RandomCompanionPage(), false,
                 TParamKind::IntegerInteger, 0.0, last, 0.0, last, c.Label.get(), c.Combo.get());
    rowDone(c, c.BlockHeight);
    return &c;
}

XParamSlider* TInterfaceForm::AddParamSlider(ParamField field, const std::string& name, double minimum,
                                             double maximum, double limitMinimum, double limitMaximum,
                                             const std::string& caption, ParamField secondField) {
    auto& s = Own(std::make_unique<XParamSlider>(BuildParent, name, CursorX, CursorY, minimum, maximum,
                                                 limitMinimum, limitMaximum, caption));
    LastSlider = &s;
    ControlAdded({&s, s.Slider.get()});
    bindField(s, field);
    // A second field with a negative offset is stored as 0, so 0 covers that case as well as a
    // field at the very start of the template.
    s.SecondOffset = std::max(0, secondField.OffsetFrom(TemplateBase));
    std::string full;
    BuildParamName(CreationView, name, full, nullptr, ParamBinding::Of(&s));
    s.Name = full;
    AddRandomRow(s.RandomMin, s.RandomMax, s.RandomCaption, RandomCompanionPage(), false,
                 TParamKind::SingleSingle, minimum, maximum, limitMinimum, limitMaximum, s.Label.get(),
                 s.Slider.get());
    rowDone(s, s.BlockHeight);
    return &s;
}

XParamSlider* TInterfaceForm::AddParamSliderRounded(ParamField field, const std::string& name, double minimum,
                                                    double maximum, double limitMinimum, double limitMaximum,
                                                    const std::string& caption, ParamField secondField) {
    // The plain slider's randomizer row is remade in whole-number mode.
    XParamSlider* s =
        AddParamSlider(field, name, minimum, maximum, limitMinimum, limitMaximum, caption, secondField);
    // The range edits exist only if AddRandomRow made them, hence the null tests. Their bounds
    // stay as given; only the way of entry changes.
    if (s->RandomMin) s->RandomMin->EntryMode = TParamKind::SingleInteger;
    if (s->RandomMax) s->RandomMax->EntryMode = TParamKind::SingleInteger;
    s->Kind = TParamKind::SingleInteger;
    if (s->Edit) s->Edit->EntryMode = TParamKind::SingleInteger;
    return s;
}

XParamSlider* TInterfaceForm::AddParamSliderInteger(ParamField field, const std::string& name,
                                                    int32_t minimum, int32_t maximum, int32_t limitMinimum,
                                                    int32_t limitMaximum, const std::string& caption,
                                                    bool hex) {
    // A double holds every 32-bit integer exactly, so the bounds lose nothing on the way into the
    // slider.
    auto& s = Own(std::make_unique<XParamSlider>(BuildParent, name, CursorX, CursorY, double(minimum),
                                                 double(maximum), double(limitMinimum), double(limitMaximum),
                                                 caption));
    LastSlider = &s;
    ControlAdded({&s, s.Slider.get()});
    bindField(s, field);
    std::string full;
    BuildParamName(CreationView, name, full, nullptr, ParamBinding::Of(&s));
    s.Name = full;
    AddRandomRow(s.RandomMin, s.RandomMax, s.RandomCaption, RandomCompanionPage(), hex,
                 TParamKind::IntegerInteger, minimum, maximum, limitMinimum, limitMaximum, s.Label.get(),
                 s.Slider.get());
    s.Kind = TParamKind::IntegerInteger;
    if (s.Edit) {
        s.Edit->EntryMode = TParamKind::IntegerInteger;
        s.Edit->HexMode = hex;
    }
    rowDone(s, s.BlockHeight);
    return &s;
}

// Puts a slider on the companion page alone. It is neither announced nor registered and its name
// is cleared, but it does become LastSlider and takes a row at the shared cursor. Without a
// companion page it returns null and leaves the cursor alone, so callers must test the result.
// Unlike RandomCompanionPage it does not ask for the randomizer setting.
XParamSlider* TInterfaceForm::AddRandomPageSlider(ParamField field, const std::string& name, double minimum,
                                                  double maximum, double limitMinimum, double limitMaximum,
                                                  const std::string& caption, ParamField secondField) {
    auto* box = dynamic_cast<XScrollBox*>(BuildParent);
    if (box == nullptr || box->CompanionPage == nullptr) return nullptr;
    auto& s = Own(std::make_unique<XParamSlider>(box->CompanionPage, name, CursorX, CursorY, minimum, maximum,
                                                 limitMinimum, limitMaximum, caption));
    LastSlider = &s;
    bindField(s, field);
    s.SecondOffset = std::max(0, secondField.OffsetFrom(TemplateBase));
    s.Name.clear();
    rowDone(s, s.BlockHeight);
    return &s;
}

XParamEdit* TInterfaceForm::AddParamEdit(ParamField field, const std::string& name, double minimum,
                                         double maximum, const std::string& caption) {
    auto& e = Own(std::make_unique<XParamEdit>(BuildParent, name, CursorX, CursorY, caption));
    ControlAdded({&e, e.Edit.get()});
    bindField(e, field);
    if (e.Edit) {
        e.Edit->EntryMin = minimum;
        e.Edit->EntryMax = maximum;
        // The cursor goes to the lower edge of the edit itself, wherever the constructor placed
        // it. Top is not set here, since rowDone is not used.
        CursorY = e.Edit->top() + e.Edit->height();
    }
    raiseMaxY();
    return &e;
}

// Adds a minimum and a maximum edit over the place of the source control on the companion page,
// with a caption that shows the range. If one of the conditions fails it returns at once and
// leaves the three owned pointers as they were.
void TInterfaceForm::AddRandomRow(XOwned<XRandomEdit>& minEdit, XOwned<XRandomEdit>& maxEdit,
                                  XOwned<XLabel>& caption, ui::Control* page, bool hex, TParamKind entryMode,
                                  double minimum, double maximum, double limitMinimum, double limitMaximum,
                                  XLabel* sourceLabel, ui::Control* sourceControl) {
    if (!EditorSettings().Randomizer || RandomizerRows == 0 || page == nullptr || sourceControl == nullptr)
        return;
    // A lower end this close to zero stands for zero; otherwise 0.000001 would appear in the
    // caption as a tiny number.
    if (std::fabs(minimum) < 0.00001) minimum = 0.0;
    if (std::fabs(limitMinimum) < 0.00001) limitMinimum = 0.0;
    // An open limit falls back to the range end, which has already been snapped to zero where
    // needed.
    if (limitMinimum == XParamSlider::kNoLimit) limitMinimum = minimum;
    if (limitMaximum == XParamSlider::kNoLimit) limitMaximum = maximum;
    const int w = sourceControl->width() / 2;
    ui::Form* top = page->form();
    XRandomEdit* ends[2];
    for (int i = 0; i < 2; ++i) {
        // The two edits share the width with a gap of two between them. At width 100, w is 50: the
        // first covers 0 to 48 and the second 51 to 99.
        auto* e = new XRandomEdit(page, sourceControl->left() + (i ? w + 1 : 0), sourceControl->top());
        e->setBounds(e->left(), e->top(), w - 1, sourceControl->height());
        e->HexMode = hex;
        e->EntryMode = entryMode;
        e->DefaultMin = minimum;
        e->DefaultMax = maximum;
        e->LowerBound = limitMinimum;
        e->UpperBound = limitMaximum;
        e->OwnerForm = this;
        e->FocusForm = top;
        e->IsMax = i == 1;
        ends[i] = e;
    }
    minEdit = ends[0];
    maxEdit = ends[1];
    if (sourceLabel == nullptr) {
        caption.reset();
        return;
    }
    auto* l = new XLabel(page, sourceLabel->left(), sourceLabel->top());
    l->font = sourceLabel->font;
    l->setColor(sourceLabel->color());
    // The label takes the width of the control, not of the source label, because the range makes
    // its text longer. "Level" with 0 and 127 reads "Level 0..127", or "Level 0..7F" in hex.
    l->setBounds(l->left(), l->top(), sourceControl->width(), sourceLabel->height());
    l->Caption =
        sourceLabel->Caption + " " + randomBoundText(minimum, hex) + ".." + randomBoundText(maximum, hex);
    caption = l;
}

// ---- View variants ----------------------------------------------------------------------------

void TInterfaceForm::placeInVariant(XSection& s, const ViewVariant& v) {
    // The groups are joined even when the variant hides the section. A variant that does not hide
    // it leaves its visibility as it was.
    AddToGroups({&s, nullptr}, v.Groups);
    if (!v.Hidden) return;
    s.setVisible(false);
    if (s.Twin) s.Twin->setVisible(false);
}

void TInterfaceForm::placeInVariant(XParamButton& b, const ViewVariant& v) {
    AddToGroups({&b, nullptr}, v.Groups);
    if (!v.Hidden) return;
    b.setVisible(false);
    if (b.Companion) b.Companion->setVisible(false);
}

void TInterfaceForm::placeInVariant(XParamCombo& c, const ViewVariant& v) {
    AddToGroups({&c, nullptr}, v.Groups);
    // A combo or slider hides its parts through SetVisible, which is also told whether RandomView
    // is on, where sections and buttons hide their companion directly.
    if (v.Hidden) c.SetVisible(false, RandomView != 0);
}

void TInterfaceForm::placeInVariant(XParamSlider& s, const ViewVariant& v) {
    AddToGroups({&s, nullptr}, v.Groups);
    if (v.Hidden) s.SetVisible(false, RandomView != 0);
}

} // namespace mv
