#include <dlfcn.h>
#include <pwd.h>
#include <unistd.h>

#include <cstdlib>

#include "platform/os/Paths.h"

namespace os {

std::string homeDir() {
    if (const char* h = std::getenv("HOME"); h && *h) return h;
    if (const passwd* pw = getpwuid(getuid()); pw && pw->pw_dir) return pw->pw_dir;
    return {};
}

namespace {

std::string xdgDir(const char* var, const char* fallbackUnderHome) {
    if (const char* v = std::getenv(var); v && *v == '/') return v;
    std::string home = homeDir();
    if (home.empty()) return {};
    return home + "/" + fallbackUnderHome;
}

} // namespace

std::string moduleLoadedName(const void* addressInModule) {
    Dl_info info{};
    if (dladdr(addressInModule, &info) && info.dli_fname) return info.dli_fname;
    return {};
}

std::string modulePath(const void* addressInModule) {
    Dl_info info{};
    if (dladdr(addressInModule, &info) && info.dli_fname && *info.dli_fname) {
        std::string name = info.dli_fname;
        if (name.front() != '/' && name.find(".so") == std::string::npos) {
            // The main program reports its name as started; resolve it to a full path.
            char buf[4096];
            ssize_t n = readlink("/proc/self/exe", buf, sizeof(buf) - 1);
            if (n > 0) return std::string(buf, size_t(n));
        }
        // The loader keeps the name it was given, a link too (a plug-in folder's link to the
        // installed library): the files that belong beside the library lie beside the real one.
        if (char* real = realpath(name.c_str(), nullptr)) {
            std::string full = real;
            std::free(real);
            return full;
        }
        return name;
    }
    return {};
}

std::string userDataDir() {
    return xdgDir("XDG_DATA_HOME", ".local/share");
}

std::string userConfigDir() {
    return xdgDir("XDG_CONFIG_HOME", ".config");
}

std::string currentDir() {
    char buf[4096];
    if (getcwd(buf, sizeof(buf))) return buf;
    return {};
}

std::string toNativePath(std::string_view storedPath) {
    std::string out(storedPath);
    for (char& c : out)
        if (c == '\\') c = '/';
    return out;
}

char pathSeparator() {
    return '/';
}

} // namespace os
