#pragma once
// The settings reader, the keyed reader and writer of patch-style files, the registry reader
// and the small store helpers of the parameter bindings.
#include <atomic>
#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#include "platform/os/Files.h"
#include "platform/os/IniDocument.h"
#include "platform/os/KeyValueStore.h"

namespace mv {

// Ini file held in memory; writes reach the file through UpdateFile (also run by the destructor
// when something changed). A missing or unreadable file reads as empty.
class IniFileBase {
public:
    explicit IniFileBase(std::string fileName);
    virtual ~IniFileBase();
    IniFileBase(const IniFileBase&) = delete;
    IniFileBase& operator=(const IniFileBase&) = delete;

    const std::string& FileName() const { return fileName_; }
    bool Loaded() const { return loaded_; }
    // How reading the file went: Missing and Ok are normal, the rest say why it reads as empty.
    os::ReadResult FileReadResult() const { return readResult_; }
    // Settings files are small; anything bigger is not one of ours.
    static constexpr size_t kMaxFileBytes = size_t(64) << 20;

    std::string ReadString(std::string_view section, std::string_view key, std::string_view def) const;
    void WriteString(std::string_view section, std::string_view key, std::string_view value);
    bool SectionExists(std::string_view section) const;
    bool ValueExists(std::string_view section, std::string_view key) const;
    std::vector<std::string> ReadSection(std::string_view section) const; // key names
    std::vector<std::string> ReadSections() const;
    void EraseSection(std::string_view section);
    void DeleteKey(std::string_view section, std::string_view key);

    // Replaces the file by the whole image once it is complete; false when that failed.
    bool UpdateFile();
    void LoadFromText(std::string_view text);
    std::string Text() const { return doc_.text(); }

protected:
    os::IniDocument doc_;

private:
    std::string fileName_;
    bool loaded_ = false;
    bool dirty_ = false;
    os::ReadResult readResult_ = os::ReadResult::Missing;
};

// Reader of the engine, editor and host settings: inline ";" comments, "$" hexadecimal,
// liberal booleans, the default for anything missing or malformed.
class XIniFile : public IniFileBase {
public:
    using IniFileBase::IniFileBase;

    std::string ReadValue(std::string_view section, std::string_view key) const;
    virtual int32_t ReadInteger(std::string_view section, std::string_view key, int32_t def) const;
    virtual bool ReadBool(std::string_view section, std::string_view key, bool def) const;
    virtual double ReadFloat(std::string_view section, std::string_view key, double def) const;

    void WriteInteger(std::string_view section, std::string_view key, int32_t value);
    void WriteBool(std::string_view section, std::string_view key, bool value);
    void WriteFloat(std::string_view section, std::string_view key, double value);
};

// Keyed reader and writer of patch, contour and generator files. Every key is Name, or
// Name.Index when Index >= 0, in the current Section.
class TPatchFile : public IniFileBase {
public:
    using IniFileBase::IniFileBase;

    std::string Section;

    static std::string Key(std::string_view name, int32_t index);

    bool ReadInt(std::string_view name, int32_t& value, int32_t index = -1) const;
    bool ReadInt(std::string_view name, uint32_t& value, int32_t index = -1) const;
    bool ReadStr(std::string_view name, std::string& value, int32_t index = -1) const;

    void WriteInt(std::string_view name, int32_t value, int32_t index = -1);
    void WriteFlag(std::string_view name, int32_t value, int32_t index = -1);
    void WriteFloat(std::string_view name, int32_t index, float value);
    void WriteFormattedFloat(std::string_view name, int32_t index, float value);
    void WriteStr(std::string_view name, std::string_view value, int32_t index = -1);

    void WriteIntDef(int32_t def, std::string_view name, int32_t value, int32_t index = -1);
    void WriteFlagDef(int32_t def, std::string_view name, int32_t value, int32_t index = -1);
    void WriteFloatDef(float def, std::string_view name, float value, int32_t index = -1);
    void WriteFormattedFloatDef(float def, std::string_view name, float value, int32_t index = -1);
    void WriteStrDef(std::string_view def, std::string_view name, std::string_view value, int32_t index = -1);

    void WriteIntIfChanged(std::string_view name, int32_t value, int32_t def, int32_t index = -1);
    void WriteFlagIfChanged(std::string_view name, int32_t value, int32_t def, int32_t index = -1);
    void WriteStrIfChanged(std::string_view name, std::string_view value, std::string_view def,
                           int32_t index = -1);
};

// Window placement and view settings, kept in the per-user store under the registry's key paths.
class XRegistry {
public:
    explicit XRegistry(std::string storePath = os::KeyValueStore::defaultPath());
    ~XRegistry(); // writes what changed

    bool OpenKey(std::string_view keyPath, bool canCreate);
    void CloseKey();
    bool KeyExists(std::string_view keyPath) const { return store_.keyExists(keyPath); }
    bool ValueExists(std::string_view name) const;
    int32_t ReadIntDef(std::string_view name, int32_t def) const;
    std::string ReadString(std::string_view name) const;
    void WriteInteger(std::string_view name, int32_t value);
    void WriteString(std::string_view name, std::string_view value);
    bool DeleteValue(std::string_view name);

private:
    os::KeyValueStore store_;
    std::string key_;
    bool open_ = false;
};

// A colour of the editor settings: "#RRGGBB", a decimal or "$" number, or the default.
// The result is a Windows colour value (red in the low byte).
int32_t ReadIniColor(const IniFileBase& ini, std::string_view section, std::string_view key, int32_t def);

// Stores a value into a lane cell and into the same lane of the next four-lane field. The editor
// writes while the audio thread reads, so the stores are relaxed atomics.
void StorePairedInt(int32_t* cell, int32_t value);
void StorePairedFloat(float* cell, float value);

} // namespace mv
