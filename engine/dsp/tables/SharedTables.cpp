#include "engine/dsp/tables/SharedTables.h"

#include <atomic>
#include <memory>
#include <mutex>

#include "engine/dsp/memory/XAddressSpace.h"
#include "engine/dsp/memory/XGlobalMemory.h"
#include "engine/dsp/memory/XPoolWaveMemory.h"
#include "engine/dsp/tables/XDspTables.h"
#include "engine/patch/MemoryOwners.h"

namespace mv {

namespace {

// Room for the built-in tables at MaxWindow 4095 (about 320 MiB) and the sets loaded on demand.
constexpr std::int64_t kSharedTableMiB = 1024;

struct SharedSet {
    std::unique_ptr<XWaveMemory> memory;
    std::unique_ptr<XDspTables> tables;
    ~SharedSet() {
        // A host that exits with an engine still open leaves its workers rendering from the set
        // while the process's destructors run: the set then stays, as does the reservation. With
        // no engine open (the library unloaded) both go; the set's pool may hold several ranges.
        if constexpr (sizeof(void*) == 8) {
            const int own = memory ? static_cast<XPoolWaveMemory&>(*memory).Pool().Ranges() : 0;
            if (memory && ProcessAddressSpace().TakenRanges() > own) {
                (void)tables.release();
                (void)memory.release();
                return;
            }
        }
        tables.reset(); // its loaded tables go back to the memory first
        memory.reset();
    }
};

std::mutex buildLock;
std::atomic<XDspTables*> built{nullptr};

SharedSet& sharedSet() {
    // The reservation must outlive the set: made first, it is destroyed after it.
    if constexpr (sizeof(void*) == 8) ProcessAddressSpace();
    static SharedSet set;
    return set;
}

} // namespace

XDspTables& SharedTables(const XDspTableSettings& settings, const std::string& moduleFolder) {
    if (XDspTables* t = built.load(std::memory_order_acquire)) return *t;
    std::lock_guard hold(buildLock);
    if (XDspTables* t = built.load(std::memory_order_acquire)) return *t;
    SharedSet& set = sharedSet();
    MemoryOwnerScope owner(MemoryOwner::Tables);
    set.memory = CreatePoolMemory(kSharedTableMiB);
    // The tables are written by their builders, never on the audio thread, and a table no patch
    // plays is never written: its pages stay out of memory.
    if constexpr (sizeof(void*) == 8) static_cast<XPoolWaveMemory&>(*set.memory).Pool().SetPopulate(false);
    try {
        set.tables = std::make_unique<XDspTables>(*set.memory, settings, moduleFolder);
    } catch (...) {
        set.memory.reset(); // a later try starts with an empty range
        throw;
    }
    built.store(set.tables.get(), std::memory_order_release);
    return *set.tables;
}

XDspTables* SharedTablesIfBuilt() {
    return built.load(std::memory_order_acquire);
}

const XWaveMemory* SharedTableMemory() {
    return built.load(std::memory_order_acquire) ? sharedSet().memory.get() : nullptr;
}

} // namespace mv
