#pragma once
// Who asked for the blocks of a wave memory: each memory sums the bytes it hands out by the owner the
// asking thread names, so a bench can tell an instance's records from its effect lines and waves.
// A bench that counts the heap reads the same owner for each allocation.
#include <atomic>
#include <cstdint>

namespace mv {

enum class MemoryOwner : std::uint8_t {
    Other,
    EngineRecord,
    PartRecords,
    VoiceRecords,
    EffectLines,
    Waves,
    Contours,
    Tables,
    PartObjects, // the parts' own objects on the heap (handlers, arpeggiators, effects)
    Frame,       // the engines' rings and MIDI queues
    Editor,      // the editor object: its parameter registry, cells and lists
    PatchLoad,   // what loading the start patches leaves
    Count
};
constexpr int kMemoryOwners = int(MemoryOwner::Count);

const char* MemoryOwnerName(MemoryOwner owner);

// The owner this thread's allocations count for (Other outside every scope).
MemoryOwner CurrentMemoryOwner();

// Names the owner of this thread's allocations until it ends; scopes nest.
class MemoryOwnerScope {
public:
    explicit MemoryOwnerScope(MemoryOwner owner);
    ~MemoryOwnerScope();
    MemoryOwnerScope(const MemoryOwnerScope&) = delete;
    MemoryOwnerScope& operator=(const MemoryOwnerScope&) = delete;

private:
    MemoryOwner previous_;
};

// Bytes a memory handed out, by owner (relaxed counters: read by a bench, never by the engine).
class MemoryOwnerSums {
public:
    void Add(std::int64_t bytes) {
        sums_[int(CurrentMemoryOwner())].fetch_add(bytes, std::memory_order_relaxed);
    }
    std::int64_t Bytes(MemoryOwner owner) const { return sums_[int(owner)].load(std::memory_order_relaxed); }

private:
    std::atomic<std::int64_t> sums_[kMemoryOwners] = {};
};

} // namespace mv
