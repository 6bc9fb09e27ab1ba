// The patch browser over a fixture tree in a temporary folder: 300 patches (some named ".ZQ" or
// ".Zq"), sub-folders, files that are no patches and a folder named like one; then the window's
// side on real patch files: the grid, Prior/Next, program changes and failed loads.
#include "engine/editor/form/EditorBrowser.h"
#include "engine/core/PartPatchFiles.h"
#include "gui/EditorSettings.h"
#include "gui/XButton.h"
#include "gui/XCombo.h"
#include "gui/XListBox.h"
#include "gui/XParamCombo.h"
#include "gui/XScrollBox.h"

#include "engine/patchfiles/PatchFiles.h"
#include "platform/ui/PopupMenu.h"

#include "tests/engine/editor/support/EditorTestKit.h"
#include "tests/support/TempDir.h"

#include "platform/os/Paths.h"

#include <gtest/gtest.h>

#include <cstdio>
#include <filesystem>
#include <string>
#include <vector>

namespace {

using namespace mv;

std::string patchName(int i) {
    char name[16];
    std::snprintf(name, sizeof name, "p%03d", i);
    // Every seventh patch is spelt in capitals or mixed case: still a patch file.
    return std::string(name) + (i % 7 == 3 ? ".ZQ" : i % 7 == 5 ? ".Zq" : ".zq");
}

// Patch i carries category i % 5 as the third key; odd patches end their lines in LF alone.
struct Fixture {
    Fixture() {
        for (int i = 0; i < 300; ++i) {
            const char* eol = i % 2 ? "\n" : "\r\n";
            dir.write(patchName(i), std::string("[Engine]") + eol + "Version=1" + eol +
                                        "Category=" + std::to_string(i % 5) + eol + "Volume=1" + eol);
        }
        dir.write("sub1/a.zq", "[Engine]\r\n");
        dir.write("sub2/b.zq", "[Engine]\r\n");
        std::filesystem::create_directories(dir.path("dir.zq"));
        dir.write("readme.txt", "not a patch");
        dir.write("x.zqx", "not a patch");
        folder = dir.path() + "/";
    }
    mvtest::TempDir dir;
    std::string folder;
};

TEST(EditorBrowser, ListsPatchFilesInAnyCaseAndFoldersByBrowseDirs) {
    Fixture fx;
    const struct {
        int32_t browseDirs;
        int32_t firstPatchEntry; // where p000 stands
        int32_t folderAt;        // where "[ .. ]" stands, -1: no folder entries
    } cases[] = {{0, 0, -1}, {1, 4, 0}, {2, 0, 300}};
    for (const auto& c : cases) {
        XPatchBrowser b;
        b.BrowseDirs = c.browseDirs;
        ASSERT_TRUE(b.Fill(fx.folder, ""));
        SCOPED_TRACE("BrowseDirs " + std::to_string(c.browseDirs));
        ASSERT_EQ(b.Files.size(), 300u)
            << "'.ZQ' and '.Zq' count, 'x.zqx', 'readme.txt' and the folder 'dir.zq' do not";
        EXPECT_EQ(b.Files[3], "p003.ZQ");
        EXPECT_EQ(b.Folders, (std::vector<std::string>{"..", "dir.zq", "sub1", "sub2"}));
        EXPECT_EQ(b.Entries.size(), c.folderAt < 0 ? 300u : 304u);
        EXPECT_EQ(b.Entries[size_t(c.firstPatchEntry)].Text, "p000");
        EXPECT_EQ(b.Entries[size_t(c.firstPatchEntry)].Index, 0);
        if (c.folderAt >= 0) {
            EXPECT_EQ(b.Entries[size_t(c.folderAt)].Text, "[ .. ]");
            EXPECT_EQ(b.Entries[size_t(c.folderAt) + 2].Text, "[ sub1 ]");
            EXPECT_EQ(b.FolderPath(-1 - b.Entries[size_t(c.folderAt) + 2].Index), fx.dir.path("sub1") + "/");
        }
    }
}

TEST(EditorBrowser, PagesOf214WrapAroundBothWays) {
    Fixture fx;
    XPatchBrowser b;
    b.BrowseDirs = 0;
    ASSERT_TRUE(b.Fill(fx.folder, ""));
    const struct {
        void (XPatchBrowser::*step)();
        int32_t first;
    } steps[] = {
        {&XPatchBrowser::NextPage, 214}, {&XPatchBrowser::NextPage, 0},  {&XPatchBrowser::PriorPage, 86},
        {&XPatchBrowser::PriorPage, 0},  {&XPatchBrowser::LastPage, 86}, {&XPatchBrowser::FirstPage, 0},
        {&XPatchBrowser::PriorPage, 86}, {&XPatchBrowser::NextPage, 0},
    };
    for (const auto& s : steps) {
        (b.*s.step)();
        EXPECT_EQ(b.FirstIndex, s.first);
    }
    // Items wrap: before the first is the last, after the last the first; a page column steps 27.
    EXPECT_EQ(b.PriorItem(0), 299);
    EXPECT_EQ(b.NextItem(299), 0);
    EXPECT_EQ(b.StepItem(10, false, 27), 273);
    EXPECT_EQ(b.StepItem(290, true, 27), 0);
    EXPECT_EQ(b.StepItem(5, true, 27), 32);
}

TEST(EditorBrowser, CategoriesEndAtCrOrLfWithinTheFirst512Bytes) {
    mvtest::TempDir dir;
    const std::string pad(520, 'x');
    const struct {
        std::string text;
        int32_t category;
    } cases[] = {
        {"[Engine]\r\nCategory=12\r\nVolume=1\r\n", 12},
        {"[Engine]\nCategory=7\nVolume=1\n", 7},
        {"Category=3", 3},
        {"Category= 4 \r\n", 4},
        {"Category=abc\r\n", 0},
        {"Volume=1\r\n", 0},
        {pad + "\r\nCategory=9\r\n", 0}, // past the first 512 bytes
    };
    for (size_t i = 0; i < std::size(cases); ++i) {
        const std::string file = dir.write(std::to_string(i) + ".zq", cases[i].text);
        EXPECT_EQ(ReadPatchCategory(file), cases[i].category) << i;
    }
    EXPECT_EQ(ReadPatchCategory(dir.path("missing.zq")), 0);

    Fixture fx;
    XPatchBrowser b;
    b.BrowseDirs = 0;
    b.CategoryFilter = 3;
    ASSERT_TRUE(b.Fill(fx.folder, ""));
    ASSERT_EQ(b.Items.size(), 60u) << "CR LF and LF files alike";
    for (const XPatchBrowser::Item& it : b.Items) EXPECT_EQ(it.File % 5, 3) << it.Title;
    EXPECT_EQ(b.Entries.size(), 60u);
}

TEST(EditorBrowser, TheLoadedEntryIsMatchedByItsFullPath) {
    Fixture fx;
    mvtest::TempDir other;
    other.write("p251.zq", "[Engine]\r\n");
    XPatchBrowser b;
    b.BrowseDirs = 1;
    ASSERT_TRUE(b.Fill(fx.folder, fx.folder + "p251.zq"));
    EXPECT_EQ(b.Index, 251);
    b.ShowLoadedPage();
    EXPECT_EQ(b.FirstIndex, 214) << "entry 255 (four folders first) is on the second page";
    EXPECT_TRUE(b.IsLoadedEntry(b.Entries[255]));
    EXPECT_EQ(b.SelectedItem(), 251);

    // The same name in another folder is not this folder's entry; the listing stays where it was.
    ASSERT_TRUE(b.Fill(fx.folder, other.path("p251.zq")));
    EXPECT_FALSE(b.IsLoadedEntry(b.Entries[255]));
    for (const auto& e : b.Entries) EXPECT_FALSE(b.IsLoadedEntry(e)) << e.Text;
    b.ShowLoadedPage();
    EXPECT_EQ(b.FirstIndex, 214);

    // No folder given, or one that does not exist: the shown patch's folder.
    ASSERT_TRUE(b.Fill(fx.dir.path("nothing-here"), fx.folder + "p001.zq"));
    EXPECT_EQ(b.Folder, fx.folder);
    EXPECT_EQ(b.Index, 1);
    EXPECT_FALSE(b.Fill("", ""));
    EXPECT_TRUE(b.Entries.empty());
}

TEST(EditorBrowser, ProgramChangesNameListedFilesOnly) {
    Fixture fx;
    XPatchBrowser b;
    ASSERT_TRUE(b.Fill(fx.folder, ""));
    EXPECT_EQ(b.ProgramPath(0), fx.folder + "p000.zq");
    EXPECT_EQ(b.ProgramPath(299), fx.folder + patchName(299));
    EXPECT_EQ(b.ProgramPath(300), "");
    EXPECT_EQ(b.ProgramPath(-1), "");
    std::filesystem::remove(fx.folder + patchName(10));
    EXPECT_EQ(b.ProgramPath(10), "") << "a file removed since the listing";
}

// ---- The window ---------------------------------------------------------------------------------

// Real patch files r0..r4 whose Volume tells them apart, and a file that is no patch.
struct WindowFixture {
    explicit WindowFixture(const std::string& keys = "BrowseDirs=1\r\n") : env(edtest::kMultiEngine, keys) {
        XPatch& p = *env.form->CurrentPatch();
        const float before = p.Volume;
        for (int i = 0; i < 5; ++i) {
            p.Volume = 0.1f * float(i + 1);
            const std::string name = std::string(1, char('0' + i)) + ".zq";
            SavePatchFile(p, dir.path("r" + name), true, PatchFileContext(env.synth()));
        }
        p.Volume = before;
        dir.write("r5.zq", "\x01\x02 no patch at all");
        env.form->Commands.Ui.ShowError = [this](const std::string& t) { errors.push_back(t); };
        env.form->Commands.Ui.AskYesNoCancel = [](const std::string&) { return -1; };
        folder = dir.path() + "/";
        env.form->FillBrowser(folder, false);
    }
    XPatch& patch() { return *env.form->CurrentPatch(); }
    std::string name() { return std::string(patch().PatchFileName.View()); }
    mvtest::TempDir dir;
    edtest::EditorEnv env;
    std::vector<std::string> errors;
    std::string folder;
};

TEST(EditorBrowserWindow, TheGridListsFoldersAndPatchesAndAClickLoads) {
    WindowFixture w;
    TEditorForm& f = *w.env.form;
    ASSERT_TRUE(f.BrowserListed);
    ASSERT_NE(f.PatchSelector, nullptr);
    EXPECT_EQ(f.PatchSelector->ItemCount(), 6);
    f.RefreshBrowserPage(true);
    w.env.pump();
    EXPECT_TRUE(f.BrowserShown());
    XButton* first = f.BrowserButtons[0][0];
    ASSERT_NE(first, nullptr);
    EXPECT_EQ(first->Caption, "[ .. ]");
    XButton* r2 = f.BrowserButtons[3][0]; // "..", then r0, r1, r2
    EXPECT_EQ(r2->Caption, "r2");
    EXPECT_FALSE(f.BrowserButtons[7][0]->visible()) << "entries end after r5";
    r2->Click();
    w.env.advance(150);
    EXPECT_FLOAT_EQ(w.patch().Volume, 0.3f);
    EXPECT_EQ(w.name(), w.folder + "r2.zq");
    EXPECT_FALSE(f.CurrentPart()->Modified);
    EXPECT_EQ(f.Browser.Index, 2);
    EXPECT_TRUE(f.BrowserButtons[3][0]->Down);
    EXPECT_EQ(f.SelectedBrowserButton, f.BrowserButtons[3][0]);

    // A failed load keeps patch, name, flags and the browser's place, and names the file.
    f.BrowserButtons[6][0]->Click(); // r5: no patch
    w.env.advance(150);
    EXPECT_FLOAT_EQ(w.patch().Volume, 0.3f);
    EXPECT_EQ(w.name(), w.folder + "r2.zq");
    EXPECT_EQ(f.Browser.Index, 2);
    ASSERT_EQ(w.errors.size(), 1u);
    EXPECT_NE(w.errors[0].find("r5.zq"), std::string::npos) << w.errors[0];

    // A modified part whose save question is cancelled loads nothing.
    f.CurrentPart()->Modified = true;
    f.BrowserButtons[1][0]->Click();
    w.env.advance(150);
    EXPECT_FLOAT_EQ(w.patch().Volume, 0.3f);
    f.CurrentPart()->Modified = false;

    // A folder entry lists that folder.
    first->Click();
    w.env.advance(150);
    EXPECT_EQ(f.Browser.Folder, os::folderOf(w.dir.path()));
}

TEST(EditorBrowserWindow, PriorAndNextLoadTheNeighboursAndWrap) {
    WindowFixture w;
    TEditorForm& f = *w.env.form;
    const struct {
        bool next;
        const char* file;
        float volume; // 0: the load fails
    } steps[] = {
        {true, "r0.zq", 0.1f},  // nothing loaded from the list yet: the first
        {false, "r0.zq", 0.0f}, // before r0 is r5, which fails: r0 stays
        {true, "r1.zq", 0.2f},  {true, "r2.zq", 0.3f}, {false, "r1.zq", 0.2f},
    };
    f.Browser.Index = -1;
    for (const auto& s : steps) {
        if (s.next)
            f.NextPatch();
        else
            f.PriorPatch();
        EXPECT_EQ(w.name(), w.folder + s.file);
        if (s.volume != 0.0f) {
            EXPECT_FLOAT_EQ(w.patch().Volume, s.volume) << s.file;
        }
    }
    f.Browser.Index = 4;
    f.NextPatch(); // r5 fails
    f.Browser.Index = 5;
    f.NextPatch(); // after the last: the first
    EXPECT_EQ(w.name(), w.folder + "r0.zq");
}

TEST(EditorBrowserWindow, ProgramChangesLoadListedFilesIntoTheirPart) {
    WindowFixture w;
    TEditorForm& f = *w.env.form;
    XMulti& part1 = *w.env.synth().Parts[0];
    XMulti& part2 = *w.env.synth().Parts[1];
    auto programChange = [&](XMulti& part, int32_t program) {
        TGuiEvent e;
        e.Kind = TGuiEventKind::ProgramChange;
        e.Value = program;
        e.Sender = &part;
        f.DispatchGuiEvent(e);
    };
    programChange(part1, 3);
    EXPECT_FLOAT_EQ(part1.Patch->Volume, 0.4f);
    EXPECT_EQ(std::string(part1.Patch->PatchFileName.View()), w.folder + "r3.zq");
    EXPECT_EQ(f.Browser.Index, 3);
    EXPECT_EQ(f.PatchSelector->Value, 3);

    programChange(part2, 1); // another part: loaded, the browser stays with the shown one
    EXPECT_FLOAT_EQ(part2.Patch->Volume, 0.2f);
    EXPECT_EQ(f.Browser.Index, 3);

    // Ignored: a modified part, a number past the list, a negative one; a failed read keeps all.
    const struct {
        const char* what;
        bool modified;
        int32_t program;
    } ignored[] = {
        {"modified", true, 0}, {"past the list", false, 6}, {"negative", false, -1}, {"no patch", false, 5}};
    for (const auto& c : ignored) {
        part1.Modified = c.modified;
        programChange(part1, c.program);
        EXPECT_FLOAT_EQ(part1.Patch->Volume, 0.4f) << c.what;
        EXPECT_EQ(std::string(part1.Patch->PatchFileName.View()), w.folder + "r3.zq") << c.what;
        EXPECT_EQ(part1.Modified, c.modified) << c.what;
        EXPECT_EQ(f.Browser.Index, 3) << c.what;
    }
}

} // namespace

