#pragma once
// What the engine asks of the world around its render: error boxes and questions, the editor
// settings it follows and its editor object. The plug-in surface installs the toolkit's services
// before the first engine exists; without them (the engine on its own, as in its tests) errors go
// to the error sink, questions are answered No, the editor settings keep their defaults and an
// engine has no editor object.
//
// The error routing: ShowError gives the text to the modal box "Error" on a thread with a display,
// elsewhere (or when an embedding program replaced the sink) to the error sink, standard error
// unless replaced.
#include <cstdint>
#include <string>
#include <vector>

namespace mv {

class XInterface; // the editor object with its parameter registry
class XSynthCore;

// The editor settings the engine itself reads.
struct EngineEditorSettings {
    int32_t AutoPatchSave = 0;
    int32_t ModMatrix = 10;
    uint8_t ExternalStatus = 0xBF;
    uint8_t ExternalPort = 0xFF;
    bool Automation = false;
};

class IEngineServices {
public:
    virtual ~IEngineServices() = default;

    // The modal error box on a thread with a display; false (nothing shown) elsewhere.
    virtual bool ShowErrorBox(const std::string& text);
    // Whether the calling thread has a display to show a box on.
    virtual bool HasDisplay() const;
    // A wave or sample builder's error for the newest open editor window.
    virtual void PostDspMessage(const std::string& text);
    // A yes/no question outside the editor; true for yes.
    virtual bool Confirm(const std::string& question);
    // Adds "<Table>.<Entry>" of each start-up slot of the services not filled now (the headless
    // defaults name themselves: the library's first open must have the toolkit's).
    virtual void ListMissingInstalls(std::vector<std::string>& missing) const;

    // Reads the editor settings from the engine's settings file (once a process; later calls keep
    // them).
    virtual void LoadEditorSettings(bool ownHost, bool performanceMode);
    virtual EngineEditorSettings EditorSettings() const;

    // Makes the engine's editor object at the first open (sets synth.Interface).
    virtual void CreateEditor(XSynthCore& synth);
    // The editor object's parameter registry and command queue.
    virtual float EditorParameter(XInterface& editor, int32_t entry);
    virtual std::string EditorParameterDisplay(XInterface& editor, int32_t entry);
    virtual std::string EditorParameterLabel(XInterface& editor, int32_t entry);
    virtual std::string EditorParameterName(XInterface& editor, int32_t entry);
    virtual void EditorQueueCommand(XInterface& editor, int32_t code);
    virtual void EditorQueueParameter(XInterface& editor, int32_t code, float value);
    // Audio thread, before a block renders: the editor applies what its queue holds (blockStart:
    // the time counter at the block's start, 0 for a block that was not timed).
    virtual void EditorApplyQueued(XInterface& editor, int64_t blockStart);
    // Any thread: the editor's control thread clears the silenced parts (false: the caller does).
    virtual bool EditorTakeSilencedPartReset(XInterface& editor);
    // The engine lock (never the audio thread's): the editor's drains wait for its release.
    virtual void EditorHoldDrain(XInterface& editor);
    virtual void EditorReleaseDrain(XInterface& editor);
    // Audio thread: a control surface's message for the editor window (dropped without a window).
    virtual void EditorPostControllerMessage(XInterface& editor, const uint8_t bytes[4]);
    // The editor window, when it shows one of parts first..last, drops the modified mark.
    virtual void EditorPartsSaved(XInterface& editor, int first, int last);
    // The editor's wave ranges follow part n's rebuilt wavetables when it shows that part.
    virtual void EditorPartWavetablesRebuilt(XInterface& editor, int n);
};

// The services in force: the installed ones or the headless defaults.
IEngineServices& EngineServices();
// Installs services for the process (null: the defaults again); returns the previous ones (null
// for the defaults). The caller keeps them alive while they are installed.
IEngineServices* SetEngineServices(IEngineServices* services);

void ShowError(const std::string& text);
// For an error the caller has already written to the log: the box where a window can show it, or
// the sink an embedding program set; never a second copy on standard error.
void ShowLoggedError(const std::string& text);
// ShowError, with the text as one line of the engine log first: for refusals a program may never
// show anyone (the embedding interface's part operations).
void ShowAndLogError(const std::string& text);
using ErrorSink = void (*)(const std::string& text);
ErrorSink SetErrorSink(ErrorSink sink); // returns the previous sink
// The library's handler of the wave and sample builders' errors: a line in the engine log always,
// and the newest open editor window's error box. Installed at the first open unless a handler is
// already there.
void ReportDspError(const std::string& text);
void InstallDspErrorReport();

} // namespace mv
