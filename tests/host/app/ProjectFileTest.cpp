// The project file's text: blob lines, the [Global] keys, the tempo rule, the Extender and song
// names, and a reader that trusts nothing.
#include "host/app/ProjectFile.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace {

// Checks the project format in both directions on text held in memory: the writer's lines are
// compared as text, and sections are parsed into a ProjectIni and read back. A plug-in's state
// travels as hex digits, from AppendBlobLines into numbered data lines, through ReadBlobText into
// one string with its declared size, and through DecodeProjectBlob back into bytes. The bad-input
// tests look at the decoder's result, since that is where a damaged section is refused. The tempo,
// level and song-name rules are plain functions tested on their own.
struct ProjectIni {
    mv::XIniFile file{""};
    explicit ProjectIni(const std::string& text) { file.LoadFromText(text); }
};

// The last line gets its newline too, so a section header can be put in front and the whole parsed
// as it stands.
std::string joined(const std::vector<std::string>& lines) {
    std::string text;
    for (const std::string& l : lines) text += l + "\n";
    return text;
}

TEST(ProjectFile, BlobOf300BytesTakesTwoLines) {
    std::vector<uint8_t> blob(300);
    for (size_t i = 0; i < blob.size(); ++i) blob[i] = static_cast<uint8_t>(i * 7);
    std::vector<std::string> lines;
    dv::AppendBlobLines(lines, blob);
    ASSERT_EQ(lines.size(), 4u);
    // 300 bytes are 600 hex digits, cut at 512 per line, which leaves 88 for the second line. The
    // 6 is the length of the key with its equals sign, as in "Data1=".
    EXPECT_EQ(lines[0].size(), 6u + 512u);
    EXPECT_EQ(lines[1].size(), 6u + 88u);
    EXPECT_EQ(lines[0].substr(0, 12), "Data1=00070E");
    EXPECT_EQ(lines[2], "Count=2");
    // Size counts hex digits, not bytes, so it is twice the blob's length.
    EXPECT_EQ(lines[3], "Size=600");

    const ProjectIni ini("[Synthesizer]\n" + joined(lines));
    const dv::ProjectBlobText text = dv::ReadBlobText(ini.file, "Synthesizer");
    std::vector<uint8_t> back;
    ASSERT_TRUE(dv::DecodeProjectBlob(text.Text, text.Size, back));
    EXPECT_EQ(back, blob);
}

TEST(ProjectFile, BlobsThatAreNotStrictHexOrDoNotMatchTheirSize) {
    struct Case {
        std::string text;
        int64_t size;
        bool valid;
    };
    // The size must equal the number of digits, and the digits must come in pairs: "00F" fails
    // although its size of 3 is right. Either letter case is accepted, but signs, spaces and
    // prefixes that a number parser might let through are not. An empty blob of size 0 is valid.
    const Case cases[] = {
        {"00FFab", 6, true}, {"00FF", 6, false}, {"00F", 3, false}, {"0G", 2, false},  {" 1", 2, false},
        {"+1", 2, false},    {"$1", 2, false},   {"", 0, true},     {"00", -1, false}, {"0x12", 4, false},
    };
    for (const Case& c : cases) {
        std::vector<uint8_t> bytes;
        EXPECT_EQ(dv::DecodeProjectBlob(c.text, c.size, bytes), c.valid) << "'" << c.text << "' " << c.size;
    }
}

TEST(ProjectFile, HugeOrNegativeCountsEndAtOnce) {
    for (const char* count : {"2147483647", "-5", "65537"}) {
        // Data1 and Size agree with each other here, so a count of 1 would decode; only the count
        // can make these fail.
        const ProjectIni ini(std::string("[FX1]\nData1=00\nCount=") + count + "\nSize=2\n");
        const dv::ProjectBlobText text = dv::ReadBlobText(ini.file, "FX1");
        std::vector<uint8_t> bytes;
        EXPECT_FALSE(dv::DecodeProjectBlob(text.Text, text.Size, bytes)) << count;
    }
}

TEST(ProjectFile, ExtenderIsAppendedToTheSynthesizer) {
    // The first 128 digits of the Extender, 64 bytes, are not part of what is appended; the A's
    // make them easy to spot if they leak into the result.
    const std::string extender(128, 'A');
    const ProjectIni ini("[Synthesizer]\nData1=0102\nCount=1\nSize=4\n[Extender]\nData1=" + extender +
                         "0A0B\nCount=1\nSize=132\n");
    dv::ProjectBlobText text = dv::ReadBlobText(ini.file, "Synthesizer");
    dv::AppendExtender(ini.file, text);
    std::vector<uint8_t> bytes;
    ASSERT_TRUE(dv::DecodeProjectBlob(text.Text, text.Size, bytes));
    // The synthesizer's own 01 02 comes first, then the Extender's 0A 0B, then four zero bytes.
    // Decoding succeeds only because AppendExtender brings the size up to date along with the
    // text.
    EXPECT_EQ(bytes, (std::vector<uint8_t>{1, 2, 0x0A, 0x0B, 0, 0, 0, 0}));
}

