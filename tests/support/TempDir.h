#pragma once
// A scratch folder of its own for one test, removed with everything in it at the end.
#include <filesystem>
#include <fstream>
#include <random>
#include <string>
#include <system_error>

namespace mvtest {

class TempDir {
public:
    TempDir() {
        std::random_device random;
        path_ = std::filesystem::temp_directory_path() /
                ("mv-test-" + std::to_string(random()) + "-" + std::to_string(random()));
        std::filesystem::remove_all(path_);
        std::filesystem::create_directories(path_);
    }
    ~TempDir() {
        std::error_code ignored;
        std::filesystem::remove_all(path_, ignored);
    }
    TempDir(const TempDir&) = delete;
    TempDir& operator=(const TempDir&) = delete;

    // The folder itself, or the full path of name inside it, in the system's own spelling so that
    // paths compare with those the engine builds ("/" in name becomes "\\" on Windows).
    std::string path(const std::string& name = "") const {
        return name.empty() ? path_.string() : (path_ / name).make_preferred().string();
    }
    // Writes a file (and the folders it needs) and gives its full path.
    std::string write(const std::string& name, const std::string& text) const {
        std::filesystem::path file = (path_ / name).make_preferred();
        std::filesystem::create_directories(file.parent_path());
        std::ofstream(file, std::ios::binary) << text;
        return file.string();
    }

private:
    std::filesystem::path path_;
};

} // namespace mvtest
