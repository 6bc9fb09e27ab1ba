#pragma once
// The sound editor's openers of its auxiliary windows. Each window plugs in with one line: a
// function that shows it modally for the request and returns when it has closed
// (InstallAuxEditor, called while the library loads, as SoundEditorInstall.cpp does for the editor
// itself). A window that has not been installed says so in a message and opens nothing.
#include <cstdint>
#include <string>

namespace mv {

class TEditorForm;
class XSynthCore;
struct XPatch;

enum class XAuxEditor : uint8_t { Contours, Envelope, Multi, Tuning, TouchPad, Count };

struct XOpenRequest {
    TEditorForm& Form; // the editor: the window calls back (ApplyPatchEdit, RefreshPages)
    XSynthCore& Synth;
    int32_t Part = 1; // the shown part
    XPatch* Patch = nullptr;
    int32_t Generator = 0; // contours: 0 the contour editor at EditedContour, 1..4 a generator
    int32_t Envelope = 0;  // envelopes: 1..4 Env, 5..8 AuxEnv, -1..-8 the operator envelopes
    std::string Caption;   // envelopes: the header's caption
};

using XOpenerFn = void (*)(XOpenRequest& request);

// Process-wide, written once while the library loads (before any editor exists).
void InstallAuxEditor(XAuxEditor window, XOpenerFn open);
XOpenerFn FindAuxEditor(XAuxEditor window);
// The window's name in messages ("contour editor", ...).
const char* AuxEditorName(XAuxEditor window);

// The openers on the form's shown part and patch.
// generator 0: the contour editor at EditedContour; 1..4 that generator.
void OpenContourEditor(TEditorForm& form, int32_t generator);
// LFO header n (1..4 LFO, 5..8 aux LFO): with Ctrl the phases restart, else a contour-shaped LFO
// opens its contour.
void LfoHeaderClick(TEditorForm& form, int32_t n);
// tag 1..4 Env, 5..8 AuxEnv, -1..-8 the operator envelopes.
void OpenEnvelopeEditor(TEditorForm& form, int32_t tag, const std::string& caption);
void OpenMultiEditor(TEditorForm& form);
void TuningClick(TEditorForm& form);
void OpenTouchPad(TEditorForm& form);
// The engine's settings file in the text viewer, created empty (with its folders) when missing.
void MervalundaIniClick(TEditorForm& form);

// What MervalundaIniClick does before it shows the file: creates the settings file (and its
// folders) when it is missing. "" when the file exists afterwards, else the error to show.
std::string EnsureSettingsFile(const std::string& path);

} // namespace mv
