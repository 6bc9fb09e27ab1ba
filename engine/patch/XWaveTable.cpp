/*
 * Gives an owned block back to its memory, then clears the descriptor, so a repeated call releases
 * nothing twice.
 */
#include "engine/patch/XWaveTable.h"

#include "engine/patch/XWaveMemory.h"

namespace mv {

void FreeWaveTableData(XWaveTable& table) {
    if (table.RawBlock && table.Owner) table.Owner->ReleaseBlock(table.RawBlock);
    table.RawBlock = nullptr;
    table.Owner = nullptr;
    table.Data = nullptr;
    table.Capacity = 0;
    table.Count = 0;
}

} // namespace mv
