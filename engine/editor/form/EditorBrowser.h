#pragma once
// The patch browser without a window: the patch files of one folder (optionally only those of one
// category), its sub-folders, the entries the browser page shows 214 at a time, and which entry
// the shown patch is. The window mirrors it into the patch selector and the page's buttons
// (TEditorFormBrowser.cpp); the loads themselves are the patch commands.
//
// A patch file is any plain file whose name ends in ".zq" in any case. Its category is the
// number after the first "Category=" in its first 512 bytes, up to the line's end (CR or LF).
// The shown patch is the browser's entry only when its full path names a file of the listed
// folder: the same file name in another folder is not it.
#include <cstdint>
#include <string>
#include <vector>

namespace mv {

// The category of a patch file; 0 when the file cannot be read or carries none.
int32_t ReadPatchCategory(const std::string& path);

class XPatchBrowser {
public:
    static constexpr int32_t kPageSize = 214; // the browser page's buttons
    static constexpr int32_t kColumnSize = 27;

    // A selector item: a listed patch's title and its index in Files.
    struct Item {
        std::string Title;
        int32_t File = 0;
    };
    // A shown entry: a patch (Index: its place in Files) or a folder (Index: -1 - its place in
    // Folders; Text in brackets).
    struct Entry {
        std::string Text;
        int32_t Index = 0;
        bool IsFolder() const { return Index < 0; }
    };

    // The editor setting BrowseDirs: 0 no folders, 1 folders first, 2 folders after the patches.
    int32_t BrowseDirs = 1;
    int32_t CategoryFilter = -1; // -1: every category

    std::string Folder;               // the listed folder, with its final separator
    std::string LoadedFolder;         // the folder of the last load from the browser
    std::vector<std::string> Files;   // patch file names of Folder, sorted
    std::vector<std::string> Folders; // sub-folder names, ".." first when there is a parent
    std::vector<Item> Items;          // the selector's items: Files filtered by category
    std::vector<Entry> Entries;       // what the page shows
    int32_t Index = 0;                // the file last loaded from the browser
    int32_t FirstIndex = 0;           // the entry on the page's first button

    // Lists folder (when it names an existing folder, else the shown patch's folder). True when
    // the folder holds a patch file (the selector shows); Index follows the shown patch.
    bool Fill(const std::string& folder, const std::string& shownPatch);
    // Entries from Items and the folders, by BrowseDirs.
    void ListEntries();
    // The page that holds the loaded patch's entry becomes the first one shown (when the listed
    // folder is the loaded folder).
    void ShowLoadedPage();
    // The entry list's pages: the previous and next wrap around.
    void PriorPage();
    void NextPage();
    void FirstPage();
    void LastPage();
    // The item whose file is Index, or -1.
    int32_t SelectedItem() const;
    // The item before (wrapping to the last) or after (wrapping to the first) item; -1 without items.
    int32_t PriorItem(int32_t item) const;
    int32_t NextItem(int32_t item) const;
    // The arrow keys: step items back or forward (27: a page column).
    int32_t StepItem(int32_t item, bool forward, int32_t step) const;
    // The full names of a listed file and a listed folder.
    std::string FilePath(int32_t file) const;
    std::string FolderPath(int32_t folder) const;
    // Folder's parent listing ("..").
    std::string ParentPath() const;
    // The file a program change (bank * 128 + program) names, or "" when there is none.
    std::string ProgramPath(int32_t program) const;
    // Whether an entry is the loaded patch (its button shows down).
    bool IsLoadedEntry(const Entry& e) const;
    int32_t FolderCount() const { return BrowseDirs == 0 ? 0 : int32_t(Folders.size()); }
    bool Listed() const { return !Files.empty(); }
};

} // namespace mv
