#include "platform/os/Library.h"

#include "platform/os/Sanitizers.h"

#include <dlfcn.h>

namespace {
// Sanitizer builds never unload a library: what it keeps for the process then stays reachable and
// its frames keep their names in reports, as in a host that loads a plug-in once.
constexpr int kKeepLoaded = MV_ADDRESS_SANITIZER || MV_THREAD_SANITIZER ? RTLD_NODELETE : 0;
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
