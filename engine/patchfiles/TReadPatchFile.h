#pragma once
// TReadPatchFile: a patch file held in memory for one read. Sections and keys are matched
// without regard to case; the keyed reads look in the current section and leave their target
// as it is when the key is missing, which is what lets a file hold only differences.
#include <cstdint>
#include <string>
#include <string_view>
#include <unordered_map>
#include <vector>

#include "platform/os/IniDocument.h"

namespace mv {

class TReadPatchFile {
public:
    using Section = os::IniDocument::Section;
    using Line = os::IniDocument::Line;

    // Holds the file; a missing file reads as empty. Raises EPatchFileError when the file exists
    // and cannot be read, is too large or breaks a limit of the text (IniDocument).
    explicit TReadPatchFile(const std::string& fileName);
    static TReadPatchFile FromText(std::string_view text);

    // The current section of the keyed reads.
    void SetSection(std::string_view name);
    const std::string& SectionName() const { return sectionName_; }

    // name, or name.index when index >= 0. A present key that is no number stores 0.
    bool ReadInt(std::string_view name, int32_t& value, int index = -1) const;
    bool ReadFlag(std::string_view name, int32_t& value, int index = -1) const {
        return ReadInt(name, value, index);
    }
    bool ReadFloat(std::string_view name, float& value, int index = -1) const;
    bool ReadStr(std::string_view name, std::string& value, int index = -1) const;
    // The value text of a key of the current section, or null.
    const std::string* Find(std::string_view name, int index = -1) const;

    bool SectionExists(std::string_view name) const { return FindSection(name) != nullptr; }
    const Section* FindSection(std::string_view name) const;
    const std::string* Value(std::string_view section, std::string_view key) const;
    bool KeyExists(std::string_view section, std::string_view key) const {
        return Value(section, key) != nullptr;
    }
    std::string ReadString(std::string_view section, std::string_view key, std::string_view def) const;
    int32_t ReadInteger(std::string_view section, std::string_view key, int32_t def) const;
    // The "key=value" lines of a section, in file order (empty when it is missing).
    std::vector<std::string> SectionLines(std::string_view section) const;

    // The first line (from 1) that holds control characters, and the first that is neither
    // blank, a comment, a section header nor a key line; 0 when there is none.
    int BinaryLine() const { return binaryLine_; }
    int StrayLine() const { return strayLine_; }
    const os::IniDocument& Ini() const { return ini_; }

    TReadPatchFile(TReadPatchFile&&) = default;
    TReadPatchFile(const TReadPatchFile&) = delete;
    TReadPatchFile& operator=(const TReadPatchFile&) = delete;

private:
    TReadPatchFile() = default;
    void Load(std::string_view text, std::string_view fileName);

    os::IniDocument ini_;
    std::unordered_map<std::string, const Section*> sections_; // by lower-case name
    std::string sectionName_;
    const Section* section_ = nullptr;
    int binaryLine_ = 0;
    int strayLine_ = 0;
};

// Integer and float texts as patch files hold them (any text that is no number gives 0).
int32_t PatchInt(std::string_view text);
float PatchFloat(std::string_view text);
// Wavetable entries: the 32-bit value written as unsigned; negative texts are taken as well.
int32_t PatchWaveRef(std::string_view text);
// A key that names table point i exactly ("0", "17"; not "017" or "+1"), else -1.
int PointIndex(std::string_view key);

} // namespace mv
