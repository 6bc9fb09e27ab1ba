#include "platform/os/Library.h"

#include <dlfcn.h>

namespace {
// Sanitizer builds never unload a library: what it keeps for the process then stays reachable and
// its frames keep their names in reports, as in a host that loads a plug-in once.
#if defined(__SANITIZE_ADDRESS__) || defined(__SANITIZE_THREAD__)
constexpr int kKeepLoaded = RTLD_NODELETE;
#elif defined(__has_feature)
#if __has_feature(address_sanitizer) || __has_feature(thread_sanitizer)
constexpr int kKeepLoaded = RTLD_NODELETE;
#else
constexpr int kKeepLoaded = 0;
#endif
#else
constexpr int kKeepLoaded = 0;
#endif
} // namespace

namespace os {

bool Library::open(const std::string& path, std::string* error) {
    close();
    // A plug-in's symbols stay its own, so two plug-ins with the same inner names do not mix.
    handle_ = dlopen(path.c_str(), RTLD_NOW | RTLD_LOCAL | kKeepLoaded);
    if (handle_ == nullptr && error != nullptr) {
        const char* why = dlerror();
        *error = why != nullptr ? why : "cannot load " + path;
    }
    return handle_ != nullptr;
}

void* Library::symbol(const char* name) const {
    if (handle_ == nullptr) return nullptr;
    return dlsym(handle_, name);
}

void Library::close() {
    if (handle_ != nullptr) dlclose(handle_);
    handle_ = nullptr;
}

} // namespace os
