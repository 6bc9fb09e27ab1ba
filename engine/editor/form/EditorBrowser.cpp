/*
 * Lists the patches and sub-folders of one folder and pages through them by index. Fill is the
 * entry point: it settles on a folder, sorts the names, filters them into Items, finds the shown
 * patch and has ListEntries merge the result into Entries, which the page methods then move over.
 * Items and patch entries hold positions in Files, and folder entries hold negative positions in
 * Folders, so these lists must be rebuilt together. After a change of BrowseDirs ListEntries is
 * enough, while a new CategoryFilter needs another Fill.
 */
#include "engine/editor/form/EditorBrowser.h"

#include "common/CommonUnit.h"

#include "platform/os/Files.h"
#include "platform/os/Paths.h"

#include <algorithm>
#include <cctype>
#include <charconv>
#include <filesystem>
#include <fstream>

namespace mv {

namespace {

bool endsWithZq(const std::string& name) {
    const size_t n = name.size();
    // More than three characters are required, so a bare ".zq" is no patch. The casts keep tolower
    // away from negative char values, which are undefined for it.
    return n > 3 && name[n - 3] == '.' && std::tolower(static_cast<unsigned char>(name[n - 2])) == 'z' &&
           std::tolower(static_cast<unsigned char>(name[n - 1])) == 'q';
}

// The list's order ignores case, as the user reads it.
bool lessNoCase(const std::string& a, const std::string& b) {
    return std::lexicographical_compare(a.begin(), a.end(), b.begin(), b.end(), [](char x, char y) {
        return std::tolower(static_cast<unsigned char>(x)) < std::tolower(static_cast<unsigned char>(y));
    });
}

// One spelling per folder, so that "a/b/../b/" and "a/b/" are the same listed folder.
std::string sameFolder(const std::string& folder) {
    if (folder.empty()) return folder;
    std::error_code ec;
    std::string s = std::filesystem::weakly_canonical(std::filesystem::path(folder), ec).string();
    // A path that cannot be resolved keeps its given spelling and still gets its final separator
    // below, as callers append names directly.
    if (ec) s = folder;
    if (!s.empty() && s.back() != '/' && s.back() != '\\') s += os::pathSeparator();
    return s;
}

std::string titleOf(const std::string& name) {
    // Only the last extension goes: "Pad.v2.zq" becomes "Pad.v2".
    const size_t dot = name.find_last_of('.');
    return Trim(dot == std::string::npos ? name : name.substr(0, dot));
}

} // namespace

int32_t ReadPatchCategory(const std::string& path) {
    std::ifstream in(path, std::ios::binary);
    if (!in) return 0;
    char head[512];
    in.read(head, sizeof head);
    // A file shorter than 512 bytes makes the read fail at its end, but gcount still tells how
    // many bytes arrived.
    const std::string text(head, size_t(in.gcount()));
    const size_t at = text.find("Category=");
    if (at == std::string::npos) return 0;
    const size_t from = at + 9;
    const size_t end = text.find_first_of("\r\n", from);
    const std::string value =
        Trim(text.substr(from, end == std::string::npos ? std::string::npos : end - from));
    int32_t n = 0;
    const auto r = std::from_chars(value.data(), value.data() + value.size(), n);
    // The whole value must be a number: "12" gives 12, while "12a", "+12" and an empty value give
    // 0.
    return r.ec == std::errc() && r.ptr == value.data() + value.size() ? n : 0;
}

bool XPatchBrowser::Fill(const std::string& folder, const std::string& shownPatch) {
    Folder = !folder.empty() && os::dirExists(folder) ? folder : os::folderOf(shownPatch);
    Index = 0;
    Files.clear();
    Folders.clear();
    Items.clear();
    Folder = Trim(Folder);
    if (!Folder.empty()) {
        Folder = sameFolder(Folder);
        for (std::string& name : os::listDir(Folder)) {
            // Built before the name is moved into a list, since both tests need it.
            const std::string full = Folder + name;
            if (endsWithZq(name) && os::fileExists(full))
                Files.push_back(std::move(name));
            else if (os::dirExists(full))
                Folders.push_back(std::move(name));
        }
        std::sort(Files.begin(), Files.end(), lessNoCase);
        std::sort(Folders.begin(), Folders.end(), lessNoCase);
        // At a root ".." leads back to the same folder, so no parent is offered. Inserting after
        // the sort keeps ".." first.
        if (sameFolder(Folder + "..") != Folder) Folders.insert(Folders.begin(), "..");
        // Item.File is the position in the unfiltered Files, so Files must keep its order from
        // here on. Without a filter no file is opened.
        for (int32_t i = 0; i < int32_t(Files.size()); ++i)
            if (CategoryFilter < 0 || ReadPatchCategory(Folder + Files[size_t(i)]) == CategoryFilter)
                Items.push_back({titleOf(Files[size_t(i)]), i});
    }
    // The shown patch is an entry only when its full path names a listed file; otherwise no
    // entry shows as loaded.
    LoadedFolder.clear();
    // Both sides went through sameFolder, so a plain string comparison is enough.
    if (!Folder.empty() && sameFolder(os::folderOf(shownPatch)) == Folder) {
        const std::string name = shownPatch.substr(os::folderOf(shownPatch).size());
        const auto it = std::find(Files.begin(), Files.end(), name);
        if (it != Files.end()) {
            Index = int32_t(it - Files.begin());
            LoadedFolder = Folder;
        }
    }
    ListEntries();
    return Listed();
}

// Folder i is stored as -1 - i, so folder 0 is -1 and folder 2 is -3, and the sign alone tells the
// kinds apart.
void XPatchBrowser::ListEntries() {
    Entries.clear();
    auto folders = [&] {
        if (BrowseDirs == 0) return;
        for (int32_t i = 0; i < int32_t(Folders.size()); ++i)
            Entries.push_back({"[ " + Folders[size_t(i)] + " ]", -1 - i});
    };
    auto patches = [&] {
        for (const Item& it : Items) Entries.push_back({it.Title, it.File});
    };
    if (BrowseDirs == 1) {
        folders();
        patches();
    } else {
        patches();
        folders();
    }
}

void XPatchBrowser::ShowLoadedPage() {
    if (Folder != LoadedFolder) return;
    const auto it = std::find_if(Entries.begin(), Entries.end(),
                                 [&](const Entry& e) { return !e.IsFolder() && e.Index == Index; });
    // The category filter can leave the loaded patch out of the entries.
    if (it == Entries.end()) {
        FirstIndex = 0;
        return;
    }
    // Whole page steps keep the current paging: from 0, entry 500 is reached over 214 at 428. From
    // 286, entry 50 leads over 72 to -142, which the clamp makes 0.
    const int32_t k = int32_t(it - Entries.begin());
    while (FirstIndex > k) FirstIndex -= kPageSize;
    FirstIndex = std::max(FirstIndex, 0);
    while (FirstIndex + kPageSize <= k) FirstIndex += kPageSize;
}

void XPatchBrowser::PriorPage() {
    const int32_t n = int32_t(Entries.size());
    if (n == 0) return;
    const int32_t was = FirstIndex;
    FirstIndex -= kPageSize;
    // With 500 entries, going back from 0 shows the last full page at 286, then 72, then 0. A list
    // shorter than a page would go negative, hence the clamp after it.
    if (FirstIndex < 0) FirstIndex = was == 0 ? n - kPageSize : 0;
    FirstIndex = std::max(FirstIndex, 0);
}

void XPatchBrowser::NextPage() {
    const int32_t n = int32_t(Entries.size());
    if (n == 0) return;
    FirstIndex += kPageSize;
    // With 500 entries the pages start at 0, 214 and 428, then 0 again; LastPage starts at 286
    // instead to fill the page.
    if (FirstIndex >= n) FirstIndex = 0;
}

void XPatchBrowser::FirstPage() {
    if (!Entries.empty()) FirstIndex = 0;
}

void XPatchBrowser::LastPage() {
    FirstIndex = std::max(int32_t(Entries.size()) - kPageSize, 0);
}

int32_t XPatchBrowser::SelectedItem() const {
    for (int32_t i = 0; i < int32_t(Items.size()); ++i)
        if (Items[size_t(i)].File == Index) return i;
    return -1;
}

int32_t XPatchBrowser::PriorItem(int32_t item) const {
    const int32_t n = int32_t(Items.size());
    if (n == 0) return -1;
    return item - 1 < 0 ? n - 1 : item - 1;
}

int32_t XPatchBrowser::NextItem(int32_t item) const {
    const int32_t n = int32_t(Items.size());
    if (n == 0) return -1;
    return item + 1 >= n ? 0 : item + 1;
}

int32_t XPatchBrowser::StepItem(int32_t item, bool forward, int32_t step) const {
    const int32_t n = int32_t(Items.size());
    if (n == 0) return -1;
    if (!forward) {
        int32_t i = item - step;
        // With 100 items and a step of 27, going back from 10 lands on 73, and forward from 90 on
        // 0.
        if (i < 0) i = std::max(n - step, 0);
        return i;
    }
    const int32_t i = item + step;
    return i >= n ? 0 : i;
}

std::string XPatchBrowser::FilePath(int32_t file) const {
    return file >= 0 && file < int32_t(Files.size()) ? Folder + Files[size_t(file)] : Folder + "?";
}

std::string XPatchBrowser::FolderPath(int32_t folder) const {
    if (folder < 0 || folder >= int32_t(Folders.size())) return Folder;
    // Resolving the path turns the ".." entry into the real parent folder.
    return sameFolder(Folder + Folders[size_t(folder)]);
}

std::string XPatchBrowser::ParentPath() const {
    // An empty Folder must stay empty, or ".." would resolve against the working directory.
    return Folder.empty() ? Folder : sameFolder(Folder + "..");
}

std::string XPatchBrowser::ProgramPath(int32_t program) const {
    if (program < 0 || program >= int32_t(Files.size())) return {};
    const std::string path = Folder + Files[size_t(program)];
    // The file may have gone since Fill listed it, so it is looked up again. The number counts in
    // Files, whatever the category filter hides.
    return os::fileExists(path) ? path : std::string();
}

bool XPatchBrowser::IsLoadedEntry(const Entry& e) const {
    // Index alone would also match the file at the same position of another folder.
    return !e.IsFolder() && e.Index == Index && Folder == LoadedFolder;
}

} // namespace mv
