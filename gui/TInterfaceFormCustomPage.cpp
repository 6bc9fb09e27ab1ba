// The custom page of TInterfaceForm: a page of linked copies of registered controls, laid out by
// the lines of the custom page file.
#include "gui/TInterfaceForm.h"

#include "common/CommonUnit.h"
#include "gui/CustomPageLine.h"
#include "gui/EditorSettings.h"
#include "gui/XInterface.h"
#include "gui/XParamButton.h"
#include "gui/XParamCombo.h"
#include "gui/XParamSlider.h"
#include "gui/XSection.h"

#include "platform/os/Files.h"

namespace mv {

// Turns the text lines kept beside a settings file into a page of controls that mirror parameters
// already in the registry. LoadCustomPage fills CustomPage from the file, and BuildCustomPage
// takes such lines, clears the current page and walks them in order. For a line with a name,
// CloneParam looks up the binding and passes it to cloneSlider, cloneCombo or cloneButton, or else
// makes a header. The cursor, KnobRow and the size of the previous block carry over from line to
// line, so the order of the lines decides the layout.
std::string TInterfaceForm::CustomPageFileName(const std::string& settingsFile) {
    if (settingsFile.empty()) return {};
    const size_t slash = settingsFile.find_last_of('/');
    const size_t dot = settingsFile.find_last_of('.');
    // A dot counts as an extension only behind the last slash. "a.b/set.ini" and "a.b/set" both
    // give "a.b/set.cp"; without the slash test the second would be cut inside its folder name.
    const bool hasExt = dot != std::string::npos && (slash == std::string::npos || dot > slash);
    return (hasExt ? settingsFile.substr(0, dot) : settingsFile) + ".cp";
}

void TInterfaceForm::LoadCustomPage(const std::string& settingsFile) {
    // Clearing first means that a failed read leaves no lines at all instead of those of the
    // settings loaded before.
    CustomPage.clear();
    const std::string path = CustomPageFileName(settingsFile);
    std::string text;
    // A missing, unreadable or oversized file gives no custom page.
    if (path.empty() || !os::fileExists(path) || !os::readFile(path, text, size_t(1) << 20)) return;
    size_t start = 0;
    // The test lets start equal text.size(), so a break at the end of the text, or an empty file,
    // yields one more empty line. The last loop drops such trailing blanks, while blank lines
    // between others stay.
    while (start <= text.size()) {
        size_t end = text.find_first_of("\r\n", start);
        if (end == std::string::npos) end = text.size();
        CustomPage.push_back(text.substr(start, end - start));
        // CR LF is one break. Without this step "a\r\nb" would give "a", an empty line and "b".
        if (end < text.size() && text[end] == '\r' && end + 1 < text.size() && text[end + 1] == '\n') ++end;
        start = end + 1;
    }
    while (!CustomPage.empty() && Trim(CustomPage.back()).empty()) CustomPage.pop_back();
}

void TInterfaceForm::BuildCustomPage(const std::vector<std::string>& lines) {
    ClearPage(CurrentPage());
    KnobRow = 1;
    // The first line has no block before it, so a position relative to the previous block must see
    // size zero and not what an earlier build left here.
    previousWidth_ = previousHeight_ = 0;
    const XEditorSettings& s = EditorSettings();
    for (const std::string& text : lines) {
        const XCustomPageLine line = ParseCustomPageLine(text);
        // Zero means that the line names no row, and the row of an earlier line stays in force. It
        // is set before CloneParam so that it already holds when the copy is announced.
        if (line.KnobRow != 0) KnobRow = line.KnobRow;
        if (line.HasPosition) {
            CursorY =
                ApplyPositionField(line.YField, CursorY, false, previousHeight_, s.HalfWidth, s.ControlWidth);
            CursorX =
                ApplyPositionField(line.XField, CursorX, true, previousWidth_, s.HalfWidth, s.ControlWidth);
        }
        // The position has been applied by now, so a line without a name still moves the cursor
        // for the lines after it.
        if (line.Name.empty()) continue;
        IParamView* made = CloneParam(line.Name);
        if (made == nullptr) continue;
        AddToGroups({made, nullptr}, line.Groups, CustomPageIndex);
        if (line.Groups & (kAlt | kNoExtra | kExtra)) made->SetVisible(false, false);
    }
}

// Splits the text at the first star into a registry name and a caption: "Cutoff * Freq" copies
// Cutoff and captions it "Freq", and "*Text" makes a plain header. It returns null only when both
// parts are empty.
IParamView* TInterfaceForm::CloneParam(const std::string& text) {
    const size_t star = text.find('*');
    const std::string name = Trim(std::string_view(text).substr(0, star));
    const std::string caption = star == std::string::npos ? std::string() : Trim(text.substr(star + 1));
    if (name.empty() && caption.empty()) return nullptr;
    ParamBinding source;
    if (Interface && !name.empty()) {
        const ParamTable list = Interface->Registry.Entries();
        const int32_t i = ParamRegistry::IndexOf(list, name);
        if (i >= 0) source = list[size_t(i)].Binding;
    }
    IParamView* made = nullptr;
    if (source.Slider)
        made = cloneSlider(*source.Slider, caption, name);
    else if (source.Combo)
        made = cloneCombo(*source.Combo, caption, name);
    else if (source.Button)
        made = cloneButton(*source.Button, caption, name);
    // The cloners for sliders and combos return null when the source has no control of its own, so
    // that case ends in a header too.
    if (made == nullptr) {
        // Unknown names and sections give a header with the text.
        const std::string shown = caption.empty() ? name : caption;
        auto* h = new XSection(BuildParent, CursorX, CursorY);
        h->Caption = " " + shown;
        if (EditorSettings().ParamHints) h->SetHint("*" + shown);
        CursorY += h->height();
        // Top takes the cursor after the move, which is the lower edge of the block: with CursorY
        // 40 and a height of 20 it becomes 60. The cloners follow the same rule.
        h->Top = CursorY;
        previousWidth_ = h->width();
        previousHeight_ = h->height();
        made = h;
        ControlAdded({h, h});
    }
    raiseMaxY();
    return made;
}

namespace {

// Offset and Lane are taken over as they are, not worked out again as in bindField, so the copy
// addresses the same field as its source whatever TemplateBase is now.
void copyState(const XBindingState& from, XBindingState& to) {
    to.Synthesizer = from.Synthesizer;
    to.Patch = from.Patch;
    to.Data = from.Data;
    to.Offset = from.Offset;
    to.Lane = from.Lane;
    to.SubIndex = from.SubIndex;
    to.Silent = from.Silent;
    to.SkipPartModified = from.SkipPartModified;
    to.UndoIndex = from.UndoIndex;
    to.Name = from.Name;
}

// Only the size is taken over; the copy keeps the place it was built at. Either side may be null,
// as with a slider that has no label.
void copySize(const ui::Control* from, ui::Control* to) {
    if (from && to) to->setBounds(to->left(), to->top(), from->width(), from->height());
}

} // namespace

// A copy reads its field, moves the cursor below its block and is announced.
template <class P>
IParamView* TInterfaceForm::cloneDone(P& c, ui::Control* control) {
    // The first read comes after the cloner has copied the state and the callbacks, so it can
    // already use them.
    if (c.Bound()) c.ReadFromData();
    CursorY += c.BlockHeight;
    c.Top = CursorY;
    previousWidth_ = c.BlockWidth;
    previousHeight_ = c.BlockHeight;
    ControlAdded({&c, control});
    return &c;
}

IParamView* TInterfaceForm::cloneSlider(XParamSlider& src, const std::string& caption,
                                        const std::string& name) {
    if (!src.Slider) return nullptr;
    const XSlider& sl = *src.Slider;
    // The caption of the line wins, then the label of the source, then the registry name.
    const std::string shown = !caption.empty() ? caption : src.Label ? src.Label->Caption : name;
    auto& c = Own(std::make_unique<XParamSlider>(BuildParent, src.Name, CursorX, CursorY, sl.Min, sl.Max,
                                                 sl.LimitMin, sl.LimitMax, shown));
    copyState(src, c);
    c.SecondOffset = src.SecondOffset;
    c.Kind = src.Kind;
    c.ValueScale = src.ValueScale;
    c.Default = src.Default;
    c.BitMask = src.BitMask;
    c.OrBits = src.OrBits;
    c.Taper = src.Taper;
    c.ControllerTaper = src.ControllerTaper;
    c.Symmetric = src.Symmetric;
    c.RateMode = src.RateMode;
    c.OnRead = src.OnRead;
    c.OnWrite = src.OnWrite;
    c.OnWrite2 = src.OnWrite2;
    c.OnChange = src.OnChange;
    c.BlockWidth = src.BlockWidth;
    c.BlockHeight = src.BlockHeight;
    copySize(src.Slider.get(), c.Slider.get());
    copySize(src.Label.get(), c.Label.get());
    if (src.Edit && c.Edit) {
        c.Edit->DisplayFormat = src.Edit->DisplayFormat;
        c.Edit->EntryMode = src.Edit->EntryMode;
        c.Edit->HexMode = src.Edit->HexMode;
        c.Edit->EntryMin = src.Edit->EntryMin;
        c.Edit->EntryMax = src.Edit->EntryMax;
        // Runs after the format, entry mode and entry limits have been copied, so that it works
        // with those and not with the defaults of a new edit.
        c.PublishRange();
    }
    XLinkSet<XParamSlider>::Link(src, c);
    SetControlHints(name, {c.Slider.get(), c.Label.get()});
    return cloneDone(c, c.Slider.get());
}

IParamView* TInterfaceForm::cloneCombo(XParamCombo& src, const std::string& caption,
                                       const std::string& name) {
    if (!src.Combo) return nullptr;
    XParamCombo* first = &src;
    const std::string shown = !caption.empty() ? caption : src.Label ? src.Label->Caption : name;
    // The item text is empty because first hands over the source as the list to share. The flag
    // for a missing caption follows the source's label, not the caption in the line.
    auto& c = Own(std::make_unique<XParamCombo>(BuildParent, src.Name, CursorX, CursorY, std::string_view(),
                                                !src.Label, shown, &first, src.Combo->HideTilde));
    copyState(src, c);
    c.Kind = src.Kind;
    c.Default = src.Default;
    c.AllowUnknown = src.AllowUnknown;
    c.NoReset = src.NoReset;
    c.ControllerExcluded = src.ControllerExcluded;
    c.OnRead = src.OnRead;
    c.OnWrite = src.OnWrite;
    c.OnChange = src.OnChange;
    c.BlockWidth = src.BlockWidth;
    c.BlockHeight = src.BlockHeight;
    copySize(src.Combo.get(), c.Combo.get());
    copySize(src.Label.get(), c.Label.get());
    XLinkSet<XParamCombo>::Link(src, c);
    SetControlHints(name, {c.Combo.get(), c.Label.get()});
    return cloneDone(c, c.Combo.get());
}

IParamView* TInterfaceForm::cloneButton(XParamButton& src, const std::string& caption,
                                        const std::string& name) {
    // The button is itself the control, so there is no inner control to test, and its own width
    // and height take the place of BlockWidth and BlockHeight. That is why the closing steps are
    // written out here instead of going through cloneDone.
    auto* c = new XParamButton(BuildParent, caption, CursorX, CursorY);
    copyState(src, *c);
    c->OffValue = src.OffValue;
    c->OnValue = src.OnValue;
    c->PaintStyle = src.PaintStyle;
    c->Indent = src.Indent;
    c->Latched = src.Latched;
    c->Momentary = src.Momentary;
    c->LitColor = src.LitColor;
    c->NoFocus = src.NoFocus;
    c->font = src.font;
    c->OnRead = src.OnRead;
    c->OnWrite = src.OnWrite;
    c->OnChange = src.OnChange;
    copySize(&src, c);
    XLinkSet<XParamButton>::Link(src, *c);
    SetControlHints(name, {c});
    if (c->Bound()) c->ReadFromData();
    CursorY += c->height();
    c->Top = CursorY;
    previousWidth_ = c->width();
    previousHeight_ = c->height();
    ControlAdded({c, c});
    return c;
}

} // namespace mv
