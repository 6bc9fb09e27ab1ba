#pragma once
// The questions the engine asks its user outside the editor: the part load and save dialogs of a
// chunk restore and of the automatic saving of modified patches, and the "save patch?" question.
// The GUI toolkit installs the real dialogs; until then (and in a process without windows) the
// headless default answers every dialog with "cancel" and every question with "no". Tests
// install their own answers. Never asked on the audio thread.
#include <string>

namespace mv {

// A file dialog as the engine asks for it.
struct XFileDialog {
    std::string Title;
    std::string FileName; // where it starts; the chosen file when confirmed
    std::string DefaultExtension = "zq";
    std::string Filter = "Ostrobelkin Patch Files (*.zq)|*.zq|All Files (*.*)|*.*";
    bool MustExist = false;       // open dialogs: only existing files
    bool OverwritePrompt = false; // save dialogs: ask before replacing a file
};

class XDialogService {
public:
    virtual ~XDialogService() = default;
    // True when the user chose a file (in dialog.FileName).
    virtual bool OpenFile(XFileDialog& dialog) = 0;
    virtual bool SaveFile(XFileDialog& dialog) = 0;
    // A yes/no question; true for yes.
    virtual bool Confirm(const std::string& question) = 0;
};

// The service in force: the installed one, or the headless default.
XDialogService& Dialogs();
// Installs a service for the process (null: the headless default again); returns the previous
// one (null for the default). The caller keeps it alive while it is installed.
XDialogService* SetDialogService(XDialogService* service);

} // namespace mv
