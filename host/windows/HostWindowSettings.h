#pragma once
// The toolkit's settings for the host's windows, from the host's settings file: whether the
// windows follow the display's pixel density ("DPIScaling"), and the process's editor settings
// whose metrics the host's tool windows and boxes are built with.
#include "common/IniFiles.h"
#include "platform/ui/Application.h"

#include <cstdint>

namespace dv {

// The density the host's windows are laid out for: the display's with DPIScaling on, else 96.
// The application draws its fonts at the same density, so text keeps to the layout.
int32_t HostWindowPpi(ui::Application& app, const mv::XIniFile& ini);

// The program's reading: the process's editor settings (once per process), then HostWindowPpi.
int32_t ReadHostWindowSettings(ui::Application& app, const mv::XIniFile& ini);

} // namespace dv
