/*
 * Builds the modal dialogs from a TMsgBox form coloured by the editor settings, with a filling
 * shape and flashing buttons placed by hand. Each entry point first asks for the current
 * application, and what it does without one differs by function. The message box is sized from its
 * text: the text is fitted to the screen, measured line by line, and the bounds of form, button
 * and label follow from that in this order. The modal result set by OKClick or CancelClick is what
 * ends showModal and decides whether an edited text file is written back.
 */
#include "gui/MsgBoxUnit.h"

#include "gui/EditorSettings.h"
#include "gui/XButton.h"

#include "platform/os/Files.h"
#include "platform/ui/Application.h"
#include "platform/ui/Bitmap.h"
#include "platform/ui/Canvas.h"
#include "platform/ui/Dialogs.h"
#include "platform/ui/Edit.h"
#include "platform/ui/Keys.h"
#include "platform/ui/StdControls.h"

#include <algorithm>
#include <cstdio>
#include <memory>
#include <vector>

namespace mv {

namespace {

// Cuts text at CR alone, or at CR, LF and CR LF when crOnly is false. A trailing separator leaves
// an empty last line, and an empty text gives one empty line, so the result has at least one
// element.
std::vector<std::string> splitLines(const std::string& text, bool crOnly) {
    std::vector<std::string> lines;
    size_t start = 0;
    while (start <= text.size()) {
        size_t end = text.find_first_of(crOnly ? "\r" : "\r\n", start);
        if (end == std::string::npos) end = text.size();
        lines.push_back(text.substr(start, end - start));
        // CR LF counts as one separator: in "a\r\nb" the CR is at 1, end moves to 2 and the next
        // line starts at 3. Without this step an empty line would appear between the two.
        if (!crOnly && end + 1 < text.size() && text[end] == '\r' && text[end + 1] == '\n') ++end;
        start = end + 1;
    }
    return lines;
}

// Extent of a text in a font, measured on a scratch canvas.
ui::Rect measure(const ui::FontSpec& font, int ppi, const std::string& text) {
    ui::Bitmap scratch(1, 1);
    ui::Canvas c(scratch, ppi);
    c.font = font;
    ui::Rect r{0, 0, 0, 0};
    // An empty text is measured as a space, so that a blank line still has a height; NoPrefix
    // measures "&" as an ordinary character.
    c.drawText(r, text.empty() ? " " : text, ui::text::CalcRect | ui::text::NoPrefix);
    return r;
}

void backgroundShape(TMsgBox& box) {
    const XEditorSettings& s = EditorSettings();
    auto& shape = box.add<ui::Shape>();
    shape.setAlign(ui::Align::Client);
    shape.brush.color = s.WindowColor;
    shape.pen.color = s.FrameColor;
}

// The handler keeps references to box and button, so both must outlive it. The button starts at
// the origin with its scaled size, and callers use that size to place it.
XButton& dialogButton(TMsgBox& box, const std::string& caption, bool ok) {
    auto& b = box.add<XButton>();
    b.setBounds(0, 0, ScaleMetric(80), ScaleMetric(24));
    b.font = box.font;
    b.font.size = ScaleFontSize(9);
    b.SetCaption(caption);
    b.onClick = [&box, &b, ok] { ok ? box.OKClick(&b) : box.CancelClick(&b); };
    return b;
}

// Uses the form's present size, so it has to run after the final setBounds. A form larger than the
// screen is put at 0 instead of a negative position, which keeps its top left corner visible.
void centre(ui::Form& f) {
    const ui::Rect screen = f.application().screenRect();
    f.setBounds(std::max(0, (screen.width() - f.width()) / 2),
                std::max(0, (screen.height() - f.height()) / 2), f.width(), f.height());
}

// CR separates message lines here; on a terminal it would return to the start of the line and
// overwrite the text, so it becomes a space.
void noDisplay(const char* what, const std::string& text, const char* answer) {
    std::string shown = text;
    for (char& c : shown)
        if (c == '\r') c = ' ';
    std::fprintf(stderr, "%s: %s%s\n", what, shown.c_str(), answer);
}

} // namespace

TMsgBox::TMsgBox(ui::Application* app) : ui::Form(app) {
    const XEditorSettings& s = EditorSettings();
    setColor(s.WindowColor);
    font.color = s.FontColor;
    font.name = s.Font;
    font.size = s.FontSize;
}

// A clicked button flashes first and the result is set in the callback, so the dialog is still
// open when this returns. The keyboard passes nullptr, for which the cast yields null, and closes
// at once.
void TMsgBox::OKClick(ui::Control* sender) {
    if (auto* b = dynamic_cast<XButton*>(sender)) {
        b->Flash(XButton::kFlashMs, [this] { setModalResult(ui::modal::Ok); });
        return;
    }
    setModalResult(ui::modal::Ok);
}

void TMsgBox::CancelClick(ui::Control* sender) {
    if (auto* b = dynamic_cast<XButton*>(sender)) {
        b->Flash(XButton::kFlashMs, [this] { setModalResult(ui::modal::Cancel); });
        return;
    }
    setModalResult(ui::modal::Cancel);
}

// Setting key to 0 tells the caller, through the reference, that the key was used up; other keys
// go on to the base form.
void TMsgBox::keyDown(int& key, ui::ShiftState shift) {
    if (keyPreview && key == ui::vk::Return) {
        key = 0;
        OKClick(nullptr);
    } else if (keyPreview && key == ui::vk::Escape) {
        key = 0;
        CancelClick(nullptr);
    } else {
        ui::Form::keyDown(key, shift);
    }
}

std::unique_ptr<TMsgBox> MakeMessageBox(ui::Application& app, const std::string& caption,
                                        const std::string& text) {
    auto box = std::make_unique<TMsgBox>(&app);
    box->keyPreview = true;
    box->setCaption(caption);
    box->setBorderStyle(ui::BorderStyle::None);
    int w = ScaleMetric(320), h = ScaleMetric(128);
    backgroundShape(*box);
    auto& label = box->add<ui::Label>();
    box->TextLabel = &label;
    label.font = box->font;
    label.font.size = ScaleFontSize(9);
    label.alignment = ui::Alignment::Center;
    label.showAccelChar = false;
    const int ppi = box->ppi();
    // The box, its frame and its button stay on the screen, however long the text.
    const ui::Rect screen = app.screenRect();
    const int lineHeight = measure(label.font, ppi, "X").height();
    // Rows of text that fit once frame and button are taken off. With a screen height of 1080, a
    // scaled 40 of 40 and a line height of 14: (1080 - 80) / 16 - 2 = 60. A tiny screen still gets
    // one row.
    const int rows = std::max(1, (screen.height() - 40 - ScaleMetric(40)) / (lineHeight + 2) - 2);
    const std::string shown =
        ui::fitMessageText(label.font, ppi, text, screen.width() - ScaleMetric(40), rows * lineHeight);
    // The leading CR puts a blank line above the text as a top margin; the line count below
    // includes it.
    label.setCaption("\r" + shown);
    int widest = 0;
    for (const std::string& line : splitLines(shown, true))
        widest = std::max(widest, measure(label.font, ppi, line).width());
    if (widest + 16 > w) w = widest + 16;
    // One more line than there are CRs, plus the blank one on top: "A\rB" has one CR and takes 3
    // lines.
    const int lines = 2 + int(std::count(shown.begin(), shown.end(), '\r'));
    const int needed = (measure(label.font, ppi, "X").height() + 2) * lines + 40;
    h = std::max(h, needed);
    box->setBounds(0, 0, w, h);
    XButton& ok = dialogButton(*box, "OK", true);
    ok.setBounds((w - ok.width()) / 2, h - ok.height() - 6, ok.width(), ok.height());
    // The label is just as wide as its widest line and centred in the box: a widest line of 400
    // makes w at least 416, which leaves 8 on each side.
    label.setBounds((w - widest) / 2, 2, widest, ok.top() - 6);
    centre(*box);
    return box;
}

void ShowMessageBox(const std::string& caption, const std::string& text) {
    ui::Application* app = ui::Application::current();
    if (app == nullptr) {
        noDisplay(caption.c_str(), text, "");
        return;
    }
    // The temporary owner lives until the end of this statement, so the box is destroyed after
    // showModal has returned.
    MakeMessageBox(*app, caption, text)->showModal();
}

void ShowErrorBox(const std::string& text) {
    ShowMessageBox("Error", text);
}

// The file is read before the application is checked, so a file that cannot be read is reported
// even without a display, through the standard error path of ShowMessageBox.
void ShowTextFile(const std::string& fileName) {
    ui::Application* app = ui::Application::current();
    std::string original;
    if (!os::fileExists(fileName) || !os::readFile(fileName, original)) {
        ShowErrorBox("File does not exist:\r\r" + fileName);
        return;
    }
    if (app == nullptr) return;
    const XEditorSettings& s = EditorSettings();
    TMsgBox box(app);
    box.setCaption(fileName);
    box.setBorderStyle(ui::BorderStyle::Dialog);
    box.setBounds(0, 0, ScaleMetric(480), ScaleMetric(320));
    centre(box);
    backgroundShape(box);
    auto& memo = box.add<ui::Memo>();
    memo.setColor(box.color());
    memo.font = box.font;
    memo.font.name = s.FixedFont;
    memo.font.size = ScaleFontSize(11);
    memo.wantReturns = true;
    // Read after border style and bounds are set, because the client area depends on both.
    const int cw = box.clientRect().width(), ch = box.clientRect().height();
    XButton& ok = dialogButton(box, "OK", true);
    XButton& cancel = dialogButton(box, "Cancel", false);
    // With cw 480 and buttons 80 wide, OK spans 310 to 390 and Cancel 394 to 474, a gap of 4
    // between them.
    ok.setBounds(cw - 2 * ok.width() - 10, ch - ok.height() - 6, ok.width(), ok.height());
    cancel.setBounds(cw - cancel.width() - 6, ch - cancel.height() - 6, cancel.width(), cancel.height());
    memo.setBounds(2, 2, cw - 4, ok.top() - 6);
    std::vector<std::string> lines = splitLines(original, false);
    if (!lines.empty() && lines.back().empty()) lines.pop_back(); // the last line's end
    memo.setLines(lines);
    // The comparison is by lines without their ends, so a file with bare LF ends is not rewritten
    // merely for those. Once an edit is saved, every line gets CR LF, including a last line that
    // had no end before.
    if (box.showModal() != ui::modal::Ok || memo.lines() == lines) return;
    std::string text;
    for (const std::string& line : memo.lines()) text += line + "\r\n";
    if (!os::writeFileAtomic(fileName, text)) ShowErrorBox("Cannot write " + fileName);
}

// fileName serves as the dialog's starting name and is overwritten only on success; a cancelled
// dialog leaves it as it was.
bool SelectWavFile(std::string& fileName, const std::string& title) {
    ui::Application* app = ui::Application::current();
    if (app == nullptr) return false;
    ui::FileDialogOptions o;
    o.title = "Load " + title;
    o.defaultExt = "wav";
    o.filter = kWavFileFilter;
    o.mustExist = true;
    o.fileName = fileName;
    if (!ui::openFileDialog(*app, o)) return false;
    fileName = o.fileName;
    return true;
}

// Anything but Yes counts as a refusal, including a dialog closed in another way.
bool Confirm(const std::string& text) {
    ui::Application* app = ui::Application::current();
    if (app == nullptr) {
        noDisplay("Question", text, " (answered No)");
        return false;
    }
    return ui::messageDialog(*app, text, ui::MessageType::Warning, ui::buttons::Yes | ui::buttons::No) ==
           ui::modal::Yes;
}

int ConfirmOrCancel(const std::string& text) {
    ui::Application* app = ui::Application::current();
    if (app == nullptr) {
        noDisplay("Question", text, " (answered Cancel)");
        return ui::modal::Cancel;
    }
    return ui::messageDialog(*app, text, ui::MessageType::Warning,
                             ui::buttons::Yes | ui::buttons::No | ui::buttons::Cancel);
}

} // namespace mv
