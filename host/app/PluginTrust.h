#pragma once
// Which plug-in files may load without asking. A project's "Plugin" key names a library whose code
// runs as soon as it loads, so only files in trusted folders (the plug-in folder, the VST folders,
// the program's folder) and files the user chose load unasked. Everything is judged on the resolved
// path, so a link or a "..\" cannot lead out of a trusted folder.
#include <string>
#include <vector>

namespace dv {

class PluginTrust {
public:
    void TrustFolder(const std::string& folder);
    void TrustFile(const std::string& file);
    // The file resolves to a trusted file or to a file inside a trusted folder (at any depth).
    bool IsTrusted(const std::string& file) const;

    // The absolute path with every link resolved; "" when the file cannot be found.
    static std::string Resolve(const std::string& path);

private:
    std::vector<std::string> folders_; // resolved, ending in "/"
    std::vector<std::string> files_;   // resolved
};

} // namespace dv