// ---- The category menu and the page buttons' right click ---------------------------------------

namespace {

// The 300-patch fixture listed in a window, without folder entries.
struct CategoryWindow {
    CategoryWindow() : env({}, "BrowseDirs=0\r\n") {
        env.form->FillBrowser(fx.folder, false);
        env.pump();
    }
    TEditorForm& form() { return *env.form; }
    // A button of the browser page by its caption (Load, Prior, Next).
    XButton* pageButton(const std::string& caption) {
        for (ui::Control* c : form().PageContainers[BrowserPage]->children())
            if (auto* b = dynamic_cast<XButton*>(c); b && b->Caption == caption) return b;
        return nullptr;
    }
    void click(ui::Control& c, ui::MouseButton button, ui::Point at = {4, 4}) {
        env.backend->click(*env.form, c.toForm(at), button);
        env.pump();
        env.advance(600); // a button acts after its flash; the next press is no double click
    }
    // Within the open menu: the checked captions, then a click on the item `choose` ("": Escape).
    void inMenu(std::vector<std::string>& checked, const std::string& choose) {
        env.backend->script([this, &checked, choose] {
            ui::MenuWindow* w = form().CategoryPopup.window();
            ASSERT_NE(w, nullptr);
            const auto& items = form().CategoryPopup.items.items();
            int at = -1;
            for (size_t i = 0; i < items.size(); ++i) {
                if (items[i]->checked) checked.push_back(items[i]->caption);
                if (items[i]->caption == choose) at = int(i);
            }
            if (choose.empty()) {
                env.backend->typeKey(ui::vk::Escape);
                return;
            }
            ASSERT_GE(at, 0) << choose;
            const ui::Rect r = w->itemRect(at);
            env.backend->click(*w, {r.left + 5, r.top + 3});
        });
    }
    std::vector<std::string> shownCaptions() {
        std::vector<std::string> out;
        for (int c = 0; c < 8; ++c)
            for (int r = 0; r < (c == 7 ? 25 : 27); ++r)
                if (XButton* b = form().BrowserButtons[size_t(r)][size_t(c)]; b && b->visible())
                    out.push_back(b->Caption);
        return out;
    }
    Fixture fx;
    edtest::EditorEnv env;
};

} // namespace

