// The host's registry value helpers and the computer-name suffix.
#include "host/audio/HostHelpers.h"
#include "host/audio/CrashLog.h"
#include "tests/support/PrivateFolders.h"

#include <gtest/gtest.h>

#include <csignal>

namespace {

const auto* const folders = ::testing::AddGlobalTestEnvironment(new mvtest::PrivateFolders);

TEST(HostHelpers, RegistryValuesBySectionPointKey) {
    EXPECT_EQ(dv::RegistryValueName("Routing", "Output3"), "Routing.Output3");
    mv::XRegistry registry(mvtest::PrivateFolders::dir->path("Registry.ini"));
    ASSERT_TRUE(registry.OpenKey("\\Software\\Ostrobelkin\\Dolvane.2", true));
    EXPECT_EQ(dv::ReadIntValue(registry, "Routing", "Output3", 3), 3) << "a missing value gives the default";
    EXPECT_FALSE(dv::ReadBoolValue(registry, "Audio", "Oversample", false));
    EXPECT_EQ(dv::ReadStrValue(registry, "ASIO", "Driver", "None"), "None");
    dv::WriteIntValue(registry, "Routing", "Output3", 0);
    dv::WriteBoolValue(registry, "Audio", "Oversample", true);
    dv::WriteStrValue(registry, "ASIO", "Driver", "JACK: system");
    EXPECT_EQ(dv::ReadIntValue(registry, "Routing", "Output3", 3), 0);
    EXPECT_TRUE(dv::ReadBoolValue(registry, "Audio", "Oversample", false));
    EXPECT_EQ(dv::ReadStrValue(registry, "ASIO", "Driver", "None"), "JACK: system");
    EXPECT_EQ(dv::IntMaxFast(-3, 2), 2);
}

TEST(HostHelpers, ComputerSectionSuffix) {
    const std::string suffix = dv::ComputerSectionSuffix();
    if (!suffix.empty()) {
        EXPECT_EQ(suffix[0], '.');
        EXPECT_LE(suffix.size(), 16u);
    }
}

// The crash log's entry names the slot, the plug-in and the call the crashing thread was in (the
// innermost mark), else says it was outside any; its date is the civil one of the local seconds.
TEST(CrashLog, EntryNamesTheSlotPluginAndCall) {
    char entry[4096];
    const int64_t t = 1765712522; // 2025-12-14 11:42:02
    dv::FormatCrashLogEntry(entry, sizeof entry, SIGSEGV, t);
    EXPECT_STREQ(entry, "2025-12-14 11:42:02: dolvane\r\nSIGSEGV outside any plug-in call\r\n\r\n");
    dv::SetCrashLogPlugin(2, "/usr/lib/vst/reverb.so");
    {
        const dv::PluginCallMark outer(2, "processReplacing");
        {
            const dv::PluginCallMark inner(2, "dispatcher", 25);
            dv::FormatCrashLogEntry(entry, sizeof entry, SIGFPE, 0);
            EXPECT_STREQ(entry,
                         "1970-01-01 00:00:00: /usr/lib/vst/reverb.so[2]\r\ndispatcher (opcode 25): SIGFPE "
                         "[the plug-in crashed the host]\r\n\r\n");
        }
        dv::FormatCrashLogEntry(entry, sizeof entry, SIGILL, -1);
        EXPECT_STREQ(entry, "1969-12-31 23:59:59: /usr/lib/vst/reverb.so[2]\r\nprocessReplacing: SIGILL "
                            "[the plug-in crashed the host]\r\n\r\n");
    }
    // A small buffer holds what fits, ended by a zero.
    EXPECT_EQ(dv::FormatCrashLogEntry(entry, 11, SIGSEGV, t), 10u);
    EXPECT_STREQ(entry, "2025-12-14");
    dv::SetCrashLogPlugin(2, "");
}

} // namespace