TEST(ProjectFile, TempoAndTempoScale) {
    struct Case {
        double tempo, scale;
        bool follow;
        double hostTempo, songTempo, ratio;
        bool modified;
        std::string field;
    };
    // A positive scale is the tempo to play at, and the ratio is tempo / scale: 120 / 90 is about
    // 1.333. A ratio very near 1 is taken as exactly 1, as with 120 / 120.05, about 0.9996.
    // Without a scale the tempo itself is used, and when neither is positive the host follows the
    // MIDI clock, starting from 125.
    const Case cases[] = {
        {120.0, 90.0, false, 90.0, 90.0, 120.0 / 90.0, true, "90"},
        {120.0, 120.05, false, 120.05, 120.05, 1.0, true, "120.05"},
        {0.0, 90.0, false, 90.0, 90.0, 1.0, true, "90"}, // a ratio of 0 counts as 1
        {120.5, 0.0, false, 120.5, 120.5, 1.0, false, "120.5"},
        {0.0, 0.0, true, 125.0, 0.0, 1.0, false, "MIDI"},
        {-3.0, -1.0, true, 125.0, 0.0, 1.0, false, "MIDI"},
    };
    for (const Case& c : cases) {
        const dv::ProjectTempo t = dv::ResolveProjectTempo(c.tempo, c.scale);
        EXPECT_EQ(t.ClockFollow, c.follow) << c.tempo << "/" << c.scale;
        EXPECT_DOUBLE_EQ(t.HostTempo, c.hostTempo) << c.tempo << "/" << c.scale;
        EXPECT_DOUBLE_EQ(t.SongTempo, c.songTempo) << c.tempo << "/" << c.scale;
        EXPECT_NEAR(t.TempoScale, c.ratio, 1e-9) << c.tempo << "/" << c.scale;
        EXPECT_EQ(t.Modified, c.modified) << c.tempo << "/" << c.scale;
        EXPECT_EQ(t.FieldText, c.field) << c.tempo << "/" << c.scale;
    }
    // Smoothing is clamped to the range 0 to 0.99, whereas a level out of range is refused, not
    // clamped.
    EXPECT_DOUBLE_EQ(dv::LimitTempoSmooth(-0.5), 0.0);
    EXPECT_DOUBLE_EQ(dv::LimitTempoSmooth(0.5), 0.5);
    EXPECT_DOUBLE_EQ(dv::LimitTempoSmooth(1.0), 0.99);
    EXPECT_FALSE(dv::AcceptProjectLevel(8.5));
    EXPECT_FALSE(dv::AcceptProjectLevel(std::numeric_limits<double>::infinity()));
    EXPECT_TRUE(dv::AcceptProjectLevel(-8.0));
}

TEST(ProjectFile, SongNames) {
    // The folder is dropped only when the song lies in the project's own, and the extension only
    // when it is .seq; anything else stays in the key so that SongFileOfKey can find the same file
    // again.
    EXPECT_EQ(dv::SongKeyValue("/music/p/Demo.seq", "/music/p/"), "Demo");
    EXPECT_EQ(dv::SongKeyValue("/music/songs/Demo.seq", "/music/p/"), "/music/songs/Demo");
    EXPECT_EQ(dv::SongKeyValue("/music/p/Demo.trk", "/music/p/"), "Demo.trk");
    EXPECT_EQ(dv::SongFileOfKey("Demo", "/music/p/"), "/music/p/Demo.seq");
    EXPECT_EQ(dv::SongFileOfKey(" /music/songs/Demo ", "/music/p/"), "/music/songs/Demo.seq");
    EXPECT_EQ(dv::SongFileOfKey("Demo.trk", "/music/p/"), "/music/p/Demo.trk");
    // No key means no song, so neither the folder nor the extension may be added.
    EXPECT_EQ(dv::SongFileOfKey("", "/music/p/"), "");
}

TEST(ProjectFile, LinesOfAProject) {
    // Slot 1 stays empty and gets no [FX1] section, and slot 2 has no window and so no position
    // lines. Levels[2] is written as Output3Level, as the keys count from 1; the other levels keep
    // their defaults and are left out.
    std::array<dv::ProjectSlotRecord, 3> slots;
    slots[0].Plugin = "/usr/lib/vst/amsynth_vst.so";
    slots[0].Blob = {0xAB};
    slots[0].HasWindow = true;
    slots[0].Left = 10;
    slots[0].Top = 20;
    slots[0].Visible = true;
    slots[2].Plugin = "/usr/lib/vst/MVerb-vst.so";
    slots[2].Blob = {1, 2};
    dv::ProjectGlobalRecord g;
    g.ActiveSlot = 2;
    g.Tempo = 120.5;
    g.Levels[2] = 0.25f;
    g.Song = "Demo";
    const std::string text = joined(dv::ProjectLines(slots, g));
    EXPECT_EQ(text,
              "[Synthesizer]\nPlugin=/usr/lib/vst/amsynth_vst.so\nData1=AB\nCount=1\nSize=2\nLeft=10\n"
              "Top=20\nVisible=1\n[FX2]\nPlugin=/usr/lib/vst/MVerb-vst.so\nData1=0102\nCount=1\nSize=4\n"
              "[Global]\nActiveSlot=2\nTempo=120.5\nOutput3Level=0.25\nSong=Demo\n");
    // Following the clock is stored as a tempo of 0, even though g.Tempo still holds 120.5;
    // ResolveProjectTempo turns 0 without a scale back into following.
    g.ClockFollow = true;
    g.ActiveSlot = 0;
    g.SampleRate = 48000;
    g.TempoSmooth = 0.5f;
    g.AutoStart = 1;
    const std::string follow = joined(dv::ProjectLines({}, g));
    // Tempo directly after the header also shows that an active slot of 0 is not written.
    EXPECT_NE(follow.find("[Global]\nTempo=0\nTempoSmooth=0.5\nSampleRate=48000\n"), std::string::npos)
        << follow;
    EXPECT_NE(follow.find("AutoStart=1\n"), std::string::npos);
    // Unlike an empty effect slot, an empty synthesizer slot still gets its section.
    EXPECT_NE(follow.find("[Synthesizer]\nPlugin=\nCount=0\nSize=0\n"), std::string::npos) << follow;
}

} // namespace
