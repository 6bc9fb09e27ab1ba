/*
 * Keeps a single progress window alive between calls and updates it while a long job holds the GUI
 * thread. Showing creates the window on first use, and each new text measures the line, widens and
 * recentres the window, then paints it. Hiding destroys it, so pointers handed out earlier must
 * not be used afterwards.
 */
#include "host/windows/ProgressBox.h"

#include "gui/EditorSettings.h"
#include "platform/ui/Application.h"
#include "platform/ui/StdControls.h"

#include <algorithm>

namespace dv {

namespace {

// The GUI thread's box (the host has one GUI thread).
std::unique_ptr<TProgressBox>& progressBox() {
    static std::unique_ptr<TProgressBox> box;
    return box;
}

} // namespace

// Returned by reference so that callers can set it; the value is read again at each text change,
// not when it is assigned.
ui::Rect& ProgressAnchor() {
    static ui::Rect anchor;
    return anchor;
}

TProgressBox::TProgressBox(ui::Application* app) : mv::TMsgBox(app) {
    const mv::XEditorSettings& s = mv::EditorSettings();
    name = "ProgressBox";
    setCaption("Executing");
    setBorderStyle(ui::BorderStyle::None);
    keyPreview = false;
    setBounds(0, 0, mv::ScaleMetric(256), mv::ScaleMetric(128));
    Background = &add<ui::Shape>();
    Background->setAlign(ui::Align::Client);
    Background->brush.color = s.WindowColor;
    Background->pen.color = s.FrameColor;
    Text = &add<ui::Label>();
    Text->font = font;
    Text->font.size = 12;
    Text->alignment = ui::Alignment::Center;
    Text->centerVertically = true;
    Text->opaque = false;
    Text->showAccelChar = false;
    Text->setBounds(2, 2, width() - 4, height() - 4);
}

TProgressBox* ShowProgressBox(ui::Application& app, const std::string& text) {
    std::unique_ptr<TProgressBox>& box = progressBox();
    if (!box) box = std::make_unique<TProgressBox>(&app);
    box->showForm();
    SetProgressText(*box, text);
    // Set after the text has sized the box, so the minimum includes the widened width.
    box->setMinSize({box->width(), box->height()});
    return box.get();
}

void SetProgressText(TProgressBox& box, const std::string& text) {
    const std::string line = "  " + text + " ...  ";
    box.Text->setCaption(line);
    // The bitmap holds no picture; it only backs a canvas that measures the line with the label's
    // font and the box's density.
    ui::Bitmap scratch(1, 1);
    ui::Canvas canvas(scratch, box.ppi());
    canvas.font = box.Text->font;
    const int32_t textWidth = canvas.textWidth(line);
    int32_t w = box.width();
    // The extra 4 is the label's margin of 2 on either side: a 300 wide line needs 304. The width
    // starts from the current one, so a shorter text does not shrink the box.
    if (w < textWidth + 4) w = textWidth + 4;
    const ui::Rect anchor = ProgressAnchor();
    const ui::Rect around =
        anchor.width() > 0 && anchor.height() > 0 ? anchor : box.application().screenRect();
    box.setBounds(around.left + (around.width() - w) / 2, around.top + (around.height() - box.height()) / 2,
                  w, box.height());
    box.Text->setBounds(2, 2, w - 4, box.height() - 4);
    // Paints and handles waiting messages now, since a busy caller may not return to the message
    // loop for some time.
    box.flush();
    box.application().pump();
}

void HideProgressBox() {
    progressBox().reset();
}

TProgressBox* CurrentProgressBox() {
    return progressBox().get();
}

} // namespace dv
