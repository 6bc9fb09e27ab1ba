#pragma once
// The engine windows' modal dialogs: a message box in the editor's colours (ShowMessageBox,
// ShowError), a viewer and editor of a text file (ShowTextFile), the WAV file chooser and the two
// confirmation questions. Each shows its dialog modally on the GUI thread's application and keeps
// nothing between calls. Without an application on the calling thread nothing is shown: the
// message goes to standard error, Confirm answers No and ConfirmOrCancel Cancel.
#include "platform/ui/Form.h"

#include <string>

namespace ui {
class Label;
}

namespace mv {

inline constexpr const char* kWavFileFilter = "WAV Files (*.wav)|*.wav|All Files (*.*)|*.*";

// The box of the message and the text-file windows: Enter means OK and Escape Cancel while
// keyPreview is on; OK and Cancel flash the button that was clicked before they close.
class TMsgBox : public ui::Form {
public:
    explicit TMsgBox(ui::Application* app);
    ui::Label* TextLabel = nullptr;
    void OKClick(ui::Control* sender);
    void CancelClick(ui::Control* sender);
    void keyDown(int& key, ui::ShiftState shift) override;
};

// Builds the message box (lines separated by CR) without showing it; the caller owns it.
std::unique_ptr<TMsgBox> MakeMessageBox(ui::Application& app, const std::string& caption,
                                        const std::string& text);
void ShowMessageBox(const std::string& caption, const std::string& text);
void ShowErrorBox(const std::string& text);
// Saves the text back only when it was changed, through a temporary file (lines end in CR LF).
void ShowTextFile(const std::string& fileName);
bool SelectWavFile(std::string& fileName, const std::string& title);
bool Confirm(const std::string& text);
// ui::modal::Yes, No or Cancel.
int ConfirmOrCancel(const std::string& text);

} // namespace mv
