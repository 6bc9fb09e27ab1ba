#pragma once
// The sound editor's openers of the auxiliary editors: the envelope editor from an envelope's
// header, the tuning editor from the "Control" header's menu, the touch pad for the shown part.
// Each window works on the shown part through EditorPartAccess and shows modally (the pad not).
#include <string>

#include "engine/auxeditors/AuxPartAccess.h"

namespace mv {

class TEditorForm;
class XMulti;
struct XHookCall;
struct XPatch;

class EditorPartAccess final : public IAuxPartAccess {
public:
    EditorPartAccess(TEditorForm& form, XMulti& part, XPatch& patch)
        : form_(form), part_(part), patch_(patch) {}
    void MarkModified() override;
    void TuningChanged() override;
    bool PerformanceMode() const override;
    std::string PartLabel() const override;

private:
    TEditorForm& form_;
    XMulti& part_;
    XPatch& patch_;
};

struct XOpenRequest;

// The windows of engine/auxeditors/windows as the editor's openers (EditorOpeners.h): installed
// while the library loads (InstallAuxWindows), each shows its window for the request.
void OpenEnvelopeWindow(XOpenRequest& request);
void OpenTuningWindow(XOpenRequest& request);
void OpenMultiWindow(XOpenRequest& request);
void OpenTouchPadWindow(XOpenRequest& request);
void InstallAuxWindows();

// The form's multi editor, made at its first opening and kept until FreeMultiEditor (the
// editor's window going).
class TMultiEditorForm;
TMultiEditorForm* MultiEditorOf(const TEditorForm& form);
// Performance mode: the form's multi editor, built once into the form in place of its pages.
void BuildPerformanceMultiEditor(TEditorForm& form);
void FreeMultiEditor(const TEditorForm& form);

} // namespace mv
