/*
 * Holds settings as text in memory and converts them to numbers, flags and colours. The document
 * is filled from the file at construction or by LoadFromText; writes change it and mark it dirty,
 * and UpdateFile, called directly or by the destructor, puts it on disk. For a missing key the
 * settings reader gives a default, while the patch reader returns false and leaves the caller's
 * variable alone. The registry class instead needs a successful OpenKey before its values can be
 * reached, and flushes its store on CloseKey and destruction.
 */
#include "common/IniFiles.h"

#include "common/CommonUnit.h"
#include "common/Numbers.h"
#include "common/RelaxedCells.h"
#include "platform/os/AsciiText.h"
#include "platform/os/Files.h"

namespace mv {
namespace {

bool floatDiffers(float a, float b) {
    // Negated equality makes NaN differ even from NaN, so it is written out; -0.0 equals 0.0 and
    // does not count as a change.
    return !(a == b);
} // unordered counts as different

} // namespace

// ---- IniFileBase ---------------------------------------------------------------------------

IniFileBase::IniFileBase(std::string fileName) : fileName_(std::move(fileName)) {
    std::string text;
    if (fileName_.empty()) return;
    readResult_ = os::readFileChecked(fileName_, text, kMaxFileBytes);
    if (readResult_ == os::ReadResult::Ok) {
        doc_.parse(text);
        loaded_ = true;
    }
}

IniFileBase::~IniFileBase() {
    if (dirty_) UpdateFile();
}

std::string IniFileBase::ReadString(std::string_view section, std::string_view key,
                                    std::string_view def) const {
    const std::string* v = doc_.find(section, key);
    return v ? *v : std::string(def);
}

void IniFileBase::WriteString(std::string_view section, std::string_view key, std::string_view value) {
    std::string v(value);
    for (char& c : v)
        if (c == '\r' || c == '\n') c = ' '; // one value, one line
    doc_.set(section, key, v);
    dirty_ = true;
}

bool IniFileBase::SectionExists(std::string_view section) const {
    return doc_.sectionExists(section);
}

bool IniFileBase::ValueExists(std::string_view section, std::string_view key) const {
    return doc_.find(section, key) != nullptr;
}

std::vector<std::string> IniFileBase::ReadSection(std::string_view section) const {
    return doc_.keys(section);
}

std::vector<std::string> IniFileBase::ReadSections() const {
    return doc_.sectionNames();
}

void IniFileBase::EraseSection(std::string_view section) {
    doc_.eraseSection(section);
    // Set even if the section did not exist; DeleteKey instead ORs in what erase reports, which
    // keeps a mark set earlier.
    dirty_ = true;
}

void IniFileBase::DeleteKey(std::string_view section, std::string_view key) {
    dirty_ |= doc_.erase(section, key);
}

bool IniFileBase::UpdateFile() {
    // dirty_ stays set when the write fails, so a later call, at the latest the destructor's,
    // tries again.
    if (fileName_.empty() || !os::writeFileAtomic(fileName_, doc_.text())) return false;
    dirty_ = false;
    return true;
}

void IniFileBase::LoadFromText(std::string_view text) {
    doc_.parse(text);
    loaded_ = true;
}

// ---- XIniFile ------------------------------------------------------------------------------

std::string XIniFile::ReadValue(std::string_view section, std::string_view key) const {
    std::string v = ReadString(section, key, "");
    // Cuts at the first ';', so "12 ; voices" gives "12". A value that starts with ';' becomes
    // empty, which the typed readers treat as missing. ReadString returns the value uncut.
    if (size_t semi = v.find(';'); semi != std::string::npos) v = Trim(std::string_view(v).substr(0, semi));
    return v;
}

int32_t XIniFile::ReadInteger(std::string_view section, std::string_view key, int32_t def) const {
    int32_t value = 0;
    return TryParseInt(ReadValue(section, key), value) ? value : def;
}

double XIniFile::ReadFloat(std::string_view section, std::string_view key, double def) const {
    double value = 0;
    return TryParseFloat(ReadValue(section, key), value) ? value : def;
}

bool XIniFile::ReadBool(std::string_view section, std::string_view key, bool def) const {
    std::string v = os::upperAscii(ReadValue(section, key));
    if (v.empty()) return def;
    if (v == "TRUE" || v == "T" || v == "YES") return true;
    if (v == "FALSE" || v == "F" || v == "NO") return false;
    int32_t n = 0;
    // Any number but zero is true, so "2" counts as set; a word not listed above, such as "ON",
    // gives false rather than def.
    return TryParseInt(v, n) && n != 0;
}

void XIniFile::WriteInteger(std::string_view section, std::string_view key, int32_t value) {
    WriteString(section, key, std::to_string(value));
}

void XIniFile::WriteBool(std::string_view section, std::string_view key, bool value) {
    WriteString(section, key, value ? "1" : "0");
}

void XIniFile::WriteFloat(std::string_view section, std::string_view key, double value) {
    WriteString(section, key, FormatFloatGeneral(value));
}

// ---- TPatchFile ----------------------------------------------------------------------------

std::string TPatchFile::Key(std::string_view name, int32_t index) {
    std::string key(name);
    // Index 0 is a real index: "Gain" with 0 gives "Gain.0", a different key from the plain "Gain"
    // of a negative index.
    if (index >= 0) key += "." + std::to_string(index);
    return key;
}

bool TPatchFile::ReadInt(std::string_view name, int32_t& value, int32_t index) const {
    const std::string* v = doc_.find(Section, Key(name, index));
    if (!v) return false;
    int32_t n = 0;
    // A key that exists but holds no valid integer still counts as found and gives 0; only a
    // missing key returns false, and then value keeps what the caller put there.
    value = TryParseInt(*v, n) ? n : 0;
    return true;
}

bool TPatchFile::ReadInt(std::string_view name, uint32_t& value, int32_t index) const {
    int32_t n = 0;
    if (!ReadInt(name, n, index)) return false;
    // Mirrors WriteInt through the signed 32-bit pattern: 4294967295 passed there becomes -1, is
    // stored as "-1" and comes back here as 4294967295.
    value = static_cast<uint32_t>(n);
    return true;
}

bool TPatchFile::ReadStr(std::string_view name, std::string& value, int32_t index) const {
    const std::string* v = doc_.find(Section, Key(name, index));
    if (!v) return false;
    value = *v;
    return true;
}

void TPatchFile::WriteInt(std::string_view name, int32_t value, int32_t index) {
    WriteString(Section, Key(name, index), std::to_string(value));
}

void TPatchFile::WriteFlag(std::string_view name, int32_t value, int32_t index) {
    WriteInt(name, value, index);
}

void TPatchFile::WriteFloat(std::string_view name, int32_t index, float value) {
    // The float is widened first, so its binary value shows: 0.1f is written as
    // "0.100000001490116".
    WriteString(Section, Key(name, index), FormatFloatGeneral(double(value)));
}

void TPatchFile::WriteFormattedFloat(std::string_view name, int32_t index, float value) {
    WriteString(Section, Key(name, index), FormatSingle(kFloatPattern, value));
}

void TPatchFile::WriteStr(std::string_view name, std::string_view value, int32_t index) {
    WriteString(Section, Key(name, index), value);
}

void TPatchFile::WriteIntDef(int32_t def, std::string_view name, int32_t value, int32_t index) {
    // A value equal to def is skipped, not erased, so a key already in the document keeps its old
    // text. A reader must preset its variable to the same def, because ReadInt leaves it untouched
    // for a missing key.
    if (value != def) WriteInt(name, value, index);
}

void TPatchFile::WriteFlagDef(int32_t def, std::string_view name, int32_t value, int32_t index) {
    if (value != def) WriteFlag(name, value, index);
}

void TPatchFile::WriteFloatDef(float def, std::string_view name, float value, int32_t index) {
    if (floatDiffers(value, def)) WriteFloat(name, index, value);
}

void TPatchFile::WriteFormattedFloatDef(float def, std::string_view name, float value, int32_t index) {
    if (floatDiffers(value, def)) WriteFormattedFloat(name, index, value);
}

void TPatchFile::WriteStrDef(std::string_view def, std::string_view name, std::string_view value,
                             int32_t index) {
    if (value != def) WriteStr(name, value, index);
}

void TPatchFile::WriteIntIfChanged(std::string_view name, int32_t value, int32_t def, int32_t index) {
    WriteIntDef(def, name, value, index);
}

void TPatchFile::WriteFlagIfChanged(std::string_view name, int32_t value, int32_t def, int32_t index) {
    WriteFlagDef(def, name, value, index);
}

void TPatchFile::WriteStrIfChanged(std::string_view name, std::string_view value, std::string_view def,
                                   int32_t index) {
    WriteStrDef(def, name, value, index);
}

// ---- XRegistry -----------------------------------------------------------------------------

XRegistry::XRegistry(std::string storePath) : store_(std::move(storePath)) {}

XRegistry::~XRegistry() {
    store_.flush();
}

bool XRegistry::OpenKey(std::string_view keyPath, bool canCreate) {
    if (!store_.keyExists(keyPath)) {
        // key_ and open_ are unchanged on this failure, so a key opened earlier stays current and
        // later calls still act on it.
        if (!canCreate) return false;
        store_.createKey(keyPath);
    }
    key_ = std::string(keyPath);
    open_ = true;
    return true;
}

void XRegistry::CloseKey() {
    store_.flush();
    open_ = false;
}

bool XRegistry::ValueExists(std::string_view name) const {
    return open_ && store_.valueExists(key_, name);
}

int32_t XRegistry::ReadIntDef(std::string_view name, int32_t def) const {
    if (!open_) return def;
    return store_.readInt(key_, name).value_or(def);
}

std::string XRegistry::ReadString(std::string_view name) const {
    if (!open_) return {};
    // A closed key, an absent value and a stored empty text all give the same empty result;
    // ValueExists tells the last one apart.
    return store_.readString(key_, name).value_or(std::string());
}

void XRegistry::WriteInteger(std::string_view name, int32_t value) {
    if (open_) store_.writeInt(key_, name, value);
}

void XRegistry::WriteString(std::string_view name, std::string_view value) {
    if (open_) store_.writeString(key_, name, value);
}

bool XRegistry::DeleteValue(std::string_view name) {
    return open_ && store_.deleteValue(key_, name);
}

// ---- Colours and paired stores -------------------------------------------------------------

int32_t ReadIniColor(const IniFileBase& ini, std::string_view section, std::string_view key, int32_t def) {
    std::string text = ini.ReadString(section, key, "");
    if (text.empty()) return def;
    int32_t value = 0;
    if (text.front() == '#') {
        // TryParseInt knows "$" as a hexadecimal mark, so replacing the first character lets it
        // read the digits; a bare "#" fails there and gives def.
        text.front() = '$';
        if (!TryParseInt(text, value)) return def;
        uint32_t v = static_cast<uint32_t>(value);
        // Swaps the lowest and third bytes and keeps the other two: "#FF8000" is read as
        // 0x00FF8000 and becomes 0x000080FF. Numbers without '#' skip this, so they must already
        // have red in the low byte.
        v = (v & 0xFF00FF00u) | ((v & 0xFFu) << 16) | ((v >> 16) & 0xFFu);
        return static_cast<int32_t>(v);
    }
    return TryParseInt(text, value) ? value : def;
}

void StorePairedInt(int32_t* cell, int32_t value) {
    // The two stores are separate, so a reader may briefly see the new cell[0] with the old
    // cell[4]; at least four more elements must follow cell[0].
    StoreRelaxed(cell[0], value);
    StoreRelaxed(cell[4], value);
}

void StorePairedFloat(float* cell, float value) {
    StoreRelaxed(cell[0], value);
    StoreRelaxed(cell[4], value);
}

} // namespace mv
