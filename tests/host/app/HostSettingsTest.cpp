// The host's command line, its settings with their limits and section suffixes, and the live set's
// sections.
#include "host/app/HostSettings.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace {

// A settings file held in memory only.
struct Ini {
    mv::XIniFile file{""};
    explicit Ini(const std::string& text) { file.LoadFromText(text); }
    // Lets a test pass iniOf(...) straight to a function that takes an XIniFile. The reference is
    // good only as long as the Ini lives, which for a temporary is the end of the full expression,
    // so it must not be kept.
    operator const mv::XIniFile&() const { return file; }
};

Ini iniOf(const std::string& text) {
    return Ini(text);
}

TEST(HostCommandLine, InstanceSettingsAndProject) {
    struct Case {
        std::vector<std::string> args;
        int32_t instance;
        std::string settings, project;
    };
    // The instance stays within 0 to 2. The bare switch and one followed by no number mean 1,
    // while 7 and also -3 end at 2. Files are told apart by their ending in any letter case,
    // wherever they stand among the arguments, and of two projects the last one counts.
    const Case cases[] = {
        {{"/Instance"}, 1, "", ""},
        {{"/instance0"}, 0, "", ""},
        {{"/INSTANCE7"}, 2, "", ""},
        {{"/Instance-3"}, 2, "", ""},
        {{"/Instance2", "Live.INI", "a.dvp", "b.dvp"}, 2, "Live.INI", "b.dvp"},
        {{"set.ini", "/Instancex"}, 1, "set.ini", ""},
        {{"song.dvp"}, 0, "", "song.dvp"},
    };
    for (const Case& c : cases) {
        const dv::HostCommandLine line = dv::ParseHostCommandLine(c.args);
        EXPECT_EQ(line.Instance, c.instance) << c.args[0];
        EXPECT_EQ(line.SettingsFile, c.settings) << c.args[0];
        EXPECT_EQ(line.Project, c.project) << c.args[0];
    }
    // The first instance has no suffix, so it uses the plain section and key names.
    EXPECT_EQ(dv::InstanceSuffixOf(0), "");
    EXPECT_EQ(dv::InstanceSuffixOf(2), ".2");
}

TEST(HostSettings, DefaultsAndLimits) {
    const dv::HostSettings d = dv::ReadHostSettings(iniOf(""), 0, ".PC1");
    EXPECT_EQ(d.Frame, -1);
    EXPECT_TRUE(d.MidiFrame);
    EXPECT_EQ(d.Priority, 15);
    EXPECT_EQ(d.Threading, 1);
    EXPECT_EQ(d.Sleeper, 1024);
    EXPECT_EQ(d.Recording, 480);
    EXPECT_TRUE(d.Bottom);
    EXPECT_EQ(d.MidiPorts, (std::array<int32_t, 4>{0, 1, 2, 0}));
    EXPECT_EQ(d.FadeOutMs, 1000);
    EXPECT_TRUE(d.FastLoad);
    EXPECT_FALSE(d.IniHasConfiguration);

    // Read as instance 1, with values beyond the limits. Frame 10000 is cut to 8192, Priority 20
    // comes back as 15, and the text after the semicolon is dropped before "F" is read as false.
    // The ports 1, 0, 5, -4 become 1, 1, 2, 0. FadeOut is given in seconds and kept in
    // milliseconds, so 3 turns into 3000.
    const dv::HostSettings s = dv::ReadHostSettings(
        iniOf("[Engine]\nFrame=10000\nPriority=20\nMidiFrame=F ; off\nThreadCPU=3\nThreadCPU.1=12\n"
              "[MIDI]\nPort0=1\nPort1=0\nPort2=5\nPort3=-4\n[Configuration]\nFadeOut=3\nLiveSave=YES\n"),
        1, ".PC1");
    EXPECT_EQ(s.Frame, 8192);
    EXPECT_EQ(s.Priority, 15);
    EXPECT_FALSE(s.MidiFrame);
    EXPECT_EQ(s.ThreadCpu, 12u) << "the instance's own key";
    EXPECT_EQ(s.MidiPorts, (std::array<int32_t, 4>{1, 1, 2, 0}));
    EXPECT_EQ(s.FadeOutMs, 3000);
    EXPECT_FALSE(s.LiveSave) << "only the first instance writes the settings file";
    EXPECT_TRUE(s.IniHasConfiguration);
    EXPECT_TRUE(dv::ReadHostSettings(iniOf("[Configuration]\nLiveSave=1\n"), 0, "").LiveSave);

    // Frames far below any block length cannot overflow the divisor.
    EXPECT_EQ(dv::ReadHostSettings(iniOf("[Engine]\nFrame=-2147483648\n"), 0, "").Frame, -8192);
    // The seconds are limited before they are multiplied: 2147483 * 1000 is 2147483000, just under
    // the int32_t maximum of 2147483647, and one second more would overflow.
    EXPECT_EQ(dv::ReadHostSettings(iniOf("[Configuration]\nFadeOut=99999999\n"), 0, "").FadeOutMs,
              2147483 * 1000);
}

