#pragma once
// The generic editor of a plug-in without one of its own: one row per parameter with its name, a
// bar to drag and its display text and label. The wheel scrolls the rows; the idle timer repaints
// it so that automation shows.
#include "platform/ui/Control.h"

#include <cstdint>
#include <functional>
#include <string>

namespace dv {

class TVstPlugin;

class TParameterList final : public ui::Control {
public:
    static constexpr int32_t kRowHeight = 20;
    static constexpr int32_t kNameWidth = 136, kBarWidth = 200, kTextWidth = 140;
    static constexpr int32_t kWidth = 4 + kNameWidth + kBarWidth + 8 + kTextWidth;
    static constexpr int32_t kMaxRows = 24;

    TParameterList(ui::Control* parent, TVstPlugin& plugin);
    // Called after a bar set a value (the project has changed).
    std::function<void()> OnEdit;
    // The size it wants for the plug-in's parameters (at most kMaxRows rows shown).
    ui::Size PreferredSize() const;
    int32_t TopRow() const { return top_; }
    // The row at a point, -1 none.
    int32_t RowAt(ui::Point p) const;
    // The bar of a row on screen (for clicks), in the control's coordinates.
    ui::Rect BarRect(int32_t row) const;

    void paint(ui::Canvas& canvas) override;
    void mouseDown(const ui::MouseEvent& e) override;
    void mouseMove(const ui::MouseEvent& e) override;
    void mouseUp(const ui::MouseEvent& e) override;
    bool mouseWheel(int delta, ui::ShiftState shift, ui::Point pos) override;

private:
    std::string text(int32_t opcode, int32_t index) const;
    void setFrom(int32_t row, int32_t x);

    TVstPlugin& plugin_;
    int32_t top_ = 0;
    int32_t dragRow_ = -1;
};

} // namespace dv