TEST(EditorBrowserWindow, TheCategoryMenuFiltersTheListingFromThePageTheEntriesAndTheSelector) {
    CategoryWindow w;
    TEditorForm& f = w.form();
    ASSERT_NE(f.BrowserCommandButton, nullptr);
    ASSERT_NE(f.PatchSelector, nullptr);
    EXPECT_TRUE(f.PatchSelector->Combo->visible()) << "a listed folder shows the selector";
    w.click(*f.BrowserCommandButton, ui::MouseButton::Left);
    ASSERT_TRUE(f.BrowserShown());
    ASSERT_EQ(f.PatchSelector->ItemCount(), 300);

    // The right button on the page's free area, between the first two columns: "Strings" (3).
    XButton* cell = f.BrowserButtons[0][0];
    std::vector<std::string> checked;
    w.inMenu(checked, "Strings");
    w.click(*f.PageContainers[BrowserPage], ui::MouseButton::Right, {cell->left() + cell->width() + 2, 10});
    EXPECT_EQ(w.env.backend->scriptLeft(), 0u) << "the menu opened";
    EXPECT_EQ(checked, std::vector<std::string>{"Off"});
    EXPECT_EQ(f.Browser.CategoryFilter, 3);
    std::vector<std::string> shown = w.shownCaptions();
    ASSERT_EQ(shown.size(), 60u);
    for (size_t i = 0; i < shown.size(); ++i) {
        char want[8];
        std::snprintf(want, sizeof want, "p%03d", int(5 * i + 3));
        EXPECT_EQ(shown[i], want);
    }
    EXPECT_EQ(f.PatchSelector->ItemCount(), 60);

    // An entry's right button opens the menu too and loads nothing; Escape keeps the filter.
    const std::string before(f.CurrentPatch()->PatchFileName.View());
    checked.clear();
    w.inMenu(checked, "");
    w.click(*f.BrowserButtons[2][0], ui::MouseButton::Right);
    EXPECT_EQ(w.env.backend->scriptLeft(), 0u);
    EXPECT_EQ(checked, std::vector<std::string>{"Strings"});
    EXPECT_EQ(f.Browser.CategoryFilter, 3);
    EXPECT_EQ(std::string(f.CurrentPatch()->PatchFileName.View()), before);

    // The patch selector's right button: "Off" lists every patch again, from the first page.
    checked.clear();
    w.inMenu(checked, "Off");
    w.click(*f.PatchSelector->Combo, ui::MouseButton::Right);
    EXPECT_EQ(w.env.backend->scriptLeft(), 0u);
    EXPECT_EQ(f.Browser.CategoryFilter, -1);
    EXPECT_EQ(f.PatchSelector->ItemCount(), 300);
    shown = w.shownCaptions();
    ASSERT_EQ(shown.size(), 214u);
    EXPECT_EQ(shown.front(), "p000");
    EXPECT_EQ(std::string(f.CurrentPatch()->PatchFileName.View()), before) << "the selector loaded nothing";
    EXPECT_TRUE(w.env.exceptions.empty());
}

