#pragma once
// The sound editor's side of the auxiliary editors: the edit session they work through (the shown
// part, its edit lock and pages) and the openers that show them modally on the shown part.
#include <cstdint>
#include <string>

#include "engine/auxeditors/AuxEditSession.h"

namespace mv {

class TEditorForm;

class EditorAuxSession : public AuxEditSession {
public:
    explicit EditorAuxSession(TEditorForm& form) : form_(form) {}

    int32_t ShownPartNumber() const override;
    XMulti* ShownPart() const override;
    XPatch* ShownPatch() const override;
    std::string PartLabel() const override;
    bool ApplyEdit(bool refresh, const std::function<void()>& edit, int32_t firstPage,
                   int32_t lastPage) override;
    void RefreshPages(int32_t firstPage, int32_t lastPage) override;
    void SetModified() override;
    bool OpenWindow(std::string_view name) override;
    void RebuildGenerator(int32_t generator, bool refresh) override;
    void RebuildCurrentWavetables() override;
    int32_t MaxWindowSetting() const override;
    int32_t CurrentGenerator() const override;
    XDspTables* WaveTables() const override;
    std::string ModuleFolder() const override;

private:
    TEditorForm& form_;
};

struct XOpenRequest;

// The contour window's opener (XAuxEditor::Contours): contour mode (generator 0, at the part's
// EditedContour) or generator 1..4, shown modally; returns when it has closed.
void ShowContoursWindow(XOpenRequest& request);

} // namespace mv
