#pragma once
// The host's dialogs as windows: the editor's error box, message questions and the file dialogs
// of the window layer, shown modally on the GUI thread's application.
#include "host/app/HostDialogs.h"

namespace ui {
class Application;
}

namespace dv {

class WindowDialogs final : public IHostDialogs {
public:
    explicit WindowDialogs(ui::Application& app) : app_(app) {}
    void ShowError(const std::string& text) override;
    DialogAnswer Ask(const std::string& question, DialogButtons buttons) override;
    bool ChooseFile(FileDialogRequest& request, std::string& file) override;

private:
    ui::Application& app_;
};

} // namespace dv
