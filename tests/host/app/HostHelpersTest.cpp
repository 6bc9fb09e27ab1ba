// The host's registry value helpers and the computer-name suffix.
#include "host/audio/HostHelpers.h"
#include "tests/support/PrivateFolders.h"

#include <gtest/gtest.h>

namespace {

// The pointer itself is never read. Its initializer registers the environment before main runs, so
// googletest, which takes ownership of the object, sets it up ahead of the first test.
const auto* const folders = ::testing::AddGlobalTestEnvironment(new mvtest::PrivateFolders);

TEST(HostHelpers, RegistryValuesBySectionPointKey) {
    EXPECT_EQ(dv::RegistryValueName("Routing", "Output3"), "Routing.Output3");
    mv::XRegistry registry(mvtest::PrivateFolders::dir->path("Registry.ini"));
    ASSERT_TRUE(registry.OpenKey("\\Software\\Ostrobelkin\\Dolvane.2", true));
    // Nothing is written yet, so these reads must hand back their defaults. After the writes the
    // same defaults are passed again: the stored 0 has to win over the default 3, so a zero is not
    // taken for a missing value.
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
    // An empty suffix is allowed, and there is then no first character to look at. The limit of 16
    // counts the leading point.
    if (!suffix.empty()) {
        EXPECT_EQ(suffix[0], '.');
        EXPECT_LE(suffix.size(), 16u);
    }
}

} // namespace
