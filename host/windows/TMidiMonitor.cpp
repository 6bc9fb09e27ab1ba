/*
 * Formats short messages as hexadecimal text and appends them to a read-only memo. AddMessage gets
 * each line from MonitorLine, and closing only hides the window, so the lines stay until Clear.
 */
#include "host/windows/TMidiMonitor.h"

#include <cstdio>

namespace dv {

std::string MonitorLine(uint32_t message, uint8_t portByte) {
    // The longest line, such as 01000000/FF, takes 11 characters and the terminator.
    char text[24];
    int n = std::snprintf(text, sizeof text, message >= 0x1000000u ? "%08X" : "%06X", message);
    if (portByte != 0) std::snprintf(text + n, sizeof text - size_t(n), "/%02X", unsigned(portByte));
    return text;
}

TMidiMonitor::TMidiMonitor(ui::Application* app) : mv::TMsgBox(app) {
    name = "MidiMonitorForm";
    setCaption("MIDI Monitor");
    setBorderStyle(ui::BorderStyle::Sizeable);
    keyPreview = true;
    setBounds(0, 0, 320, 256);
    Memo = &add<ui::Memo>();
    Memo->setBounds(0, 0, 320, 256);
    Memo->setAlign(ui::Align::Client);
    Memo->font.name = "Courier New";
    Memo->font.size = 10;
    Memo->readOnly = true;
    onClose = [this](ui::CloseAction& action) {
        setModalResult(ui::modal::Ok);
        action = ui::CloseAction::Hide;
    };
}

void TMidiMonitor::keyDown(int& key, ui::ShiftState shift) {
    if (key == ui::vk::Escape) {
        key = 0;
        close();
        return;
    }
    ui::Form::keyDown(key, shift);
}

void TMidiMonitor::AddMessage(uint32_t message, uint8_t portByte) {
    const std::string& text = Memo->text();
    // The first line gets no break before it, otherwise the list would open with an empty row.
    Memo->setText(text.empty() ? MonitorLine(message, portByte)
                               : text + "\n" + MonitorLine(message, portByte));
    // The whole text was replaced, so the caret is set to its end, after the newest line.
    Memo->setCaret(Memo->text().size());
}

void TMidiMonitor::Clear() {
    Memo->setText({});
}

} // namespace dv
