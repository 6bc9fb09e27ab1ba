// libmv_alloccount.so: a counting front for the C allocator, loaded with LD_PRELOAD so that it stands
// in for malloc and its siblings in every library of the process (a foreign plug-in's too, and the
// C++ runtime's operator new, which calls malloc). It counts the allocations a thread makes while it
// has armed itself, and forwards everything to the C library's own allocator.
#include <atomic>
#include <cstddef>

extern "C" {
void* __libc_malloc(size_t size);
void* __libc_calloc(size_t count, size_t size);
void* __libc_realloc(void* p, size_t size);
void* __libc_memalign(size_t alignment, size_t size);
void* __libc_valloc(size_t size);
void* __libc_pvalloc(size_t size);
void __libc_free(void* p);
}

namespace {

// Initial-exec TLS: reading it never allocates, which a malloc must not do.
__attribute__((tls_model("initial-exec"))) thread_local int armed = 0;
std::atomic<long> total{0};

inline void count() {
    if (armed) total.fetch_add(1, std::memory_order_relaxed);
}

} // namespace

extern "C" {

__attribute__((visibility("default"))) void mv_alloccount_arm(int on) {
    armed = on;
}

__attribute__((visibility("default"))) long mv_alloccount_total() {
    return total.load();
}

__attribute__((visibility("default"))) void* malloc(size_t size) {
    count();
    return __libc_malloc(size);
}

__attribute__((visibility("default"))) void* calloc(size_t n, size_t size) {
    count();
    return __libc_calloc(n, size);
}

__attribute__((visibility("default"))) void* realloc(void* p, size_t size) {
    count();
    return __libc_realloc(p, size);
}

__attribute__((visibility("default"))) void free(void* p) {
    __libc_free(p);
}

__attribute__((visibility("default"))) void* memalign(size_t alignment, size_t size) {
    count();
    return __libc_memalign(alignment, size);
}

__attribute__((visibility("default"))) void* aligned_alloc(size_t alignment, size_t size) {
    count();
    return __libc_memalign(alignment, size);
}

__attribute__((visibility("default"))) int posix_memalign(void** out, size_t alignment, size_t size) {
    if (alignment < sizeof(void*) || (alignment & (alignment - 1)) != 0) return 22; // EINVAL
    count();
    void* p = __libc_memalign(alignment, size);
    if (p == nullptr) return 12; // ENOMEM
    *out = p;
    return 0;
}

__attribute__((visibility("default"))) void* valloc(size_t size) {
    count();
    return __libc_valloc(size);
}

__attribute__((visibility("default"))) void* pvalloc(size_t size) {
    count();
    return __libc_pvalloc(size);
}

} // extern "C"
