#include <gtest/gtest.h>

#if defined(_WIN32)
#include <windows.h>

#include "platform/os/WinText.h"
#endif

#include <atomic>
#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <future>
#include <memory>
#include <string>
#include <thread>
#include <utility>
#include <vector>

#include "platform/os/AsciiText.h"
#include "platform/os/Cpu.h"
#include "platform/os/Event.h"
#include "platform/os/Files.h"
#include "platform/os/IniDocument.h"
#include "platform/os/KeyValueStore.h"
#include "platform/os/Paths.h"
#include "platform/os/RtSignal.h"
#include "platform/os/Thread.h"
#include "platform/os/Time.h"
#include "tests/support/ScratchStore.h"
#include "tests/support/TempDir.h"
#include "tests/support/TestEnvironment.h"

#if !defined(_WIN32)
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>
#endif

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

// A thread held to one processor is told that one, on each of the first two it may be held to.
TEST(Thread, TellsTheProcessorItIsHeldTo) {
    if (mvtest::UnderEmulator()) GTEST_SKIP() << "an emulator places threads its own way";
    std::vector<std::pair<int, int>> held; // (the processor held to, the one told)
    std::thread probe([&] {
        for (int cpu = 0; cpu < 64 && held.size() < 2; ++cpu)
            if (setCurrentThreadAffinity(uint64_t(1) << cpu)) held.emplace_back(cpu, currentProcessor());
    });
    probe.join();
    ASSERT_FALSE(held.empty()) << "no processor took the thread";
    for (const auto& [cpu, told] : held) EXPECT_EQ(told, cpu);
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

// A thread that polls an event takes a set without sleeping, so the setter makes no system call;
// with nothing set it gives up once its time is over.
TEST(Event, APollTakesASetWithoutSleeping) {
    Event event(false);
    EXPECT_FALSE(event.poll(0));
    const auto start = std::chrono::steady_clock::now();
    EXPECT_FALSE(event.poll(3'000'000));
    EXPECT_GE(std::chrono::steady_clock::now() - start, std::chrono::milliseconds(3));
    EXPECT_FALSE(event.set()); // nobody sleeps on it
    EXPECT_TRUE(event.poll(0));
    EXPECT_FALSE(event.poll(0)); // taken by the poll

    std::atomic<int> polling{0};
    std::atomic<bool> taken{false};
    Thread poller;
    ASSERT_TRUE(poller.start([&] {
        polling = 1;
        taken = event.poll(10'000'000'000);
    }));
    while (!polling.load()) yieldThread();
    sleepMs(2);
    EXPECT_FALSE(event.set()) << "the poller slept";
    poller.join();
    EXPECT_TRUE(taken.load());
    EXPECT_FALSE(event.wait(0));
}

// A quiet set wakes nobody: a thread inside a nap or a timed wait takes it when that ends, so the
// setter makes no system call. set() ends either sleep at once.
TEST(Event, ANapOrATimedWaitTakesAQuietSetWhenItEndsAndASetAtOnce) {
    using Clock = std::chrono::steady_clock;
    struct Sleep {
        const char* name;
        bool (*sleep)(Event&, int64_t);
    };
    const Sleep sleeps[] = {
        {"nap", [](Event& e, int64_t ns) { return e.nap(ns); }},
        {"timed wait", [](Event& e, int64_t ns) { return e.waitNs(ns); }},
    };
    for (const Sleep& kind : sleeps) {
        SCOPED_TRACE(kind.name);
        Event event(false);
        struct Sleeper {
            Thread thread;
            std::atomic<int> started{0};
            std::atomic<bool> taken{false};
            std::atomic<int64_t> ms{-1};
        };
        auto sleep = [&](Sleeper& n, int64_t ns) {
            ASSERT_TRUE(n.thread.start([&n, &event, &kind, ns] {
                n.started = 1;
                const auto t0 = Clock::now();
                n.taken = kind.sleep(event, ns);
                n.ms = std::chrono::duration_cast<std::chrono::milliseconds>(Clock::now() - t0).count();
            }));
            while (!n.started.load()) yieldThread();
            sleepMs(30); // inside its sleep
        };
        {
            Sleeper n;
            sleep(n, 300'000'000);
            event.setQuiet();
            n.thread.join();
            EXPECT_TRUE(n.taken.load());
            EXPECT_GE(n.ms.load(), 290) << "the quiet set woke the sleeper";
        }
        for (const bool quietFirst : {false, true}) {
            Sleeper n;
            sleep(n, 20'000'000'000);
            if (quietFirst) event.setQuiet(); // a set() still wakes it after a quiet one
            EXPECT_TRUE(event.set());
            n.thread.join();
            EXPECT_TRUE(n.taken.load());
            EXPECT_LT(n.ms.load(), 10'000) << "set() left the sleeper asleep";
        }
        EXPECT_FALSE(event.nap(0));
    }
}

// The counter counts nanoseconds on every system: the engine mixes its values with nanosecond
// spans (deadlines, timeouts).
TEST(Time, CounterCountsNanoseconds) {
    EXPECT_EQ(counterFrequency(), 1'000'000'000);
    // Each reading is taken between two of the clock's: however long a busy machine keeps the
    // thread away, the counter's span lies between the clock's inner and outer spans.
    const auto ns = [](auto span) { return double(std::chrono::nanoseconds(span).count()); };
    const auto t0 = std::chrono::steady_clock::now();
    const int64_t a = counterNow();
    const auto t1 = std::chrono::steady_clock::now();
    sleepMs(20);
    const auto t2 = std::chrono::steady_clock::now();
    const int64_t b = counterNow();
    const auto t3 = std::chrono::steady_clock::now();
    EXPECT_GE(b - a, 19'000'000);
    // 1% and 0.5 ms for clocks read from different sources (under Wine, for one).
    EXPECT_GE(double(b - a), ns(t2 - t1) * 0.99 - 5e5);
    EXPECT_LE(double(b - a), ns(t3 - t0) * 1.01 + 5e5);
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

// Both scopes give their code the mode. The guard gives the caller its own back whether or not
// the caller had the mode already, also when code inside changed the register (a host callback
// may); the render entry's scope writes only where the caller's mode differed, so a change made
// inside while the caller's mode stood (the caller's own callback) stays.
TEST(Cpu, MxcsrScopesGiveTheModeAndTheCallersBack) {
    struct Case {
        uint32_t caller, scope, inside; // inside: what code in the scope sets (0: nothing)
        uint32_t guardAfter, scopeAfter;
    };
    const uint32_t before = getMxcsr();
    const auto check = [](const Case& c, auto scoped, uint32_t after) {
        setMxcsr(c.caller);
        {
            const auto held = scoped(c.scope);
            EXPECT_EQ(getMxcsr() & MxcsrGuard::kControlBits, c.scope) << std::hex << c.caller;
            if (c.inside != 0) setMxcsr(c.inside);
        }
        EXPECT_EQ(getMxcsr() & MxcsrGuard::kControlBits, after)
            << std::hex << c.caller << " " << c.scope << " " << c.inside;
    };
    for (const Case c :
         {Case{0x1F80, 0x9FC0, 0, 0x1F80, 0x1F80}, Case{0x9FC0, 0x9FC0, 0, 0x9FC0, 0x9FC0},
          Case{0x9FC0, 0x9FC0, 0x1F80, 0x9FC0, 0x1F80}, Case{0x1F80, 0x9FC0, 0x1FC0, 0x1F80, 0x1F80},
          Case{0x1F80, 0x1F80, 0x9FC0, 0x1F80, 0x9FC0}}) {
        {
            SCOPED_TRACE("guard");
            check(
                c, [](uint32_t m) { return std::make_unique<MxcsrGuard>(m); }, c.guardAfter);
        }
        SCOPED_TRACE("render entry's scope");
        check(
            c, [](uint32_t m) { return std::make_unique<MxcsrScope>(m); }, c.scopeAfter);
    }
    setMxcsr(before);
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

TEST(Files, ReadSaysWhyItRefused) {
    TempDir dir;
    std::string text;
    const std::string f = dir.write("big.txt", std::string(100, 'x'));
    EXPECT_EQ(readFileChecked(f, text, 99), ReadResult::TooLarge);
    EXPECT_TRUE(text.empty());
    EXPECT_EQ(readFileChecked(f, text, 100), ReadResult::Ok);
    EXPECT_EQ(text.size(), 100u);
    EXPECT_EQ(readFileChecked(dir.path("missing"), text), ReadResult::Missing);
    EXPECT_NE(readFileChecked(dir.path(), text), ReadResult::Ok); // a folder
}

#if !defined(_WIN32)
// A FIFO named where a file is expected (a sample path, a patch) is refused at once: an open
// that waits for a writer would hold the engine's lock for ever.
TEST(Files, AFifoIsRefusedWithoutWaiting) {
    TempDir dir;
    const std::string fifo = dir.path("pipe.wav");
    ASSERT_EQ(::mkfifo(fifo.c_str(), 0600), 0);
    auto read = std::async(std::launch::async, [&] {
        std::string text;
        return readFileChecked(fifo, text);
    });
    if (read.wait_for(std::chrono::seconds(10)) != std::future_status::ready) {
        // Lets the blocked open return so that the test ends.
        const int writer = ::open(fifo.c_str(), O_WRONLY | O_NONBLOCK);
        if (writer >= 0) ::close(writer);
        read.wait();
        FAIL() << "reading a FIFO waited for a writer";
    }
    EXPECT_EQ(read.get(), ReadResult::NotAFile);
    std::string text;
    EXPECT_FALSE(readFile(fifo, text));
    EXPECT_FALSE(fileExists(fifo));
}

// Messages name a path by what it is: a file, a folder, something else (a FIFO, a device), or
// nothing.
TEST(Files, PathKinds) {
    TempDir dir;
    const std::string fifo = dir.path("pipe.zq");
    ASSERT_EQ(::mkfifo(fifo.c_str(), 0600), 0);
    const struct {
        std::string path;
        PathKind kind;
    } cases[] = {
        {dir.write("a.zq", "[Voice]\r\n"), PathKind::File},
        {dir.path(), PathKind::Folder},
        {fifo, PathKind::Other},
        {"/dev/zero", PathKind::Other},
        {dir.path("none.zq"), PathKind::Missing},
        {dir.path("a.zq/below"), PathKind::Missing},
    };
    for (const auto& c : cases) EXPECT_EQ(pathKind(c.path), c.kind) << c.path;
}
#endif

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

// Keys are found by an index, whatever their case, the first of a repeated key wins, and an
// erase leaves the others findable.
TEST(IniDocument, KeyIndex) {
    IniDocument doc;
    std::string text = "[Big]\n";
    for (int i = 0; i < 20000; ++i) text += "Key" + std::to_string(i) + "=" + std::to_string(i) + "\n";
    text += "key7=repeated\n[Small]\nA=1\n";
    ASSERT_TRUE(doc.parse(text));
    for (int i = 0; i < 20000; i += 997) {
        const std::string* v = doc.find("big", "KEY" + std::to_string(i));
        ASSERT_NE(v, nullptr) << i;
        EXPECT_EQ(*v, std::to_string(i));
    }
    EXPECT_EQ(*doc.find("Big", "Key7"), "7");
    EXPECT_EQ(doc.find("Big", "Key20000"), nullptr);
    EXPECT_EQ(doc.find("Small", "Key1"), nullptr);
    EXPECT_TRUE(doc.erase("Big", "KEY7"));
    EXPECT_EQ(*doc.find("Big", "key7"), "repeated");
    EXPECT_EQ(*doc.find("Big", "Key19999"), "19999");
    doc.set("Big", "key19999", "x");
    EXPECT_EQ(*doc.find("Big", "Key19999"), "x");
    doc.set("Big", "Fresh", "y");
    EXPECT_EQ(*doc.find("BIG", "fresh"), "y");
}

size_t storedLines(const IniDocument& doc) {
    size_t n = 0;
    for (const IniDocument::Section& s : doc.sections()) n += s.lines.size();
    return n;
}

// Hostile texts within the file size limit: 60 MB of blank lines store nothing; 60 MB of one
// section's lines, over-long lines and endless headers are refused at the limit with a message
// that says where, having stored no more than the limit.
TEST(IniDocument, HostileTextsStayBounded) {
    const size_t size = size_t(60) << 20;
    IniDocument doc;
    {
        const std::string blank(size, '\n');
        EXPECT_TRUE(doc.parse(blank));
        EXPECT_EQ(storedLines(doc), 0u);
        EXPECT_TRUE(doc.sections().empty());
        EXPECT_TRUE(doc.error().empty());
        std::string blanks = "[S]\r\nk=v\r\n";
        while (blanks.size() < size) blanks += " \t\r\n\r";
        EXPECT_TRUE(doc.parse(blanks));
        EXPECT_EQ(storedLines(doc), 1u);
    }
    struct Case {
        std::string unit;
        std::string head;
        std::string message;
        size_t storedAtMost;
    };
    const Case cases[] = {
        {"a=b\n", "", "line 65537: section [] holds more than 65536 lines", IniDocument::kMaxSectionLines},
        {"a=b\n", "; x\n[Main]\n", "line 65539: section [Main] holds more than 65536 lines",
         IniDocument::kMaxSectionLines + 1},
        {"; comment\n", "[S]\n", "line 65538: section [S] holds more than 65536 lines",
         IniDocument::kMaxSectionLines},
        {"[a]\nb=c\n", "", "line 32769: more than 16384 sections", IniDocument::kMaxSections},
    };
    for (const Case& c : cases) {
        std::string text = c.head;
        text.reserve(size + c.unit.size());
        while (text.size() < size) text += c.unit;
        EXPECT_FALSE(doc.parse(text)) << c.message;
        EXPECT_EQ(doc.error(), c.message);
        EXPECT_LE(storedLines(doc), c.storedAtMost) << c.message;
        EXPECT_LE(doc.sections().size(), IniDocument::kMaxSections + 1) << c.message;
    }
    const std::string longLine = "[S]\nk=1\nv=" + std::string(IniDocument::kMaxLine, 'x') + "\n";
    EXPECT_FALSE(doc.parse(longLine));
    EXPECT_EQ(doc.error(), "line 3: longer than 65536 bytes");
    EXPECT_EQ(*doc.find("S", "k"), "1"); // what came before stays readable
    const std::string longest = "[S]\nv=" + std::string(IniDocument::kMaxLine - 2, 'x') + "\n";
    EXPECT_TRUE(doc.parse(longest));
    EXPECT_EQ(doc.find("S", "v")->size(), IniDocument::kMaxLine - 2);
    EXPECT_TRUE(doc.error().empty());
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

// The real-time signal: two threads hand a turn back and forth with waits that have no limit, so a
// lost wake-up hangs the test; a set() nobody waits for makes no system call.
TEST(RtSignal, PingPongLosesNoWakeAndIdleSetsDoNotWake) {
    RtSignal ping, pong;
    constexpr int kTurns = 20000;
    std::thread other([&] {
        for (int i = 0; i < kTurns; ++i) {
            ping.wait(-1);
            pong.set();
        }
    });
    for (int i = 0; i < kTurns; ++i) {
        ping.set();
        ASSERT_TRUE(pong.wait(-1));
    }
    other.join();
    RtSignal idle;
    for (int i = 0; i < 1000; ++i) idle.set();
    EXPECT_EQ(idle.Wakes(), 0);
    EXPECT_TRUE(idle.wait(0)) << "the signal is kept for the next wait";
    EXPECT_FALSE(idle.wait(1'000'000)) << "and taken by it";
}

} // namespace
} // namespace os