TEST(EditorBrowserWindow, RightClickedPriorAndNextGoToTheFirstAndLastPage) {
    CategoryWindow w;
    TEditorForm& f = w.form();
    w.click(*f.BrowserCommandButton, ui::MouseButton::Left);
    XButton* prior = w.pageButton("Prior");
    XButton* next = w.pageButton("Next");
    ASSERT_NE(prior, nullptr);
    ASSERT_NE(next, nullptr);
    const struct {
        XButton* button;
        ui::MouseButton mouse;
        int32_t first;
        const char* firstCaption;
    } steps[] = {
        {next, ui::MouseButton::Right, 86, "p086"}, // the last page
        {prior, ui::MouseButton::Right, 0, "p000"}, // the first
        {next, ui::MouseButton::Left, 214, "p214"}, {prior, ui::MouseButton::Left, 0, "p000"},
        {prior, ui::MouseButton::Left, 86, "p086"}, // before the first page: the last
    };
    for (const auto& s : steps) {
        w.click(*s.button, s.mouse);
        EXPECT_EQ(f.Browser.FirstIndex, s.first) << s.button->Caption;
        EXPECT_EQ(f.BrowserButtons[0][0]->Caption, s.firstCaption);
    }
    // No menu opened on the way (an offscreen menu without a script would have failed).
    EXPECT_TRUE(w.env.exceptions.empty());
    EXPECT_EQ(f.Browser.CategoryFilter, -1);
}

