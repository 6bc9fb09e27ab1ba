#pragma once
// The process-wide tables every engine reads without locks: the lookup tables the voice start and
// the limiter use, and the parameter-offset tables. Built once, at the first engine's first open,
// and never rewritten. The wave-table sets of the oscillators are built with the voice DSP.
namespace mv {

struct XLookupTables;

void BuildProcessTables();
const XLookupTables& ProcessLookupTables(); // BuildProcessTables must have run

} // namespace mv
