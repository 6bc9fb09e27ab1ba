/*
 * Keeps two lists of resolved paths and answers whether a plug-in file is on the one or lies below
 * a folder on the other. Resolve is applied when an entry is added and again when a file is asked
 * about, so both sides of the comparison have the same form.
 */
#include "host/app/PluginTrust.h"

#include "platform/os/Paths.h"

#include <algorithm>
#include <filesystem>
#include <system_error>

namespace dv {

std::string PluginTrust::Resolve(const std::string& path) {
    if (path.empty()) return std::string();
    std::error_code error;
    const std::filesystem::path resolved = std::filesystem::canonical(os::toNativePath(path), error);
    return error ? std::string() : resolved.string();
}

void PluginTrust::TrustFolder(const std::string& folder) {
    std::string resolved = Resolve(folder);
    if (resolved.empty()) return;
    // The closing slash makes the prefix test end at a folder boundary: "/a/vst/" does not match
    // "/a/vst2/x.so".
    if (resolved.back() != '/') resolved += '/';
    if (std::find(folders_.begin(), folders_.end(), resolved) == folders_.end()) folders_.push_back(resolved);
}

void PluginTrust::TrustFile(const std::string& file) {
    const std::string resolved = Resolve(file);
    if (!resolved.empty() && std::find(files_.begin(), files_.end(), resolved) == files_.end())
        files_.push_back(resolved);
}

bool PluginTrust::IsTrusted(const std::string& file) const {
    const std::string resolved = Resolve(file);
    if (resolved.empty()) return false;
    if (std::find(files_.begin(), files_.end(), resolved) != files_.end()) return true;
    return std::any_of(folders_.begin(), folders_.end(), [&](const std::string& folder) {
        return resolved.compare(0, folder.size(), folder) == 0;
    });
}

} // namespace dv
