// Slots of the start-up tables used before they were installed: noted from any thread, written
// once per slot.
#include "common/InstallNotes.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <string>
#include <thread>
#include <vector>

namespace {

// The callback below captures nothing, so it collects its lines here.
std::vector<std::string> lines;

// Returns the notes waiting to be written and uses them up: a second call right after gives an
// empty list. Tests call it first to drop what earlier ones left behind.
std::vector<std::string> written() {
    lines.clear();
    mv::WriteInstallNotes([](std::string_view line) { lines.emplace_back(line); });
    return lines;
}

// Stands for a table entry that is still null, with the same type as Something.
void (*const kNone)(int) = nullptr;
void Something(int) {}

TEST(InstallNotes, AnUninstalledEntryIsWrittenOnceWithTableAndEntry) {
    // Constant initialisation has the note ready before any code runs, and static storage keeps
    // its state between uses.
    static constinit mv::XInstallNote note{"Hooks", "Load"};
    written(); // whatever other tests left
    // A null entry is handed back as null; the helper notes the use but puts nothing in its place.
    EXPECT_EQ(mv::Installed(kNone, note), nullptr);
    EXPECT_EQ(mv::Installed(kNone, note), nullptr);
    EXPECT_EQ(written(), std::vector<std::string>{"Hooks.Load used before it was installed"});
    EXPECT_EQ(mv::Installed(kNone, note), nullptr);
    EXPECT_TRUE(written().empty()) << "once per process";
}

TEST(InstallNotes, NotesSetAsideComeBackAndTheUsesMeanwhileAreForgotten) {
    static constinit mv::XInstallNote before{"Aside", "Before"};
    static constinit mv::XInstallNote first{"Aside", "First"};
    static constinit mv::XInstallNote during{"Aside", "During"};
    written();
    mv::NoteUninstalled(before);
    mv::NoteUninstalled(first);
    // Takes the waiting notes off the list and hands them to the caller, who has to give them back
    // with RestoreInstallNotes.
    mv::XInstallNote* aside = mv::SetAsideInstallNotes();
    EXPECT_TRUE(written().empty()) << "set aside, not written";
    mv::NoteUninstalled(during);
    mv::NoteUninstalled(before); // noted already: nothing new
    // Brings back the two earlier notes and drops the one for during, which was made in between.
    mv::RestoreInstallNotes(aside);
    // Notes come out newest first: First was noted after Before.
    EXPECT_EQ(written(), (std::vector<std::string>{"Aside.First used before it was installed",
                                                   "Aside.Before used before it was installed"}));
    // A use after the restore is the first the log hears of.
    mv::NoteUninstalled(during);
    // Forgetting during also cleared its mark; otherwise this later use would have been taken for
    // a repeat and not written.
    EXPECT_EQ(written(), std::vector<std::string>{"Aside.During used before it was installed"});
}

TEST(InstallNotes, AnInstalledEntryIsPassedOnAndNotNoted) {
    static constinit mv::XInstallNote note{"Hooks", "Save"};
    written();
    EXPECT_EQ(mv::Installed(&Something, note), &Something);
    EXPECT_TRUE(written().empty());
    std::vector<std::string> missing;
    // Adds the table and entry name to the list only when the flag says the entry is absent.
    mv::ListIfMissing(true, note, missing);
    EXPECT_TRUE(missing.empty());
    mv::ListIfMissing(false, note, missing);
    EXPECT_EQ(missing, std::vector<std::string>{"Hooks.Save"});
}

// Many threads noting many slots at once: every slot is written exactly once.
TEST(InstallNotes, ConcurrentNotesLoseNoSlotAndRepeatNone) {
    constexpr int kSlots = 64;
    static constexpr const char* kNames[kSlots] = {
        "0",  "1",  "2",  "3",  "4",  "5",  "6",  "7",  "8",  "9",  "10", "11", "12", "13", "14", "15",
        "16", "17", "18", "19", "20", "21", "22", "23", "24", "25", "26", "27", "28", "29", "30", "31",
        "32", "33", "34", "35", "36", "37", "38", "39", "40", "41", "42", "43", "44", "45", "46", "47",
        "48", "49", "50", "51", "52", "53", "54", "55", "56", "57", "58", "59", "60", "61", "62", "63"};
    static constinit mv::XInstallNotes<kSlots> notes = mv::MakeInstallNotes("Many", kNames);
    written();
    std::vector<std::thread> threads;
    for (int t = 0; t < 8; ++t)
        threads.emplace_back([t] {
            // Eight threads with 100 rounds over 64 slots make 51200 calls for 64 lines. The
            // offset t * 7 starts the threads at different slots, 0 to 49, so they meet on the
            // same slot at varying moments.
            for (int round = 0; round < 100; ++round)
                for (int i = 0; i < kSlots; ++i) mv::NoteUninstalled(notes[size_t((i + t * 7) % kSlots)]);
        });
    // All threads must have finished before the notes are collected, or late ones would be
    // missing.
    for (auto& t : threads) t.join();
    std::vector<std::string> got = written();
    // The order depends on how the threads ran, so both lists are sorted before they are compared.
    std::sort(got.begin(), got.end());
    std::vector<std::string> want;
    for (const char* name : kNames)
        want.push_back(std::string("Many.") + name + " used before it was installed");
    std::sort(want.begin(), want.end());
    EXPECT_EQ(got, want);
}

} // namespace
