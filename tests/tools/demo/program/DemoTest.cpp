// The demo as the README runs it: every part it names sounds in the file it writes. Each part is
// found in the mix by notes only it plays, in a stretch where it plays them: the mix must hold
// clearly more at those pitches than the other parts together put there (their renders alone,
// which mvdemo writes as stems), and about what the part alone gives. A part without voices
// leaves the mix with only the others' leakage at its pitches.
#include <gtest/gtest.h>

#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <string>
#include <vector>

#include "tests/support/BuiltPaths.h"
#include "tests/support/HannMagnitude.h"
#include "tests/support/TempDir.h"
#include "tools/wavfile/WavFile.h"

namespace {

// A part's notes where nothing else plays that pitch or a harmonic close to it.
struct PartNotes {
    int Part;
    const char* What;
    double From, To; // seconds into the phrase (100 bpm: a bar is 2.4 s)
    std::vector<int> Keys;
};

const PartNotes kNotes[] = {
    {1, "chords: C4 and G4 of the first bar's Am7", 0.1, 2.3, {60, 67}},
    {1, "chords: B3 of the last bar's G", 7.3, 9.5, {59}},
    {2, "melody: the A5 of the third bar", 6.62, 6.85, {81}},
    {3, "bass: C2 of the third bar", 4.82, 5.35, {36}},
    {3, "bass: F2 of the second bar", 2.42, 2.95, {41}},
    {4, "pad: B flat 4 of the second half", 7.3, 9.5, {70}},
};

double KeyHz(int key) {
    return 440.0 * std::pow(2.0, (key - 69) / 12.0);
}

// The mid channel of a stretch of a stereo file.
std::vector<float> Stretch(const vsthost::WavData& w, double from, double to) {
    std::vector<float> out;
    const size_t a = size_t(from * w.sampleRate), b = size_t(to * w.sampleRate);
    for (size_t i = a; i < b && 2 * i + 1 < w.samples.size(); ++i)
        out.push_back(0.5f * (w.samples[2 * i] + w.samples[2 * i + 1]));
    return out;
}

double Db(double ratio) {
    return ratio > 0.0 ? 20.0 * std::log10(ratio) : -400.0;
}

TEST(Demo, EveryPartSoundsInTheMix) {
    mvtest::TempDir dir;
    const std::string mixFile = dir.path("demo.wav");
    const std::string stems = dir.path("stem");
    const std::string command = std::string("\"") + mvtest::FromProgram(MV_DEMO) + "\" --patches \"" +
                                mvtest::FromProgram(MV_DEMO_PATCHES) + "\" --out \"" + mixFile +
                                "\" --stems \"" + stems + "\"";
    const int status = std::system(command.c_str());
    EXPECT_EQ(status, 0) << command;

    vsthost::WavData mix, stem[4];
    ASSERT_TRUE(vsthost::readWav(mixFile, mix));
    ASSERT_EQ(mix.channels, 2);
    for (int k = 0; k < 4; ++k) {
        ASSERT_TRUE(vsthost::readWav(stems + "-part" + std::to_string(k + 1) + ".wav", stem[k]));
        ASSERT_EQ(stem[k].samples.size(), mix.samples.size());
    }
    for (const PartNotes& n : kNotes) {
        const std::vector<float> inMix = Stretch(mix, n.From, n.To);
        for (int key : n.Keys) {
            const double f = KeyHz(key);
            const double m = mvtest::HannMagnitude(inMix, f, mix.sampleRate);
            double own = 0.0, others = 0.0;
            for (int k = 0; k < 4; ++k) {
                const double x = mvtest::HannMagnitude(Stretch(stem[k], n.From, n.To), f, mix.sampleRate);
                (k + 1 == n.Part ? own : others) += x;
            }
            SCOPED_TRACE(std::string("part ") + std::to_string(n.Part) + ", " + n.What + ", key " +
                         std::to_string(key));
            std::printf("part %d key %d: mix %.2f, alone %.2f, others %.2f\n", n.Part, key, m, own, others);
            // The part stands out at its own notes: 12 dB over all the others' leakage there...
            EXPECT_GT(Db(m / others), 12.0) << "mix " << m << ", the other parts " << others;
            // ... and the mix holds about what the part alone gives.
            EXPECT_NEAR(Db(m / own), 0.0, 6.0) << "mix " << m << ", the part alone " << own;
        }
    }
}

} // namespace
