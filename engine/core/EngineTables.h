#pragma once
// The tables every engine of the process reads without locks: the shared table set (lookup and
// wave tables, registries; engine/dsp/XAddressSpace.h tells where it lives) and the
// parameter-offset tables, built once, at the first engine's first open, and never rewritten;
// and the references each engine's own record keeps to them.
#include <string>

namespace mv {

class XDspTables;
struct XSynthGlobals;

// Builds what is not built yet, in the set-up order: the table set (with the first engine's
// MaxWindow), the voice start's velocity curves, the limiter curve, the parameter-offset
// tables, and the patch model's services (the contour wave builder). Later calls return the
// same set. Throws when the set cannot be built; a later first open tries again.
XDspTables& BuildProcessTables(int maxWindow, const std::string& moduleFolder);

// An engine's references into the set: the gather origin, the limiter curve's offset, the
// Hann curve and the kernels' pitch vector.
void InstallTableReferences(XSynthGlobals& globals, const XDspTables& tables);

} // namespace mv
