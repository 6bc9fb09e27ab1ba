#include "engine/patch/XWaveTable.h"

#include "common/CommonUnit.h"

namespace mv {

void FreeWaveTableData(XWaveTable& table) {
    if (table.RawBlock) FreeBlock(table.RawBlock);
    table.Data = nullptr;
    table.Capacity = 0;
    table.Count = 0;
}

} // namespace mv
