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

// The envelope a header opens: 1..4 "Env #n", 5..8 "AuxEnv #n", -1..-8 "OP #n"; 0 for none.
int32_t EnvelopeTagOfCaption(const std::string& caption);

// Hooks (registered in EditorHooks.cpp).
void OpenEnvelopeEditor(XHookCall& call);
void ControlHeaderClick(XHookCall& call);

void OpenTuningEditor(TEditorForm& form);
void OpenTouchPad(TEditorForm& form);
// The form's multi editor, made at its first opening and kept until FreeMultiEditor (the
// editor's window going); shown modally, then the Patch/FX page is refreshed.
void OpenMultiEditor(TEditorForm& form);
class TMultiEditorForm;
TMultiEditorForm* MultiEditorOf(const TEditorForm& form);
void FreeMultiEditor(const TEditorForm& form);

} // namespace mv