TEST(HostSettings, ComputerSectionWinsForEveryKey) {
    // The section is chosen once and then read alone; the two are not merged key by key.
    // Priority=3 in [Engine] is therefore lost as soon as [Engine.PC1] exists.
    const dv::HostSettings s =
        dv::ReadHostSettings(iniOf("[Engine]\nFrame=64\nPriority=3\n[Engine.PC1]\nFrame=128\n"), 0, ".PC1");
    EXPECT_EQ(s.Frame, 128);
    EXPECT_EQ(s.Priority, 15) << "a key the computer's section lacks takes the default, not [Engine]'s";
    // A section for another computer is ignored, and this one falls back to [Engine].
    const dv::HostSettings other =
        dv::ReadHostSettings(iniOf("[Engine]\nFrame=64\n[Engine.PC1]\nFrame=128\n"), 0, ".PC2");
    EXPECT_EQ(other.Frame, 64);
}

TEST(HostSettings, ConfigurationSectionByComputerAndInstance) {
    struct Case {
        std::string sections;
        int32_t instance;
        std::string chosen;
        bool exists;
    };
    // The order of preference is computer with instance, then instance, then computer, then the
    // plain name. For instance 1, [Configuration.1] therefore beats [Configuration.PC1], and
    // [Configuration.PC1.1] beats both. When none exists, the plain name is still returned, with
    // the flag false.
    const Case cases[] = {
        {"", 0, "Configuration", false},
        {"[Configuration]\n", 0, "Configuration", true},
        {"[Configuration]\n[Configuration.PC1]\n", 0, "Configuration.PC1", true},
        {"[Configuration]\n[Configuration.PC1]\n[Configuration.1]\n", 1, "Configuration.1", true},
        {"[Configuration.1]\n[Configuration.PC1.1]\n", 1, "Configuration.PC1.1", true},
        {"[Configuration.1]\n[Configuration.PC1]\n", 2, "Configuration.PC1", true},
        {"[Configuration.2]\n", 1, "Configuration", false},
    };
    for (const Case& c : cases) {
        bool exists = false;
        const Ini ini = iniOf(c.sections);
        EXPECT_EQ(dv::ResolveConfigurationSection(ini, c.instance, ".PC1", exists), c.chosen) << c.sections;
        EXPECT_EQ(exists, c.exists) << c.sections;
    }
}

TEST(LiveSetSettings, SectionsByComputerAndInstance) {
    struct Case {
        std::string sections;
        int32_t instance;
        dv::LiveSetSections expected;
    };
    // The live set is looked up in the same order, and the wave set takes over whatever suffix was
    // found. The done flags do not follow: their section carries the computer and instance even
    // when the set is shared. In the fourth case the set is LiveSet.2 and the waves WaveSet.2, but
    // the flags go to LiveDone.PC1.2.
    const Case cases[] = {
        {"", 0, {"LiveSet", "LiveDone.PC1", "WaveSet"}},
        {"[LiveSet.PC1]\n", 0, {"LiveSet.PC1", "LiveDone.PC1", "WaveSet.PC1"}},
        {"[LiveSet.PC1.2]\n[LiveSet.2]\n", 2, {"LiveSet.PC1.2", "LiveDone.PC1.2", "WaveSet.PC1.2"}},
        {"[LiveSet.2]\n[LiveSet.PC1]\n", 2, {"LiveSet.2", "LiveDone.PC1.2", "WaveSet.2"}},
        {"[LiveSet.PC1]\n", 1, {"LiveSet.PC1", "LiveDone.PC1", "WaveSet.PC1"}},
    };
    for (const Case& c : cases) {
        const dv::LiveSetSections s = dv::ResolveLiveSetSections(iniOf(c.sections), c.instance, ".PC1");
        EXPECT_EQ(s.LiveSet, c.expected.LiveSet) << c.sections;
        EXPECT_EQ(s.LiveDone, c.expected.LiveDone) << c.sections;
        EXPECT_EQ(s.WaveSet, c.expected.WaveSet) << c.sections;
    }
}

TEST(LiveSetSettings, EntriesDoneFlagsStartEntryAndWaves) {
    // The line starting with a semicolon is a comment and gives no entry, which leaves three. The
    // star marks the entry to start with and is removed from its name along with the blanks, so
    // the name still matches its key in [LiveDone].
    const Ini ini = iniOf("[LiveSet]\nOpening=open.dvp\n; Skipped=x.dvp\n*Middle = mid.dvp\n"
                          "Closing=close.dvp\n[LiveDone]\nOpening=1\nMiddle=0\n"
                          "[WaveSet]\nOpening=applause.wav\n");
    const dv::LiveSetSettings live = dv::ReadLiveSetSettings(ini, {"LiveSet", "LiveDone", "WaveSet"});
    ASSERT_EQ(live.Entries.size(), 3u);
    EXPECT_EQ(live.Entries[1], (std::pair<std::string, std::string>{"Middle", "mid.dvp"}));
    EXPECT_EQ(live.StartEntry, "Middle");
    // The flags run parallel to the entries, by position. Closing has no key in [LiveDone] and
    // counts as not done.
    EXPECT_EQ(live.Done, (std::vector<bool>{true, false, false}));
    // The waves are not padded to the entries: only the one line written in the section appears,
    // as a pair of name and file.
    ASSERT_EQ(live.WaveSet.size(), 1u);
    EXPECT_EQ(live.WaveSet[0].second, "applause.wav");
}

} // namespace
