#pragma once
// The engine settings file as the render core takes it: every key the core's construction uses,
// read with the process's values as defaults (a second engine starts from what the first one
// read), held to what works; each value held or unreadable, and a file that is there but gave
// nothing, is one line in the log.
#include "engine/core/CoreSettings.h"

#include <string>

namespace mv {

class XIniFile;
struct EngineProcessValues;

// embedded: no host callback (the embedding interface), whose output count the file may name.
CoreSettings ReadCoreSettings(const XIniFile& ini, const EngineProcessValues& current, bool embedded);
// The same from the process's settings file (CurrentPluginPaths).
CoreSettings ReadCoreSettingsFile(bool embedded);

} // namespace mv
