#pragma once
// TTuningForm ("Tuning Editor"): the 137 note rows of the shown part's tuning in columns of one
// octave, the centre note and the octave mode, and Retune, Rebase, Init, Load, Save and Close.
// What the rows and selectors change only stores and marks (TuningEditState); Retune, Save and
// closing apply it.
#include <array>
#include <memory>
#include <string>

#include "engine/auxeditors/AuxPartAccess.h"
#include "engine/auxeditors/TuningEditState.h"
#include "gui/TInterfaceForm.h"

namespace mv {

class XButton;
class XParamCombo;
class XParamEdit;

class TTuningForm : public TInterfaceForm {
public:
    static constexpr const char* kFilter = "Ostrobelkin Tuning Files (*.zqt)|*.zqt|All Files (*.*)|*.*";

    TTuningForm(ui::Application* app, XInterface* editor, IToolkitEngine* synthesizer, IAuxPartAccess& part,
                XPatch& patch);
    ~TTuningForm() override;

    TuningEditState State;

    void BuildWindow();
    // Every row and selector reads its value again; rows show their octave-mode state.
    void Reload();
    void ShowRowStates();
    void RetuneClick();
    void RebaseClick();
    void InitClick();
    void LoadClick();
    void SaveClick();

    XParamEdit* Row(int note) const { return rows_[size_t(note)].get(); }
    XParamCombo* CenterSelector() const { return center_.get(); }
    XParamCombo* OctaveSelector() const { return octave_.get(); }
    XButton* Button(const std::string& caption) const;

private:
    IAuxPartAccess& part_;
    std::array<std::unique_ptr<XParamEdit>, kTuningNotes> rows_;
    std::unique_ptr<XParamCombo> center_, octave_;
    std::vector<XButton*> buttons_;
};

} // namespace mv
