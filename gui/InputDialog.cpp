/*
 * Builds a modal dialog from a list of prompts and hands the typed texts back. MakeInputDialog
 * lays out labels and edits from top to bottom, then sizes and centres the window around them;
 * InputDialog runs it and copies the texts into the values only on OK. InputValue and InputNumber
 * are narrower entries to the same path, the last one converting between number and text. The
 * edits belong to the form, so their pointers are good only while it lives.
 */
#include "gui/InputDialog.h"

#include "common/Numbers.h"
#include "gui/EditorSettings.h"

#include "platform/os/Desktop.h"
#include "platform/ui/Application.h"
#include "platform/ui/Bitmap.h"
#include "platform/ui/Buttons.h"
#include "platform/ui/Canvas.h"
#include "platform/ui/Edit.h"
#include "platform/ui/StdControls.h"

#include <algorithm>

namespace mv {

namespace {

// Measures on a throwaway 1 x 1 bitmap, since the layout needs text sizes before the form is
// shown.
int textWidth(const ui::FontSpec& font, int ppi, const std::string& text) {
    ui::Bitmap scratch(1, 1);
    ui::Canvas c(scratch, ppi);
    c.font = font;
    return c.textWidth(text);
}

int textHeight(const ui::FontSpec& font, int ppi) {
    ui::Bitmap scratch(1, 1);
    ui::Canvas c(scratch, ppi);
    c.font = font;
    return c.textHeight("X");
}

std::string trimmed(const std::string& text) {
    const size_t first = text.find_first_not_of(" \t");
    if (first == std::string::npos) return {};
    return text.substr(first, text.find_last_not_of(" \t") - first + 1);
}

// The per-row lists of the spec may be shorter than the prompts; null means the row has no entry
// and keeps the default.
template <class T>
const T* element(const std::vector<T>& list, size_t i) {
    return i < list.size() ? &list[i] : nullptr;
}

} // namespace

std::unique_ptr<ui::Form> MakeInputDialog(ui::Application& app, const InputDialogSpec& spec,
                                          const InputValues& values, std::vector<ui::MaskEdit*>& edits) {
    auto form = std::make_unique<ui::Form>(&app);
    form->setBorderStyle(ui::BorderStyle::Dialog);
    if (!spec.Caption.empty()) form->setCaption(spec.Caption);
    // Sizes are of the whole window; the form's bounds are its client area below the caption.
    const int caption = os::desktop().metrics().captionHeight;
    int clientHeight = 109;
    form->setBounds(0, 0, 208, clientHeight);
    const int ppi = form->ppi();
    const int lineHeight = textHeight(form->font, ppi) + 2;
    int x = 4, y = 4, right = 0;
    edits.clear();
    for (size_t i = 0; i < spec.Prompts.size(); ++i) {
        std::string prompt = spec.Prompts[i];
        // A trailing "_" is a layout mark, not text: it is removed, and the next prompt goes to
        // the right of this one instead of below.
        const bool joined = !prompt.empty() && prompt.back() == '_';
        if (joined) prompt.pop_back();
        auto& label = form->add<ui::Label>(prompt);
        label.font.bold = false;
        label.showAccelChar = false;
        const int labelWidth = textWidth(label.font, ppi, prompt);
        label.setBounds(x, y, labelWidth, lineHeight);
        const int rowTop = y;
        y += lineHeight;
        right = std::max(right, x + labelWidth);
        // A prompt without a value is a plain label. Values run out only at the end, so edits[i]
        // belongs to values[i].
        if (i >= values.size()) {
            if (joined) {
                x += labelWidth + 8;
                y = rowTop;
            } else {
                x = 4;
            }
            continue;
        }
        auto& edit = form->add<ui::MaskEdit>();
        edit.tabOrder = int(i);
        if (const int32_t* n = element(spec.MaxLengths, i); n && *n > 0) edit.maxLength = size_t(*n);
        if (const std::string* m = element(spec.Masks, i); m && !m->empty()) edit.setEditMask(*m);
        // Set after the plain mask, so a non-empty override wins.
        if (const std::string* m = element(spec.MaskOverrides, i); m && !m->empty()) edit.setEditMask(*m);
        edit.setText(values[i].value_or(std::string()));
        // Room for the longest of the text, the mask and the allowed length, plus one letter. An
        // explicit width replaces the result, even a larger one.
        const size_t letters = std::max({edit.text().size(), edit.editMask().size(), edit.maxLength});
        int width = std::max(spec.MinWidth, textWidth(form->font, ppi, std::string(letters + 1, 'X'))) + 2;
        if (const int32_t* w = element(spec.Widths, i); w && *w > 0) width = *w;
        edit.setBounds(x, y, width, edit.height());
        right = std::max(right, x + width);
        edits.push_back(&edit);
        if (joined) {
            x += std::max(width, labelWidth) + 12;
            y = rowTop;
        } else {
            x = 4;
            y += edit.height() + 4;
        }
    }
    const int width = std::max(right + 10, 208);
    auto& ok = form->add<ui::Button>("O&K");
    ok.modalResult = ui::modal::Ok;
    // The high tab orders put both buttons after the edits, which use their row index.
    ok.tabOrder = 0x7FFE;
    ok.setDefault(true);
    auto& cancel = form->add<ui::Button>("Cancel");
    cancel.modalResult = ui::modal::Cancel;
    cancel.tabOrder = 0x7FFF;
    cancel.setCancel(true);
    // The buttons keep their distance to the bottom edge as the form grows to hold the rows.
    const int okTop = clientHeight - 3 - ok.height();
    // The starting height cancels out: the client area becomes y + button height + 7, which puts
    // the buttons 4 pixels below the last row. With few rows the minimum window height of 128
    // decides instead.
    const int windowHeight = std::max(y + (clientHeight + caption - okTop) + 4, 128);
    clientHeight = windowHeight - caption;
    form->setBounds(0, 0, width, clientHeight);
    const int buttonTop = clientHeight - 3 - ok.height();
    ok.setBounds(width - 8 - 2 * ok.width(), buttonTop, ok.width(), ok.height());
    cancel.setBounds(width - 4 - cancel.width(), buttonTop, cancel.width(), cancel.height());
    const ui::Rect screen = app.screenRect();
    // The maximum with 0 keeps a window larger than the screen from starting at a negative
    // position.
    form->setBounds(std::max(0, (screen.width() - width) / 2),
                    std::max(0, (screen.height() - windowHeight) / 2), width, clientHeight);
    return form;
}

bool InputDialog(const InputDialogSpec& spec, InputValues& values) {
    ui::Application* app = ui::Application::current();
    if (app == nullptr) return false;
    std::vector<ui::MaskEdit*> edits;
    auto form = MakeInputDialog(*app, spec, values, edits);
    if (form->showModal() != ui::modal::Ok) return false;
    // Reads the edits while the form still exists. After OK a value that was unset holds at least
    // an empty string; after any other result the values are untouched.
    for (size_t i = 0; i < edits.size() && i < values.size(); ++i) values[i] = trimmed(edits[i]->text());
    return true;
}

bool InputValue(const std::string& caption, const std::vector<std::string>& prompts,
                const std::vector<std::string>& masks, const std::vector<std::string>& maskOverrides,
                const std::vector<int32_t>& maxLengths, InputValues& values, int32_t minWidth) {
    return InputDialog({caption, prompts, masks, maskOverrides, maxLengths, {}, minWidth}, values);
}

bool InputNumber(const std::string& caption, const std::vector<std::string>& prompts, int32_t& value,
                 int32_t digits) {
    // Zero or less asks for the default of 5 digits, and 12 is cut to 10.
    digits = digits <= 0 ? 5 : std::min(digits, 10);
    InputValues values{std::to_string(value)};
    // The mask holds as many digits as asked, so the dialog takes no more than that.
    if (!InputValue(caption, prompts, {std::string(size_t(digits), '9')}, {std::string()}, {digits}, values,
                    -1))
        return false;
    int32_t number = 0;
    // Empty or unreadable text counts as 0 and still returns true; only a dialog not ended with OK
    // leaves the caller's number unchanged.
    value = TryParseInt(values[0].value_or(std::string()), number) ? number : 0;
    return true;
}

} // namespace mv
