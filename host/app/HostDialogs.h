#pragma once
// The host's dialogs as a service: the error box, questions and the open and save dialogs. The
// windows will show them; without a window (headless) errors go to the error stream, questions are
// answered by what the command line allowed or else No (Cancel), and file dialogs are cancelled.
// Tests give their own answers.
#include <cstdint>
#include <cstdio>
#include <deque>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

namespace dv {

enum class DialogButtons { YesNoCancel, YesNo, OkCancel };
enum class DialogAnswer { Yes, No, Ok, Cancel };

struct FileDialogRequest {
    bool Save = false;
    std::string Title;
    std::string DefaultExt;
    std::string Filter;      // "text|pattern|text|pattern"
    int32_t FilterIndex = 1; // 1-based; the dialog gives back the chosen one
    std::string FileName;    // where it starts
    std::string InitialDir;
    bool MustExist = false;
    bool OverwritePrompt = false;
};

class IHostDialogs {
public:
    virtual ~IHostDialogs() = default;
    virtual void ShowError(const std::string& text) = 0;
    virtual DialogAnswer Ask(const std::string& question, DialogButtons buttons) = 0;
    // True with the chosen file (and request.FilterIndex) when a file was chosen.
    virtual bool ChooseFile(FileDialogRequest& request, std::string& file) = 0;
};

class HeadlessDialogs : public IHostDialogs {
public:
    explicit HeadlessDialogs(std::FILE* stream = stderr) : stream_(stream) {}

    // A question that begins with the text gets that answer; others No (Cancel).
    std::vector<std::pair<std::string, DialogAnswer>> Answers;
    // Files the next dialogs choose, in turn (empty: cancelled).
    std::deque<std::string> Files;
    // What was shown and asked, in order.
    std::vector<std::string> Errors;
    std::vector<std::string> Questions;
    std::vector<FileDialogRequest> FileRequests;

    void ShowError(const std::string& text) override;
    DialogAnswer Ask(const std::string& question, DialogButtons buttons) override;
    bool ChooseFile(FileDialogRequest& request, std::string& file) override;

private:
    std::FILE* stream_;
};

} // namespace dv
