#pragma once
// The process's one read-only table set; XAddressSpace.h tells where it lives and why.
#include <string>

namespace mv {

class XDspTables;
class XWaveMemory;
struct XDspTableSettings;

// The set, built by the first call of the process (the first engine's first open) with its
// settings; later calls get the same set, whatever they pass. Throws when the set cannot be
// built (a later call tries again). Safe to call from several threads.
XDspTables& SharedTables(const XDspTableSettings& settings, const std::string& moduleFolder);
// The set, or null while it is not built.
XDspTables* SharedTablesIfBuilt();
// The memory the set lives in, or null while it is not built (what a bench reports).
const XWaveMemory* SharedTableMemory();

} // namespace mv
