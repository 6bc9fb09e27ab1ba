/*
 * Turns the host's dialog requests into calls of the window layer and maps the results back to the
 * host's own types.
 */
#include "host/windows/WindowDialogs.h"

#include "gui/MsgBoxUnit.h"
#include "platform/ui/Dialogs.h"

namespace dv {

void WindowDialogs::ShowError(const std::string& text) {
    mv::ShowErrorBox(text);
}

DialogAnswer WindowDialogs::Ask(const std::string& question, DialogButtons buttons) {
    unsigned choice = ui::buttons::Yes | ui::buttons::No;
    if (buttons == DialogButtons::YesNoCancel) choice |= ui::buttons::Cancel;
    // Replaces the set instead of adding to it, since this question has no Yes or No.
    if (buttons == DialogButtons::OkCancel) choice = ui::buttons::Ok | ui::buttons::Cancel;
    switch (ui::messageDialog(app_, question, ui::MessageType::Confirmation, choice)) {
    case ui::modal::Yes:
        return DialogAnswer::Yes;
    case ui::modal::No:
        return DialogAnswer::No;
    case ui::modal::Ok:
        return DialogAnswer::Ok;
    default:
        // Any other result counts as Cancel, or as No when the question offered no Cancel.
        return buttons == DialogButtons::YesNo ? DialogAnswer::No : DialogAnswer::Cancel;
    }
}

bool WindowDialogs::ChooseFile(FileDialogRequest& request, std::string& file) {
    ui::FileDialogOptions o;
    o.title = request.Title;
    o.fileName = request.FileName;
    o.initialDir = request.InitialDir;
    o.defaultExt = request.DefaultExt;
    o.filter = request.Filter;
    // The request counts filters from 1 and the dialog from 0: 2 goes in as 1, and an unchanged
    // choice comes back as 2.
    o.filterIndex = request.FilterIndex > 0 ? request.FilterIndex - 1 : 0;
    o.mustExist = request.MustExist;
    o.overwritePrompt = request.OverwritePrompt;
    const bool chosen = request.Save ? ui::saveFileDialog(app_, o) : ui::openFileDialog(app_, o);
    // On a cancel, file and the request stay as they were.
    if (!chosen) return false;
    file = o.fileName;
    request.FilterIndex = o.filterIndex + 1;
    return true;
}

} // namespace dv
