/*
 * Stands in for the windows' dialogs: every call is logged in a public list, and its result comes
 * from the prepared Answers and Files. RunHeadless reads Errors to choose its exit status.
 */
#include "host/app/HostDialogs.h"

namespace dv {

namespace {

const char* answerText(DialogAnswer a) {
    switch (a) {
    case DialogAnswer::Yes:
        return "Yes";
    case DialogAnswer::No:
        return "No";
    case DialogAnswer::Ok:
        return "OK";
    case DialogAnswer::Cancel:
        break;
    }
    return "Cancel";
}

} // namespace

void HeadlessDialogs::ShowError(const std::string& text) {
    Errors.push_back(text);
    if (stream_ != nullptr) std::fprintf(stream_, "dolvane: %s\n", text.c_str());
}

DialogAnswer HeadlessDialogs::Ask(const std::string& question, DialogButtons buttons) {
    Questions.push_back(question);
    DialogAnswer answer = buttons == DialogButtons::OkCancel ? DialogAnswer::Cancel : DialogAnswer::No;
    // The first matching prefix wins, so put longer prefixes before shorter ones.
    for (const auto& [prefix, given] : Answers)
        if (question.compare(0, prefix.size(), prefix) == 0) {
            answer = given;
            break;
        }
    if (stream_ != nullptr) std::fprintf(stream_, "dolvane: %s %s\n", question.c_str(), answerText(answer));
    return answer;
}

bool HeadlessDialogs::ChooseFile(FileDialogRequest& request, std::string& file) {
    FileRequests.push_back(request);
    if (Files.empty()) return false;
    file = Files.front();
    Files.pop_front();
    // An empty entry is used up and counts as cancelled, so one dialog can be refused between two
    // chosen files.
    return !file.empty();
}

} // namespace dv
