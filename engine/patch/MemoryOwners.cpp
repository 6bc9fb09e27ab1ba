/*
 * Keeps one current memory owner per thread: a scope saves the value it finds, sets its own and
 * puts the saved one back when it ends, so nested scopes must end in reverse order.
 */
#include "engine/patch/MemoryOwners.h"

namespace mv {

namespace {

thread_local MemoryOwner current = MemoryOwner::Other;

} // namespace

const char* MemoryOwnerName(MemoryOwner owner) {
    static const char* const names[kMemoryOwners] = {
        "other",    "engine record", "part records", "voice records", "effect lines", "waves",
        "contours", "tables",        "part objects", "rings, queues", "editor",       "patch load"};
    return int(owner) < kMemoryOwners ? names[int(owner)] : "?";
}

MemoryOwner CurrentMemoryOwner() {
    return current;
}

MemoryOwnerScope::MemoryOwnerScope(MemoryOwner owner) : previous_(current) {
    current = owner;
}

MemoryOwnerScope::~MemoryOwnerScope() {
    current = previous_;
}

} // namespace mv
