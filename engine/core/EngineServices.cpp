/*
 * Routes the engine's errors, questions and editor calls to whatever services are installed, or to
 * do-nothing defaults. Two process-wide atomics hold the state: the installed services pointer and
 * the error sink. The base class's own methods are the defaults, so a service that overrides only
 * some of them still answers every call. Errors from the wave and sample builders take a separate
 * path, to the log and then to the services, and never reach the sink.
 */
#include "engine/core/EngineServices.h"

#include "engine/core/XPlugin.h"
#include "engine/dsp/tables/DspMessages.h"

#include <atomic>
#include <cstdio>

namespace mv {

namespace {

// A CR LF pair comes out as two newlines, so "a\r\nb" prints with a blank line between.
void writeToStandardError(const std::string& text) {
    std::string shown = text;
    for (char& c : shown)
        if (c == '\r') c = '\n';
    std::fprintf(stderr, "Error: %s\n", shown.c_str());
}

// The default's address also serves as the mark that nobody replaced the sink: ShowError and
// ShowLoggedError compare against it.
std::atomic<ErrorSink> errorSink{&writeToStandardError};

IEngineServices headless;
std::atomic<IEngineServices*> installed{nullptr};

// The box's line breaks: one log line.
std::string logLine(const std::string& text) {
    // Each break character becomes its own space ("a\r\nb" gives "a  b"), so the closing CR LF is
    // the entry's only break put in here.
    std::string line = text;
    for (char& c : line)
        if (c == '\r' || c == '\n') c = ' ';
    return "Error: " + PrintableText(line) + "\r\n";
}

} // namespace

bool IEngineServices::ShowErrorBox(const std::string&) {
    return false;
}

bool IEngineServices::HasDisplay() const {
    return false;
}

void IEngineServices::PostDspMessage(const std::string&) {}

bool IEngineServices::Confirm(const std::string& question) {
    std::string shown = question;
    // Only CR is replaced; a line feed in the question still breaks the output.
    for (char& c : shown)
        if (c == '\r') c = ' ';
    std::fprintf(stderr, "Question: %s (answered No)\n", shown.c_str());
    return false;
}

void IEngineServices::ListMissingInstalls(std::vector<std::string>& missing) const {
    // Appends without clearing, so entries the caller already collected stay.
    missing.push_back("EngineServices.Toolkit");
}

void IEngineServices::LoadEditorSettings(bool, bool) {}

EngineEditorSettings IEngineServices::EditorSettings() const {
    // The struct's member initializers are the headless settings, for example ModMatrix 10 and
    // Automation off.
    return {};
}

void IEngineServices::CreateEditor(XSynthCore&) {}

float IEngineServices::EditorParameter(XInterface&, int32_t) {
    return 0.0f;
}

std::string IEngineServices::EditorParameterDisplay(XInterface&, int32_t) {
    return {};
}

std::string IEngineServices::EditorParameterLabel(XInterface&, int32_t) {
    return {};
}

std::string IEngineServices::EditorParameterName(XInterface&, int32_t) {
    return {};
}

void IEngineServices::EditorQueueCommand(XInterface&, int32_t) {}

void IEngineServices::EditorQueueParameter(XInterface&, int32_t, float) {}

void IEngineServices::EditorApplyQueued(XInterface&, int64_t) {}

bool IEngineServices::EditorTakeSilencedPartReset(XInterface&) {
    return false;
}

void IEngineServices::EditorHoldDrain(XInterface&) {}

void IEngineServices::EditorReleaseDrain(XInterface&) {}

void IEngineServices::EditorPostControllerMessage(XInterface&, const uint8_t[4]) {}

void IEngineServices::EditorPartsSaved(XInterface&, int, int) {}

void IEngineServices::EditorPartWavetablesRebuilt(XInterface&, int) {}

IEngineServices& EngineServices() {
    // Loaded once, so the null test and the dereference see the same pointer even when another
    // thread swaps the services in between. A reference already handed out still names the old
    // object after a swap.
    IEngineServices* services = installed.load();
    return services ? *services : headless;
}

IEngineServices* SetEngineServices(IEngineServices* services) {
    return installed.exchange(services);
}

void ShowError(const std::string& text) {
    // One load keeps the comparison and the call on the same sink. A null sink drops the text, and
    // the box is not tried either.
    ErrorSink sink = errorSink.load();
    // On a thread with a display the box shows it, unless an embedding program took the sink.
    if (sink == &writeToStandardError && EngineServices().ShowErrorBox(text)) return;
    if (sink != nullptr) sink(text);
}

void ShowLoggedError(const std::string& text) {
    // A replaced sink skips this test and gets the text with or without a display.
    if (errorSink.load() == &writeToStandardError && !EngineServices().HasDisplay()) return;
    ShowError(text);
}

void ShowAndLogError(const std::string& text) {
    // Logged first, since a modal box can hold this thread until it is dismissed.
    AppendToLog(logLine(text));
    ShowError(text);
}

ErrorSink SetErrorSink(ErrorSink sink) {
    // Handing the returned pointer back later restores the earlier routing, including the box when
    // it was the default.
    return errorSink.exchange(sink);
}

void ReportDspError(const std::string& text) {
    AppendToLog(logLine(text));
    EngineServices().PostDspMessage(text);
}

void InstallDspErrorReport() {
    // Setting is how the earlier handler is learned, so ReportDspError is briefly in force even
    // when another goes back. A repeated call finds ReportDspError itself and leaves it installed.
    DspErrorHandler previous = SetDspErrorHandler(&ReportDspError);
    if (previous) SetDspErrorHandler(std::move(previous)); // a handler of the embedding program stays
}

} // namespace mv
