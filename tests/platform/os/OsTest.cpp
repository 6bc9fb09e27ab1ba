#include <gtest/gtest.h>

#include <atomic>
#include <cstdlib>

#include "platform/os/AsciiText.h"
#include "platform/os/Cpu.h"
#include "platform/os/Event.h"
#include "platform/os/Files.h"
#include "platform/os/IniDocument.h"
#include "platform/os/KeyValueStore.h"
#include "platform/os/Paths.h"
#include "platform/os/Thread.h"
#include "platform/os/Time.h"
#include "tests/support/TempDir.h"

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

TEST(Time, CounterAdvances) {
    EXPECT_GT(counterFrequency(), 1000);
    int64_t a = counterNow();
    sleepMs(2);
    int64_t b = counterNow();
    EXPECT_GE(b - a, counterFrequency() / 1000); // at least one millisecond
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
    const char* saved = std::getenv("XDG_DATA_HOME");
    std::string keep = saved ? saved : "";
    setenv("XDG_DATA_HOME", "/tmp/xdg-data", 1);
    EXPECT_EQ(userDataDir(), "/tmp/xdg-data");
    setenv("XDG_DATA_HOME", "relative/ignored", 1); // only absolute values count
    EXPECT_NE(userDataDir(), "relative/ignored");
    if (saved)
        setenv("XDG_DATA_HOME", keep.c_str(), 1);
    else
        unsetenv("XDG_DATA_HOME");
    EXPECT_EQ(toNativePath("@S\\sub\\a.wav"), "@S/sub/a.wav");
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
    std::string path = dir.path("cfg/Registry.ini");
    {
        KeyValueStore store(path);
        store.writeInt("\\Software\\Ostrobelkin\\Dolvane", "Rate", 48000);
        store.writeString("\\Software\\Ostrobelkin\\Dolvane", "Driver", "JACK");
        ASSERT_TRUE(store.flush());
    }
    KeyValueStore store(path);
    EXPECT_EQ(store.readInt("\\Software\\Ostrobelkin\\Dolvane", "Rate").value_or(0), 48000);
    EXPECT_FALSE(store.readInt("\\Software\\Ostrobelkin\\Dolvane", "Driver").has_value());
    EXPECT_EQ(store.readString("\\Software\\Ostrobelkin\\Dolvane", "driver").value_or(""), "JACK");
    EXPECT_TRUE(store.deleteValue("\\Software\\Ostrobelkin\\Dolvane", "Rate"));
    EXPECT_FALSE(store.valueExists("\\Software\\Ostrobelkin\\Dolvane", "Rate"));
}

} // namespace
} // namespace os
