/*
 * Draws and edits a plug-in's parameters by asking the plug-in at each paint, with no values kept
 * here, so a repaint is enough to show a change made elsewhere. RowAt and BarRect convert between
 * points and rows, both counting from top_, the first row shown. A press stores its row in
 * dragRow_, moves go on setting that row through setFrom, and the release ends the drag.
 */
#include "host/windows/TParameterList.h"

#include "host/audio/TVstPlugin.h"
#include "platform/vst2/AEffect.h"

#include <algorithm>
#include <array>

namespace dv {

TParameterList::TParameterList(ui::Control* parent, TVstPlugin& plugin)
    : ui::Control(parent), plugin_(plugin) {
    setColor(ui::colors::White);
    font.name = "Arial";
    font.height = -11;
}

ui::Size TParameterList::PreferredSize() const {
    // An inactive plug-in counts as 0 parameters and still gets one row; 50 parameters are cut to
    // 24 rows, 480 high.
    const int32_t rows = std::clamp(plugin_.Active() ? plugin_.numParams() : 0, 1, kMaxRows);
    return {kWidth, rows * kRowHeight};
}

int32_t TParameterList::RowAt(ui::Point p) const {
    // Division rounds toward zero, so y = -5 would otherwise give the top row.
    if (p.y < 0 || !plugin_.Active()) return -1;
    const int32_t row = top_ + p.y / kRowHeight;
    return row < plugin_.numParams() ? row : -1;
}

ui::Rect TParameterList::BarRect(int32_t row) const {
    const int32_t y = (row - top_) * kRowHeight;
    return {4 + kNameWidth, y + 4, 4 + kNameWidth + kBarWidth, y + kRowHeight - 4};
}

std::string TParameterList::text(int32_t opcode, int32_t index) const {
    // Plug-ins write past the 8 characters the interface allows; the buffer has room.
    std::array<char, 256> buffer{};
    plugin_.VstDispatch(opcode, index, 0, buffer.data());
    // Ends the string inside the buffer even if the plug-in wrote no terminator.
    buffer.back() = 0;
    return buffer.data();
}

void TParameterList::paint(ui::Canvas& canvas) {
    ui::Control::paint(canvas);
    if (!plugin_.Active()) return;
    const int32_t n = plugin_.numParams();
    canvas.font = font;
    for (int32_t row = top_; row < n && (row - top_) * kRowHeight < height(); ++row) {
        const int32_t y = (row - top_) * kRowHeight;
        canvas.brush.style = ui::BrushStyle::Clear;
        canvas.textRect({4, y, 4 + kNameWidth - 4, y + kRowHeight}, 4, y + 3,
                        text(vst::effGetParamName, row));
        const ui::Rect bar = BarRect(row);
        const float v = std::clamp(plugin_.GetParameter(row), 0.0f, 1.0f);
        canvas.brush.style = ui::BrushStyle::Solid;
        canvas.brush.color = ui::colors::Highlight;
        canvas.fillRect({bar.left, bar.top, bar.left + int(v * float(bar.width()) + 0.5f), bar.bottom});
        canvas.brush.color = ui::colors::Shadow;
        canvas.frameRect(bar);
        canvas.brush.style = ui::BrushStyle::Clear;
        const std::string label = text(vst::effGetParamLabel, row);
        const std::string shown = text(vst::effGetParamDisplay, row) + (label.empty() ? "" : " " + label);
        canvas.textRect({bar.right + 8, y, width(), y + kRowHeight}, bar.right + 8, y + 3, shown);
    }
}

void TParameterList::setFrom(int32_t row, int32_t x) {
    const ui::Rect bar = BarRect(row);
    // With the bar from 140 to 340, x = 240 gives 0.5; a drag past either end stays at 0 or 1.
    const float v = std::clamp(float(x - bar.left) / float(std::max(1, bar.width())), 0.0f, 1.0f);
    plugin_.SetParameter(row, v);
    invalidate();
    if (OnEdit) OnEdit();
}

void TParameterList::mouseDown(const ui::MouseEvent& e) {
    ui::Control::mouseDown(e);
    if (e.button != ui::MouseButton::Left) return;
    const int32_t row = RowAt(e.pos);
    // Four pixels of slack on each side make the exact ends easier to hit, as setFrom clamps.
    if (row < 0 || e.pos.x < BarRect(row).left - 4 || e.pos.x > BarRect(row).right + 4) return;
    dragRow_ = row;
    setFrom(row, e.pos.x);
}

void TParameterList::mouseMove(const ui::MouseEvent& e) {
    ui::Control::mouseMove(e);
    // Checked on each move, as the plug-in's state may have changed since the press.
    if (dragRow_ >= 0 && plugin_.Active() && dragRow_ < plugin_.numParams()) setFrom(dragRow_, e.pos.x);
}

void TParameterList::mouseUp(const ui::MouseEvent& e) {
    ui::Control::mouseUp(e);
    dragRow_ = -1;
}

bool TParameterList::mouseWheel(int delta, ui::ShiftState, ui::Point) {
    const int32_t rows = height() / kRowHeight;
    // 30 parameters in a height of 480 show 24 rows, so top_ stops at 6 and the last page stays
    // full.
    const int32_t last = std::max(0, (plugin_.Active() ? plugin_.numParams() : 0) - rows);
    top_ = std::clamp(top_ - delta / 120, 0, last);
    invalidate();
    return true;
}

} // namespace dv
