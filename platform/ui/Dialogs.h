#pragma once
// The standard dialogs, built from the layer's own controls and shown modally: a message dialog with
// a choice of buttons, and file-open and file-save dialogs (a folder list, a file name field and the
// filter). In offscreen runs a queued DialogAnswer (OffscreenBackend::answerDialog) answers a dialog
// without showing it; without one the dialog runs and its loop needs scripted input.
#include "platform/ui/Application.h"
#include "platform/ui/Font.h"

#include <string>

namespace ui {

enum class MessageType { Warning, Error, Information, Confirmation, Custom };

namespace buttons {
constexpr unsigned Ok = 1, Cancel = 2, Yes = 4, No = 8, Abort = 16, Retry = 32, Ignore = 64;
} // namespace buttons

// Returns the modal result of the button pressed (modal::Ok, modal::Yes, ...); closing the dialog
// otherwise gives Cancel, or No when the dialog has no Cancel button.
int messageDialog(Application& app, const std::string& text, MessageType type, unsigned buttons,
                  const std::string& caption = {});

struct FileDialogOptions {
    std::string title;
    std::string fileName; // initial name or path; the chosen path on success
    std::string initialDir;
    std::string defaultExt; // without the dot, added to a name that has none
    std::string filter;     // "Description|*.ext;*.ext2|All files|*.*"
    int filterIndex = 0;    // 0-based
    bool mustExist = false;
    bool overwritePrompt = false;
};

bool openFileDialog(Application& app, FileDialogOptions& options);
bool saveFileDialog(Application& app, FileDialogOptions& options);

// A message's text as a box on the screen shows it: every line (lines end at CR, LF or CR LF; the
// result ends them with CR) at most maxWidth pixels wide in the font, and as many lines as
// maxHeight pixels hold, the last of a longer text "...". A longer line with a path loses the
// middle of its folders to "...", so that the file name and the reason after it stay; a longer one
// without is cut and ended with "...". An expression or a path quoted in whole would otherwise
// make a box wider than any screen.
std::string fitMessageText(const FontSpec& font, int ppi, const std::string& text, int maxWidth,
                           int maxHeight);

// Whether a file name matches one pattern of a filter ("*.wav", "*.*", case-insensitive).
bool matchesPattern(const std::string& name, const std::string& pattern);

} // namespace ui
