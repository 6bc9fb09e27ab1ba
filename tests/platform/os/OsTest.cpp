#include <gtest/gtest.h>

#if defined(_WIN32)
#include <windows.h>

#include "platform/os/WinText.h"
#endif

#include <atomic>
#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <string>
#include <vector>

#include "platform/os/AsciiText.h"
#include "platform/os/Cpu.h"
#include "platform/os/Event.h"
#include "platform/os/Files.h"
#include "platform/os/IniDocument.h"
#include "platform/os/KeyValueStore.h"
#include "platform/os/Paths.h"
#include "platform/os/Thread.h"
#include "platform/os/Time.h"
#include "tests/support/ScratchStore.h"
#include "tests/support/TempDir.h"
#include "tests/support/TestEnvironment.h"

namespace os {
namespace {

using mvtest::TempDir;

TEST(Thread, RunsWithOptionsAndJoins) {
    std::atomic<int> ran{0};
    char* stackProbe = nullptr;
    Thread t;
    ThreadOptions options;
    options.stackSize = 64 * 1024;
    options.affinityMask = 1;
    ASSERT_TRUE(t.start(
        [&] {
            char local[1024] = {}; // the small stack must still hold ordinary frames
            stackProbe = local;
            ran = 1;
        },
        options));
    EXPECT_TRUE(t.joinable());
    EXPECT_FALSE(t.start([] {})); // one body at a time
    t.join();
    EXPECT_FALSE(t.joinable());
    EXPECT_EQ(ran.load(), 1);
    EXPECT_NE(stackProbe, nullptr);
    // A lowered priority needs no rights.
    EXPECT_TRUE(setCurrentThreadPriority(0));
}

TEST(Event, AutoAndManualReset) {
    Event autoEvent(false);
    EXPECT_FALSE(autoEvent.wait(0));
    autoEvent.set();
    EXPECT_TRUE(autoEvent.wait(0));
    EXPECT_FALSE(autoEvent.wait(1)); // taken by the first wait

    Event manual(true, true);
    EXPECT_TRUE(manual.wait(0));
    EXPECT_TRUE(manual.wait(0)); // stays signalled
    manual.reset();
    EXPECT_FALSE(manual.wait(0));

    Event cross(false);
    Thread t;
    ASSERT_TRUE(t.start([&] {
        sleepMs(5);
        cross.set();
    }));
    EXPECT_TRUE(cross.wait(5000));
    t.join();
}

// The counter counts nanoseconds on every system: the engine mixes its values with nanosecond
// spans (deadlines, timeouts).
TEST(Time, CounterCountsNanoseconds) {
    EXPECT_EQ(counterFrequency(), 1'000'000'000);
    const auto t0 = std::chrono::steady_clock::now();
    const int64_t a = counterNow();
    sleepMs(20);
    const int64_t b = counterNow();
    const double clockNs = double(
        std::chrono::duration_cast<std::chrono::nanoseconds>(std::chrono::steady_clock::now() - t0).count());
    EXPECT_GE(b - a, 19'000'000);
    EXPECT_NEAR(double(b - a), clockNs, 0.1 * clockNs + 2e6);
    yieldThread();
}

TEST(Cpu, FeaturesAndMxcsr) {
    EXPECT_TRUE(cpuHasSse3()); // every machine we build for has it
    uint32_t before = getMxcsr();
    {
        MxcsrGuard guard(0x9FC0); // flush-to-zero, denormals-are-zero, all masked
        EXPECT_EQ(getMxcsr() & 0xFFC0, 0x9FC0u);
    }
    EXPECT_EQ(getMxcsr(), before);
}

TEST(Paths, FoldersFollowEnvironment) {
    const char* variable = mvtest::UserDataVariable();
    const char* saved = std::getenv(variable);
    std::string keep = saved ? saved : "";
#if defined(_WIN32)
    mvtest::SetEnv(variable, "C:\\Users\\Test\\AppData\\Local");
    EXPECT_EQ(userDataDir(), "C:\\Users\\Test\\AppData\\Local");
    EXPECT_EQ(toNativePath("@S\\sub/a.wav"), "@S\\sub\\a.wav");
#else
    mvtest::SetEnv(variable, "/tmp/xdg-data");
    EXPECT_EQ(userDataDir(), "/tmp/xdg-data");
    mvtest::SetEnv(variable, "relative/ignored"); // only absolute values count
    EXPECT_NE(userDataDir(), "relative/ignored");
    EXPECT_EQ(toNativePath("@S\\sub\\a.wav"), "@S/sub/a.wav");
#endif
    if (saved)
        mvtest::SetEnv(variable, keep);
    else
        mvtest::UnsetEnv(variable);
    std::string self = modulePath(reinterpret_cast<const void*>(&counterNow));
    EXPECT_FALSE(self.empty());
    EXPECT_TRUE(fileExists(self)) << self;
}

TEST(Paths, FolderOfStoredAndNativePaths) {
    const struct {
        const char* path;
        const char* folder;
    } cases[] = {
        {"/home/u/patch.zq", "/home/u/"},
        {"C:\\Patches\\a.zq", "C:\\Patches\\"},
        {"Sub/Dir\\a.zq", "Sub/Dir\\"}, // the last separator of either kind
        {"C:a.zq", "C:"},               // a drive letter without a folder
        {"/tmp/a:b", "/tmp/"},          // a colon inside a native name is no drive
        {"a.zq", ""},
        {"", ""},
        {"/", "/"},
    };
    for (const auto& c : cases) EXPECT_EQ(folderOf(c.path), c.folder) << c.path;
}

TEST(AsciiText, TrimCaseAndCompare) {
    EXPECT_EQ(trimmed(" \t\r\n ab c \x01"), "ab c");
    EXPECT_EQ(trimmed("   "), "");
    EXPECT_EQ(upperAscii("aZ9_\xE4"), "AZ9_\xE4"); // bytes outside ASCII stay as they are
    EXPECT_TRUE(equalsNoCase("Software\\Ostrobelkin", "SOFTWARE\\ostrobelkin"));
    EXPECT_FALSE(equalsNoCase("abc", "abd"));
    EXPECT_FALSE(equalsNoCase("abc", "abcd"));
    EXPECT_FALSE(equalsNoCase("\xC4", "\xE4"));
}

TEST(Files, AtomicWriteAndLookup) {
    TempDir dir;
    std::string f = dir.path("Data.TXT");
    ASSERT_TRUE(writeFileAtomic(f, "one"));
    ASSERT_TRUE(writeFileAtomic(f, "two"));
    std::string text;
    ASSERT_TRUE(readFile(f, text));
    EXPECT_EQ(text, "two");
    EXPECT_FALSE(readFile(f, text, 2)); // larger than allowed
    EXPECT_TRUE(appendFile(f, "+"));
    ASSERT_TRUE(readFile(f, text));
    EXPECT_EQ(text, "two+");
    EXPECT_EQ(findFileCaseInsensitive(dir.path(), "data.txt"), f);
    EXPECT_EQ(findFileCaseInsensitive(dir.path(), "other.txt"), "");
    EXPECT_EQ(listDir(dir.path()).size(), 1u);
    EXPECT_FALSE(readFile(dir.path("missing"), text));
    EXPECT_FALSE(readFile(dir.path(), text)); // a folder
    EXPECT_FALSE(writeFileAtomic(dir.path("no/such/folder/x"), "x"));
    EXPECT_TRUE(createDirs(dir.path("a/b/c")));
    EXPECT_TRUE(dirExists(dir.path("a/b/c")));
    EXPECT_TRUE(listDir(dir.path("nothing")).empty());
}

// Names beyond ASCII reach the file system as they are (UTF-8 here, UTF-16 on Windows), and
// text reaches the disk byte for byte: CR LF stays one CR LF.
TEST(Files, NonAsciiNamesAndExactBytes) {
    TempDir dir;
    // Built as UTF-8 text: a narrow std::filesystem::path would read it in the ANSI code page.
    const std::string folder = dir.path() + "/Grüße Ξ/Lieder";
    ASSERT_TRUE(createDirs(folder));
    const std::string file = folder + "/Naïve.zq";
    ASSERT_TRUE(writeFileAtomic(file, "[Main]\r\nName=Ünï\r\n"));
    ASSERT_TRUE(appendFile(file, "Tail=1\r\n"));
    std::string back;
    ASSERT_TRUE(readFile(file, back));
    EXPECT_EQ(back, "[Main]\r\nName=Ünï\r\nTail=1\r\n");
    EXPECT_TRUE(
        std::filesystem::exists(std::filesystem::path(dir.path()) / u8"Grüße Ξ" / u8"Lieder" / u8"Naïve.zq"));
    EXPECT_EQ(listDir(folder), std::vector<std::string>{"Naïve.zq"});
    const std::string found = findFileCaseInsensitive(folder, "NAïVE.ZQ");
    EXPECT_TRUE(found.size() > 8 && found.substr(found.size() - 9) == "Naïve.zq") << found;
    EXPECT_TRUE(fileExists(found));

    // A rename replaces an existing target, as a save relies on.
    const std::string other = folder + "/Ölm.zq";
    ASSERT_TRUE(writeFileAtomic(other, "new"));
    ASSERT_TRUE(renameFile(other, file));
    ASSERT_TRUE(readFile(file, back));
    EXPECT_EQ(back, "new");
    EXPECT_FALSE(fileExists(other));
    EXPECT_TRUE(deleteFile(file));
    EXPECT_TRUE(listDir(folder).empty());
}

TEST(IniDocument, KeepsWhatItDoesNotUnderstand) {
    IniDocument doc;
    doc.parse("; header comment\n[A]\nk=1\n\n[B]\n# other\nbad line\nx = y \n");
    EXPECT_EQ(*doc.find("a", "K"), "1");
    EXPECT_EQ(*doc.find("B", "x"), "y");
    doc.set("A", "new", "2");
    doc.set("C", "z", "3");
    EXPECT_EQ(doc.text(), "; header comment\r\n[A]\r\nk=1\r\nnew=2\r\n\r\n[B]\r\n# other\r\nbad "
                          "line\r\nx=y\r\n\r\n[C]\r\nz=3\r\n");
    IniDocument again;
    again.parse(doc.text());
    EXPECT_EQ(again.text(), doc.text()); // stable round trip
}

TEST(KeyValueStore, RegistryPaths) {
    EXPECT_EQ(KeyValueStore::sectionOf("\\Software\\Ostrobelkin\\Dolvane\\Audio"), "Dolvane\\Audio");
    EXPECT_EQ(KeyValueStore::sectionOf("Software\\ostrobelkin\\X\\"), "X");
    EXPECT_EQ(KeyValueStore::sectionOf("\\Software\\Other"), "Software\\Other");
    TempDir dir;
    mvtest::ScratchStore scratch(dir.path("cfg"));
    const std::string& path = scratch.location();
    {
        KeyValueStore store(path);
        store.writeInt("\\Software\\Ostrobelkin\\Dolvane", "Rate", 48000);
        store.writeString("\\Software\\Ostrobelkin\\Dolvane", "Driver", "JACK");
        store.writeString("\\Software\\Ostrobelkin\\Dolvane", "Project", "C:\\Lieder\\Grüße.dvp");
        ASSERT_TRUE(store.flush());
    }
    KeyValueStore store(path);
    EXPECT_EQ(store.readInt("\\Software\\Ostrobelkin\\Dolvane", "Rate").value_or(0), 48000);
    EXPECT_EQ(store.readString("\\Software\\Ostrobelkin\\Dolvane", "Rate").value_or(""), "48000");
    EXPECT_FALSE(store.readInt("\\Software\\Ostrobelkin\\Dolvane", "Driver").has_value());
    EXPECT_EQ(store.readString("\\Software\\Ostrobelkin\\Dolvane", "driver").value_or(""), "JACK");
    EXPECT_EQ(store.readString("\\Software\\Ostrobelkin\\Dolvane", "Project").value_or(""),
              "C:\\Lieder\\Grüße.dvp");
    EXPECT_TRUE(store.keyExists("\\Software\\Ostrobelkin\\Dolvane"));
    EXPECT_FALSE(store.keyExists("\\Software\\Ostrobelkin\\Mervalunda"));
    EXPECT_TRUE(store.deleteValue("\\Software\\Ostrobelkin\\Dolvane", "Rate"));
    EXPECT_FALSE(store.valueExists("\\Software\\Ostrobelkin\\Dolvane", "Rate"));
    EXPECT_FALSE(store.deleteValue("\\Software\\Ostrobelkin\\Dolvane", "Rate"));
}

#if defined(_WIN32)
// On Windows the store is the registry itself: other programs see the values where the key
// paths say, with the registry's own types.
TEST(KeyValueStore, IsTheUserRegistryOnWindows) {
    EXPECT_EQ(KeyValueStore::defaultPath(), "Software\\Ostrobelkin");
    mvtest::ScratchStore scratch("");
    KeyValueStore store("HKEY_CURRENT_USER\\" + scratch.location());
    store.writeInt("\\Software\\Ostrobelkin\\Mervalunda\\Forms", "TEditorForm.Left", -12);
    store.writeString("\\Software\\Ostrobelkin\\Mervalunda\\Forms", "Name", "Ξ");
    ASSERT_TRUE(store.flush());

    const std::wstring key = win::widen(scratch.location() + "\\Mervalunda\\Forms");
    DWORD type = 0, dword = 0, size = sizeof(dword);
    ASSERT_EQ(
        RegGetValueW(HKEY_CURRENT_USER, key.c_str(), L"TEditorForm.Left", RRF_RT_ANY, &type, &dword, &size),
        ERROR_SUCCESS);
    EXPECT_EQ(type, DWORD(REG_DWORD));
    EXPECT_EQ(int32_t(dword), -12);
    wchar_t text[16] = {};
    size = sizeof(text);
    ASSERT_EQ(RegGetValueW(HKEY_CURRENT_USER, key.c_str(), L"Name", RRF_RT_REG_SZ, &type, text, &size),
              ERROR_SUCCESS);
    EXPECT_EQ(std::wstring(text), L"\u039E");

    EXPECT_TRUE(KeyValueStore::remove(scratch.location()));
    EXPECT_FALSE(store.keyExists("\\Software\\Ostrobelkin\\Mervalunda"));
}
#endif

} // namespace
} // namespace os
