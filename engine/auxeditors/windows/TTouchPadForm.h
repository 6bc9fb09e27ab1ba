#pragma once
// TTouchPadForm: the XY pad. A drag sets a point in the unit square that goes into the part's
// four touch cells (modulation sources the voices read while it moves). One pad per process,
// made at its first showing and following the part it was shown for.
#include <functional>
#include <memory>

#include "engine/auxeditors/AuxPartAccess.h"
#include "engine/auxeditors/TouchPadModel.h"
#include "gui/TInterfaceForm.h"
#include "platform/ui/PopupMenu.h"

namespace mv {

class TTouchPadForm : public TInterfaceForm {
public:
    TTouchPadForm(ui::Application* app, IToolkitEngine* synthesizer);
    ~TTouchPadForm() override;

    XPatch* Patch = nullptr;
    std::unique_ptr<IAuxPartAccess> Part;
    const void* Owner = nullptr; // the editor window that showed the pad
    int32_t PartNumber = 1;
    // The multi editor that showed the pad: told to refresh the part's name after a change.
    std::function<void(int32_t part)> RefreshOwner;
    TouchPoint Point;
    bool Dragging = false;
    bool LinearView = false;
    ui::PopupMenu Menu;
    ui::MenuItem* CenterItem = nullptr;
    ui::MenuItem* DefaultSizeItem = nullptr;
    ui::MenuItem* LinearViewItem = nullptr;
    ui::MenuItem* AlwaysOnTopItem = nullptr;

    // Shows the part's stored point and view.
    void Refresh();
    void SetXY(TouchPoint point);
    void PointToXY(int x, int y);
    void ToggleLinearView();
    void DefaultSize();
    ui::Control* Display() const { return display_; }
    void PaintDisplay(ui::Canvas& canvas);
    void DisplayMouseDown(const ui::MouseEvent& e);
    void DisplayMouseMove(const ui::MouseEvent& e);
    void DisplayMouseUp(const ui::MouseEvent& e);
    void LoadSettings() override;
    void SaveSettings() override;

private:
    void changed();
    ui::Control* display_ = nullptr;
    bool drawing_ = false;
};

// The process's pad (GUI thread): made on first use, shown (not modally) for the part.
TTouchPadForm& ShowTouchPad(ui::Application& app, IToolkitEngine* synthesizer,
                            std::unique_ptr<IAuxPartAccess> part, XPatch& patch, int32_t partNumber,
                            const void* owner = nullptr, std::function<void(int32_t)> refreshOwner = {});
// Refreshes the pad when it shows this part's record.
void RefreshTouchPad(const XPatch& patch);
// The pad goes when the window that showed it goes (null: whoever showed it); safe when there is none.
void FreeTouchPad(const void* owner = nullptr);
TTouchPadForm* CurrentTouchPad();

} // namespace mv