TEST(EditorBrowserWindow, ThePatchSelectorShowsWithAListingAndItsPickLoads) {
    WindowFixture w;
    TEditorForm& f = *w.env.form;
    ASSERT_NE(f.PatchSelector, nullptr);
    XCombo& combo = *f.PatchSelector->Combo;
    EXPECT_TRUE(combo.visible());
    // Patch/FX shows it: a pick in its drop-down list loads that patch.
    ASSERT_EQ(w.env.shownContainer(), PatchPage);
    w.env.backend->click(*w.env.form, combo.toForm({5, 5}));
    w.env.pump();
    ASSERT_TRUE(combo.ListBox);
    XListBox& list = *combo.ListBox;
    ASSERT_TRUE(list.visible());
    w.env.backend->click(*w.env.form, list.toForm({10, 1 + ScaleMetric(14) * 3 + 3}));
    w.env.pump();
    EXPECT_FLOAT_EQ(w.patch().Volume, 0.4f);
    EXPECT_EQ(w.name(), w.folder + "r3.zq");
    EXPECT_EQ(f.Browser.Index, 3);

    // A folder without patches hides it, and program changes then load nothing.
    mvtest::TempDir empty;
    f.FillBrowser(empty.path(), false);
    EXPECT_FALSE(combo.visible());
    TGuiEvent e;
    e.Kind = TGuiEventKind::ProgramChange;
    e.Value = 1;
    e.Sender = w.env.synth().Parts[0];
    f.DispatchGuiEvent(e);
    EXPECT_FLOAT_EQ(w.patch().Volume, 0.4f);
}
