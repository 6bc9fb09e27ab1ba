#pragma once
// Whether the first open filled every start-up table the lower layers call upward through (the
// patch services and load hooks, the voice modules, the routine names, the part modules, the
// surface's services with the editor maker and the tables the voices read), and the log lines of slots used
// before that.
#include <string>
#include <vector>

#include "common/InstallNotes.h"

namespace mv {

// "<Table>.<Entry>" of every slot not installed now; empty after the library's first open.
std::vector<std::string> MissingInstalls();

// Writes the slots used before they were installed (common/InstallNotes.h) to the engine log,
// each once per process. Not on the audio thread.
void LogUninstalledUses();

} // namespace mv
