#pragma once
// The one way the editor side stores into and reads from a record that the audio thread renders
// from at the same time: relaxed atomic accesses of single cells (int32 or float). Nothing is
// ordered by them; whatever needs a consistent recomputation runs under the part lock instead.
#include <atomic>
#include <cassert>
#include <cstdint>
#include <cstring>

namespace mv {

template <class T>
inline T LoadRelaxed(const T& cell) {
    return std::atomic_ref<T>(const_cast<T&>(cell)).load(std::memory_order_relaxed);
}

template <class T>
inline void StoreRelaxed(T& cell, T value) {
    std::atomic_ref<T>(cell).store(value, std::memory_order_relaxed);
}

// A cell addressed by its byte offset from the start of a record.
template <class T>
inline T& CellAt(void* record, int32_t offset) {
    assert(offset >= 0 && offset % int32_t(alignof(T)) == 0);
    return *reinterpret_cast<T*>(static_cast<uint8_t*>(record) + offset);
}

template <class T>
inline T LoadCell(const void* record, int32_t offset) {
    return LoadRelaxed(CellAt<T>(const_cast<void*>(record), offset));
}

template <class T>
inline void StoreCell(void* record, int32_t offset, T value) {
    StoreRelaxed(CellAt<T>(record, offset), value);
}

} // namespace mv
