#pragma once
// The MIDI monitor: a small window listing the short messages that arrive while it is shown, one
// line each: the message in hexadecimal (6 digits, 8 from 0x1000000), then "/" and the port nibble
// when that is not 0.
#include "gui/MsgBoxUnit.h"
#include "platform/ui/Edit.h"

#include <cstdint>
#include <string>

namespace dv {

std::string MonitorLine(uint32_t message, uint8_t portByte);

class TMidiMonitor final : public mv::TMsgBox {
public:
    explicit TMidiMonitor(ui::Application* app);
    ui::Memo* Memo = nullptr;
    void AddMessage(uint32_t message, uint8_t portByte);
    void Clear();
    // Escape closes the window; Enter stays the list's.
    void keyDown(int& key, ui::ShiftState shift) override;
};

} // namespace dv
